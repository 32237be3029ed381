// What every thermal pass shares: the corrected texel division and the
// explicit bilinear read, so no GPU's reciprocal or filter precision can
// move a frontier or a palette boundary.

//! import "shared/wgsl/divide.wgsl"

fn thermalDivide(v: f32, d: f32) -> f32 {
  return reciprocalDivide(v, d);
}

// The four texels around uv, each clamped into the texture, mixed along x
// and then y.
fn thermalSample(tex: texture_2d<f32>, uv: vec2f) -> vec4f {
  let dims = vec2i(textureDimensions(tex, 0));
  let size = vec2f(dims);
  let p = uv * size - 0.5;
  let base = floor(p);
  let w = p - base;
  let b = vec2i(base);
  let hi = dims - 1;
  let t00 = textureLoad(tex, clamp(b, vec2i(0), hi), 0);
  let t10 = textureLoad(tex, clamp(b + vec2i(1, 0), vec2i(0), hi), 0);
  let t01 = textureLoad(tex, clamp(b + vec2i(0, 1), vec2i(0), hi), 0);
  let t11 = textureLoad(tex, clamp(b + vec2i(1, 1), vec2i(0), hi), 0);
  return mix(mix(t00, t10, w.x), mix(t01, t11, w.x), w.y);
}
