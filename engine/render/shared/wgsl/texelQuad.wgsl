// The four texels around a point for a bilinear read done by hand (no
// sampler, so no GPU's filter precision decides a value): each clamped
// into the texture, and the weights along x and y.

struct TexelQuad {
  t00: vec4f,
  t10: vec4f,
  t01: vec4f,
  t11: vec4f,
  w: vec2f,
}

fn texelQuad(tex: texture_2d<f32>, uv: vec2f) -> TexelQuad {
  let dims = vec2i(textureDimensions(tex, 0));
  let p = uv * vec2f(dims) - 0.5;
  let base = floor(p);
  let b = vec2i(base);
  let hi = dims - 1;
  var q: TexelQuad;
  q.t00 = textureLoad(tex, clamp(b, vec2i(0), hi), 0);
  q.t10 = textureLoad(tex, clamp(b + vec2i(1, 0), vec2i(0), hi), 0);
  q.t01 = textureLoad(tex, clamp(b + vec2i(0, 1), vec2i(0), hi), 0);
  q.t11 = textureLoad(tex, clamp(b + vec2i(1, 1), vec2i(0), hi), 0);
  q.w = p - base;
  return q;
}

// The alpha of `tex` blended bilinearly at p, in texels with texel centres
// at whole numbers: the four texels around p, each clamped to 0..last.
fn alphaBilinear(tex: texture_2d<f32>, p: vec2f, last: vec2i) -> f32 {
  let o = floor(p);
  let f = p - o;
  let i = vec2i(o);
  let a00 = textureLoad(tex, clamp(i, vec2i(0), last), 0).a;
  let a10 = textureLoad(tex, clamp(i + vec2i(1, 0), vec2i(0), last), 0).a;
  let a01 = textureLoad(tex, clamp(i + vec2i(0, 1), vec2i(0), last), 0).a;
  let a11 = textureLoad(tex, clamp(i + vec2i(1, 1), vec2i(0), last), 0).a;
  return mix(mix(a00, a10, f.x), mix(a01, a11, f.x), f.y);
}
