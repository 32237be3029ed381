// Pattern: reading the source at an output point. The canvas program maps
// the point onto a source of another size; the raster program reads the
// source texel for texel. Each program that imports this declares
// PATTERN_CANVAS, "src" and "params".
//! import "shared/wgsl/texelQuad.wgsl"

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
    return alphaBilinear(src, p * patternCanvasScale() - 0.5, last);
  }
  return textureLoad(src, clamp(vec2i(floor(p)), vec2i(0), last), 0).a;
}
