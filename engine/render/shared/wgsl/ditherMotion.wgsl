// Dither motion: one signal per cell animates an ordered dither without
// moving the picture. Mode codes of `m0.x`: 0 off, 1 crawl, 2 breathe,
// 3 sweep, 4 sparkle, 5 tide. Every function is neutral while the motion is
// not active. The sine and cosine are the GPU's own.

struct DitherMotionParams {
  m0: vec4f,  // mode, amount, phase, scale
  m1: vec4f,  // angle (radians), matrix travel, threshold flow, ink pulse
  m2: vec4f,  // grain evolution, level cycling, 0, 0
}

const DITHER_MOTION_TAU: f32 = 6.28318530718;

fn ditherMotionActive(dm: DitherMotionParams) -> bool {
  return dm.m0.x > 0.5 && dm.m0.y > 0.001;
}

fn ditherMotionHash(x: f32, y: f32, seed: f32) -> f32 {
  return fract(sin(x * 12.9898 + y * 78.233 + seed * 37.719) * 43758.5453);
}

fn ditherMotionDirection(dm: DitherMotionParams) -> vec2f {
  return vec2f(cos(dm.m1.x), sin(dm.m1.x));
}

// A value in -1..1 for the cell at normalised place (nx, ny).
fn ditherMotionSignal(dm: DitherMotionParams, nx: f32, ny: f32, cell: vec2f) -> f32 {
  if (!ditherMotionActive(dm)) {
    return 0.0;
  }
  let mode = dm.m0.x;
  let phase = dm.m0.z;
  let scale = dm.m0.w;
  let along = dot(vec2f(nx, ny), ditherMotionDirection(dm));
  if (mode < 1.5) {
    return sin((along * scale - phase) * DITHER_MOTION_TAU);
  }
  if (mode < 2.5) {
    return sin(phase * DITHER_MOTION_TAU);
  }
  if (mode < 3.5) {
    return sin((along * scale - phase) * DITHER_MOTION_TAU);
  }
  if (mode < 4.5) {
    return 2.0 * ditherMotionHash(cell.x, cell.y, 131.0 + floor(phase * 24.0)) - 1.0;
  }
  return sin((ny * scale * 0.5 - phase) * DITHER_MOTION_TAU);
}

// Whole matrix cells the ordered pattern is read ahead by.
fn ditherMotionPatternOffset(dm: DitherMotionParams) -> vec2f {
  if (!ditherMotionActive(dm)) {
    return vec2f(0.0);
  }
  let travel = floor(dm.m0.z * 32.0 * dm.m1.y * dm.m0.y);
  return round(ditherMotionDirection(dm) * travel);
}

fn ditherMotionThreshold(dm: DitherMotionParams, signal: f32) -> f32 {
  return signal * dm.m1.z * dm.m0.y * 0.35;
}

fn ditherMotionLevel(dm: DitherMotionParams, signal: f32) -> f32 {
  return signal * dm.m2.y * dm.m0.y * 0.3;
}

fn ditherMotionCellScale(dm: DitherMotionParams, signal: f32) -> f32 {
  if (!ditherMotionActive(dm)) {
    return 1.0;
  }
  return clamp(1.0 - (0.5 * signal + 0.5) * dm.m1.w * dm.m0.y * 0.6, 0.25, 1.0);
}

fn ditherMotionGrainSeed(dm: DitherMotionParams) -> f32 {
  if (!ditherMotionActive(dm)) {
    return 0.0;
  }
  return floor(dm.m0.z * 24.0) * dm.m2.x * dm.m0.y * 17.0;
}

fn ditherMotionGrainAmount(dm: DitherMotionParams) -> f32 {
  if (!ditherMotionActive(dm)) {
    return 0.0;
  }
  return dm.m2.x * dm.m0.y * 0.28;
}
