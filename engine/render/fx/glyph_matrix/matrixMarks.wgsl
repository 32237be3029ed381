// The vocabulary of the marks effects ("glyphMatrix", "symbolMatrix"): the
// block every pass reads, zones, row sway, tone, mark placement, glyph and
// symbol coverage and the mark colour. Functions that place marks are
// staged (each product and sum rounded on its own, fused only where
// exact_fma stands) so that marks land on the same pixels on every GPU.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/matrixNoise.wgsl"
//! import "fx/glyph_matrix/matrixField.wgsl"
//! import "fx/glyph_matrix/matrixSample.wgsl"

struct MarksParams {
  resolution: vec2f,  // output size in pixels
  cell: vec2f,        // cell size in output pixels
  tone: vec4f,        // brightness, contrast, gamma, invert
  grid: vec4f,        // mark scale, line width, mode (0 glyphs, 1 symbols), glyph count
  thresholds: vec4f,  // highlight, transition, midtone, shadow
  motion: vec4f,      // random offset, edge flow, sway, pulse
  animation: vec4f,   // glitch, loop seconds, animate, colour mode
  flags: vec4f,       // show word, glow word, moves need edge samples, profile word
  hdr: vec4f,         // emissive gain, loop time, field clock, atlas glyph scale
  atlas: vec4f,       // atlas columns, rows, glyph count, pixel scale
  fg: vec4f,
  bg: vec4f,
}

@group(0) @binding(0) var<uniform> mp: MarksParams;

const MARKS_TAU: f32 = 6.28318530718;

// The kinds of mark a program draws. Each effect's draw programs switch the
// other kind off in their text, so that they compile one; with both on the
// block's mode picks.
const MARKS_GLYPHS: bool = true;
const MARKS_SYMBOLS: bool = true;

fn marksDrawsGlyphs() -> bool {
  if (!MARKS_SYMBOLS) { return true; }
  if (!MARKS_GLYPHS) { return false; }
  return mp.grid.z < 0.5;
}

// What the field does to one mark.
struct MarksField {
  on: bool,
  f: f32,
  zoneTone: f32,
  alpha: f32,
  scale: f32,
  rot: f32,
  flipY: f32,
  flipBack: f32,
  scatter: vec2f,
  shade: f32,
}

fn marksInactiveField(intensity: f32) -> MarksField {
  return MarksField(false, 0.0, intensity, 1.0, 1.0, 0.0, 1.0, 0.0, vec2f(0.0), -1.0);
}

fn marksScale() -> f32 {
  return mp.atlas.w;
}

// Always 2; read from the block so that compilers do not unroll the loops.
fn marksTwo() -> i32 {
  return select(2, 0, mp.resolution.x < 0.0);
}

fn marksDisplay() -> bool {
  return mp.flags.w > 0.5;
}

fn marksAnimate() -> bool {
  return mp.animation.z > 0.5;
}

fn marksPackedFlag(word: f32, bit: f32) -> bool {
  let b = floor(word / bit);
  return b - 2.0 * floor(b / 2.0) > 0.5;
}

fn marksColumns() -> f32 {
  return max(0.0, floor(mp.resolution.x / mp.cell.x));
}

fn marksRows() -> f32 {
  return max(0.0, floor(mp.resolution.y / mp.cell.y));
}

fn marksValidCell(cell: vec2f) -> bool {
  return cell.x >= 0.0 && cell.x < marksColumns() && cell.y >= 0.0 && cell.y < marksRows();
}

// A cell of the grid (marksValidCell), or another point of whole numbers
// from 0 to below 2^23, as texel coordinates.
fn marksCellTexel(cell: vec2f) -> vec2i {
  return vec2i(wholeToU32x2(cell));
}

fn marksLuma(rgb: vec3f) -> f32 {
  return exact_fma(rgb.r, 0.299, exact_fma(rgb.g, 0.587, repro_mul(rgb.b, 0.114)));
}

fn marksTone(lum: f32) -> f32 {
  var v = gridToneCurve(lum, mp.tone.x, mp.tone.y, mp.tone.z);
  if (mp.tone.w > 0.5) { v = 1.0 - v; }
  return v;
}

