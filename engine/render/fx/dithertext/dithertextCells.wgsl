// What both dithered text programs do at a cell: read the source, average
// a cell, find the dither block under a point, animate a phrase letter and
// split a pixel into sub-samples. Each program passes its own block's
// values.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/ditherMotion.wgsl"
//! import "fx/dithertext/dithertextNoise.wgsl"

// The source at raster position q, read `shift` pixels on, over `res`.
fn ditherTextSource(src: texture_2d<f32>, q: vec2f, shift: f32, res: vec2f) -> vec4f {
  return ditherTextSample(src, (q + shift) / res, true);
}

// Colour and alpha of the cell at `origin` of `size`: five source reads
// weighted by alpha, averaged display-encoded when `display`.
fn ditherTextAverage(src: texture_2d<f32>, origin: vec2f, size: vec2f, shift: f32, res: vec2f, display: bool) -> vec4f {
  var sum = vec3f(0.0);
  var alpha = 0.0;
  for (var i = 0u; i < 5u; i = i + 1u) {
    // The centre, then the quarter points row by row.
    var at = vec2f(0.5);
    if (i > 0u) {
      at = vec2f(0.25 + 0.5 * f32((i - 1u) & 1u), 0.25 + 0.5 * f32((i - 1u) >> 1u));
    }
    let c = ditherTextSource(src, origin + at * size, shift, res);
    var rgb = c.rgb;
    if (display) {
      rgb = encodeDisplay(rgb);
    }
    sum = sum + rgb * c.a;
    alpha = alpha + c.a;
  }
  var avg = sum / max(alpha, 0.001);
  if (display) {
    avg = decodeDisplay(avg);
  }
  return vec4f(avg, alpha * 0.2);
}

// The dither block of size d under raster position q, with the dither
// motion's level, threshold shift, ink scale and grain there.
struct DitherTextBlock {
  block: vec2f,
  centre: vec2f,
  level: f32,
  shift: f32,
  inkScale: f32,
  grain: f32,
}

fn ditherTextBlockAt(m: DitherMotionParams, q: vec2f, d: f32, res: vec2f) -> DitherTextBlock {
  var b = ditherTextBlockBare(m, q, d, res);
  b.grain = ditherTextGrain(m, b.block);
  return b;
}

// The block without its grain (left 0).
fn ditherTextBlockBare(m: DitherMotionParams, q: vec2f, d: f32, res: vec2f) -> DitherTextBlock {
  var b: DitherTextBlock;
  b.block = floor(vec2f(ditherTextDivide(q.x, d), ditherTextDivide(q.y, d)));
  b.centre = (b.block + 0.5) * d;
  let n = b.centre / res;
  let signal = ditherMotionSignal(m, n.x, n.y, b.block);
  b.level = ditherMotionLevel(m, signal);
  b.shift = ditherMotionThreshold(m, signal);
  b.inkScale = ditherMotionCellScale(m, signal);
  b.grain = 0.0;
  return b;
}

fn ditherTextGrain(m: DitherMotionParams, block: vec2f) -> f32 {
  return (ditherTextNoise(block, ditherMotionGrainSeed(m) + 47.0) - 0.5) * ditherMotionGrainAmount(m);
}

// Phrase letter `glyph` (of `len`) at `cell`, swapped for another now and
// then and blinking, by `amount`, at loop phase `phase`; ticks above 0.5
// make both loop.
struct DitherTextLetter {
  glyph: u32,
  flicker: f32,
}

fn ditherTextAnimate(glyph: u32, len: u32, cell: vec2f, amount: f32, phase: f32, swapTicks: f32,
                     blinkTicks: f32) -> DitherTextLetter {
  var out = DitherTextLetter(glyph, 1.0);
  let v = ditherTextNoise(cell, 91.0);
  var swapTick = floor(v * 9.0);
  if (swapTicks > 0.5) {
    let s = floor(phase * swapTicks + v * 9.0);
    swapTick = s - floor(s / swapTicks) * swapTicks;
  }
  let swapRoll = ditherTextNoise(vec2f(v * 191.0, swapTick), 7.0);
  var blinkPos = v * 17.0;
  var blinkIndex = floor(blinkPos);
  if (blinkTicks > 0.5) {
    blinkPos = phase * blinkTicks + v * 17.0;
    let b = floor(blinkPos);
    blinkIndex = b - floor(b / blinkTicks) * blinkTicks;
  }
  let blinkRoll = ditherTextNoise(vec2f(v * 53.0, blinkIndex), 29.0);
  if (swapRoll < 0.30 * amount) {
    out.glyph = (glyph + 1u + u32(floor(swapRoll * 887.0))) % len;
  }
  if (blinkRoll < 0.25 * amount) {
    out.flicker = 1.0 - reproducibleSin(fract(blinkPos) * 3.14159) * 0.85;
  }
  return out;
}

// Sub-samples of a pixel: n x n below a pixel scale of 1 (n <= 4), and
// sub-sample k of them (row by row) as an offset from the pixel centre.
fn ditherTextSubsamples(pixelScale: f32) -> u32 {
  var n = 1u;
  if (pixelScale < 1.0) {
    n = u32(min(4.0, ceil(1.0 / max(pixelScale, 0.0001))));
  }
  return n;
}

fn ditherTextSubsample(k: u32, n: u32) -> vec2f {
  return vec2f((f32(k % n) + 0.5) / f32(n) - 0.5, (f32(k / n) + 0.5) / f32(n) - 0.5);
}
