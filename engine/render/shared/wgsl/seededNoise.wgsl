// A seeded noise of a point and a seed, from 0 to 1: the fraction of a
// reproducible sine of a weighted sum, every product and sum rounded once,
// so every GPU and the CPU twin (look::seeded_noise_xy in
// render/graph/look/shader_math.h) give the same bits for any coordinates,
// whole or not.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

fn seededNoiseXY(x: f32, y: f32, seed: f32) -> f32 {
  let s = exact_fma(seed, 37.719, exact_fma(y, 78.233, exact_fma(x, 12.9898, 0.0)));
  return fract(exact_fma(reproducibleSin(s), 43758.5453, 0.0));
}
