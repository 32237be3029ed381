// Halftone: reads of the source picture "src", always whole texels.
//! import "fx/halftone/halftoneShared.wgsl"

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
  let p = x / params.gain.w - 0.5;
  let a = vec2i(floor(p));
  let f = p - floor(p);
  let t00 = textureLoad(src, clamp(a, vec2i(0), last), 0).a;
  let t10 = textureLoad(src, clamp(a + vec2i(1, 0), vec2i(0), last), 0).a;
  let t01 = textureLoad(src, clamp(a + vec2i(0, 1), vec2i(0), last), 0).a;
  let t11 = textureLoad(src, clamp(a + vec2i(1, 1), vec2i(0), last), 0).a;
  return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
}

fn toneAtPixel(x: vec2f) -> f32 {
  return applyTone(htLuma(sourceAtPixel(x).rgb));
}
