// Per-mark displacement (scatter, wind, wobble) with the plain noise.

//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/marksCore.wgsl"


fn markNoise(p: vec2f, seed: f32) -> f32 {
  return fract(sin(p.x * 12.9898 + p.y * 78.233 + seed * 37.719) * 43758.5453);
}

fn displaceActive(dp: DisplaceParams) -> bool {
  return displaceActiveOf(dp);
}

// The offset of the mark whose cell starts at `origin` (output pixels).
fn markDisplacement(dp: DisplaceParams, origin: vec2f, cellSize: vec2f) -> vec2f {
  if (!displaceActiveOf(dp)) { return vec2f(0.0); }
  let o = markNoiseOrigin(dp, origin);
  let a = vec4f(markNoise(o, 98.76), markNoise(o, 74.56), markNoise(o, 12.34), markNoise(o, 15.43));
  let b = vec4f(markNoise(o, 88.21), markNoise(o, 33.11), markNoise(o, 57.65), 0.0);
  return markDisplacementOf(dp, a, b, cellSize);
}
