// Word mosaic, the look of one output pixel: a spreadsheet of flat colour
// boxes holding letters (and merged 2 x 2 word boxes) on a grid of thin
// lines, giving way where the target lies to a cascade of darkening photo
// mosaic copies and spill word boxes along the target's edge. With `snap`
// the edges are decided at the centre of the output pixel block of one
// source texel.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"

struct WordMosaicParams {
  size: vec4f,
  tone: vec4f,
  grid0: vec4f,
  grid1: vec4f,
  subj0: vec4f,
  subj1: vec4f,
  mask0: vec4f,
  box0: vec4f,
  atlas: vec4f,
  gutter: vec4f,
  fixedText: vec4f,
  spill: vec4f,
  anim: vec4f,
  palette: array<vec4f, 8>,
  profile: vec4f,
  loops: vec4f,
}

@group(0) @binding(0) var<uniform> wm: WordMosaicParams;
@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var atlas_tex: texture_2d<f32>;
@group(0) @binding(3) var atlas_sampler: sampler;
@group(0) @binding(4) var<uniform> field: FieldParams;
@group(0) @binding(5) var<uniform> moves: MovesParams;

fn wmLum(c: vec3f) -> f32 {
  return dot(c, vec3f(0.2126, 0.7152, 0.0722));
}

fn wmEncode(c: vec3f) -> vec3f {
  let x = max(c, vec3f(0.0));
  return select(1.055 * pow(x, vec3f(1.0 / 2.4)) - 0.055, 12.92 * x, x <= vec3f(0.0031308));
}

fn wmDecode(c: vec3f) -> vec3f {
  let x = max(c, vec3f(0.0));
  return select(pow((x + 0.055) / 1.055, vec3f(2.4)), x / 12.92, x <= vec3f(0.04045));
}

fn wmProfile() -> bool {
  return wm.profile.x > 0.5;
}

fn wmAnalysis(c: vec3f) -> vec3f {
  if (wmProfile()) { return wmEncode(c); }
  return c;
}

fn wmMixInk(a: vec3f, b: vec3f, t: f32) -> vec3f {
  if (wmProfile()) { return wmDecode(mix(wmEncode(a), wmEncode(b), t)); }
  return mix(a, b, t);
}

fn wmDimInk(c: vec3f, k: f32) -> vec3f {
  if (wmProfile()) { return wmDecode(wmEncode(c) * k); }
  return c * k;
}

fn wmHash(x: f32, y: f32, n: f32) -> f32 {
  let v = f32(u32(n * 65536.0)) / 65536.0;
  return fract(reproducibleSin(exact_fma(x, 127.1, exact_fma(y, 311.7, 53.7 * v))) * 43758.5453);
}

fn wmGrade(c: vec3f) -> vec3f {
  let g = pow(clamp(c, vec3f(0.0), vec3f(1.0)), vec3f(1.0 / max(wm.tone.z, 0.0001)));
  return clamp((g - 0.5) * (1.0 + wm.tone.y / 100.0) + 0.5 + wm.tone.x / 100.0, vec3f(0.0), vec3f(1.0));
}

fn wmTexel(q: vec2f) -> vec4f {
  let last = vec2i(textureDimensions(src_tex)) - 1;
  let t = textureLoad(src_tex, clamp(vec2i(round(q)), vec2i(0), last), 0);
  return vec4f(wmGrade(t.rgb), t.a);
}

fn wmArea(o: vec2f, w: f32, h: f32) -> vec4f {
  var rgb = vec3f(0.0);
  var alpha = 0.0;
  for (var k = 0; k < i32(opaque_count(5u)); k = k + 1) {
    var f = vec2f(0.5, 0.5);
    if (k == 1) { f = vec2f(0.25, 0.25); }
    if (k == 2) { f = vec2f(0.75, 0.25); }
    if (k == 3) { f = vec2f(0.25, 0.75); }
    if (k == 4) { f = vec2f(0.75, 0.75); }
    let t = wmTexel(o + vec2f(w, h) * f);
    rgb = rgb + wmAnalysis(t.rgb) * t.a;
    alpha = alpha + t.a;
  }
  rgb = rgb / max(0.001, alpha);
  if (wmProfile()) { rgb = wmDecode(rgb); }
  return vec4f(rgb, 0.2 * alpha);
}

// The grid on the source, in source texels.
struct WmGrid {
  w: f32,
  h: f32,
  s: f32,
}

fn wmSourceGrid() -> WmGrid {
  let h = wm.profile.z;
  let w = max(4.0 * wm.fixedText.w, h * clamp(wm.grid1.x, 0.2, 6.0));
  return WmGrid(w, h, clamp(wm.profile.w, 0.0, 0.6 * min(w, h)));
}

