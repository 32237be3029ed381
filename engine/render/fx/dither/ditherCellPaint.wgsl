// Dither cells: the colour a cell prints and where its dot sits, shared by
// the paint (which searches the cells covering a pixel) and the moving-cell
// programs (which place each cell's dot once). The storage binding of the
// diffused tones differs between them, so callers pass that tone in.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/ditherMotion.wgsl"
//! import "fx/dither/ditherShared.wgsl"
//! import "fx/dither/ditherPaint.wgsl"
//! import "fx/dither/ditherPalette.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var<uniform> params: DitherParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> displace: DisplaceParams;
@group(0) @binding(3) var<uniform> dm: DitherMotionParams;
@group(0) @binding(4) var<uniform> moves: MovesParams;
@group(0) @binding(10) var<uniform> ext: DitherExt;
@group(0) @binding(11) var cellTex: texture_2d<f32>;
@group(0) @binding(12) var blueTex: texture_2d<f32>;
@group(0) @binding(13) var<storage, read> walk: array<f32>;
@group(0) @binding(14) var palTex: texture_2d<f32>;

fn walkedAt(decision: vec2f) -> f32 {
  if (ext.walk.x < 0.5) {
    return -1.0;
  }
  let i = ditherCellIndex(decision, ext.read.z, ext.read.w);
  if (i < 0) {
    return -1.0;
  }
  return walk[i];
}

fn sampleAt(position: vec2f) -> vec4f {
  var last = params.resolution - 1.0;
  if (ditherIsCanvas(params)) {
    last = vec2f(textureDimensions(src)) - 1.0;
  }
  return textureLoad(src, wholeTexels(round(position), last), 0);
}

// The cell's own tone (k = 0, when `own`: as ditherCellTone gives it from
// `color`) and, with `glow`, the edge glow's four (right, left, below,
// above: k = 1 to 4) from one call site in a loop the compiler cannot
// unroll, so the tone is compiled once.
fn cellTones(color: vec4f, own: bool, glow: bool, position: vec2f, scale: f32) -> array<f32, 5> {
  var t: array<f32, 5>;
  for (var k = select(1u, 0u, own); k < opaque_count(select(1u, 5u, glow)); k = k + 1u) {
    var rgb = color.rgb;
    if (k > 0u) {
      let j = k - 1u;
      let offset = select(vec2f(0.0, scale), vec2f(scale, 0.0), j < 2u);
      rgb = sampleAt(select(position - offset, position + offset, (j & 1u) == 0u)).rgb;
    }
    t[k] = toneValue(params, ditherLum(rgb), k == 0u && params.look.y > 0.5);
  }
  return t;
}

fn edgeGlow(t: array<f32, 5>) -> f32 {
  let gx = t[1] - t[2];
  let gy = t[3] - t[4];
  return clamp(sqrt(gx * gx + gy * gy) * 1.6, 0.0, 1.0);
}

// A palette cell: the pattern picks one of its pair, and the colour's place
// on the palette's light decides how much of it is ink. Without the edge
// glow, which the caller adds; alpha 0 draws nothing.
fn palettePaintColor(texel: vec4f, decision: vec2f, signal: f32, noise: vec2f) -> vec4f {
  if (texel.a <= 0.001) {
    return vec4f(0.0);
  }
  let m = ditherPaletteMixWith(params, dm, noise.x, texel.z, signal);
  var up = m > ditherThresholdForCell(params, dm, decision, signal, blueTex, noise);
  let walked = walkedAt(decision);
  if (walked >= 0.0) {
    up = walked > 0.5;
  }
  let index = clamp(i32(round(select(texel.x, texel.y, up))), 0, 15);
  let tone = clamp(ditherPalLab(palTex, index).w / max(ext.read.y, 0.000001), 0.0, 1.0);
  let ink = 1.0 - tone;
  var alpha: f32;
  if (params.bg.a < 0.999) {
    alpha = max(params.bg.a, ink * texel.a);
  } else {
    alpha = max(params.bg.a, texel.a);
  }
  let rgb = ditherPalColor(palTex, index).rgb * mix(1.0, max(params.hdr.x, 0.0), ink);
  return vec4f(rgb, alpha);
}

