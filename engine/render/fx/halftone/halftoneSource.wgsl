// Halftone: reads of the source picture "src", always whole texels.
//! import "fx/halftone/halftoneShared.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"

@group(0) @binding(1) var src: texture_2d<f32>;

fn htTexel(at: vec2f) -> vec4f {
  let last = vec2f(textureDimensions(src)) - 1.0;
  return textureLoad(src, vec2i(clamp(round(at), vec2f(0.0), last)), 0);
}

fn htSameSize() -> bool {
  return all(vec2f(textureDimensions(src)) == params.resolution);
}

fn sourceAtPixel(x: vec2f) -> vec4f {
  if (!HALFTONE_CANVAS) {
    return textureLoad(src, vec2i(clamp(round(x), vec2f(0.0), params.resolution - 1.0)), 0);
  }
  if (htSameSize()) { return htTexel(x); }
  return htTexel(x / params.gain.w);
}

// Coverage of the paper: bilinear between texel centres on a canvas source so
// that the paper's edge stays smooth.
fn sourceCoverage(x: vec2f) -> f32 {
  if (!HALFTONE_CANVAS || htSameSize()) { return sourceAtPixel(x).a; }
  let last = vec2i(textureDimensions(src)) - 1;
  return alphaBilinear(src, x / params.gain.w - 0.5, last);
}

fn toneAtPixel(x: vec2f) -> f32 {
  return applyTone(htLuma(sourceAtPixel(x).rgb));
}