fn wmBackground() -> vec3f {
  let last = vec2f(textureDimensions(src_tex)) - 1.0;
  var c = vec3f(0.0);
  for (var k = 0; k < i32(opaque_count(4u)); k = k + 1) {
    let q = vec2f(select(0.0, last.x, (k & 1) == 1), select(0.0, last.y, k >= 2));
    c = c + wmAnalysis(wmTexel(q).rgb);
  }
  let m = c * 0.25;
  if (wmProfile()) { return wmDecode(m); }
  return m;
}

// The four neighbours one texel right, left, below and above.
fn wmNeighbour(k: i32) -> vec2f {
  if (k == 0) { return vec2f(1.0, 0.0); }
  if (k == 1) { return vec2f(-1.0, 0.0); }
  if (k == 2) { return vec2f(0.0, 1.0); }
  return vec2f(0.0, -1.0);
}

fn wmMaskScore(q: vec2f, background: vec3f) -> f32 {
  let code = wm.mask0.x;
  if (code > 4.5) {
    var l: array<f32, 4>;
    for (var k = 0; k < i32(opaque_count(4u)); k = k + 1) { l[k] = wmLum(wmAnalysis(wmTexel(q + wmNeighbour(k)).rgb)); }
    return clamp(4.0 * length(vec2f(l[0] - l[1], l[2] - l[3])), 0.0, 1.0);
  }
  let c = wmAnalysis(wmTexel(q).rgb);
  let lum = wmLum(c);
  if (code > 3.5) {
    let hi = max(c.r, max(c.g, c.b));
    let lo = min(c.r, min(c.g, c.b));
    return select((hi - lo) / hi, 0.0, hi <= 0.001);
  }
  if (code > 2.5) { return 1.0 - 2.0 * abs(lum - 0.5); }
  if (code > 1.5) { return 1.0 - lum; }
  if (code > 0.5) { return lum; }
  return clamp(distance(c, wmAnalysis(background)) / 1.732, 0.0, 1.0);
}

fn wmMaskAllows(q: vec2f, background: vec3f) -> bool {
  if (wm.mask0.x < -0.5) { return true; }
  return (wmMaskScore(q, background) > wm.mask0.y) != (wm.mask0.z > 0.5);
}

fn wmSubjectTone(c: vec3f) -> vec3f {
  var s = clamp(wmAnalysis(c), vec3f(0.0), vec3f(1.0));
  s = (s - 0.5) * (1.0 + wm.subj0.y / 100.0) + 0.5 + wm.subj0.x / 100.0;
  s = mix(vec3f(wmLum(s)), s, wm.subj0.z);
  if (wm.subj0.w > 0.5) { s = 1.0 - s; }
  s = clamp(s, vec3f(0.0), vec3f(1.0));
  if (wmProfile()) { return wmDecode(s); }
  return s;
}

fn wmEmissive(c: vec3f) -> vec3f {
  return c * mix(1.0, max(wm.grid1.w, 0.0), clamp(wmLum(c), 0.0, 1.0));
}

fn wmAutoText(box: vec3f) -> vec3f {
  if (wmLum(wmEncode(max(box, vec3f(0.0)))) >= 0.5) { return wmDecode(vec3f(0.08)); }
  return wmDecode(vec3f(0.97));
}

fn wmTextColor(box: vec3f) -> vec3f {
  if (wm.box0.z > 0.5) { return wm.fixedText.rgb; }
  return wmAutoText(box);
}

fn wmGlyphAlpha(uv: vec2f, glyph: u32, interiorAspect: f32) -> f32 {
  let a = max(wm.box0.y, 0.0001);
  let r = interiorAspect / a;
  var q = uv;
  if (r > 1.0) { q.x = (uv.x - (1.0 - 1.0 / r) / 2.0) * r; } else { q.y = (uv.y - (1.0 - r) / 2.0) / r; }
  if (any(q < vec2f(0.0)) || any(q > vec2f(1.0))) { return 0.0; }
  let cols = max(wm.atlas.x, 1.0);
  let rows = max(wm.atlas.y, 1.0);
  let c = u32(cols);
  let tile = vec2f(f32(glyph % c), f32(glyph / c));
  let t = textureSampleLevel(atlas_tex, atlas_sampler, (tile + clamp(q, vec2f(0.0), vec2f(1.0))) / vec2f(cols, rows), 0.0);
  return max(max(t.r, t.g), max(t.b, t.a));
}

fn wmGutter() -> vec4f {
  var a = 1.0;
  if (wm.tone.w > 0.5) { a = wm.gutter.w; }
  if (wm.spill.w > 0.5) { a = 0.0; }
  return vec4f(wm.gutter.rgb, a);
}

