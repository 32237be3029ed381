// The CRT screen's parameter block, bound alike by every pass of the
// screen.

struct CrtParams {
  resolution: vec2f,
  pixelScale: f32,
  curvature: f32,
  zoom: f32,
  aberration: f32,
  edgeBlur: f32,
  gridSize: f32,
  gridStrength: f32,
  subpixel: f32,
  reflection: f32,
  tint: f32,
  lift: f32,
  vignette: f32,
  bloom: f32,
  streaks: f32,
  windowStyle: f32,
  windowSize: f32,
  grime: f32,
  tintColor: vec4f,
  brightness: f32,
  contrast: f32,
  gamma: f32,
  emissiveGain: f32,
  drift: f32,
  bandY: f32,
  sheenX: f32,
  sheenY: f32,
  flickDip: f32,
  needsEdge: f32,
  loops: vec4f,  // taps round the centre (6, unrolled in the screen), move edge taps, smudge octaves
}

@group(0) @binding(0) var<uniform> params: CrtParams;
