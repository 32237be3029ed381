// Number field printing: what the plate, line and digit programs (plain and
// canvas) share. Positions are canvas pixels; the programs map them to the
// output. A segment or glyph with `on` false is culled in the vertex stage.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/number_field/numberFieldShared.wgsl"
//! import "shared/wgsl/cellQuad.wgsl"

struct NfSegment {
  on: bool,
  a: vec2f,
  b: vec2f,
  half: f32,
  color: vec3f,
  alpha: f32,
}

struct NfGlyph {
  on: bool,
  centre: vec2f,
  tile: f32,
  glyph: u32,
  weight: u32,
  color: vec3f,
  alpha: f32,
}

// A vertex outside the clip volume: every corner of a culled quad lands here.
const NF_CULLED = vec4f(-4.0, -4.0, 0.0, 1.0);

// The plate over a layer coverage a: nothing when transparent or below
// 10/255, else the plate colour premultiplied.
fn nfPlate(nf: NfParams, coverage: f32) -> vec4f {
  if (nf.ink.w > 0.5 || coverage < NF_MIN_ALPHA) { return vec4f(0.0); }
  let a = clamp(nf.bg.w * coverage, 0.0, 1.0);
  return vec4f(nf.bg.rgb * a, a);
}

// The march of a line's dashes of light along its length.
fn nfMarch(nf: NfParams, arc: f32, length: f32, phase: f32) -> f32 {
  let drift = nf.drift.x;
  if (drift <= 0.0 || length <= 0.0) { return 1.0; }
  let periods = max(1.0, round(length / 26.0));
  let u = arc / length * periods - (nf.drift.y * nf.drift.z + phase * periods);
  let s = 0.5 + 0.5 * sin(NF_TAU * u);
  return 1.0 - drift * 0.75 * s * s;
}

// The ink at a canvas point: the ink colour mixed toward the picture's.
fn nfInk(nf: NfParams, c: vec4f) -> vec3f {
  return mix(nf.ink.rgb, c.rgb, nf.masks.z);
}

fn nfGain(nf: NfParams, tone: f32) -> f32 {
  return mix(1.0, nf.hdr.x, tone);
}

fn nfSegmentOf(nf: NfParams, mp: MovesParams, fp: FieldParams, src: texture_2d<f32>, a: NfPoint, b: NfPoint,
               line: NfLine) -> NfSegment {
  var s: NfSegment;
  s.on = false;
  s.a = a.pos;
  s.b = b.pos;
  let edge = max(a.mask.x, b.mask.x);
  let subject = max(a.mask.y, b.mask.y);
  let opacity = nf.lines.y;
  let glow = nf.masks.x;
  var alpha = opacity;
  if (glow > 0.0) {
    let low = opacity * (1.0 - glow);
    alpha = low + (opacity - low) * edge;
  }
  let only = nf.masks.y;
  if (only > 0.0) { alpha = alpha * (1.0 - only + only * max(subject, edge)); }
  alpha = alpha * nfMarch(nf, (a.walk.x + b.walk.x) * 0.5, line.info.x, line.info.z);
  if (alpha <= 0.004) { return s; }
  var width = nf.lines.z * (1.0 + edge * glow * 1.2);
  let mid = (a.pos + b.pos) * 0.5;
  let texel = nfTexel(src, nf, mid);
  var tone = nfToneOf(nf, texel);
  var ink = nfInk(nf, texel);
  let n = mid / nf.size.xy;
  if (movesActive(mp)) {
    let weight = 2.0 * movesSizeFactor(mp, movesFeatures(ink, edge), 0.5, n);
    if (weight <= 0.02) { return s; }
    width = width * clamp(weight, 0.0, 3.0);
  }
  if (fieldActive(fp)) {
    let pumped = fieldPump(fp, tone, 0.0);
    let f = fieldAt(fp, n.x, n.y, fp.f1.x, pumped);
    tone = fieldBlendUnit(fp, pumped, f);
    let gap = fieldGapFactors(fp, f);
    let reveal = fieldRevealFactors(fp, n.x, n.y, tone, 0.0);
    alpha = alpha * gap.x * reveal.x;
    width = width * gap.y;
    if (fp.f3.w > 0.5) { ink = fieldPaletteColor(fp, select(tone, f, fp.f0.y > 0.5 && fp.f0.y < 1.5), 0.0); }
    if (alpha <= 0.004 || width <= 0.004) { return s; }
  }
  s.on = true;
  s.half = max(width, 0.35) * 0.5;
  s.color = ink * nfGain(nf, tone);
  s.alpha = alpha;
  return s;
}

// Corner `vertex` (0..5) of the quad round a segment, grown by `grow`.
fn nfSegmentCorner(s: NfSegment, vertex: u32, grow: f32) -> vec2f {
  let d = s.b - s.a;
  let len = length(d);
  let dir = select(vec2f(1.0, 0.0), d / len, len > 0.0);
  let normal = vec2f(-dir.y, dir.x);
  let c = quadCorner(vertex);
  let along = mix(s.a - dir * grow, s.b + dir * grow, c.x);
  return along + normal * grow * (2.0 * c.y - 1.0);
}

