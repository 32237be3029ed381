// The four texels around a point for a bilinear read done by hand (no
// sampler, so no GPU's filter precision decides a value): each clamped
// into the texture, and the weights along x and y.

//! import "shared/wgsl/wholeNumber.wgsl"

struct TexelQuad {
  t00: vec4f,
  t10: vec4f,
  t01: vec4f,
  t11: vec4f,
  w: vec2f,
}

// Where uv falls among the texels of `tex`: the top left texel of the four
// around it (texelCorner: unclamped; texelCornerClamped: held to -1..last,
// which cornerTexel reads alike), the last texel, and the weights along x and y.
struct TexelCorner {
  b: vec2i,
  hi: vec2i,
  w: vec2f,
}

// The last texel of `tex`.
fn texelLast(tex: texture_2d<f32>) -> vec2i {
  return vec2i(textureDimensions(tex, 0)) - 1;
}

// texelSpan below finds the same texels and weight on one axis.
fn texelCorner(tex: texture_2d<f32>, uv: vec2f) -> TexelCorner {
  let p = uv * vec2f(textureDimensions(tex, 0)) - 0.5;
  let base = floor(p);
  return TexelCorner(vec2i(base), texelLast(tex), p - base);
}

// The two texels around v on an axis of n texels, each clamped, and the
// weight between them: one lane of texelCorner and cornerTexel, so a read
// built on spans has the bits of one built on a corner. The texels are
// clamped as floats and taken through their bits: the same for any base,
// as from 2^24 both clamps give the last texel and NaN gives 0.
struct TexelSpan {
  lo: i32,
  hi: i32,
  w: f32,
}

fn texelSpan(v: f32, n: u32) -> TexelSpan {
  let p = v * f32(n) - 0.5;
  let base = floor(p);
  let t = wholeToU32x2(clamp(vec2f(base, base + 1.0), vec2f(0.0), vec2f(f32(n) - 1.0)));
  return TexelSpan(i32(t.x), i32(t.y), p - base);
}

// The corner at whole `base` with its top left texel held to -1..hi while
// still a float, which leaves every cornerTexel read the same, and made an
// integer through its bits, with no float to integer conversion.
fn clampedCorner(base: vec2f, hi: vec2i, w: vec2f) -> TexelCorner {
  let b = clamp(base + 1.0, vec2f(0.0), vec2f(hi + 1));
  return TexelCorner(vec2i(wholeToU32x2(b)) - 1, hi, w);
}

// texelCorner through clampedCorner.
fn texelCornerClamped(tex: texture_2d<f32>, uv: vec2f) -> TexelCorner {
  return texelCornerClampedIn(textureDimensions(tex, 0), uv);
}

// The texel of the corner's top left texel moved by `by`, clamped into the
// texture.
fn cornerTexel(tex: texture_2d<f32>, c: TexelCorner, by: vec2i) -> vec4f {
  return textureLoad(tex, clamp(c.b + by, vec2i(0), c.hi), 0);
}

// The four texels around the corner `c` of `tex`, and its weights.
fn cornerQuad(tex: texture_2d<f32>, c: TexelCorner) -> TexelQuad {
  var q: TexelQuad;
  q.t00 = cornerTexel(tex, c, vec2i(0, 0));
  q.t10 = cornerTexel(tex, c, vec2i(1, 0));
  q.t01 = cornerTexel(tex, c, vec2i(0, 1));
  q.t11 = cornerTexel(tex, c, vec2i(1, 1));
  q.w = c.w;
  return q;
}

fn texelQuad(tex: texture_2d<f32>, uv: vec2f) -> TexelQuad {
  return cornerQuad(tex, texelCorner(tex, uv));
}

// texelQuad through texelCornerClamped: the same texels and weights wherever
// floor(p) fits an i32.
fn texelQuadClamped(tex: texture_2d<f32>, uv: vec2f) -> TexelQuad {
  return cornerQuad(tex, texelCornerClamped(tex, uv));
}

// texelCornerClamped of a texture `size` texels wide and high.
fn texelCornerClampedIn(size: vec2u, uv: vec2f) -> TexelCorner {
  let p = uv * vec2f(size) - 0.5;
  let base = floor(p);
  return clampedCorner(base, vec2i(size) - 1, p - base);
}

// texelCornerClamped, cornerQuad and texelQuadClamped of a picture bound as
// a read-only storage texture (its loads take no mip level): the same
// corner, texels and weights. Every load is clamped into the texture, as a
// storage load outside it would not give the edge texel.
fn texelCornerClampedTexels(tex: texture_storage_2d<rgba16float, read>, uv: vec2f) -> TexelCorner {
  return texelCornerClampedIn(textureDimensions(tex), uv);
}

fn cornerTexelOf(tex: texture_storage_2d<rgba16float, read>, c: TexelCorner, by: vec2i) -> vec4f {
  return textureLoad(tex, clamp(c.b + by, vec2i(0), c.hi));
}

fn cornerQuadTexels(tex: texture_storage_2d<rgba16float, read>, c: TexelCorner) -> TexelQuad {
  var q: TexelQuad;
  q.t00 = cornerTexelOf(tex, c, vec2i(0, 0));
  q.t10 = cornerTexelOf(tex, c, vec2i(1, 0));
  q.t01 = cornerTexelOf(tex, c, vec2i(0, 1));
  q.t11 = cornerTexelOf(tex, c, vec2i(1, 1));
  q.w = c.w;
  return q;
}

fn texelQuadClampedTexels(tex: texture_storage_2d<rgba16float, read>, uv: vec2f) -> TexelQuad {
  return cornerQuadTexels(tex, texelCornerClampedTexels(tex, uv));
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

// alphaBilinear of a picture bound as a read-only storage texture: the same
// texels, each clamped into it as the storage load needs, and the same blend.
fn alphaBilinearTexels(tex: texture_storage_2d<rgba16float, read>, p: vec2f, last: vec2i) -> f32 {
  let o = floor(p);
  let f = p - o;
  let i = vec2i(o);
  let a00 = textureLoad(tex, clamp(i, vec2i(0), last)).a;
  let a10 = textureLoad(tex, clamp(i + vec2i(1, 0), vec2i(0), last)).a;
  let a01 = textureLoad(tex, clamp(i + vec2i(0, 1), vec2i(0), last)).a;
  let a11 = textureLoad(tex, clamp(i + vec2i(1, 1), vec2i(0), last)).a;
  return mix(mix(a00, a10, f.x), mix(a01, a11, f.x), f.y);
}