fn marksPhi() -> f32 {
  if (!marksAnimate()) { return 0.0; }
  return fract(mp.hdr.y / max(1.0, mp.animation.y));
}

fn marksUnit16(v: f32) -> f32 {
  return f32(u32(floor(v * 65536.0))) / 65536.0;
}

// Sideways shift of a row in output pixels, whole document pixels. Each
// product is exact_fma(a, b, 0) and each sum exact_fma(a, 1, b), as
// repro_mul and repro_add round them: the steps, in order, are one call in a
// loop the compiler cannot unroll, and so are the three staged sines.
fn marksRowShift(row: f32) -> f32 {
  if (!marksAnimate()) { return 0.0; }
  let phi = marksPhi();
  let hashPhase = marksUnit16(phi);
  // Without glitch only the sway: the angle, the row's phase and the shift.
  let steps = select(4u, 16u, mp.animation.x > 0.01);
  var r = 0.0;
  var angle = 0.0;
  var shift = 0.0;
  var hashAngle = 0.0;
  var wave = 0.0;
  var sines = vec3f(0.0);
  var noise = 0.0;
  for (var k = 0u; k < opaque_count(16u); k = k + 1u) {
    if (k >= steps) { break; }
    var a = 0.0;
    var b = 1.0;
    var c = 0.0;
    switch (k) {
      case 0u: { a = phi; b = MARKS_TAU; }
      case 1u: { a = row; b = 0.25; }
      case 2u: { a = r; c = angle; }
      case 3u: { a = mp.motion.z; b = wave; }
      case 4u: { a = hashPhase; b = MARKS_TAU; }
      case 5u: { a = hashAngle; c = 1.57079632679; }
      case 6u: { a = sines.y; b = 7.89; }
      case 7u: { a = sines.x; b = 3.45; c = r; }
      case 8u: { a = row; b = 12.9898; c = r; }
      case 9u: { a = abs(sines.z); b = 43758.5453; }
      case 10u: { a = mp.animation.x; b = 0.08; }
      case 11u: { a = row; b = 0.5; }
      case 12u: { a = r; c = angle; }
      case 13u: { a = wave; b = mp.motion.x; }
      case 14u: { a = r; b = 2.5; }
      default: { a = shift; c = r; }
    }
    r = exact_fma(a, b, c);
    if (k == 0u) { angle = r; }
    if (k == 3u || k == 15u) { shift = r; }
    if (k == 4u) { hashAngle = r; }
    if (k == 2u || k == 12u) { wave = sin(r); }
    // The phase's two sines, then the row's, whose argument holds them.
    if (k == 4u || k == 5u || k == 8u) {
      let v = reproducibleSin(r);
      sines = select(sines, vec3f(v), vec3<bool>(k == 5u, k == 4u, k == 8u));
    }
    if (k == 9u) { noise = marksUnit16(fract(r)); }
    // The jump only where the row's noise is below the glitch's threshold.
    if (k == 10u && !(noise < r)) { break; }
  }
  let s = marksScale();
  return round(shift / s) * s;
}

fn marksZoneForIntensity(i: f32) -> f32 {
  var pulse = 0.0;
  if (marksAnimate()) { pulse = mp.motion.w * sin(marksPhi() * 12.56637061436); }
  if (i > mp.thresholds.x + pulse) { return 4.0; }
  if (i > mp.thresholds.y + pulse) { return 3.0; }
  if (i > mp.thresholds.z + pulse) { return 2.0; }
  if (i > mp.thresholds.w + pulse) { return 1.0; }
  return 0.0;
}

fn marksZoneBit(zone: f32) -> f32 {
  if (zone > 3.5) { return 2.0; }
  if (zone > 2.5) { return 4.0; }
  if (zone > 1.5) { return 8.0; }
  return 16.0;
}

fn marksZoneVisible(zone: f32) -> bool {
  if (zone < 0.5) { return false; }
  return marksPackedFlag(mp.flags.x, marksZoneBit(zone));
}

fn marksZoneGlows(zone: f32) -> bool {
  return marksPackedFlag(mp.flags.y, marksZoneBit(zone));
}

