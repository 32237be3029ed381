// Halftone: reads of the source picture "src", always whole texels. The
// source is the rgba16float working picture, read as a storage texture:
// every texel read is clamped inside it (the plain programs clamp to the
// output's size, which they take only when the source has that size).
//! import "fx/halftone/halftoneShared.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;

// The texel nearest `at`, clamped to the texture: the rounding is whole, so
// wholeTexels' floor keeps it.
fn htTexel(at: vec2f) -> vec2i {
  let last = vec2f(textureDimensions(src)) - 1.0;
  return vec2i(wholeTexels(round(at), last));
}

fn htSameSize() -> bool {
  return all(vec2f(textureDimensions(src)) == params.resolution);
}

// The texel of "src" that point x reads.
fn sourceTexelAt(x: vec2f) -> vec2i {
  if (!HALFTONE_CANVAS) { return vec2i(wholeTexels(round(x), params.resolution - 1.0)); }
  if (htSameSize()) { return htTexel(x); }
  return htTexel(x / params.gain.w);
}

fn sourceAtPixel(x: vec2f) -> vec4f {
  return textureLoad(src, sourceTexelAt(x));
}

// Coverage of the paper: bilinear between texel centres on a canvas source so
// that the paper's edge stays smooth.
fn sourceCoverage(x: vec2f) -> f32 {
  if (!HALFTONE_CANVAS || htSameSize()) { return sourceAtPixel(x).a; }
  let last = vec2i(textureDimensions(src)) - 1;
  return alphaBilinearTexels(src, x / params.gain.w - 0.5, last);
}
