// Retro matrix: the block every pass reads and the cell helpers they share.
// Positions go through the corrected division and the reproducible sine so
// that cells land on the same pixels on every GPU.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

struct RetroParams {
  resolution: vec2f,  // output size in pixels
  cell: vec2f,        // cell size in output pixels
  tone: vec4f,        // brightness, contrast, gamma, invert
  thresholds: vec4f,  // highlight, transition, midtone, shadow
  marks: vec4f,       // block height, random offset, merge probability, dot grid
  motion: vec4f,      // sway, pulse, glitch, loop seconds
  flags: vec4f,       // edge mode, show word, glow word, animate
  hdr: vec4f,         // emissive gain, pixel scale, animation phase, colour mode
  extra: vec4f,       // moves need edge samples, the frame table unread
  fg: vec4f,
  bg: vec4f,
}

@group(0) @binding(0) var<uniform> rp: RetroParams;

const RETRO_TAU: f32 = 6.28318530718;

// v / d as v * (1/d), corrected once.
fn retroDiv(v: f32, d: f32) -> f32 {
  let inv = exact_div(1.0, d);
  let q = v * inv;
  return exact_fma(exact_fma(-q, d, v), inv, q);
}

fn retroCellSize() -> vec2f {
  return max(vec2f(0.25), rp.cell);
}

fn retroCounts() -> vec2f {
  let cell = retroCellSize();
  let res = max(rp.resolution, vec2f(1.0));
  return max(vec2f(1.0), ceil(vec2f(retroDiv(res.x, cell.x), retroDiv(res.y, cell.y))));
}

// What the analysis pass works out once a frame for the draw pass: the
// reciprocals of the cell size, the grid counts and each row's shift.
struct RetroFrame {
  inv: vec2f,
  counts: vec2f,
  shifts: array<f32>,
}

// Always 2; read from the block so that the walks are not unrolled.
fn retroTwo() -> f32 {
  return clamp(rp.resolution.x, 2.0, 2.0);
}

fn retroAnimPhi() -> f32 {
  if (rp.flags.w < 0.5) { return 0.0; }
  return fract(rp.hdr.z);
}

fn retroBit(word: f32, bit: f32) -> bool {
  return (floor(word / bit) % 2.0) > 0.5;
}

fn retroZoneBit(zone: f32) -> f32 {
  if (zone > 3.5) { return 2.0; }
  if (zone > 2.5) { return 4.0; }
  if (zone > 1.5) { return 8.0; }
  return 16.0;
}

fn retroZoneVisible(zone: f32) -> bool {
  return retroBit(rp.flags.y, retroZoneBit(zone));
}

fn retroZoneEmissive(zone: f32) -> f32 {
  if (retroBit(rp.flags.z, retroZoneBit(zone))) { return max(rp.hdr.x, 0.0); }
  return 1.0;
}

// Sideways shift of a row in output pixels, whole document pixels.
fn retroRowShift(row: f32) -> f32 {
  if (rp.flags.w < 0.5) { return 0.0; }
  let a = RETRO_TAU * retroAnimPhi();
  var s = rp.motion.x * reproducibleSin(0.25 * row + a);
  if (rp.motion.z > 0.01) {
    let seed = 3.45 * reproducibleCos(a) + 7.89 * reproducibleSin(a);
    let n = fract(abs(reproducibleSin(exact_fma(row, 12.9898, seed))) * 43758.5453);
    if (n < 0.08 * rp.motion.z) {
      s = s + reproducibleSin(0.5 * row + a) * rp.marks.y * 2.5;
    }
  }
  let ps = rp.hdr.y;
  return round(s / ps) * ps;
}

fn retroLum(c: vec3f) -> f32 {
  return c.r * 0.299 + c.g * 0.587 + c.b * 0.114;
}

fn retroTone(l: f32) -> f32 {
  let g = repro_pow(clamp(l, 0.0, 1.0), 1.0 / max(rp.tone.z, 0.0001));
  var v = clamp((g - 0.5) * (1.0 + rp.tone.y / 100.0) + 0.5 + rp.tone.x / 100.0, 0.0, 1.0);
  if (rp.tone.w > 0.5) { v = 1.0 - v; }
  return v;
}

fn retroHashA(x: f32, y: f32, k: f32) -> f32 {
  return fract(reproducibleSin(exact_fma(y + 0.71 * k, 78.233, (x + 0.13 * k) * 12.9898)) * 43758.5453);
}

fn retroHashD(x: f32, y: f32, k: f32) -> f32 {
  return fract(reproducibleSin(exact_fma(x, 12.9898, exact_fma(y, 78.233, 37.719 * k))) * 43758.5453);
}

// Document pixels are read texel for texel from a source at document size.
fn retroSourceScale(src_size: vec2u) -> f32 {
  return rp.hdr.y * f32(src_size.x) / rp.resolution.x;
}
