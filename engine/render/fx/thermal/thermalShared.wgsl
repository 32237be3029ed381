// What the thermal passes share: the corrected texel division and the
// explicit bilinear read (the blur's taps find the same texels and weights
// through texelSpan), so no GPU's reciprocal or filter precision can move a
// frontier or a palette boundary.

//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"

fn thermalDivide(v: f32, d: f32) -> f32 {
  return reciprocalDivideModerate(v, d);
}

// The four texels around the corner `c`, each clamped into the texture,
// mixed along x and then y.
fn thermalCornerSample(tex: texture_2d<f32>, c: TexelCorner) -> vec4f {
  let q = cornerQuad(tex, c);
  return mix(mix(q.t00, q.t10, q.w.x), mix(q.t01, q.t11, q.w.x), q.w.y);
}

// thermalCornerSample around uv.
fn thermalSample(tex: texture_2d<f32>, uv: vec2f) -> vec4f {
  return thermalCornerSample(tex, texelCorner(tex, uv));
}

// A field's value from its blended value and coverage, per lane.
fn fieldRatio(v: vec2f, cover: vec2f) -> vec2f {
  return clamp(v / max(cover, vec2f(0.0001)), vec2f(0.0), vec2f(2.0));
}
