// The parameters block of the cells and resolve programs (the frame
// programs' block without its loop clocks).

struct PatternParams {
  fg: vec4f,
  bg: vec4f,
  resolution: vec2f,
  offset: vec2f,
  cellSize: f32,
  variety: f32,
  seed: f32,
  invert: f32,
  brightness: f32,
  contrast: f32,
  gamma: f32,
  colorMode: f32,
  edgeGlow: f32,
  emissiveGain: f32,
  time: f32,
  forward: f32,
  needsEdge: f32,
  boilAmount: f32,
  boilTicks: f32,
}
