// Normalised coordinates of the moves post pass: v / d corrected by one
// fused residual step, so the picture's exact centre stays exact (the
// spiral field has a real discontinuity there).

//! import "shared/wgsl/exactFma.wgsl"

fn postDivide(v: f32, d: f32) -> f32 {
  let q = v / d;
  return exact_fma(exact_fma(-q, d, v), 1.0 / d, q);
}
