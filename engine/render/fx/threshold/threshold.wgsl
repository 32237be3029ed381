// Threshold: tones the source, adds an optional fine grain and cuts the tone
// into ink (0) and paper (1) at one frontier, or into even steps. The rolling
// light, the field motion and the sound moves shift the tone before the cut;
// no pixel is displaced.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/zelk/constants.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/toneCurve.wgsl"

struct ThresholdParams {
  fg: vec4f,           // ink, linear; a = 1
  bg: vec4f,           // paper, linear; a = paper opacity
  resolution: vec2f,   // source size in pixels
  pixelScale: f32,     // output pixels per document pixel
  brightness: f32,     // percent
  contrast: f32,       // percent
  gamma: f32,
  threshold: f32,      // the frontier, read at 2 levels or fewer
  levels: f32,
  dither: f32,         // 1: grain on
  invert: f32,
  colorMode: f32,      // 0 mono, 1 original, 2 multi
  drift: f32,          // rolling light amount
  waveTravel: f32,     // wave cycles times loop progress
  sourceInk: f32,
  emissiveGain: f32,
  needsEdge: f32,      // 1: a sound move reads edge features
}

@group(0) @binding(0) var<uniform> params: ThresholdParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var<uniform> field: FieldParams;

// The grain depends on the output pixel and the pixel scale alone: with
// `keep` set it is kept, one value per output pixel in rows of `rowLength`,
// and read back on the frames that follow. All ones marks a value not yet
// computed.
struct ThresholdGrain {
  keep: u32,
  rowLength: u32,
}
const GRAIN_UNSET: u32 = 0xffffffffu;
@group(0) @binding(4) var<uniform> grainState: ThresholdGrain;
@group(0) @binding(5) var<storage, read_write> grainKept: array<f32>;

// fract(sin(a 12.9898 + (b 78.233 + seed 37.719)) 43758.5453), fused as nested.
fn thresholdNoise(a: f32, b: f32, seed: f32) -> f32 {
  let s = exact_fma(a, 12.9898, exact_fma(b, 78.233, exact_fma(seed, 37.719, 0.0)));
  return fract(exact_fma(reproducibleSin(s), 43758.5453, 0.0));
}

fn thresholdTexel(at: vec2i) -> vec4f {
  let last = vec2i(textureDimensions(src)) - 1;
  return textureLoad(src, clamp(at, vec2i(0), last), 0);
}

fn thresholdTone(lum: f32) -> f32 {
  return toneCurve(lum, params.brightness, params.contrast, params.gamma, params.invert > 0.5);
}

fn thresholdEdge(at: vec2i) -> f32 {
  let gx = movesLuma(thresholdTexel(at + vec2i(1, 0)).rgb) - movesLuma(thresholdTexel(at - vec2i(1, 0)).rgb);
  let gy = movesLuma(thresholdTexel(at + vec2i(0, 1)).rgb) - movesLuma(thresholdTexel(at - vec2i(0, 1)).rgb);
  return clamp(length(vec2f(gx, gy)) * 2.6, 0.0, 1.0);
}

