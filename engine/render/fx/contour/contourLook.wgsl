// Contour: the picture's tone times a level count is an elevation; a line is
// drawn where it crosses a whole number, its width following the local
// gradient. The look is shared by the canvas program (reads the picture in
// document pixels) and the scale-1 program (reads it in raster pixels); each
// passes `raster` as a constant.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/documentSample.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/rasterField.wgsl"
//! import "shared/wgsl/moves.wgsl"

struct ContourParams {
  fg: vec4f,            // ink, linear; a = 1
  bg: vec4f,            // paper, linear; a = paper opacity
  tide: vec4f,          // (drift, tide cycles per loop, loop seconds, loop progress)
  resolution: vec2f,    // output size in pixels
  levels: f32,
  lineWidth: f32,
  lineSmoothing: f32,   // radius in document pixels
  filled: f32,
  invert: f32,
  brightness: f32,
  contrast: f32,
  gamma: f32,
  colorMode: f32,       // 0 mono, 1 original, 2 multi
  emissiveGain: f32,
  needsEdge: f32,
  pixelScale: f32,
}

@group(0) @binding(0) var<uniform> params: ContourParams;
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var<uniform> field: FieldParams;

fn contourLuma(rgb: vec3f) -> f32 {
  return dot(rgb, vec3f(0.2126, 0.7152, 0.0722));
}

fn toneValue(lum: f32) -> f32 {
  let t = gridToneCurve(lum, params.brightness, params.contrast, params.gamma);
  return select(t, 1.0 - t, params.invert > 0.5);
}

// The picture at reading position q: raster pixels through documentSample,
// or the texel at a document position. The picture is a read-only storage
// texture (its loads skip a sampled load's mip-level steps); every load is
// clamped to its last texel.
fn contourRead(q: vec2f, raster: bool) -> vec4f {
  let s = params.pixelScale;
  if (raster) {
    return documentSampleTexels(src, roundResidualDivide2(q, vec2f(s)), s);
  }
  let last = vec2f(textureDimensions(src)) - 1.0;
  return textureLoad(src, wholeTexels(round(q), last));
}

// The last reading position of the picture.
fn contourLast(raster: bool) -> vec2f {
  if (raster) {
    return params.resolution - 1.0;
  }
  return vec2f(textureDimensions(src)) - 1.0;
}

fn contourTap(i: u32) -> vec2f {
  switch (i) {
    case 0u: { return vec2f(1.0, 0.0); }
    case 1u: { return vec2f(-1.0, 0.0); }
    case 2u: { return vec2f(0.0, 1.0); }
    case 3u: { return vec2f(0.0, -1.0); }
    case 4u: { return vec2f(1.0, 1.0); }
    case 5u: { return vec2f(-1.0, 1.0); }
    case 6u: { return vec2f(1.0, -1.0); }
    default: { return vec2f(-1.0, -1.0); }
  }
}

// The (smoothed) luma at q; `fallback` stands in for an uncovered centre
// over see-through paper (negative: the centre's own luma).
fn contourLumAt(q: vec2f, fallback: f32, raster: bool) -> f32 {
  let opaque = params.bg.a >= 0.999;
  let c = contourRead(q, raster);
  let own = contourLuma(c.rgb);
  var centre = own;
  if (c.a <= 0.001 && !opaque && fallback >= 0.0) {
    centre = fallback;
  }
  if (params.lineSmoothing <= 0.001) {
    return centre;
  }
  var r = max(0.5, params.lineSmoothing);
  if (raster) {
    r = r * params.pixelScale;
  }
  let d = 0.7071 * r;
  var sum = centre * 4.0;
  var weight = 4.0;
  for (var i = 0u; i < 8u; i = i + 1u) {
    let axis = i < 4u;
    let t = contourRead(q + contourTap(i) * select(d, r, axis), raster);
    if (t.a > 0.001 || opaque) {
      let w = select(1.0, 2.0, axis);
      sum = sum + contourLuma(t.rgb) * w;
      weight = weight + w;
    }
  }
  return sum / max(0.001, weight);
}

