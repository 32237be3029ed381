// Crosshatch strokes, shared by the raster and canvas programs: up to five
// layers of parallel lines, each turned a further 90 / layers degrees and
// drawn only where the tone is below its layer's threshold (0.72 - 0.18 k),
// cut into 5-pixel segments that read the tone once and drop out by a
// seeded hash. Decisions that pick a line, a segment or a hash are pinned:
// corrected quotients, fused steps through exact_fma, reproducible sine.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/toneCurve.wgsl"

// The programs' block; the raster programs leave `src` unread.
struct CrosshatchParams {
  fg: vec4f,
  bg: vec4f,
  tone: vec4f,
  hatch: vec4f,
  style: vec4f,
  resolution: vec2f,
  pixelScale: f32,
  emissiveGain: f32,
  inkGlow: f32,
  lineOffset: f32,
  redraw: vec4f,
  src: vec4f,          // source width, height
  loops: vec4f,
}

@group(0) @binding(0) var<uniform> params: CrosshatchParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;

const CROSSHATCH_TAU: f32 = 6.28318530718;
const CROSSHATCH_HALF_PI: f32 = 1.57079632679;

// The lanes both programs share, plus how the source is read.
struct Hatch {
  fg: vec4f,           // ink, linear
  bg: vec4f,           // paper, linear; a = paper opacity
  tone: vec4f,         // brightness, contrast, gamma, invert
  hatch: vec4f,        // density, layers, base angle (radians), line width (output pixels)
  style: vec4f,        // dropout, colour from picture, seed offset, needs edge
  resolution: vec2f,   // output size
  pixelScale: f32,
  emissiveGain: f32,
  inkGlow: f32,        // output pixels
  lineOffset: f32,     // Hand Redraw slide, document pixels
  redraw: vec4f,       // amount, sway turns, re-ink ticks, loop phase
  loops: vec4f,        // x: the most layers
  canvas: bool,        // the source is read in its own pixels
  canvasSize: vec2f,
}

struct Stroke {
  ink: f32,
  glow: f32,
  rgb: vec3f,
}

// fract(sin(x 12.9898 + (y 78.233 + seed 37.719)) 43758.5453) on (x, y)
// rounded to 1/256.
fn crosshatchNoise(x: f32, y: f32, seed: f32) -> f32 {
  let qx = floor(x * 256.0 + 0.5) / 256.0;
  let qy = floor(y * 256.0 + 0.5) / 256.0;
  let s = exact_fma(qx, 12.9898, exact_fma(qy, 78.233, exact_fma(seed, 37.719, 0.0)));
  return fract(exact_fma(reproducibleSin(s), 43758.5453, 0.0));
}

fn crosshatchTexel(at: vec2i) -> vec4f {
  let last = vec2i(textureDimensions(src)) - 1;
  return textureLoad(src, clamp(at, vec2i(0), last), 0);
}

fn crosshatchTone(h: Hatch, rgb: vec3f) -> f32 {
  return toneCurve(relativeLuminance(rgb), h.tone.x, h.tone.y, h.tone.z, h.tone.w > 0.5);
}

// Whether the segment `segment` of line `lineIndex` of layer k (direction
// dir) inks: (the picture's colour a little back along it, 1), else 0.
fn crosshatchSegmentHit(h: Hatch, dir: vec2f, k: u32, lineIndex: f32, segment: f32) -> vec4f {
  let s = h.pixelScale;
  let redrawing = h.redraw.x > 0.0;
  let canvasSpacing = max(4.0, 18.0 - 1.7 * h.hatch.x);
  let spacing = canvasSpacing * s;
  let normal = vec2f(-dir.y, dir.x);
  let slideDoc = select(0.0, dir.y * h.lineOffset, redrawing);
  let slide = slideDoc * s;
  let line = lineIndex * spacing;
  var sample: vec2f;
  var bounds: vec2f;
  var hashAt: vec2f;
  var back: f32;
  if (h.canvas) {
    let along = 5.0 * segment;
    let across = lineIndex * canvasSpacing;
    sample = vec2f(dir.x * along + normal.x * across - normal.x * slideDoc,
                   dir.y * along + normal.y * across - normal.y * slideDoc);
    bounds = h.canvasSize;
    hashAt = sample;
    back = 2.5;
  } else {
    let along = segment * (5.0 * s);
    sample = vec2f(dir.x * along + normal.x * line - normal.x * slide,
                   dir.y * along + normal.y * line - normal.y * slide);
    bounds = h.resolution;
    hashAt = sample / s;
    back = 2.5 * s;
  }
  let miss = vec4f(0.0);
  if (sample.x < 0.0 || sample.y < 0.0 || sample.x >= bounds.x || sample.y >= bounds.y) {
    return miss;
  }
  let texel = crosshatchTexel(vec2i(floor(sample)));
  if (texel.a < 10.0 / 255.0) {
    return miss;
  }
  if (!(crosshatchTone(h, texel.rgb) < 0.72 - 0.18 * f32(k))) {
    return miss;
  }
  var reink = 0.0;
  if (redrawing) {
    let rx = floor(hashAt.x / 140.0);
    let ry = floor(hashAt.y / 140.0);
    if (crosshatchNoise(5.1 * rx, 7.7 * ry, 179.0) < min(1.0, h.redraw.x)) {
      let tick = floor(h.redraw.w * h.redraw.z + 9.0 * crosshatchNoise(3.3 * rx, 9.1 * ry, 173.0));
      reink = (tick % h.redraw.z) * 31.0;
    }
  }
  if (!(crosshatchNoise(hashAt.x, hashAt.y, f32(k) + h.style.z + reink) > h.style.x)) {
    return miss;
  }
  return vec4f(crosshatchTexel(vec2i(floor(sample - dir * back))).rgb, 1.0);
}

