// Reads an authored pixel centre at any raster density. The caller rounds
// in document space; other densities map between texel centres. Texels are
// clamped in float, then taken as whole numbers.
//! import "shared/wgsl/wholeNumber.wgsl"

fn documentSample(tex: texture_2d<f32>, pixel: vec2f, scale: f32) -> vec4f {
  let last = vec2f(textureDimensions(tex) - 1u);
  if (scale == 1.0) {
    return textureLoad(tex, wholeTexels(pixel, last), 0);
  }
  let p = (pixel + 0.5) * scale - 0.5;
  let a = floor(p);
  let f = fract(p);
  // Columns then rows: the texel at a and the next one.
  let x = wholeToU32x2(clamp(vec2f(a.x, a.x + 1.0), vec2f(0.0), vec2f(last.x)));
  let y = wholeToU32x2(clamp(vec2f(a.y, a.y + 1.0), vec2f(0.0), vec2f(last.y)));
  let t00 = textureLoad(tex, vec2u(x.x, y.x), 0);
  let t10 = textureLoad(tex, vec2u(x.y, y.x), 0);
  let t01 = textureLoad(tex, vec2u(x.x, y.y), 0);
  let t11 = textureLoad(tex, vec2u(x.y, y.y), 0);
  return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
}
