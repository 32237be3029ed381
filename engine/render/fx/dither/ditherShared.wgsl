// Dither: the blocks, the cell grid and the decisions every dither program
// shares: the tone curve, the quantiser, the ordered thresholds (Bayer 2, 4
// and 8, per-cell noise, the 64 x 64 blue-noise tile) and the per-cell
// motion signal. Tone 0 is full ink, 1 paper. Arithmetic that feeds a
// decision is pinned through the exact library.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/ditherMotion.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct DitherParams {
  fg: vec4f,          // ink, linear; a = 1
  bg: vec4f,          // paper, linear; a = paper opacity
  resolution: vec2f,  // output size in pixels
  cell: vec2f,        // cell size in output pixels, levels
  dither: vec4f,      // intensity, grain, pattern code, gap
  look: vec4f,        // noise seed, invert, colour mode, edge glow
  tone: vec4f,        // brightness, contrast, gamma, canvas rows
  hdr: vec4f,         // emissive gain, needs edge, canvas cell, canvas columns
  diffusion: vec4f,   // on, columns, rows, 0
}

struct DitherExt {
  mode: vec4f,  // colour source (0 picture, 1 cell read, 2 palette), decision width, mix, colours
  read: vec4f,  // average, brightest luminance, decision columns, rows
  walk: vec4f,  // Hilbert on, run side, curve side, warm steps
}

// Canvas branches compile away in the scale-1 program.
const DITHER_CANVAS: bool = true;

fn ditherIsCanvas(p: DitherParams) -> bool {
  return DITHER_CANVAS && p.hdr.z > 0.0;
}

fn ditherLum(c: vec3f) -> f32 {
  return relativeLuminance(c);
}

fn toneValue(p: DitherParams, lum: f32, invert: bool) -> f32 {
  var v = clamp(lum, 0.0, 1.0);
  if (p.tone.z != 1.0) {
    v = repro_pow(v, exact_div(1.0, max(p.tone.z, 0.0001)));
  }
  v = (v - 0.5) * (1.0 + exact_div(p.tone.y, 100.0)) + 0.5;
  v = clamp(v + exact_div(p.tone.x, 100.0), 0.0, 1.0);
  if (invert) {
    v = 1.0 - v;
  }
  return v;
}

fn ditherCellNoise(q: vec2f, seed: f32) -> f32 {
  let s = exact_fma(q.x, 12.9898, exact_fma(q.y, 78.233, exact_fma(seed, 37.719, 0.0)));
  return fract(exact_fma(reproducibleSin(s), 43758.5453, 0.0));
}

fn ditherWrap(v: vec2i, n: i32) -> vec2i {
  return ((v % n) + n) % n;
}

const BAYER4 = array<f32, 16>(0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);

fn bayerValue(cell: vec2f, size: i32) -> f32 {
  let c = ditherWrap(vec2i(cell), size);
  if (size == 2) {
    let v = array<f32, 4>(0.0, 2.0, 3.0, 1.0);
    return (v[c.y * 2 + c.x] + 0.5) / 4.0;
  }
  if (size == 4) {
    return (BAYER4[c.y * 4 + c.x] + 0.5) / 16.0;
  }
  let x = vec3i(c.x & 1, (c.x >> 1u) & 1, (c.x >> 2u) & 1);
  let y = vec3i(c.y & 1, (c.y >> 1u) & 1, (c.y >> 2u) & 1);
  let v = 16 * (x.x + 2 * y.x) + 4 * (x.y + 2 * y.y) + (x.z + 2 * y.z);
  return (f32(v) + 0.5) / 64.0;
}

fn blueNoiseAt(blue: texture_2d<f32>, cell: vec2f) -> f32 {
  return textureLoad(blue, ditherWrap(vec2i(cell), 64), 0).r;
}

fn ditherNoisePattern(pattern: f32) -> bool {
  return pattern > 3.5 && pattern < 4.5;
}

// `noise` is the cell's threshold noise, read only by the noise pattern.
fn orderedThreshold(pattern: f32, cell: vec2f, noise: f32, blue: texture_2d<f32>) -> f32 {
  if (ditherNoisePattern(pattern)) {
    return noise;
  }
  if (pattern > 6.5) {
    return blueNoiseAt(blue, cell);
  }
  if (pattern < 1.5) {
    return bayerValue(cell, 2);
  }
  if (pattern > 2.5) {
    return bayerValue(cell, 8);
  }
  return bayerValue(cell, 4);
}

fn ditherMotionCell(dm: DitherMotionParams, cell: vec2f) -> vec2f {
  return cell + ditherMotionPatternOffset(dm);
}

fn ditherNoiseSeed(p: DitherParams, dm: DitherMotionParams) -> f32 {
  return p.look.x + ditherMotionGrainSeed(dm);
}

fn ditherGrain(p: DitherParams, dm: DitherMotionParams) -> f32 {
  return clamp(p.dither.y + ditherMotionGrainAmount(dm), 0.0, 1.0);
}

// A cell's grain noise (x) and, when `threshold`, its threshold noise for
// the noise pattern (y), from one call site in a loop the compiler cannot
// unroll.
fn ditherCellNoises(p: DitherParams, dm: DitherMotionParams, cell: vec2f, threshold: bool) -> vec2f {
  let q = ditherMotionCell(dm, cell);
  let seed = ditherNoiseSeed(p, dm);
  var noise = vec2f(0.0);
  for (var k = 0u; k < opaque_count(select(1u, 2u, threshold)); k = k + 1u) {
    noise[k] = ditherCellNoise(q, select(17.0 + seed, seed, k == 0u));
  }
  return noise;
}