// The decision cell a cell prints under: for double-wide pixels the pair's.
fn ditherDecisionOf(cell: vec2f) -> vec2f {
  if (ext.mode.y > 1.5) {
    return vec2f(f32(u32(cell.x) >> 1u), cell.y);
  }
  return cell;
}

// Straight colour of one cell whose samples are read at `position`;
// `diffused` is its decision cell's diffused tone, or -1.
fn cellPaintColor(cell: vec2f, position0: vec2f, diffused: f32) -> vec4f {
  var position = position0;
  var scale = params.cell.x;
  if (ditherIsCanvas(params)) {
    position = ditherCellCentre(params, cell);
    scale = params.hdr.z;
  }
  var decision = cell;
  var signalCell = cell;
  if (ext.mode.y > 1.5) {
    decision = vec2f(f32(u32(cell.x) >> 1u), cell.y);
    signalCell = vec2f(2.0 * decision.x, decision.y);
  }
  let signal = ditherSignalForCell(params, dm, signalCell, params.cell.x);
  // The palette and the tone paths each read the decision cell's noises and
  // add the edge glow: one call site each for both.
  let last = vec2f(textureDimensions(cellTex)) - 1.0;
  let palette = ext.mode.x > 1.5;
  var color: vec4f;
  if (ext.mode.x > 0.5) {
    color = textureLoad(cellTex, wholeTexels(decision, last), 0);
  } else {
    color = sampleAt(position);
  }
  if (color.a <= 0.001) {
    return vec4f(0.0);
  }
  let threshold = ditherNoisePattern(round(params.dither.z)) && (palette || diffused < 0.0);
  var noise = vec2f(0.0);
  if (palette || diffused < 0.0) {
    noise = ditherCellNoises(params, dm, decision, threshold);
  }
  let glow = params.look.w > 0.001;
  let tones = cellTones(color, !palette && diffused < 0.0, glow, position, scale);
  var rgb: vec3f;
  var alpha: f32;
  if (palette) {
    let painted = palettePaintColor(color, decision, signal, noise);
    rgb = painted.rgb;
    alpha = painted.a;
  } else {
    var tone = diffused;
    if (tone < 0.0) {
      tone = clamp(ditherToneForCell(params, dm, decision, tones[0], signal, blueTex, walkedAt(decision), noise), 0.0,
                   1.0);
    }
    rgb = mix(params.fg.rgb, params.bg.rgb, tone);
    if (params.look.z > 1.5) {
      rgb = mix(color.rgb, params.fg.rgb, 0.32);
    } else if (params.look.z > 0.5) {
      rgb = color.rgb;
    }
    let ink = 1.0 - tone;
    if (params.bg.a < 0.999) {
      alpha = max(params.bg.a, ink * color.a);
    } else {
      alpha = max(params.bg.a, color.a);
    }
    rgb = rgb * mix(1.0, max(params.hdr.x, 0.0), ink);
  }
  if (glow) {
    rgb = rgb + params.fg.rgb * edgeGlow(tones) * params.look.w;
  }
  return vec4f(rgb, alpha);
}

fn texelAt(at: vec2f) -> vec4f {
  return sampleAt(at);
}