struct WmField {
  on: bool,
  size: f32,
  scale: f32,
  alpha: f32,
  shade: f32,
  rot: f32,
  squash: f32,
  back: f32,
  drop: f32,
  scatter: vec2f,
}

fn wmFieldLive() -> bool {
  let f = field;
  return !(f.f0.x < 0.5 && f.f1.y <= 0.001 && f.f1.w <= 0.001 && f.f2.y <= 0.001 && f.f2.z <= 0.001 &&
           f.f3.x <= 0.001 && f.f3.z <= 0.001 && f.f3.w <= 0.5 && f.f4.x <= 0.001);
}

fn wmFieldAt(centre: vec2f, cell: vec2f, sourceCentre: vec2f) -> WmField {
  var r = WmField(false, 1.0, 1.0, 1.0, -1.0, 0.0, 1.0, 0.0, 0.0, vec2f(0.0));
  if (!fieldActive(field) || !wmFieldLive()) { return r; }
  let time = wm.size.z;
  let n = clamp(centre / max(vec2f(1.0), wm.size.xy - 1.0), vec2f(0.0), vec2f(1.0));
  let t = field.f1.x;
  let fv = fieldPump(field, wmLum(wmAnalysis(wmTexel(sourceCentre).rgb)), time);
  let f = fieldAt(field, n.x, n.y, t, fv);
  let gap = fieldGapFactors(field, f);
  let reveal = fieldRevealFactors(field, n.x, n.y, fv, time);
  let flip = fieldFlipFactors(field, f, t);
  r.on = true;
  r.size = fieldBlendUnit(field, fv, f);
  r.alpha = gap.x * reveal.x;
  r.scale = gap.y;
  r.drop = reveal.y;
  r.rot = fieldRotation(field, f, centre.x, centre.y, t);
  r.squash = flip.x;
  r.back = flip.y;
  r.scatter = fieldScatterOffset(field, n.x, n.y, t, cell);
  if (field.f3.w > 0.5) { r.shade = select(fv, f, field.f0.y > 0.5 && field.f0.y < 1.5); }
  return r;
}

// A box-local position turned about `c` by the field's card.
fn wmTurn(v0: vec2f, fld: WmField) -> vec2f {
  var v = v0;
  let cs = cos(fld.rot);
  let sn = sin(fld.rot);
  v = vec2f(v.x * cs + v.y * sn, v.y * cs - v.x * sn);
  v.y = v.y / max(fld.squash, 0.05);
  if (fld.back > 0.5) { v.y = -v.y; }
  return v;
}

fn wmMovesLive() -> bool {
  return moves.head.y > 0.001;
}

fn wmFeaturesAt(q: vec2f) -> vec4f {
  let last = vec2f(textureDimensions(src_tex)) - 1.0;
  let s = clamp(q * wm.profile.y, vec2f(0.0), last);
  let taps = select(1, 5, wm.atlas.w > 0.5);
  var c = vec3f(0.0);
  var l: array<f32, 4>;
  for (var k = 0; k < taps; k = k + 1) {
    let t = wmTexel(s + select(wmNeighbour(k - 1), vec2f(0.0), k == 0)).rgb;
    if (k == 0) { c = t; } else { l[k - 1] = movesLuma(t); }
  }
  var edge = 0.0;
  if (taps > 1) { edge = clamp(2.6 * length(vec2f(l[1] - l[0], l[3] - l[2])), 0.0, 1.0); }
  return movesFeatures(c, edge);
}

fn wmSizeAt(base: f32, centre: vec2f) -> f32 {
  return movesSizeFactor(moves, wmFeaturesAt(centre), base, centre / max(wm.size.xy, vec2f(1.0)));
}

fn wmCellWarp(p: vec2f, guess: vec2f, W: f32, H: f32) -> vec2f {
  let Q = max(vec2f(2.0 * W, 2.0 * H), vec2f(1.0));
  let origin = floor(guess / Q) * Q;
  return p - movesOffset(moves, wmFeaturesAt(origin), origin / max(wm.size.xy, vec2f(1.0)), H, wm.size.xy);
}

// The word swap, `r` being the pass's second swap hash.
fn wmSwap(glyph: u32, r: f32, wordCount: u32) -> u32 {
  if (wm.anim.x <= 0.5) { return glyph; }
  if (r < 0.25 * wm.anim.z) { return (glyph + 1u + u32(floor(733.0 * r))) % wordCount; }
  return glyph;
}

fn wmPaletteRow(hash: f32, rows: u32) -> vec3f {
  let i = u32(floor(hash * 997.0)) % rows;
  return wm.palette[min(i, 7u)].rgb;
}

