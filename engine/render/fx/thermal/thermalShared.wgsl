// What every thermal pass shares: the corrected texel division and the
// explicit bilinear read, so no GPU's reciprocal or filter precision can
// move a frontier or a palette boundary.

//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"

fn thermalDivide(v: f32, d: f32) -> f32 {
  return reciprocalDivideModerate(v, d);
}

// The four texels around uv, each clamped into the texture, mixed along x
// and then y.
fn thermalSample(tex: texture_2d<f32>, uv: vec2f) -> vec4f {
  let q = texelQuad(tex, uv);
  return mix(mix(q.t00, q.t10, q.w.x), mix(q.t01, q.t11, q.w.x), q.w.y);
}
