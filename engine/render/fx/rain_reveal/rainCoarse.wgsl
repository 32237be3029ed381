// Rain reveal coarse edge pass, one fragment per 4 x 4 block of emission
// texels: a Sobel over the means of 4 x 4 boxes of the luminance map, the
// same for every texel of the block. Output (edge, tangent) in f32 for the
// edge pass to compare against its fine Sobel.
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/rain_reveal/rainShared.wgsl"
//! import "fx/rain_reveal/rainSobel.wgsl"

@group(0) @binding(0) var<uniform> params: RainParams;
@group(0) @binding(1) var lum_tex: texture_2d<f32>;

fn edgeCoarseLum(c: vec2i) -> f32 {
  let side = i32(params.loops.y);
  var sum = 0.0;
  for (var k = 0; k < side * side; k = k + 1) {
    sum = sum + edgeLum(c * RAIN_COARSE_SIDE + vec2i(k % side, k / side));
  }
  return sum / 16.0;
}

@fragment
fn fs_coarse(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let cc = vec2i(floor(fragPos.xy));
  let taps = i32(params.loops.x);
  var coarse: array<f32, 9>;
  for (var k = 0; k < taps; k = k + 1) {
    coarse[k] = edgeCoarseLum(cc + vec2i(k % 3 - 1, k / 3 - 1));
  }
  let cg = edgeGradient(coarse);
  return vec4f(rainLength(cg) / 4.0, edgeTangent(cg.y, cg.x), 0.0, 0.0);
}
