// Rain reveal luminance pass, one fragment per emission texel: the display
// luminance of the source pixel under the texel times its coverage, kept in
// f32 for the edge pass's Sobels.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/power.wgsl"
//! import "fx/rain_reveal/rainShared.wgsl"

@group(0) @binding(0) var<uniform> params: RainParams;
@group(0) @binding(1) var src: texture_2d<f32>;

fn lumEncode(v: f32) -> f32 {
  let c = clamp(v, 0.0, 1.0);
  if (c <= 0.0031308) { return 12.92 * c; }
  return 1.055 * reproduciblePower(c, 1.0 / 2.4) - 0.055;
}

@fragment
fn fs_lum(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let s = textureLoad(src, rainSourcePixel(vec2i(floor(fragPos.xy))), 0);
  let e = vec3f(lumEncode(s.r), lumEncode(s.g), lumEncode(s.b));
  return vec4f((0.2126 * e.r + 0.7152 * e.g + 0.0722 * e.b) * s.a, 0.0, 0.0, 0.0);
}