fn marksEmissive(zone: f32) -> f32 {
  if (marksZoneGlows(zone)) { return max(mp.hdr.x, 0.0); }
  return 1.0;
}

fn marksZoneMix(zone: f32) -> f32 {
  if (zone > 3.5) { return 1.0; }
  if (zone > 2.5) { return 0.75; }
  if (zone > 1.5) { return 0.45; }
  return 0.25;
}

fn marksZoneScale(zone: f32) -> f32 {
  if (zone > 3.5) { return 1.35; }
  if (zone > 2.5) { return 1.0; }
  if (zone > 1.5) { return 0.75; }
  return 0.5;
}

fn marksColor(cellRgb: vec3f, inkRatio: f32, emissive: f32) -> vec3f {
  let k = clamp(inkRatio, 0.0, 1.0);
  if (marksDisplay()) {
    var base = encodeDisplay(mp.fg.rgb);
    if (mp.animation.w > 1.5) {
      base = round((encodeDisplay(cellRgb) * 0.65 + base * 0.35) * 255.0) / 255.0;
    } else if (mp.animation.w > 0.5) {
      base = encodeDisplay(cellRgb);
    }
    let ink = round(mix(encodeDisplay(mp.bg.rgb), base, k) * 255.0) / 255.0;
    return decodeDisplay(ink) * emissive;
  }
  var base = mp.fg.rgb;
  if (mp.animation.w > 1.5) {
    base = cellRgb * 0.65 + mp.fg.rgb * 0.35;
  } else if (mp.animation.w > 0.5) {
    base = cellRgb;
  }
  return mix(mp.bg.rgb, base * emissive, k);
}

fn marksFieldAt(fp: FieldParams, cell: vec2f, intensity: f32) -> MarksField {
  if (!fieldActive(fp)) { return marksInactiveField(intensity); }
  var m: MarksField;
  m.on = true;
  let nx = (cell.x + 0.5) / max(1.0, marksColumns());
  let ny = (cell.y + 0.5) / max(1.0, marksRows());
  let t = fp.f1.x;
  let clock = mp.hdr.z;
  let tv = fieldPump(fp, intensity, clock);
  m.f = matrixFieldValue(fp, fieldAt(fp, nx, ny, t, tv));
  m.zoneTone = fieldBlendUnit(fp, tv, m.f);
  let gap = fieldGapFactors(fp, m.f);
  let reveal = fieldRevealFactors(fp, nx, ny, tv, clock);
  m.alpha = gap.x * reveal.x;
  m.scale = gap.y;
  m.rot = matrixFieldRotation(fp, m.f, cell.x, cell.y, t);
  let flip = fieldFlipFactors(fp, m.f, t);
  m.flipY = flip.x;
  m.flipBack = flip.y;
  m.scatter = fieldScatterOffset(fp, nx, ny, t, mp.cell);
  m.shade = -1.0;
  if (fp.f3.w > 0.5) {
    m.shade = select(tv, m.f, fp.f0.y > 0.5 && fp.f0.y < 1.5);
  }
  return m;
}

fn marksFieldPoint(fld: MarksField, p0: vec2f) -> vec2f {
  var p = p0;
  if (fld.rot != 0.0) {
    let c = cos(fld.rot);
    let s = sin(fld.rot);
    p = vec2f(p.x * c + p.y * s, p.y * c - p.x * s);
  }
  p = p / max(0.05, fld.scale);
  p.y = p.y / max(0.05, fld.flipY);
  return p;
}

// `inverse` is matrixDivide(1, marksScale()), which callers work out once.
fn marksCenterShifted(cell: vec2f, tangent: vec2f, rowShift: f32, inverse: f32) -> vec2f {
  var flow = 0.0;
  if (marksAnimate() && mp.motion.y > 0.001) {
    let a = repro_add(repro_add(repro_mul(marksPhi(), MARKS_TAU), repro_mul(cell.y, 0.4)), repro_mul(cell.x, 0.3));
    flow = repro_mul(mp.motion.y, sin(a));
  }
  let s = marksScale();
  // x then y from one staged step in a loop the compiler cannot unroll; the
  // row's shift moves x only.
  var point = vec2f(0.0);
  for (var k = 0u; k < opaque_count(2u); k = k + 1u) {
    let product = repro_mul(cell[k] + 0.5, mp.cell[k]);
    let origin = select(product, repro_add(product, rowShift), k == 0u);
    point[k] = repro_add(repro_mul(origin, inverse), repro_mul(repro_mul(tangent[k], flow), inverse));
  }
  return round(point) * s;
}

