// Rain reveal Sobel pieces shared by the coarse and the edge passes, over
// the luminance map. The program binds the map as "lum_tex" and the
// parameters as "params".

// The side of the coarse Sobel's blocks of emission texels.
const RAIN_COARSE_SIDE: i32 = 4;

// The luminance at emission texel c, clamped to the grid.
fn edgeLum(c: vec2i) -> f32 {
  return textureLoad(lum_tex, clamp(c, vec2i(0), vec2i(params.emit.xy) - 1), 0).r;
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
