// The CRT screen's toned source: the source's display values through the
// gamma, contrast and brightness, drawn every frame before the screen reads
// them many times a pixel.
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/signalLook.wgsl"
//! import "fx/crt_screen/crtParams.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

// The working picture (rgba16float), read only at the fragment's own texel.
@group(0) @binding(2) var src: texture_storage_2d<rgba16float, read>;

// The source pixel at q, toned; q is a fragment position of a target of
// the source's size, so it is always inside the source.
fn tonedPixel(q: vec2f) -> vec4f {
  let t = textureLoad(src, wholeToU32x2(floor(q)));
  let tone = vec3f(params.brightness, params.contrast, params.gamma);
  return vec4f(signalTone3(encodeDisplay(clamp(t.rgb, vec3f(0.0), vec3f(1.0))), tone), clamp(t.a, 0.0, 1.0));
}

// The toned source pixel under this fragment (the source's own size).
@fragment
fn fs_crtTone(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return tonedPixel(frag.xy);
}
