// The monitor's barrel lens: a point pushed outward by k times the squared
// distance from the centre.
//! import "shared/wgsl/exactFma.wgsl"

fn lensPoint(d: vec2f, dist: f32, k: f32) -> vec2f {
  return 0.5 + d * (1.0 + k * dist * dist);
}

// sqrt(s) refined by one fused correction step; 0 at 0.
fn lensRadius(s: f32) -> f32 {
  let r = sqrt(s);
  if (r == 0.0) { return 0.0; }
  return exact_fma(exact_fma(-r, r, s), 0.5 / r, r);
}
