// Rain reveal luminance pass, one fragment per emission texel: the display
// luminance of the source pixel under the texel times its coverage, kept in
// f32 for the coarse and edge passes' Sobels.
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/rain_reveal/rainShared.wgsl"
//! import "fx/rain_reveal/rainEncode.wgsl"

@group(0) @binding(0) var<uniform> params: RainParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var encoded: texture_2d<f32>;

// lumEncode, read from the table where the clamped channel is a binary16
// value above the linear toe (so at least 2^-9 and at most 1).
fn lumEncodeAt(v: f32) -> f32 {
  let c = clamp(v, 0.0, 1.0);
  let bits = bitcast<u32>(c);
  if (c > 0.0031308 && (bits & 0x1fffu) == 0u) {
    let i = (bits >> 13u) - LUM_TABLE_FIRST;
    return textureLoad(encoded, vec2u(i % LUM_TABLE_ROW, i / LUM_TABLE_ROW), 0).r;
  }
  return lumEncode(v);
}

@fragment
fn fs_lum(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let s = textureLoad(src, rainSourcePixel(vec2i(floor(fragPos.xy))), 0);
  let e = vec3f(lumEncodeAt(s.r), lumEncodeAt(s.g), lumEncodeAt(s.b));
  return vec4f((0.2126 * e.r + 0.7152 * e.g + 0.0722 * e.b) * s.a, 0.0, 0.0, 0.0);
}
