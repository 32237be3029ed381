// Normalised coordinates of the moves post pass: v / d corrected by one
// fused residual step, so the picture's exact centre stays exact (the
// spiral field has a real discontinuity there).

//! import "shared/wgsl/exactFma.wgsl"

