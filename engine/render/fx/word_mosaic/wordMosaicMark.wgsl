// Word mosaic, the look of one output pixel, reading each grid cell's
// values from the cell table where the cell lies in it and working them out
// in place where it does not.
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/word_mosaic/wordMosaicCore.wgsl"

@group(0) @binding(6) var cells_tex: texture_2d<f32>;

fn wmCellLoad(ci: vec2i, cols: i32) -> WmCell {
  let a = textureLoad(cells_tex, ci, 0);
  let b = textureLoad(cells_tex, ci + vec2i(cols, 0), 0);
  let c = textureLoad(cells_tex, ci + vec2i(2 * cols, 0), 0);
  let d = textureLoad(cells_tex, ci + vec2i(3 * cols, 0), 0);
  let flags = u32(b.x);
  return WmCell((flags & 1u) != 0u, (flags & 2u) != 0u, a, b.y, b.z, b.w, c.x, c.y, c.z, c.w, d.x, vec4f(0.0));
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
  let table = vec2i(textureDimensions(cells_tex));
  let cols = table.x / WM_CELL_PARTS;
  // Without moves every cell lies in the table (a cell to spare), and the
  // target's background is read only by the spill tests.
  let covered = !live && f32(cols) * W > size.x + u + W && f32(table.y) * H > size.y + u + H;
  var background = vec3f(0.0);
  if (wm.mask0.x > -0.5 && wm.mask0.x < 0.5 && (wm.grid0.w > 0.001 || !covered)) { background = wmBackground(); }

  let layers = i32(clamp(wm.subj1.x, 1.0, 15.0));
  for (var i = 0; i <= layers; i = i + 1) {
    let base = i == layers;
    let shift = select(f32(i) * wm.subj1.yz, vec2f(0.0), base);
    let pi = p - shift;
    let ei = e - shift;
    if (!base && (any(ei < vec2f(0.0)) || any(ei >= size))) { continue; }
    let col = floor(ei.x / W);
    let row = floor(ei.y / H);
    let inTable = col >= 0.0 && row >= 0.0 && col < f32(cols) && row < f32(table.y);
    var cell: WmCell;
    if (inTable) {
      cell = wmCellLoad(vec2i(i32(col), i32(row)), cols);
    } else {
      cell = wmCellAt(col, row, background, false);
    }
    let big = cell.big;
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
    let A = cell.area;
    if (!base) {
      if (!cell.allowed || A.a < 0.04) { continue; }
    } else if (A.a < 10.0 / 255.0) {
      return vec4f(0.0);
    }
    if (!base && i > 0 && cell.h0 >= wm.subj1.w) { continue; }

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
        spills = edge && cell.h3 < wm.grid0.w;
      }
      let k = 1.0 - 0.07 * f32(i);
      if (spills) {
        var glyph = u32(floor(cell.word * 9973.0)) % wordCount;
        glyph = wmSwap(glyph, cell.h7, wordCount);
        let sw = (boxSize.x - s) * m;
        let sh = (boxSize.y - s) * m;
        var uv = vec2f((l.x - mX) / sw, (l.y - mY) / sh);
        if (fld.on) { uv = wmTurn((uv - 0.5) / clamp(fld.size * fld.scale, 0.05, 1.0), fld) + 0.5; }
        var box = wm.spill.rgb;
        if (wm.grid1.z > 0.5) { box = wmPaletteRow(cell.h4, rows); }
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
      var c: vec4f;
      if (inTable && all(sub == vec2f(0.0)) && smX == sg.s / 2.0 && smY == sg.s / 2.0) {
        c = textureLoad(cells_tex, vec2i(i32(col) + 4 * cols, i32(row)), 0);
      } else {
        c = wmTileArea(col, row, vec2f(smX, smY), sub);
      }
      var tile = vec4f(wmDimInk(wmEmissive(wmSubjectTone(c.rgb)), k), 1.0);
      if (fld.alpha < 0.999) {
        if (wm.spill.w > 0.5) { tile.a = fld.alpha; } else { tile = vec4f(wmMixInk(wm.gutter.rgb, tile.rgb, fld.alpha), 1.0); }
      }
      return tile;
    }

    // The base grid: a letter box, or a word box over a merged block.
    var glyph = wordCount + u32(floor(cell.h1 * 9973.0)) % letterCount;
    if (big) { glyph = u32(floor(cell.blockWord * 9973.0)) % wordCount; }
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
    var box = wmPaletteRow(cell.h5, rows);
    if (wm.box0.w > 0.001) {
      let lum = clamp(wmLum(wmAnalysis(A.rgb)), 0.0, 1.0);
      var w = wmAnalysis(box);
      w = clamp(mix(w, w * (0.55 + 0.9 * lum), wm.box0.w), vec3f(0.0), vec3f(1.0));
      box = select(w, wmDecode(w), wmProfile());
    }
    if (fld.shade >= 0.0) { box = fieldPaletteColor(field, fld.shade, wm.size.z); }
    if (glyph < wordCount) { glyph = wmSwap(glyph, cell.h7, wordCount); }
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
