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

// One output sample. The cascade layers and the base grid run as one loop
// (the last pass is the base grid) and every hash, field and moves
// evaluation of a pass sits at one place in it, so the shader compiler
// emits each of these once.
fn wmMarkAt(p0: vec2f, snap: bool) -> vec4f {
  let H = wm.grid0.x;
  let W = max(4.0 * wm.anim.w, H * clamp(wm.grid1.x, 0.2, 6.0));
  let s = clamp(wm.grid0.y, 0.0, 0.6 * min(W, H));
  let half = s / 2.0;
  let size = wm.size.xy;
  let wordCount = u32(max(1.0, round(wm.size.w)));
  let letterCount = u32(max(1.0, round(wm.mask0.w)));
  let rows = u32(max(1.0, round(wm.box0.x)));
  let sg = wmSourceGrid();
  let toSource = wm.profile.y;
  let live = wmMovesLive();

  var p = p0;
  if (live) {
    var at = p0;
    let steps = i32(wm.loops.x);
    for (var k = 0; k < steps; k = k + 1) { at = wmCellWarp(p0, at, W, H); }
    p = at;
  }
  let u = wm.anim.w;
  var e = p;
  if (snap && u > 1.0) { e = (floor(p / u) + 0.5) * u; }
  var background = vec3f(0.0);
  if (wm.mask0.x > -0.5 && wm.mask0.x < 0.5) { background = wmBackground(); }

  let layers = i32(clamp(wm.subj1.x, 1.0, 15.0));
  for (var i = 0; i <= layers; i = i + 1) {
    let base = i == layers;
    let shift = select(f32(i) * wm.subj1.yz, vec2f(0.0), base);
    let pi = p - shift;
    let ei = e - shift;
    if (!base && (any(ei < vec2f(0.0)) || any(ei >= size))) { continue; }
    let col = floor(ei.x / W);
    let row = floor(ei.y / H);
    let big = wmHash(floor(col / 2.0), floor(row / 2.0), 17.0) < wm.grid1.y;
    var anchor = vec2f(col, row);
    var boxSize = vec2f(W, H);
    var sBox = vec2f(sg.w, sg.h);
    if (big) {
      anchor = vec2f(2.0 * floor(col / 2.0), 2.0 * floor(row / 2.0));
      boxSize = 2.0 * boxSize;
      sBox = 2.0 * sBox;
    }
    let sOrigin = anchor * vec2f(sg.w, sg.h);
    // The box average: the target test of a layer, the coverage of the base.
    let A = wmArea(sOrigin, sBox.x, sBox.y);
    if (!base) {
      if (!wmMaskAllows(sOrigin + sBox * 0.5, background) || A.a < 0.04) { continue; }
    } else if (A.a < 10.0 / 255.0) {
      return vec4f(0.0);
    }
    // The hashes of this pass, in one loop the compiler cannot unroll: 83
    // cascade coverage, 57 letter choice, 41 word choice (of the block for a
    // base word box), 71 spill choice, 29 spill palette, 13 box palette, 91
    // and 7 word swap.
    var h: array<f32, 8>;
    for (var j = 0; j < i32(opaque_count(8u)); j = j + 1) {
      var q = vec3f(anchor, 41.0);
      switch (j) {
        case 0: { q = vec3f(col, row, 83.0); }
        case 1: { q = vec3f(col, row, 57.0); }
        case 2: {
          if (base) { q = vec3f(floor(col / 2.0), floor(row / 2.0), 41.0); }
        }
        case 3: { q = vec3f(anchor, 71.0); }
        case 4: { q = vec3f(anchor, 29.0); }
        case 5: { q = vec3f(anchor, 13.0); }
        case 6: { q = vec3f(anchor, 91.0); }
        default: { q = vec3f(191.0 * h[6], floor(0.7 * wm.size.z * wm.anim.y + 9.0 * h[6]), 7.0); }
      }
      h[j] = wmHash(q.x, q.y, q.z);
    }
    if (!base && i > 0 && h[0] >= wm.subj1.w) { continue; }

    let cellCorner = select(vec2f(col * W, row * H), anchor * vec2f(W, H), base);
    let own = select(vec2f(W, H), boxSize, base);
    var l = pi - cellCorner;
    var le = ei - cellCorner;
    var mX = half;
    var mY = half;
    var iw = own.x - s;
    var ih = own.y - s;
    let fieldCentre = select(vec2f((col + 0.5) * sg.w, (row + 0.5) * sg.h), sOrigin + sBox * 0.5, base);
    let fld = wmFieldAt(cellCorner + own * 0.5, own, fieldCentre);
    var m = 1.0;
    if (live) {
      let rest = clamp((own.y - s) / own.y, 0.001, 1.0);
      m = wmSizeAt(rest, cellCorner + own * 0.5) / rest;
    }

    if (!base) {
      if (live && m != 1.0) {
        mX = clamp(W / 2.0 - (W - s) * m / 2.0, 0.0, W / 2.0);
        mY = clamp(H / 2.0 - (H - s) * m / 2.0, 0.0, H / 2.0);
      }
      if (live && (W - 2.0 * mX <= 0.01 || H - 2.0 * mY <= 0.01)) { continue; }
      if (le.x < mX || le.x > W - mX || le.y < mY || le.y > H - mY) { continue; }
      let edgeGap = min(min(le.x - mX, W - mX - le.x), min(le.y - mY, H - mY - le.y));
      if (edgeGap < u) { return vec4f(wmDecode(vec3f(0.05)), 1.0); }
      if (fld.alpha <= 0.001) { continue; }
      var spills = false;
      if (wm.grid0.w > 0.001) {
        let reach = select(1.0, 2.0, big);
        var edge = false;
        let tests = i32(wm.loops.y);
        for (var k = 0; k < tests; k = k + 1) {
          var d = vec2f(sg.w * reach, 0.0);
          if (k == 1) { d = vec2f(-sg.w * reach, 0.0); }
          if (k == 2) { d = vec2f(0.0, sg.h * reach); }
          if (k == 3) { d = vec2f(0.0, -sg.h * reach); }
          if (!wmMaskAllows(fieldCentre + d, background)) {
            edge = true;
            break;
          }
        }
        spills = edge && h[3] < wm.grid0.w;
      }
      let k = 1.0 - 0.07 * f32(i);
      if (spills) {
        var glyph = u32(floor(h[2] * 9973.0)) % wordCount;
        glyph = wmSwap(glyph, h[7], wordCount);
        let sw = (boxSize.x - s) * m;
        let sh = (boxSize.y - s) * m;
        var uv = vec2f((l.x - mX) / sw, (l.y - mY) / sh);
        if (fld.on) { uv = wmTurn((uv - 0.5) / clamp(fld.size * fld.scale, 0.05, 1.0), fld) + 0.5; }
        var box = wm.spill.rgb;
        if (wm.grid1.z > 0.5) { box = wmPaletteRow(h[4], rows); }
        if (fld.shade >= 0.0) { box = fieldPaletteColor(field, fld.shade, wm.size.z); }
        let a = wmGlyphAlpha(uv, glyph, sw / sh) * fld.alpha;
        return vec4f(wmDimInk(wmMixInk(box, wmEmissive(wmTextColor(box)), a), k), 1.0);
      }
      let d = max(1.0, round(wm.grid0.z));
      let tw = (W - 2.0 * mX) / d;
      let th = (H - 2.0 * mY) / d;
      let sub = floor(vec2f((l.x - mX) / tw, (l.y - mY) / th));
      if (fld.on) {
        let f = clamp(fld.size * fld.scale, 0.0, 1.0);
        let inSub = vec2f(l.x - mX - sub.x * tw, l.y - mY - sub.y * th) / vec2f(tw, th);
        if (any(abs(inSub - 0.5) > vec2f(f * 0.5))) { continue; }
      }
      var smX = mX * toSource;
      var smY = mY * toSource;
      if (mX == half) { smX = sg.s / 2.0; }
      if (mY == half) { smY = sg.s / 2.0; }
      let ssw = (sg.w - 2.0 * smX) / d;
      let ssh = (sg.h - 2.0 * smY) / d;
      let c = wmArea(vec2f(col * sg.w, row * sg.h) + vec2f(smX, smY) + sub * vec2f(ssw, ssh), ssw, ssh);
      var tile = vec4f(wmDimInk(wmEmissive(wmSubjectTone(c.rgb)), k), 1.0);
      if (fld.alpha < 0.999) {
        if (wm.spill.w > 0.5) { tile.a = fld.alpha; } else { tile = vec4f(wmMixInk(wm.gutter.rgb, tile.rgb, fld.alpha), 1.0); }
      }
      return tile;
    }

    // The base grid: a letter box, or a word box over a merged block.
    var glyph = wordCount + u32(floor(h[1] * 9973.0)) % letterCount;
    if (big) { glyph = u32(floor(h[2] * 9973.0)) % wordCount; }
    let bw = own.x;
    let bh = own.y;
    if (fld.alpha <= 0.001) { return wmGutter(); }
    if (fld.on) {
      let c = own * 0.5;
      var v = l - c - fld.scatter;
      v.y = v.y - fld.drop * bh;
      l = wmTurn(v, fld) + c;
      var ve = le - c - fld.scatter;
      ve.y = ve.y - fld.drop * bh;
      le = wmTurn(ve, fld) + c;
      let f = clamp(fld.size * fld.scale, 0.0, 1.0);
      mX = (bw - iw * f) / 2.0;
      mY = (bh - ih * f) / 2.0;
      iw = max(iw * f, 0.001);
      ih = max(ih * f, 0.001);
    }
    if (live) {
      let nw = clamp(iw * m, 0.001, bw);
      let nh = clamp(ih * m, 0.001, bh);
      mX = mX + (iw - nw) / 2.0;
      mY = mY + (ih - nh) / 2.0;
      iw = nw;
      ih = nh;
      if (iw <= 0.01 || ih <= 0.01) { return wmGutter(); }
    }
    if (le.x < mX || le.x > bw - mX || le.y < mY || le.y > bh - mY) { return wmGutter(); }
    var box = wmPaletteRow(h[5], rows);
    if (wm.box0.w > 0.001) {
      let lum = clamp(wmLum(wmAnalysis(A.rgb)), 0.0, 1.0);
      var w = wmAnalysis(box);
      w = clamp(mix(w, w * (0.55 + 0.9 * lum), wm.box0.w), vec3f(0.0), vec3f(1.0));
      box = select(w, wmDecode(w), wmProfile());
    }
    if (fld.shade >= 0.0) { box = fieldPaletteColor(field, fld.shade, wm.size.z); }
    if (glyph < wordCount) { glyph = wmSwap(glyph, h[7], wordCount); }
    let a = wmGlyphAlpha(vec2f((l.x - mX) / iw, (l.y - mY) / ih), glyph, iw / ih);
    var colour = vec4f(wmMixInk(box, wmEmissive(wmTextColor(box)), a), 1.0);
    if (fld.alpha < 0.999 && wm.spill.w <= 0.5) { colour = vec4f(wmMixInk(wm.gutter.rgb, colour.rgb, fld.alpha), 1.0); }
    if (wm.tone.w > 0.5) { colour.a = wm.gutter.w; }
    if (wm.spill.w > 0.5) { colour.a = colour.a * fld.alpha; }
    return colour;
  }
  return wmGutter();
}

// At a pixel scale of 1 and above one sample; below it the mean of n x n
// sub-samples, n = min(4, ceil(1 / scale)). One call site of wmMarkAt.
fn wmShade(frag: vec2f, snap: bool) -> vec4f {
  let ps = wm.anim.w;
  let n = select(i32(min(4.0, ceil(1.0 / ps))), 1, ps >= 1.0);
  var sum = vec4f(0.0);
  for (var k = 0; k < n * n; k = k + 1) {
    let o = select((vec2f(f32(k % n), f32(k / n)) + 0.5) / f32(n) - 0.5, vec2f(0.0), n == 1);
    sum = sum + wmMarkAt(frag + o, snap);
  }
  return sum / f32(n * n);
}