// One (sub-)sample at output position (x, y); with `keep` the grain is kept
// at `slot`.
fn thresholdAt(pos: vec2f, keep: bool, slot: u32) -> vec4f {
  let size = max(params.resolution, vec2f(1.0));
  let pixel = clamp(vec2i(floor(pos)), vec2i(0), vec2i(size) - 1);
  let p = vec2f(pixel);
  let source = thresholdTexel(pixel);

  // Grain tied to document pixels; it does not change with time.
  var grain = 0.0;
  if (params.dither > 0.5) {
    var fresh = true;
    if (keep) {
      let held = grainKept[slot];
      if (bitcast<u32>(held) != GRAIN_UNSET) {
        grain = held;
        fresh = false;
      }
    }
    if (fresh) {
      // A pixel scale of 0 (not finite on the CPU) reads as 1 here.
      let doc = floor(pos / select(1.0, params.pixelScale, params.pixelScale != 0.0));
      grain = (thresholdNoise(doc.x, doc.y, 4.0) - 0.5) * 0.18;
      if (keep) {
        grainKept[slot] = grain;
      }
    }
  }
  var lum = thresholdTone(relativeLuminance(source.rgb) + grain);

  if (params.drift > 0.0) {
    let s = (p.x / size.x + p.y / size.y) * 0.5;
    lum = lum + 0.18 * params.drift * sin(TAU * (3.0 * s - params.waveTravel));
  }

  var fieldShift = 0.0;
  var fieldShade = lum;
  var fieldPaper = 0.0;
  let fieldOn = fieldActive(field);
  if (fieldOn) {
    let nx = clamp(p.x / size.x, 0.0, 1.0);
    let ny = clamp(p.y / size.y, 0.0, 1.0);
    let pumped = fieldPump(field, lum, 0.0);
    let fv = fieldAt(field, nx, ny, field.f1.x, pumped);
    var blended = pumped;
    if (field.f0.x > 0.5) {
      blended = fieldBlendUnit(field, pumped, fv);
    }
    fieldShift = blended - lum;
    fieldShade = select(pumped, fv, field.f0.y > 0.5 && field.f0.y < 1.5);
    let gap = fieldGapFactors(field, fv);
    let keep = gap.x * gap.y * fieldRevealFactors(field, nx, ny, blended, 0.0).x;
    fieldPaper = 1.0 - keep;
  }

  let n = clamp(p / max(size - 1.0, vec2f(1.0)), vec2f(0.0), vec2f(1.0));
  var edge = 0.0;
  if (params.needsEdge > 0.5) {
    edge = thresholdEdge(pixel);
  }
  let features = movesFeatures(source.rgb, edge);
  let lift = movesSizeFactorUnrolled(moves, features, lum, n) - lum + fieldShift;

  let levels = params.levels;
  let toned = clamp(lum + lift, 0.0, 1.0);
  var stepped = round(toned * levels) / max(levels, 1.0);
  if (levels <= 2.0) {
    stepped = select(0.0, 1.0, lum + lift > params.threshold);
  }
  stepped = clamp(stepped, 0.0, 1.0);
  stepped = stepped + (1.0 - stepped) * fieldPaper;

  var inkWeight = 1.0 - stepped;
  var rgb: vec3f;
  if (params.sourceInk > 0.001) {
    let ink = mix(params.fg.rgb, mix(source.rgb, params.fg.rgb, 0.32), params.sourceInk);
    rgb = mix(ink, params.bg.rgb, stepped);
  } else {
    rgb = mix(params.fg.rgb, params.bg.rgb, stepped);
    if (params.colorMode > 1.5) {
      rgb = mix(source.rgb, params.fg.rgb, 0.32);
      inkWeight = 1.0;
    } else if (params.colorMode > 0.5) {
      rgb = source.rgb;
      inkWeight = 1.0;
    }
  }

  if (fieldOn && field.f3.w > 0.5) {
    rgb = mix(fieldPaletteColor(field, fieldShade, 0.0), params.bg.rgb, stepped);
    inkWeight = 1.0 - stepped;
  }

  // Paper never reaches past what the layer covers; see-through paper keeps
  // its own opacity under the ink.
  let matte = clamp(source.a, 0.0, 1.0);
  var alpha: f32;
  if (params.bg.a < 0.999) {
    let inkA = clamp(inkWeight, 0.0, 1.0);
    let paperA = clamp(params.bg.a, 0.0, 1.0);
    alpha = matte * (inkA + paperA * (1.0 - inkA));
  } else {
    alpha = max(params.bg.a * matte, source.a);
  }
  return vec4f(rgb * mix(1.0, max(params.emissiveGain, 0.0), inkWeight), alpha);
}

// Grain finer than an output pixel is averaged over n x n sub-samples. One
// loop serves both cases, so the sample is compiled once.
@fragment
fn fs_threshold(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  var n = 1u;
  if (params.pixelScale < 1.0 && params.dither > 0.5) {
    // A negative scale would give no sample at all.
    n = u32(clamp(ceil(1.0 / params.pixelScale), 1.0, 4.0));
  }
  let at = vec2u(frag.xy);
  let keep = n == 1u && grainState.keep == 1u;
  let slot = select(0u, at.y * grainState.rowLength + at.x, n == 1u);
  var sum = vec4f(0.0);
  var last = vec4f(0.0);
  for (var i = 0u; i < n * n; i = i + 1u) {
    var offset = vec2f(0.0);
    if (n > 1u) {
      offset = (vec2f(f32(i % n), f32(i / n)) + 0.5) / f32(n) - 0.5;
    }
    last = thresholdAt(frag.xy + offset, keep, slot);
    sum = sum + last;
  }
  if (n == 1u) {
    return last;
  }
  return sum / f32(n * n);
}