fn contourFeatures(q: vec2f, raster: bool) -> vec4f {
  let last = contourLast(raster);
  let rgb = contourRead(clamp(q, vec2f(0.0), last), raster).rgb;
  var edge = 0.0;
  if (params.needsEdge > 0.5) {
    var l = array<f32, 4>(0.0, 0.0, 0.0, 0.0);
    for (var i = 0u; i < 4u; i = i + 1u) {
      l[i] = movesLuma(contourRead(clamp(q + contourTap(i), vec2f(0.0), last), raster).rgb);
    }
    edge = clamp(length(vec2f(l[1] - l[0], l[3] - l[2])) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(rgb, edge);
}

// Everything of a look but the cut: the centre elevation, its slope per
// raster pixel, the line weight and the picture under the centre.
struct Ground {
  e: f32,
  slope: vec2f,
  grad: f32,
  audio: f32,
  fieldInk: f32,
  shade: f32,
  c: vec4f,
}

// The sound moves at reading position q, n the output position's share: the
// walk of the shift moves, or of the size moves (from 0.625).
fn contourMovesAt(q: vec2f, n: vec2f, raster: bool, shift: bool) -> MovesWalk {
  let dim = params.resolution;
  return movesWalkOf(moves, contourFeatures(q, raster), n, dim.y / 40.0, dim, vec2f(0.625, 0.0), shift, !shift);
}

// The line weight the sound moves give output position p read at q.
fn contourAudio(p: vec2f, q: vec2f, raster: bool) -> f32 {
  if (!movesActive(moves)) { return 1.0; }
  return contourMovesAt(q, p / max(params.resolution, vec2f(1.0)), raster, false).tone.x * 1.6;
}

fn contourGround(p: vec2f, raster: bool) -> Ground {
  let dim = params.resolution;
  let s = params.pixelScale;
  let n = p / max(dim, vec2f(1.0));
  var q = select(residualDivide2(p, vec2f(s)), p, raster);
  var wp = p;
  // The shift at q, then the line weight at the moved q, through one walk in
  // a loop: the field's code is compiled once.
  var audio = 1.0;
  let stages = movesStages(moves);
  for (var k = stages.x; k < stages.y; k = k + 1u) {
    let shift = k == 0u;
    let walk = contourMovesAt(q, n, raster, shift);
    if (shift) {
      wp = p - walk.offset;
      q = select(residualDivide2(wp, vec2f(s)), wp, raster);
    } else {
      audio = walk.tone.x * 1.6;
    }
  }
  let centre = contourLumAt(q, -1.0, raster);
  let lr = contourLumAt(q + vec2f(1.0, 0.0), centre, raster);
  let ll = contourLumAt(q + vec2f(-1.0, 0.0), centre, raster);
  let ld = contourLumAt(q + vec2f(0.0, 1.0), centre, raster);
  let lu = contourLumAt(q + vec2f(0.0, -1.0), centre, raster);
  return contourGroundOf(wp, q, centre, vec4f(lr, ll, ld, lu), raster, audio);
}

// The ground from the smoothed lumas of reading position q (moved to
// wp) and of its four neighbours (right, left, down, up), with the line
// weight of contourAudio.
fn contourGroundOf(wp: vec2f, q: vec2f, centre: f32, around: vec4f, raster: bool, audio: f32) -> Ground {
  let dim = params.resolution;
  let s = params.pixelScale;
  let lr = around.x;
  let ll = around.y;
  let ld = around.z;
  let lu = around.w;
  var g: Ground;
  g.c = contourRead(q, raster);

  var tide = 0.0;
  if (params.tide.x > 0.001) {
    tide = params.tide.x * 0.5 * (1.0 - cos(6.28318530718 * params.tide.y * params.tide.w));
  }
  let centerTone = toneValue(centre);
  let levels = max(2.0, round(params.levels));
  var shift = 0.0;
  g.fieldInk = 1.0;
  g.shade = centerTone;
  if (fieldActive(field)) {
    let nf = residualDivide2(wp, max(dim, vec2f(1.0)));
    let pumped = fieldPump(field, centerTone, 0.0);
    let value = rasterFieldAt(field, nf.x, nf.y, field.f1.x, pumped);
    var blended = pumped;
    if (field.f0.x > 0.5) {
      blended = fieldBlendUnit(field, pumped, value);
    }
    shift = (blended - centerTone) * levels;
    g.shade = select(pumped, value, field.f0.y > 0.5 && field.f0.y < 1.5);
    let gap = fieldGapFactors(field, value);
    g.fieldInk = gap.x * gap.y * fieldRevealFactors(field, nf.x, nf.y, blended, 0.0).x;
  }
  let lift = tide + shift;
  g.e = toneValue(centre) * levels + lift;
  let er = toneValue(lr) * levels + lift;
  let el = toneValue(ll) * levels + lift;
  let ed = toneValue(ld) * levels + lift;
  let eu = toneValue(lu) * levels + lift;
  let per = select(0.5 / s, 0.5, raster);
  g.grad = max(abs(er - el), abs(ed - eu)) * per;
  g.slope = vec2f(er - el, ed - eu) * per;
  g.audio = audio;
  return g;
}

// The line at elevation e over picture colour c.
fn contourCut(g: Ground, e: f32, c: vec4f) -> vec4f {
  if (c.a < 10.0 / 255.0) {
    return vec4f(0.0);
  }
  let levels = max(2.0, round(params.levels));
  let boundary = min(fract(e), 1.0 - fract(e));
  let width = max(0.0005, g.grad * params.lineWidth * clamp(g.audio, 0.0, 2.2));
  let aa = max(0.0005, g.grad * 0.18 + 0.0005);
  let lineAlpha = (1.0 - smoothstep(width, width + aa, boundary)) * min(1.0, g.audio) * g.fieldInk;
  let filled = params.filled > 0.5;
  let band = select(1.0, floor(e) / levels, filled);
  let tone = mix(band, 0.0, lineAlpha);
  let gain = max(params.emissiveGain, 0.0);
  var rgb = mix(params.fg.rgb * gain, params.bg.rgb, clamp(tone, 0.0, 1.0));
  if (params.colorMode > 1.5) {
    rgb = mix(c.rgb, params.fg.rgb, 0.32) * mix(1.0, gain, lineAlpha);
  } else if (params.colorMode > 0.5) {
    rgb = c.rgb * mix(1.0, gain, lineAlpha);
  }
  if (field.f3.w > 0.5 && fieldActive(field)) {
    rgb = mix(mix(params.fg.rgb * gain, params.bg.rgb, clamp(band, 0.0, 1.0)), fieldPaletteColor(field, g.shade, 0.0) * gain,
              lineAlpha);
  }
  let alpha = max(params.bg.a, max(select(0.0, c.a, filled), lineAlpha * c.a));
  return vec4f(rgb, alpha);
}

fn contourLook(p: vec2f, raster: bool) -> vec4f {
  let g = contourGround(p, raster);
  return contourCut(g, g.e, g.c);
}

fn contourSamples() -> u32 {
  return u32(clamp(ceil(1.0 / params.pixelScale), 1.0, 4.0));
}

fn contourOffset(i: u32, k: u32) -> vec2f {
  return (vec2f(f32(i % k), f32(i / k)) + 0.5) / f32(k) - 0.5;
}