fn nfSegmentDistance(p: vec2f, a: vec2f, b: vec2f) -> f32 {
  let d = b - a;
  let l2 = dot(d, d);
  let t = select(0.0, clamp(dot(p - a, d) / l2, 0.0, 1.0), l2 > 0.0);
  return length(p - (a + d * t));
}

// Canvas px to clip space over an output of `out` pixels, `toOutput` per axis.
fn nfClip(p: vec2f, toOutput: vec2f, out: vec2f) -> vec4f {
  let q = p * toOutput / out;
  return vec4f(q.x * 2.0 - 1.0, 1.0 - q.y * 2.0, 0.0, 1.0);
}

// The label's tone through the boil: on some ticks of the loop a label's
// tone steps by 0.14; its place never moves.
fn nfBoil(nf: NfParams, label: u32, tone: f32) -> f32 {
  let drift = nf.drift.x;
  if (drift <= 0.0) { return tone; }
  let ticks = max(nf.drift.w, 1.0);
  let pos = nf.drift.y * ticks + nfRoll(nf, label, 4177u) * ticks;
  let tick = u32(floor(pos)) % u32(ticks);
  if (nfRoll(nf, label, 1031u + 37u * tick) >= 0.3 * drift) { return tone; }
  let up = nfRoll(nf, label, 2081u + 53u * tick) > 0.5;
  return clamp(tone + select(-0.14, 0.14, up), 0.0, 1.0);
}

fn nfPowerOf(v: u32) -> u32 {
  var p = 1u;
  for (var i = 0u; i < v; i = i + 1u) { p = p * 10u; }
  return p;
}

// Slot `slot` of a label record (label, centre x, centre y, tone) with
// `slots` digit slots. A label with more digits than slots is left out whole.
fn nfGlyphOf(nf: NfParams, mp: MovesParams, fp: FieldParams, src: texture_2d<f32>, record: vec4f, slot: u32,
             slots: u32) -> NfGlyph {
  var g: NfGlyph;
  g.on = false;
  if (record.x < 0.0) { return g; }
  let label = u32(record.x);
  let digits = nfDigits(label);
  if (digits > slots || slot >= digits) { return g; }
  let centre = record.yz;
  var tone = nfBoil(nf, label, record.w);
  let texel = nfTexel(src, nf, centre);
  var ink = nfInk(nf, texel);
  var gapAlpha = 1.0;
  var gapScale = 1.0;
  let n = centre / nf.size.xy;
  if (fieldActive(fp)) {
    let pumped = fieldPump(fp, tone, 0.0);
    let f = fieldAt(fp, n.x, n.y, fp.f1.x, pumped);
    tone = fieldBlendUnit(fp, pumped, f);
    let gap = fieldGapFactors(fp, f);
    let reveal = fieldRevealFactors(fp, n.x, n.y, tone, 0.0);
    gapAlpha = gap.x * reveal.x;
    gapScale = gap.y;
    if (fp.f3.w > 0.5) { ink = fieldPaletteColor(fp, select(tone, f, fp.f0.y > 0.5 && fp.f0.y < 1.5), 0.0); }
    if (gapAlpha <= 0.004) { return g; }
  }
  let size = nfFontFor(nf, tone) * gapScale;
  if (size <= 0.2) { return g; }
  let alpha = clamp(0.14 + 0.86 * repro_pow(tone, 0.9), 0.0, 1.0) * gapAlpha;
  if (alpha <= 0.004) { return g; }
  var tile = size / 0.95;
  var at = centre + vec2f((f32(slot) - f32(digits - 1u) * 0.5) * 0.556 * size, 0.0);
  if (movesActive(mp)) {
    let features = movesFeatures(ink, 0.0);
    let weight = clamp(2.0 * movesSizeFactor(mp, features, 0.5, n), 0.0, 3.0);
    if (weight <= 0.02) { return g; }
    tile = tile * weight;
    at = at + movesOffset(mp, features, n, nf.grid.x, nf.size.xy);
  }
  g.on = true;
  g.centre = at;
  g.tile = tile;
  g.glyph = (label / nfPowerOf(digits - 1u - slot)) % 10u;
  g.weight = select(select(0u, 1u, tone > 0.4), 2u, tone > 0.62);
  g.color = ink * nfGain(nf, tone);
  g.alpha = alpha;
  return g;
}

// Coverage of glyph `glyph` at `local` (0..1 in its tile) of an atlas grid.
fn nfGlyphCoverage(atlas: texture_2d<f32>, samp: sampler, nf: NfParams, glyph: u32, local: vec2f) -> f32 {
  let cols = max(nf.atlas.x, 1.0);
  let rows = max(nf.atlas.y, 1.0);
  let col = f32(glyph % u32(cols));
  let row = f32(glyph / u32(cols));
  let q = clamp(local, vec2f(0.0), vec2f(1.0));
  let uv = vec2f(exact_div(col + q.x, cols), exact_div(row + q.y, rows));
  let c = textureSampleLevel(atlas, samp, uv, 0.0);
  return max(max(c.r, c.g), max(c.b, c.a));
}