// The features sound moves read at a cell's origin.
fn cellFeatures(origin: vec2f, needsEdge: bool) -> vec4f {
  var point = origin;
  var last = vec2f(params.resolution) - 1.0;
  if (ditherIsCanvas(params)) {
    last = vec2f(textureDimensions(src)) - 1.0;
    point = round(origin / params.cell.x) * params.hdr.z;
  }
  point = clamp(point, vec2f(0.0), last);
  let rgb = texelAt(point).rgb;
  var edge = 0.0;
  if (needsEdge) {
    let l = movesLuma(texelAt(clamp(point - vec2f(1.0, 0.0), vec2f(0.0), last)).rgb);
    let r = movesLuma(texelAt(clamp(point + vec2f(1.0, 0.0), vec2f(0.0), last)).rgb);
    let t = movesLuma(texelAt(clamp(point - vec2f(0.0, 1.0), vec2f(0.0), last)).rgb);
    let b = movesLuma(texelAt(clamp(point + vec2f(0.0, 1.0), vec2f(0.0), last)).rgb);
    edge = clamp(length(vec2f(l - r, t - b)) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(rgb, edge);
}

// How far cells may travel this frame: the search radius in cells per axis
// and the push cap in pixels.
struct DitherReach {
  radius: vec2f,
  maxDisp: vec2f,
  movesOn: bool,
  shifting: bool,
  displacing: bool,
}

fn ditherReach() -> DitherReach {
  let cs = params.cell.x;
  var r: DitherReach;
  r.movesOn = movesActive(moves);
  r.shifting = r.movesOn && movesShift(moves);
  r.displacing = displace.scatter.x > 0.001 || displace.scatter.y > 0.001 || displace.wind.y > 0.001
      || displace.wobble.x > 0.001;
  var radius = vec2f(0.0);
  if (r.displacing) {
    let wind = abs(vec2f(cos(displace.wind.x), sin(displace.wind.x)) * displace.wind.y);
    let reach = displace.scatter + wind + displace.wobble.x;
    radius = ceil(reach / cs) + 1.0;
  }
  if (r.movesOn) {
    radius = radius + 2.0;
  }
  if (r.shifting) {
    radius = radius + ceil(max(cs, 4.0) * 7.0 / cs);
  }
  r.radius = clamp(radius, vec2f(0.0), vec2f(30.0));
  r.maxDisp = max(r.radius - select(1.0, 2.0, r.movesOn), vec2f(0.0)) * cs;
  return r;
}

// Columns of the cell grid, decided by exact products.
fn ditherColumns() -> f32 {
  let w = params.resolution.x;
  let cs = params.cell.x;
  var count = ceil(w / cs);
  if (exact_fma(count, cs, 0.0) < w) {
    count = count + 1.0;
  }
  if (count > 1.0 && exact_fma(count - 1.0, cs, 0.0) >= w) {
    count = count - 1.0;
  }
  return count;
}

fn ditherCellOrigin(cell: vec2f) -> vec2f {
  let cs = params.cell.x;
  return vec2f(exact_fma(cell.x, cs, 0.0), exact_fma(cell.y, cs, 0.0));
}

// (centre, half size) of a cell's dot this frame: at rest, pushed by the
// displacement, sized and shifted by sound moves, scaled by the motion.
fn ditherPlacedDot(cell: vec2f, reach: DitherReach) -> vec4f {
  let res = params.resolution;
  let cs = params.cell.x;
  let origin = ditherCellOrigin(cell);
  let size = max(min(vec2f(cs), res - origin), vec2f(0.0));
  let signal = ditherSignalForCell(params, dm, cell, cs);
  let end = min(vec2f(exact_fma(cell.x + 1.0, cs, 0.0), exact_fma(cell.y + 1.0, cs, 0.0)), res);
  let dot = ditherDotRest(origin, size, params.dither.w, end);
  var centre = dot.xy;
  var soundScale = 1.0;
  if (reach.displacing) {
    let unit = select(cs, params.hdr.z, ditherIsCanvas(params));
    centre = centre + cellDisplacement(displace, cell * unit, reach.maxDisp);
  }
  if (reach.movesOn) {
    let features = cellFeatures(origin, params.hdr.y > 0.5);
    let n = origin / max(res, vec2f(1.0));
    soundScale = movesSizeFactor(moves, features, 0.625, n) * 1.6;
    if (reach.shifting) {
      centre = centre + movesOffset(moves, features, n, cs, res);
    }
  }
  return vec4f(centre, dot.zw * clamp(soundScale, 0.0, 2.2) * ditherMotionCellScale(dm, signal));
}
