// Rain reveal encoding table: lumEncode of the binary16 value each texel
// stands for (rainEncode.wgsl), worked out each frame before the luminance
// pass (every texel of it, not per emission texel).
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/rain_reveal/rainEncode.wgsl"

@fragment
fn fs_encode_table(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let at = vec2u(floor(fragPos.xy));
  let bits = (at.y * LUM_TABLE_ROW + at.x + LUM_TABLE_FIRST) << 13u;
  return vec4f(lumEncode(bitcast<f32>(bits)), 0.0, 0.0, 0.0);
}
