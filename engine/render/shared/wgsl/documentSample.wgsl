// Reads an authored pixel centre at any raster density. The caller rounds
// in document space; other densities map between texel centres. Texels are
// clamped in float, then taken as whole numbers.
//! import "shared/wgsl/wholeNumber.wgsl"

// The texels a read between texel centres blends, on a texture whose last
// texel is `last`: the columns and the rows of the texel at or before the
// point and of the next one, and the point's place between them.
struct DocumentTaps {
  x: vec2u,
  y: vec2u,
  f: vec2f,
}

fn documentTaps(pixel: vec2f, scale: f32, last: vec2f) -> DocumentTaps {
  let p = (pixel + 0.5) * scale - 0.5;
  let a = floor(p);
  let f = fract(p);
  let x = wholeToU32x2(clamp(vec2f(a.x, a.x + 1.0), vec2f(0.0), vec2f(last.x)));
  let y = wholeToU32x2(clamp(vec2f(a.y, a.y + 1.0), vec2f(0.0), vec2f(last.y)));
  return DocumentTaps(x, y, f);
}

// Columns then rows: t00 at the taps' first column and row, t10 at the
// next column, t01 at the next row.
fn documentBlend(t: DocumentTaps, t00: vec4f, t10: vec4f, t01: vec4f, t11: vec4f) -> vec4f {
  return mix(mix(t00, t10, t.f.x), mix(t01, t11, t.f.x), t.f.y);
}

fn documentSample(tex: texture_2d<f32>, pixel: vec2f, scale: f32) -> vec4f {
  let last = vec2f(textureDimensions(tex) - 1u);
  if (scale == 1.0) {
    return textureLoad(tex, wholeTexels(pixel, last), 0);
  }
  let t = documentTaps(pixel, scale, last);
  return documentBlend(t, textureLoad(tex, vec2u(t.x.x, t.y.x), 0), textureLoad(tex, vec2u(t.x.y, t.y.x), 0),
                       textureLoad(tex, vec2u(t.x.x, t.y.y), 0), textureLoad(tex, vec2u(t.x.y, t.y.y), 0));
}

// documentSample of a picture bound as a read-only storage texture (its
// loads take no mip level).
fn documentSampleTexels(tex: texture_storage_2d<rgba16float, read>, pixel: vec2f, scale: f32) -> vec4f {
  let last = vec2f(textureDimensions(tex) - 1u);
  if (scale == 1.0) {
    return textureLoad(tex, wholeTexels(pixel, last));
  }
  let t = documentTaps(pixel, scale, last);
  return documentBlend(t, textureLoad(tex, vec2u(t.x.x, t.y.x)), textureLoad(tex, vec2u(t.x.y, t.y.x)),
                       textureLoad(tex, vec2u(t.x.x, t.y.y)), textureLoad(tex, vec2u(t.x.y, t.y.y)));
}
