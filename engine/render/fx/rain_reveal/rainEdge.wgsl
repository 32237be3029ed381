// Rain reveal edge pass, one fragment per emission texel, over the
// luminance pass's map: the stronger of a fine Sobel and a Sobel over 4 x 4
// boxes, and the contour's direction (across the gradient). Output (edge,
// luminance, tangent, alpha), rounded to binary16.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "fx/rain_reveal/rainShared.wgsl"

@group(0) @binding(0) var<uniform> params: RainParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var lum_tex: texture_2d<f32>;

// The luminance at emission texel c, clamped to the grid.
fn edgeLum(c: vec2i) -> f32 {
  return textureLoad(lum_tex, clamp(c, vec2i(0), vec2i(params.emit.xy) - 1), 0).r;
}

fn edgeCoarseLum(c: vec2i) -> f32 {
  let side = i32(params.loops.y);
  var sum = 0.0;
  for (var k = 0; k < side * side; k = k + 1) {
    sum = sum + edgeLum(c * 4 + vec2i(k % side, k / side));
  }
  return sum / 16.0;
}

// The angle of the contour across the gradient (gy, gx), in 0 .. 2 pi.
fn edgeTangent(gy: f32, gx: f32) -> f32 {
  var a = 0.0;
  if (gy != 0.0 || gx != 0.0) { a = atan2(gy, gx); }
  a = a + 1.5707963267948966;
  if (a < 0.0) { a = a + 6.283185307179586; }
  return a;
}

fn edgeGradient(f: array<f32, 9>) -> vec2f {
  let gx = (f[2] - f[0]) + 2.0 * (f[5] - f[3]) + (f[8] - f[6]);
  let gy = (f[6] - f[0]) + 2.0 * (f[7] - f[1]) + (f[8] - f[2]);
  return vec2f(gx, gy);
}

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
  let cc = c >> vec2u(2u);
  var coarse: array<f32, 9>;
  for (var k = 0; k < taps; k = k + 1) {
    coarse[k] = edgeCoarseLum(cc + vec2i(k % 3 - 1, k / 3 - 1));
  }
  let cg = edgeGradient(coarse);
  let ce = rainLength(cg) / 4.0;
  if (ce > edge) {
    edge = ce;
    tangent = edgeTangent(cg.y, cg.x);
  }
  let alpha = textureLoad(src, rainSourcePixel(c), 0).a;
  return round_half4(vec4f(edge, fine[4], tangent, alpha));
}
