// The seeded hash of the light and signal effects, 0 to 1:
// fract(reproducibleSin(x 12.9898 + (y 78.233 + seed 37.719)) 43758.5453),
// the sums fused innermost first, so every GPU and the CPU twin
// (signal::model::hash) give the same bits.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

fn signalHash(x: f32, y: f32, seed: f32) -> f32 {
  let s = exact_fma(x, 12.9898, exact_fma(y, 78.233, exact_fma(seed, 37.719, 0.0)));
  let v = exact_fma(reproducibleSin(s), 43758.5453, 0.0);
  return v - floor(v);
}
