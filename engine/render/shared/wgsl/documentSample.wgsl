// Reads an authored pixel centre at any raster density. The caller rounds
// in document space; other densities map between texel centres.

fn documentSample(tex: texture_2d<f32>, pixel: vec2f, scale: f32) -> vec4f {
  let last = vec2i(textureDimensions(tex)) - 1;
  if (scale == 1.0) {
    return textureLoad(tex, clamp(vec2i(pixel), vec2i(0), last), 0);
  }
  let p = (pixel + 0.5) * scale - 0.5;
  let a = vec2i(floor(p));
  let f = fract(p);
  let t00 = textureLoad(tex, clamp(a, vec2i(0), last), 0);
  let t10 = textureLoad(tex, clamp(a + vec2i(1, 0), vec2i(0), last), 0);
  let t01 = textureLoad(tex, clamp(a + vec2i(0, 1), vec2i(0), last), 0);
  let t11 = textureLoad(tex, clamp(a + vec2i(1, 1), vec2i(0), last), 0);
  return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
}