fn marksGlyphSeed(cell: vec2f, mutation: f32) -> f32 {
  let a = repro_add(exact_fma(cell.y, 13.7, repro_mul(cell.x, 37.9)), mutation);
  let product = repro_mul(abs(reproducibleSin(a)), 987654.321);
  return marksUnit16(fract(product));
}

fn marksGlyphIndex(fp: FieldParams, cell: vec2f, fld: MarksField) -> u32 {
  var mutation = 0.0;
  if (marksAnimate()) { mutation = floor(mp.hdr.y * 12.0); }
  let count = max(1.0, round(mp.grid.w));
  var glyph = min(count - 1.0, floor(marksGlyphSeed(cell, mutation) * count));
  if (fld.on) {
    let seedNorm = glyph / max(1.0, count - 1.0);
    var index = clamp(matrixFieldQuantise(fp, fieldRampIndex(fp, seedNorm, fld.f, count), cell.x, cell.y), 0.0,
                      count - 1.0);
    if (fld.flipBack > 0.5) { index = count - 1.0 - index; }
    glyph = index;
  }
  return u32(glyph);
}

fn marksInside(uv: vec2f) -> bool {
  return uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0;
}

// `glyph` is the cell's marksGlyphIndex.
fn marksGlyphCoverageAt(atlasTex: texture_2d<f32>, samp: sampler, glyph: u32, zone: f32, centre: vec2f,
                        pixel: vec2f, fld: MarksField) -> f32 {
  let size = max(marksScale(), mp.cell.x * marksZoneScale(zone) * mp.grid.x);
  let halfSize = vec2f(0.62 * size, 0.72 * size);
  let p = marksFieldPoint(fld, pixel - centre - fld.scatter);
  let uv = p / (2.0 * halfSize) + 0.5;
  if (!marksInside(uv)) { return 0.0; }
  let scaled = 0.5 + (uv - 0.5) * max(mp.hdr.w, 0.0001);
  if (!marksInside(scaled)) { return 0.0; }
  let tiles = glyphAtlasLayout(mp.atlas.x, mp.atlas.y, mp.atlas.z);
  return glyphCoverage(atlasTex, samp, tiles, glyph, scaled);
}

fn marksBar(p: vec2f, h: vec2f) -> f32 {
  return 1.0 - smoothstep(-0.75, 0.75, max(abs(p.x) - h.x, abs(p.y) - h.y));
}

fn marksRing(p: vec2f, radius: f32, w: f32) -> f32 {
  return 1.0 - smoothstep(w - 0.75, w + 0.75, abs(length(p) - radius));
}

fn marksPlus(p: vec2f, a: vec2f, b: vec2f) -> f32 {
  return max(marksBar(p, a), marksBar(p, b));
}

fn marksSegmentDistance(p: vec2f, a: vec2f, b: vec2f) -> f32 {
  let ab = b - a;
  let t = clamp(dot(p - a, ab) / max(dot(ab, ab), 1e-12), 0.0, 1.0);
  return length(p - (a + ab * t));
}

fn marksStarPoint(i: i32, outer: f32, inner: f32) -> vec2f {
  let a = -1.5707963267948966 + f32(i) * 0.39269908169872414;
  let r = select(inner, outer, i % 2 == 0);
  return vec2f(cos(a), sin(a)) * r;
}

fn marksStar(p: vec2f, outer: f32, inner: f32) -> f32 {
  let n = select(16, 0, mp.resolution.x < 0.0);
  var inside = false;
  var d = 1e30;
  for (var i = 0; i < n; i = i + 1) {
    let a = marksStarPoint(i, outer, inner);
    let b = marksStarPoint((i + 1) % 16, outer, inner);
    if ((a.y > p.y) != (b.y > p.y)) {
      let x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
      if (p.x < x) { inside = !inside; }
    }
    d = min(d, marksSegmentDistance(p, a, b));
  }
  let sd = select(d, -d, inside);
  return 1.0 - smoothstep(-0.75, 0.75, sd);
}

