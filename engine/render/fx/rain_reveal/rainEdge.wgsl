// Rain reveal edge pass, one fragment per emission texel, over the
// luminance pass's map: the stronger of a fine Sobel and the coarse pass's
// Sobel over 4 x 4 boxes, and the contour's direction (across the
// gradient). Output (edge, luminance, tangent, alpha), rounded to binary16.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "fx/rain_reveal/rainShared.wgsl"
//! import "fx/rain_reveal/rainSobel.wgsl"

@group(0) @binding(0) var<uniform> params: RainParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var lum_tex: texture_2d<f32>;
@group(0) @binding(3) var coarse_tex: texture_2d<f32>;

@fragment
fn fs_edge(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let c = vec2i(floor(fragPos.xy));
  let taps = i32(params.loops.x);
  var fine: array<f32, 9>;
  for (var k = 0; k < taps; k = k + 1) {
    fine[k] = edgeLum(c + vec2i(k % 3 - 1, k / 3 - 1));
  }
  let g = edgeGradient(fine);
  var edge = rainLength(g) / 4.0;
  var tangent = edgeTangent(g.y, g.x);
  let coarse = textureLoad(coarse_tex, c / RAIN_COARSE_SIDE, 0);
  if (coarse.x > edge) {
    edge = coarse.x;
    tangent = coarse.y;
  }
  let alpha = textureLoad(src, rainSourcePixel(c), 0).a;
  return round_half4(vec4f(edge, fine[4], tangent, alpha));
}
