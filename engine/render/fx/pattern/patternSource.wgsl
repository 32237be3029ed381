// Pattern: reading the source at an output point. The canvas program maps
// the point onto a source of another size; the raster program reads the
// source texel for texel. Each program that imports this declares
// PATTERN_CANVAS, "src" and "params".

fn patternCanvasScale() -> vec2f {
  return vec2f(textureDimensions(src)) / max(params.resolution, vec2f(1.0));
}

fn patternTexelIndex(point: vec2f) -> vec2i {
  let last = vec2i(textureDimensions(src)) - 1;
  if (PATTERN_CANVAS) {
    let q = point * patternCanvasScale();
    return clamp(vec2i(round(round(q * 1024.0) / 1024.0)), vec2i(0), last);
  }
  return clamp(vec2i(round(point)), vec2i(0), last);
}

fn patternTexel(at: vec2i) -> vec4f {
  let last = vec2i(textureDimensions(src)) - 1;
  return textureLoad(src, clamp(at, vec2i(0), last), 0);
}

fn patternTexelAt(point: vec2f) -> vec4f {
  return textureLoad(src, patternTexelIndex(point), 0);
}

// The paper's matte at output point p: the canvas alphas around it
// interpolated (the texel's own alpha at equal sizes), or the texel under p.
fn patternMatte(p: vec2f) -> f32 {
  let last = vec2i(textureDimensions(src)) - 1;
  if (PATTERN_CANVAS) {
    let q = p * patternCanvasScale() - 0.5;
    let a = vec2i(floor(q));
    let f = q - floor(q);
    let t00 = textureLoad(src, clamp(a, vec2i(0), last), 0).a;
    let t10 = textureLoad(src, clamp(a + vec2i(1, 0), vec2i(0), last), 0).a;
    let t01 = textureLoad(src, clamp(a + vec2i(0, 1), vec2i(0), last), 0).a;
    let t11 = textureLoad(src, clamp(a + vec2i(1, 1), vec2i(0), last), 0).a;
    return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
  }
  return textureLoad(src, clamp(vec2i(floor(p)), vec2i(0), last), 0).a;
}