// crosshatchSegmentHit from the table `hits` where it holds the segment:
// `grid` = (first segment, first line, segments, lines), texel (segment,
// layer x lines + line) counted from the first; no table where lines is 0.
fn crosshatchHitOf(h: Hatch, dir: vec2f, k: u32, lineIndex: f32, segment: f32, hits: texture_2d<f32>,
                   grid: vec4f) -> vec4f {
  let at = vec2f(segment, lineIndex) - grid.xy;
  let y = f32(k) * grid.w + at.y;
  if (grid.w > 0.0 && all(at >= vec2f(0.0)) && at.x < grid.z && at.y < grid.w &&
      y < f32(textureDimensions(hits).y)) {
    return textureLoad(hits, vec2i(i32(at.x), i32(y)), 0);
  }
  return crosshatchSegmentHit(h, dir, k, lineIndex, segment);
}

// Layer k's stroke at P: ink across the stroke (a one-pixel box filter),
// the glow beside it and the picture's colour a little back along it.
fn crosshatchStroke(h: Hatch, p: vec2f, dir: vec2f, k: u32, widthScale: f32, hits: texture_2d<f32>,
                    grid: vec4f) -> Stroke {
  var out = Stroke(0.0, 0.0, vec3f(0.0));
  let s = h.pixelScale;
  let redrawing = h.redraw.x > 0.0;
  let spacing = max(4.0, 18.0 - 1.7 * h.hatch.x) * s;
  let normal = vec2f(-dir.y, dir.x);
  let slide = select(0.0, dir.y * h.lineOffset, redrawing) * s;
  let c = p.x * normal.x + p.y * normal.y + slide;
  let lineIndex = roundResidualDivide2(vec2f(c), vec2f(spacing)).x;
  let line = lineIndex * spacing;
  let dist = abs(c - line);
  let halfWidth = max(0.1 * s, h.hatch.w) * 0.5 * widthScale;
  if (dist > halfWidth + h.inkGlow + 0.5) {
    return out;
  }
  let segment = floorResidualDivide(p.x * dir.x + p.y * dir.y, 5.0 * s);
  let hit = crosshatchHitOf(h, dir, k, lineIndex, segment, hits, grid);
  if (hit.w < 0.5) {
    return out;
  }
  out.rgb = hit.rgb;
  out.ink = clamp(min(0.5, halfWidth - dist) - max(-0.5, -halfWidth - dist), 0.0, 1.0);
  if (h.inkGlow > 0.0 && dist > halfWidth) {
    let g = clamp(1.0 - (dist - halfWidth) / max(h.inkGlow, 0.0001), 0.0, 1.0);
    out.glow = g * g;
  }
  return out;
}

// The paper's coverage at output position f.
fn crosshatchMatte(h: Hatch, f: vec2f) -> f32 {
  if (!h.canvas) {
    return clamp(crosshatchTexel(vec2i(floor(f))).a, 0.0, 1.0);
  }
  let c = f / h.pixelScale;
  if (h.pixelScale <= 1.0) {
    return clamp(crosshatchTexel(vec2i(floor(c))).a, 0.0, 1.0);
  }
  let q = c - 0.5;
  let a = vec2i(floor(q));
  let t = q - floor(q);
  let top = mix(crosshatchTexel(a).a, crosshatchTexel(a + vec2i(1, 0)).a, t.x);
  let bottom = mix(crosshatchTexel(a + vec2i(0, 1)).a, crosshatchTexel(a + vec2i(1, 1)).a, t.x);
  return clamp(mix(top, bottom, t.y), 0.0, 1.0);
}

