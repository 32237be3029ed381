// Rain reveal sine table: rainSin and rainCos of the binary16 angle each
// texel stands for (rainSines.wgsl), worked out once for the simulate kernel.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/rain_reveal/rainShared.wgsl"
//! import "fx/rain_reveal/rainSines.wgsl"

@fragment
fn fs_sine_table(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let at = vec2u(floor(fragPos.xy));
  let v = bitcast<f32>((at.y * SINE_TABLE_ROW + at.x + SINE_TABLE_FIRST) << 13u);
  return vec4f(rainSin(v), rainCos(v), 0.0, 0.0);
}