fn marksSymbolSeed(cell: vec2f) -> f32 {
  return matrixNoise(cell, 982.0);
}

// `seed` is the cell's marksSymbolSeed.
fn marksSymbolCoverageAt(seed: f32, zone: f32, centre: vec2f, pixel: vec2f, fld: MarksField) -> f32 {
  let s = marksScale();
  var p = marksFieldPoint(fld, pixel - centre - fld.scatter) / s;
  if (fld.flipBack > 0.5) { p.x = -p.x; }
  let r = max(0.75, mp.cell.x / s * 0.5 * mp.grid.x);
  let lw = mp.grid.y / s;
  if (zone > 3.5) {
    if (seed < 0.70) { return marksStar(p, 1.1 * r, 0.35 * r); }
    return marksPlus(p, vec2f(0.9 * r, 0.75 * lw), vec2f(0.75 * lw, 0.9 * r));
  }
  if (zone > 2.5) {
    if (seed < 0.60) { return marksPlus(p, vec2f(0.8 * r, 0.5 * lw), vec2f(0.5 * lw, 0.8 * r)); }
    return marksRing(p, 0.75 * r, lw);
  }
  if (zone > 1.5) {
    if (seed < 0.50) { return marksRing(p, 0.65 * r, 0.85 * lw); }
    let q = vec2f(p.x / max(0.5, 0.5 * r), p.y / max(0.5, 0.85 * r));
    let d = abs(length(q) - 1.0) * min(0.5 * r, 0.85 * r);
    return 1.0 - smoothstep(0.85 * lw - 0.75, 0.85 * lw + 0.75, d);
  }
  if (seed < 0.40) { return marksBar(p, vec2f(0.625 * r, 0.4 * lw)); }
  return 1.0 - smoothstep(0.35 * r - 0.75, 0.35 * r + 0.75, length(p));
}

// Document-pixel reads of the picture.
fn marksSourceScale(src: texture_2d<f32>) -> f32 {
  return matrixDivide(marksScale() * f32(textureDimensions(src).x), mp.resolution.x);
}

// The sound moves' features of the picture at an output point; `scale` is
// marksSourceScale(src).
fn marksFeatures(src: texture_2d<f32>, moves: MovesParams, origin: vec2f, scale: f32) -> vec4f {
  let s = marksScale();
  let last = max(mp.resolution - 1.0, vec2f(0.0));
  let c = matrixSample(src, round(clamp(origin, vec2f(0.0), last) / s), scale);
  var edge = 0.0;
  if (mp.flags.z > 0.5) {
    let l = matrixSample(src, round(clamp(origin - vec2f(s, 0.0), vec2f(0.0), last) / s), scale);
    let r = matrixSample(src, round(clamp(origin + vec2f(s, 0.0), vec2f(0.0), last) / s), scale);
    let t = matrixSample(src, round(clamp(origin - vec2f(0.0, s), vec2f(0.0), last) / s), scale);
    let b = matrixSample(src, round(clamp(origin + vec2f(0.0, s), vec2f(0.0), last) / s), scale);
    let g = vec2f(movesLuma(l.rgb) - movesLuma(r.rgb), movesLuma(t.rgb) - movesLuma(b.rgb));
    edge = clamp(length(g) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(c.rgb, edge);
}

// Straight-alpha "over" of a mark onto the colour so far; under the display
// profile the mix runs on display values.
fn marksOver(dst: vec4f, src: vec3f, alpha: f32) -> vec4f {
  let outA = alpha + dst.a * (1.0 - alpha);
  var S = src;
  var D = dst.rgb;
  if (marksDisplay()) {
    S = encodeDisplay(S);
    D = encodeDisplay(D);
  }
  var prem = S * alpha + D * dst.a * (1.0 - alpha);
  if (marksDisplay()) {
    prem = decodeDisplay(prem / max(0.00001, outA)) * outA;
  }
  return vec4f(prem / max(0.00001, outA), outA);
}
