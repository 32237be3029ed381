// Pixel code: the two parameter blocks the programs of the effect share.

struct AnalysisParams {
  size: vec4f,
  mask: vec4f,
  tone: vec4f,
  band: vec4f,
}

struct PixelCodeParams {
  size: vec4f,
  grid: vec4f,
  style: vec4f,
  blocks: vec4f,
  fg: vec4f,
  bgInner: vec4f,
  bgOuter: vec4f,
  divider: vec4f,
  accentA: vec4f,
  accentB: vec4f,
  accentC: vec4f,
  glow: vec4f,
  plate: vec4f,
  atlas: vec4f,
  hdr: vec4f,
}