// The hatch at output position f, the layer directions given.
fn crosshatchAt(h: Hatch, f: vec2f, dirs: array<vec2f, 5>, hits: texture_2d<f32>, grid: vec4f) -> vec4f {
  let s = h.pixelScale;
  var p = f;
  var widthScale = 1.0;
  if (movesActive(moves)) {
    let at = vec2i(floor(select(f, f / s, h.canvas)));
    var edge = 0.0;
    if (h.style.w > 0.5) {
      let left = movesLuma(crosshatchTexel(at - vec2i(1, 0)).rgb);
      let right = movesLuma(crosshatchTexel(at + vec2i(1, 0)).rgb);
      let above = movesLuma(crosshatchTexel(at - vec2i(0, 1)).rgb);
      let below = movesLuma(crosshatchTexel(at + vec2i(0, 1)).rgb);
      edge = clamp(2.6 * length(vec2f(left - right, above - below)), 0.0, 1.0);
    }
    let features = movesFeatures(crosshatchTexel(at).rgb, edge);
    let n = f / h.resolution;
    let spacing = max(4.0, 18.0 - 1.7 * h.hatch.x) * s;
    p = f - movesOffset(moves, features, n, spacing, h.resolution);
    widthScale = clamp(movesSizeFactor(moves, features, 0.625, n) * 1.6, 0.0, 2.2);
  }

  let layers = u32(clamp(round(h.hatch.y), 1.0, 5.0));
  var ink = 0.0;
  var inkRgb = h.fg.rgb;
  var glow = 0.0;
  var glowRgb = h.fg.rgb;
  let count = min(u32(max(h.loops.x, 0.0)), 5u);
  for (var k = 0u; k < count; k = k + 1u) {
    if (k >= layers) {
      break;
    }
    let st = crosshatchStroke(h, p, dirs[k], k, widthScale, hits, grid);
    let colour = mix(h.fg.rgb, st.rgb, h.style.y);
    if (st.ink > 0.0) {
      ink = 1.0 - (1.0 - ink) * (1.0 - st.ink);
      inkRgb = colour;
    } else if (st.glow > glow) {
      glow = st.glow;
      glowRgb = colour;
    }
  }

  let gain = max(h.emissiveGain, 0.0);
  let rgb = mix(h.bg.rgb, inkRgb * gain, ink) + glowRgb * gain * glow * (1.0 - ink);
  let alpha = mix(h.bg.a * crosshatchMatte(h, f), 1.0, max(ink, glow));
  return vec4f(rgb, alpha);
}

// One output pixel at fragment position f: the mean over n x n sub-samples
// below pixel scale 1 when `footprint` is set, else one sample.
fn crosshatchShade(h: Hatch, f: vec2f, footprint: bool) -> vec4f {
  return crosshatchShadeWith(h, f, footprint, crosshatchDirs(h), src, vec4f(0.0));
}

// The directions of the five layers (the same for every pixel).
fn crosshatchDirs(h: Hatch) -> array<vec2f, 5> {
  let layers = max(1.0, round(h.hatch.y));
  let step = CROSSHATCH_HALF_PI / layers;
  var dirs: array<vec2f, 5>;
  // A loop the compiler cannot unroll: its sines are compiled once.
  for (var k = 0u; k < opaque_count(5u); k = k + 1u) {
    var angle = f32(k) * step + h.hatch.z;
    if (h.redraw.x > 0.0) {
      let turn = repro_mul(repro_mul(CROSSHATCH_TAU, h.redraw.w), h.redraw.y) + 2.4 * f32(k);
      angle = angle + (0.8 + 0.5 * f32(k)) * h.redraw.x * reproducibleSin(turn) * 0.01745329252;
    }
    dirs[k] = vec2f(reproducibleSin(angle + CROSSHATCH_HALF_PI), reproducibleSin(angle));
  }
  return dirs;
}

// crosshatchShade with the layer directions given, and the table of
// segments `hits` over `grid` (see crosshatchHitOf).
fn crosshatchShadeWith(h: Hatch, f: vec2f, footprint: bool, dirs: array<vec2f, 5>, hits: texture_2d<f32>,
                       grid: vec4f) -> vec4f {
  var n = 1u;
  if (footprint && h.pixelScale < 1.0) {
    n = u32(clamp(ceil(1.0 / h.pixelScale), 1.0, 4.0));
  }
  var sum = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    let offset = (vec2f(f32(i % n), f32(i / n)) + 0.5) / f32(n) - 0.5;
    sum = sum + crosshatchAt(h, f + offset, dirs, hits, grid);
  }
  return sum / f32(n * n);
}

// The program declares CROSSHATCH_CANVAS: true when the source is the document
// canvas at its own size, false when it has the output's size.
fn crosshatchHatch() -> Hatch {
  return Hatch(params.fg, params.bg, params.tone, params.hatch, params.style, params.resolution,
               params.pixelScale, params.emissiveGain, params.inkGlow, params.lineOffset, params.redraw,
               params.loops, CROSSHATCH_CANVAS, select(params.resolution, params.src.xy, CROSSHATCH_CANVAS));
}
