// Pixel dither: the reduce pass's parameters and its tone curve of one
// channel.
//! import "shared/wgsl/grid.wgsl"

struct ReduceParams {
  resolution: vec2f,  // source width, height
  counts: vec2f,      // columns, rows
  block: vec4f,       // block edge in source pixels, source tone on, 0, 0
  tone: vec4f,        // brightness, contrast, gamma, 0
}

fn pdTone(c: f32, r: ReduceParams) -> f32 {
  if (r.block.y < 0.5) { return c; }
  return gridToneCurve(c, r.tone.x, r.tone.y, r.tone.z);
}