// The values of one grid cell that every pixel of it works out the same:
// the box average, the target test at the box centre and the pass hashes
// (83 cascade coverage, 57 letter choice, 41 word choice of the box and of
// the block, 71 spill choice, 29 spill palette, 13 box palette, 91 and 7
// word swap).
struct WmCell {
  big: bool,
  allowed: bool,
  area: vec4f,
  h0: f32,
  h1: f32,
  h7: f32,
  word: f32,
  blockWord: f32,
  h3: f32,
  h4: f32,
  h5: f32,
  tile: vec4f,
}

fn wmCellAt(col: f32, row: f32, background: vec3f, withTile: bool) -> WmCell {
  let sg = wmSourceGrid();
  // The hashes in one loop the compiler cannot unroll, the first (17) the
  // merged block's.
  var h: array<f32, 10>;
  var big = false;
  var anchor = vec2f(col, row);
  for (var j = 0; j < i32(opaque_count(10u)); j = j + 1) {
    var q = vec3f(anchor, 41.0);
    switch (j) {
      case 0: { q = vec3f(floor(col / 2.0), floor(row / 2.0), 17.0); }
      case 1: { q = vec3f(col, row, 83.0); }
      case 2: { q = vec3f(col, row, 57.0); }
      case 3: { q = vec3f(anchor, 41.0); }
      case 4: { q = vec3f(floor(col / 2.0), floor(row / 2.0), 41.0); }
      case 5: { q = vec3f(anchor, 71.0); }
      case 6: { q = vec3f(anchor, 29.0); }
      case 7: { q = vec3f(anchor, 13.0); }
      case 8: { q = vec3f(anchor, 91.0); }
      default: { q = vec3f(191.0 * h[8], floor(0.7 * wm.size.z * wm.anim.y + 9.0 * h[8]), 7.0); }
    }
    h[j] = wmHash(q.x, q.y, q.z);
    if (j == 0) {
      big = h[0] < wm.grid1.y;
      if (big) { anchor = vec2f(2.0 * floor(col / 2.0), 2.0 * floor(row / 2.0)); }
    }
  }
  var sBox = vec2f(sg.w, sg.h);
  if (big) { sBox = 2.0 * sBox; }
  let sOrigin = anchor * vec2f(sg.w, sg.h);
  // The box average and, with `withTile`, the subject tile's of sub-tile 0
  // at the rest margins, through one call site.
  let d = max(1.0, round(wm.grid0.z));
  let sm = vec2f(sg.s / 2.0);
  let ssw = (sg.w - 2.0 * sm.x) / d;
  let ssh = (sg.h - 2.0 * sm.y) / d;
  var A = vec4f(0.0);
  var tile = vec4f(0.0);
  for (var k = 0; k < i32(opaque_count(select(1u, 2u, withTile))); k = k + 1) {
    var o = sOrigin;
    var w = sBox;
    if (k == 1) {
      o = vec2f(col * sg.w, row * sg.h) + sm + vec2f(0.0) * vec2f(ssw, ssh);
      w = vec2f(ssw, ssh);
    }
    let r = wmArea(o, w.x, w.y);
    if (k == 0) { A = r; } else { tile = r; }
  }
  let allowed = wmMaskAllows(sOrigin + sBox * 0.5, background);
  return WmCell(big, allowed, A, h[1], h[2], h[9], h[3], h[4], h[5], h[6], h[7], tile);
}

// The subject tile average of sub-tile `sub` of a box with source margins
// `sm`.
fn wmTileArea(col: f32, row: f32, sm: vec2f, sub: vec2f) -> vec4f {
  let sg = wmSourceGrid();
  let d = max(1.0, round(wm.grid0.z));
  let ssw = (sg.w - 2.0 * sm.x) / d;
  let ssh = (sg.h - 2.0 * sm.y) / d;
  return wmArea(vec2f(col * sg.w, row * sg.h) + sm + sub * vec2f(ssw, ssh), ssw, ssh);
}

// The cell table: texel (col + k * cols, row) holds part k of the cell.
const WM_CELL_PARTS: i32 = 5;

fn wmCellPart(c: WmCell, k: i32) -> vec4f {
  switch (k) {
    case 0: { return c.area; }
    case 1: { return vec4f(select(0.0, 1.0, c.big) + select(0.0, 2.0, c.allowed), c.h0, c.h1, c.h7); }
    case 2: { return vec4f(c.word, c.blockWord, c.h3, c.h4); }
    case 3: { return vec4f(c.h5, 0.0, 0.0, 0.0); }
    default: { return c.tile; }
  }
}

