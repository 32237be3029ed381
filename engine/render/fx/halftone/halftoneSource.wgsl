// Halftone: reads of the source picture "src", always whole texels.
//! import "fx/halftone/halftoneShared.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"
//! import "graph/look/lookGradeRead.wgsl"

@group(0) @binding(1) var src: texture_2d<f32>;
// The step's look grade, worked out where a colour is read: "src" is then
// the ungraded input. Only the programs built with HALFTONE_GRADED read them.
@group(0) @binding(14) var lookTable: texture_2d<f32>;
@group(0) @binding(15) var<uniform> lookGrade: vec4f;  // x: 1 when the grade mixes channels

const HALFTONE_GRADED: bool = false;

fn htLoad(at: vec2i) -> vec4f {
  let px = textureLoad(src, at, 0);
  if (!HALFTONE_GRADED) { return px; }
  if (lookGrade.x > 0.5) { return look_graded_mixed(px, lookTable); }
  return look_graded_channels(px, lookTable);
}

fn htTexel(at: vec2f) -> vec4f {
  let last = vec2f(textureDimensions(src)) - 1.0;
  return htLoad(vec2i(clamp(round(at), vec2f(0.0), last)));
}

fn htSameSize() -> bool {
  return all(vec2f(textureDimensions(src)) == params.resolution);
}

fn sourceAtPixel(x: vec2f) -> vec4f {
  if (!HALFTONE_CANVAS) {
    return htLoad(vec2i(clamp(round(x), vec2f(0.0), params.resolution - 1.0)));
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
