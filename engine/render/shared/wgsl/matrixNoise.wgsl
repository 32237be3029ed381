// The cell noise of the matrix family: a reproducible sine hash kept to 16
// fraction bits, so that every GPU picks the same cells.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

fn matrixNoise(p: vec2f, seed: f32) -> f32 {
  let a = exact_fma(p.x, 12.9898, exact_fma(p.y, 78.233, exact_fma(seed, 37.719, 0.0)));
  let m = exact_fma(reproducibleSin(a), 43758.5453, 0.0);
  return f32(u32(fract(m) * 65536.0)) / 65536.0;
}
