// The uniforms of the look's finish passes.

struct LookFinish {
  size: vec2f,
  pixelScale: f32,
  glow: f32,
  noise: f32,
  noiseSize: f32,
  paper: f32,
  glowAlpha: f32,
  restoreDisplay: f32,
};
