// Pixel dither: the pixel-scale pixel that holds a place, shared by the ink
// and resolve programs.
//! import "shared/wgsl/reproducibleMath.wgsl"

// The centre of the pixel-scale pixel u wide that holds f. At a scale of 1
// the exact division is f itself: the floor is taken straight.
fn pdPixelCentre(f: vec2f, u: f32) -> vec2f {
  if (u == 1.0) { return floor(f) + 0.5; }
  return (exact_div_floor(f, vec2f(u)) + 0.5) * u;
}