// (the level below, the fraction toward the next).
fn ditherToneSplit(p: DitherParams, dm: DitherMotionParams, cell: vec2f, c: vec4f, signal: f32) -> vec2f {
  return ditherToneSplitWith(p, dm, ditherCellNoise(ditherMotionCell(dm, cell), ditherNoiseSeed(p, dm)),
                             ditherCellTone(p, c), signal);
}

// A cell's tone, as the split reads it.
fn ditherCellTone(p: DitherParams, c: vec4f) -> f32 {
  return toneValue(p, ditherLum(c.rgb), p.look.y > 0.5);
}

// The same with the cell's grain noise and tone given.
fn ditherToneSplitWith(p: DitherParams, dm: DitherMotionParams, noise: f32, tone: f32, signal: f32) -> vec2f {
  let levels = p.cell.y;
  let v = clamp(tone + ditherMotionLevel(dm, signal) + (noise - 0.5) * ditherGrain(p, dm), 0.0, 1.0);
  let scaled = v * (levels - 1.0);
  return vec2f(floor(scaled), scaled - floor(scaled));
}

// `noise` as ditherCellNoises gives it.
fn ditherThresholdForCell(p: DitherParams, dm: DitherMotionParams, cell: vec2f, signal: f32,
                          blue: texture_2d<f32>, noise: vec2f) -> f32 {
  let t = orderedThreshold(round(p.dither.z), ditherMotionCell(dm, cell), noise.y, blue);
  return clamp(t * p.dither.x + ditherMotionThreshold(dm, signal), 0.0, 1.0);
}

// `tone` as ditherCellTone gives it.
fn ditherToneForCell(p: DitherParams, dm: DitherMotionParams, cell: vec2f, tone: f32, signal: f32,
                     blue: texture_2d<f32>, walked: f32, noise: vec2f) -> f32 {
  let levels = p.cell.y;
  let split = ditherToneSplitWith(p, dm, noise.x, tone, signal);
  var up = split.y > ditherThresholdForCell(p, dm, cell, signal, blue, noise);
  if (walked >= 0.0) {
    up = walked > 0.5;
  }
  var level = split.x;
  if (up) {
    level = min(levels - 1.0, level + 1.0);
  }
  return level / (levels - 1.0);
}

// The row-major place of a whole cell in a grid of whole cols x rows, or -1
// outside it.
fn ditherCellIndex(cell: vec2f, cols: f32, rows: f32) -> i32 {
  if (cell.x < 0.0 || cell.y < 0.0 || cell.x >= cols || cell.y >= rows) {
    return -1;
  }
  let c = vec2i(wholeToU32x2(cell));
  return c.y * i32(wholeToU32(cols)) + c.x;
}

// The place in the tones buffer of a whole cell, or -1.
fn diffusionIndex(p: DitherParams, cell: vec2f) -> i32 {
  if (p.diffusion.x < 0.5) {
    return -1;
  }
  return ditherCellIndex(cell, p.diffusion.y, p.diffusion.z);
}

fn ditherSignalForCell(p: DitherParams, dm: DitherMotionParams, cell: vec2f, size: f32) -> f32 {
  var grid = max(vec2f(1.0), ceil(p.resolution / max(size, 1.0)));
  if (ditherIsCanvas(p)) {
    grid = max(vec2f(1.0), vec2f(p.hdr.w, p.tone.w));
  }
  let n = (cell + 0.5) / grid;
  return ditherMotionSignal(dm, n.x, n.y, cell);
}

// The centre texel a cell samples, in the picture's pixels.
fn ditherCellCentre(p: DitherParams, cell: vec2f) -> vec2f {
  if (ditherIsCanvas(p)) {
    return vec2f(exact_fma(cell.x, p.hdr.z, 0.0), exact_fma(cell.y, p.hdr.z, 0.0)) + floor(p.hdr.z / 2.0);
  }
  let cs = p.cell.x;
  return vec2f(exact_fma(cell.x, cs, 0.0), exact_fma(cell.y, cs, 0.0)) + floor(cs / 2.0);
}

// Straight colour of a decision cell, one pixel or the matte-weighted
// average of the pixels it covers.
fn ditherCellRead(p: DitherParams, e: DitherExt, src: texture_2d<f32>, decision: vec2f) -> vec4f {
  var unit = p.cell.x;
  var dim = p.resolution;
  if (ditherIsCanvas(p)) {
    unit = p.hdr.z;
    dim = vec2f(textureDimensions(src));
  }
  let w = max(e.mode.y, 1.0);
  let start = vec2f(exact_fma(decision.x * w, unit, 0.0), exact_fma(decision.y, unit, 0.0));
  let size = vec2f(w * unit, unit);
  let last = vec2i(dim) - 1;
  if (e.read.x < 0.5) {
    return textureLoad(src, clamp(vec2i(round(start + floor(size / 2.0))), vec2i(0), last), 0);
  }
  let lo = max(vec2i(floor(start - 0.5)) + 1, vec2i(0));
  let hi = min(vec2i(floor(start + size - 0.5)), last);
  var sum = vec4f(0.0);
  var count = 0.0;
  for (var y = lo.y; y <= hi.y; y = y + 1) {
    for (var x = lo.x; x <= hi.x; x = x + 1) {
      let c = textureLoad(src, vec2i(x, y), 0);
      sum = sum + vec4f(c.rgb * c.a, c.a);
      count = count + 1.0;
    }
  }
  if (count == 0.0 || sum.a == 0.0) {
    return vec4f(0.0);
  }
  return vec4f(sum.rgb / sum.a, sum.a / count);
}
