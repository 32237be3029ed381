// Pixel poster: the picture as a coarse grid of flat colour blocks, each
// filled with a mark or an 8 x 8 tile chosen by its ink, darker blocks
// drawing denser marks. The entry modules hand over their block as a
// `PpLook` and say whether the source is the document canvas.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct PpLook {
  size: vec4f,      // output width, height, pulse angle, transparent paper
  tone: vec4f,      // brightness %, contrast %, gamma, invert
  grid: vec4f,      // cell (output px), pattern repeats, stroke, seed
  ctrl: vec4f,      // size ramp, pulse, paper threshold, paper dropout
  patc: vec4f,      // pattern count, variety, mark strength, colour follow
  pat: array<vec4f, 3>,
  palCount: vec4f,  // palette count, pulse speed, palette by tone, marks only
  pal: array<vec4f, 6>,
  paper: vec4f,     // paper colour, pixel scale
  cust: vec4f,      // tile slots, tile repeats, emissive gain, needs edge
  cellEdge: f32,    // the cell in source pixels
  crows: array<vec4f, 24>,
  loops: vec4f,
}

struct PpCell {
  colour: vec3f,
  coverage: f32,
}

fn ppHash(p: vec2f) -> f32 {
  return fract(reproducibleSin(exact_fma(p.y, 311.7, p.x * 127.1)) * 43758.5453123);
}

// The picture is a read-only storage texture (its loads skip a sampled
// load's mip-level steps); wholeTexels clamps every load inside it.
fn ppLoad(src: texture_storage_2d<rgba16float, read>, at: vec2f) -> vec4f {
  return textureLoad(src, wholeTexels(round(at), vec2f(textureDimensions(src)) - 1.0));
}

// The five-tap average of cell c.
fn ppCellAverage(L: PpLook, src: texture_storage_2d<rgba16float, read>, c: vec2f) -> PpCell {
  let e = L.cellEdge;
  let o = c * e;
  let t = e / 4.0;
  var rgb = vec3f(0.0);
  var a = 0.0;
  let taps = array<vec2f, 5>(vec2f(e / 2.0), vec2f(t, t), vec2f(e - t, t), vec2f(t, e - t), vec2f(e - t, e - t));
  for (var i = 0; i < 5; i++) {
    let s = ppLoad(src, o + taps[i]);
    rgb += s.rgb * s.a;
    a += s.a;
  }
  return PpCell(rgb / max(0.001, a), 0.2 * a);
}

// The picture's colour at output point p, and its edge when asked.
fn ppFeatures(L: PpLook, src: texture_storage_2d<rgba16float, read>, p: vec2f, canvas: bool) -> vec4f {
  let ratio = select(vec2f(1.0), vec2f(textureDimensions(src)) / L.size.xy, canvas);
  let last = vec2f(textureDimensions(src)) - 1.0;
  let q = clamp(p, vec2f(0.0), L.size.xy - 1.0);
  let rgb = textureLoad(src, wholeTexels(q * ratio, last)).rgb;
  var edge = 0.0;
  if (L.cust.w > 0.5) {
    let d = select(1.0, L.paper.w, canvas);
    let l = movesLuma(textureLoad(src, wholeTexels(clamp(p - vec2f(d, 0.0), vec2f(0.0), L.size.xy - 1.0) * ratio, last)).rgb);
    let r = movesLuma(textureLoad(src, wholeTexels(clamp(p + vec2f(d, 0.0), vec2f(0.0), L.size.xy - 1.0) * ratio, last)).rgb);
    let u = movesLuma(textureLoad(src, wholeTexels(clamp(p - vec2f(0.0, d), vec2f(0.0), L.size.xy - 1.0) * ratio, last)).rgb);
    let b = movesLuma(textureLoad(src, wholeTexels(clamp(p + vec2f(0.0, d), vec2f(0.0), L.size.xy - 1.0) * ratio, last)).rgb);
    edge = clamp(length(vec2f(l - r, u - b)) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(rgb, edge);
}

fn ppPlate(L: PpLook, coverage: f32) -> f32 {
  if (coverage < 10.0 / 255.0) { return 0.0; }
  return select(1.0, coverage, L.size.w > 0.5);
}

fn ppStripe(t: f32, w: f32) -> f32 {
  return 1.0 - smoothstep(w - 0.035, w + 0.035, abs(fract(t) - 0.5));
}

fn ppDot(g: vec2f, r: f32) -> f32 {
  return 1.0 - smoothstep(r - 0.04, r + 0.04, distance(fract(g), vec2f(0.5)));
}

fn ppMark(L: PpLook, id: f32, uv: vec2f, tone: f32) -> f32 {
  if (id > 99.5) {
    let slot = i32(wholeTexel(id - 100.0, 11.0));
    let g = fract(uv * max(1.0, L.cust.y));
    let x = i32(wholeTexel(8.0 * g.x, 7.0));
    let y = i32(wholeTexel(8.0 * g.y, 7.0));
    let r = wholeToU32(L.crows[(slot * 8 + y) / 4][(slot * 8 + y) % 4]);
    return f32((r >> u32(7 - x)) & 1u);
  }
  let f = max(1.0, L.grid.y);
  let w = clamp(L.grid.z, 0.02, 0.45);
  let g = uv * f;
  // Built-in ids are whole, 0 to 10: 0 to 9 draw their marks below, 10 (solid)
  // falls through to full cover.
  let k = i32(wholeToU32(round(id)));
  if (k == 0) { return ppDot(g, 0.30); }
  if (k == 1) { return ppStripe((uv.x + uv.y) * f, w); }
  if (k == 2) { return ppStripe(uv.y * f, w); }
  if (k == 3) { return select(0.0, 1.0, (i32(floor(g.x)) + i32(floor(g.y))) % 2 != 0); }
  if (k == 4) { return max(ppStripe(uv.x * f, w), ppStripe(uv.y * f, w)); }
  if (k == 5) { return ppDot(g, mix(0.08, 0.5, clamp(1.0 - tone, 0.0, 1.0))); }
  if (k == 6) {
    let tri = abs(2.0 * fract(uv.x * f) - 1.0);
    let line = 0.5 + (tri - 0.5) * 0.7;
    return 1.0 - smoothstep(w, w + 0.05, abs(fract(uv.y * f) - line));
  }
  if (k == 7) {
    let d = fract(g) - 0.5;
    let bar = w + 0.06;
    let on = (abs(d.y) < bar && abs(d.x) < 0.34) || (abs(d.x) < bar && abs(d.y) < 0.34);
    return select(0.0, 1.0, on);
  }
  if (k == 8) { return ppStripe(distance(uv, vec2f(0.5)) * f, w); }
  if (k == 9) {
    var d = fract(g);
    let seed = L.grid.w;
    if (ppHash(floor(g) + vec2f(seed, 0.31 * seed)) < 0.5) { d.x = 1.0 - d.x; }
    let r = min(abs(length(d) - 0.5), abs(length(d - vec2f(1.0)) - 0.5));
    return 1.0 - smoothstep(w, w + 0.06, r);
  }
  return 1.0;
}

fn ppSample(L: PpLook, src: texture_storage_2d<rgba16float, read>, moves: MovesParams, field: FieldParams, p: vec2f, canvas: bool) -> vec4f {
  let cs = L.grid.x;
  let paper = L.paper.rgb;
  let transparent = L.size.w > 0.5;
  let marksOnly = L.palCount.w > 0.5;
  let own = floor(p / cs);
  var q = p;
  if (movesActive(moves)) {
    var o = own * cs;
    var landed = false;
    for (var i = 0; i < i32(L.loops.x); i++) {
      let step = p - movesOffset(moves, ppFeatures(L, src, o, canvas), o / L.size.xy, cs, L.size.xy);
      let at = floor(step / cs) * cs;
      if (all(abs(at - o) <= vec2f(0.5))) {
        q = step;
        landed = true;
        break;
      }
      o = at;
    }
    if (!landed || any(o < vec2f(0.0)) || any(o >= L.size.xy)) {
      return vec4f(paper, ppPlate(L, ppCellAverage(L, src, own).coverage));
    }
  }
  let c = floor(q / cs);
  let cell = ppCellAverage(L, src, c);
  var v = pow(clamp(relativeLuminance(cell.colour), 0.0, 1.0), 1.0 / max(L.tone.z, 0.0001));
  v = (v - 0.5) * (1.0 + L.tone.y / 100.0) + 0.5 + L.tone.x / 100.0;
  var tone = clamp(v, 0.0, 1.0);
  if (L.tone.w > 0.5) { tone = 1.0 - tone; }
  let plate = ppPlate(L, cell.coverage);
  if (cell.coverage <= 0.08 || (L.ctrl.w > 0.5 && tone >= L.ctrl.z)) {
    return vec4f(paper, select(plate, 0.0, transparent));
  }

  let ink0 = clamp(1.0 - tone, 0.0, 1.0);
  var ink = ink0;
  var markAlpha = 1.0;
  var markScale = 1.0;
  var shade = -1.0;
  var driven = false;
  if (fieldActive(field)) {
    let centre = c * cs + cs / 2.0;
    let nx = clamp(centre.x / max(1.0, L.size.x - 1.0), 0.0, 1.0);
    let ny = clamp(centre.y / max(1.0, L.size.y - 1.0), 0.0, 1.0);
    let fv = fieldPump(field, ink0, 0.0);
    let f = fieldAt(field, nx, ny, field.f1.x, fv);
    ink = fieldBlendUnit(field, fv, f);
    let gap = fieldGapFactors(field, f);
    markAlpha = gap.x * fieldRevealFactors(field, nx, ny, fv, 0.0).x;
    markScale = gap.y;
    driven = true;
    if (field.f3.w > 0.5) { shade = select(fv, f, abs(field.f0.y - 1.0) < 0.5); }
  }
  ink = clamp(ink, 0.0, 1.0);
  let markTone = select(tone, 1.0 - ink, driven);

  let k = i32(clamp(L.palCount.x, 1.0, 6.0));
  var entry = L.pal[0].rgb;
  if (L.palCount.z > 0.5) {
    entry = L.pal[i32(wholeTexel(ink * f32(k), f32(k - 1)))].rgb;
  } else {
    var best = 1e30;
    for (var i = 0; i < k; i++) {
      let d = L.pal[i].rgb - cell.colour;
      let dd = dot(d, d);
      if (dd < best) {
        best = dd;
        entry = L.pal[i].rgb;
      }
    }
  }
  if (shade >= 0.0) { entry = fieldPaletteColor(field, shade, 0.0); }
  let fill = mix(entry, cell.colour, clamp(L.patc.w, 0.0, 1.0));

  let m = max(1, i32(L.patc.x));
  let seed = L.grid.w;
  var band = i32(wholeToU32(floor(clamp(ink, 0.0, 0.9999) * f32(m))));
  if (ppHash(c + vec2f(1.7 * seed, 3.0)) < L.patc.y) {
    band += select(-1, 1, ppHash(1.31 * c + vec2f(seed, 9.0)) > 0.5);
    band = clamp(band, 0, m - 1);
  }
  let id = L.pat[band / 4][band % 4];

  var ms = mix(1.0, pow(ink, 0.85), clamp(L.ctrl.x, 0.0, 1.0));
  if (L.ctrl.y > 0.001) {
    let gate = ppHash(c + vec2f(2.3 * seed, 27.0));
    let joins = smoothstep(1.0 - L.ctrl.y, 1.001, gate);
    let phase = ppHash(c + vec2f(11.0, seed)) * 6.28318;
    let wave = 0.5 + 0.5 * sin(L.size.z + phase);
    ms *= 1.0 - joins * (0.35 + 0.65 * ink) * wave;
  }
  let origin = c * cs;
  if (movesActive(moves)) {
    ms *= movesSizeFactor(moves, ppFeatures(L, src, origin, canvas), 0.625, origin / L.size.xy) * 1.6;
  }
  ms *= markScale;
  let gain = max(L.cust.z, 0.0);
  if (ms <= 0.03) {
    return vec4f(select(fill * gain, paper, marksOnly), select(plate, 0.0, transparent && marksOnly));
  }

  let uv = ((q - origin) / cs - 0.5) / ms + 0.5;
  var coverage = 0.0;
  if (all(uv >= vec2f(0.0)) && all(uv <= vec2f(1.0))) { coverage = ppMark(L, id, uv, markTone); }
  coverage *= markAlpha;

  let strength = clamp(L.patc.z, 0.0, 1.0);
  let markColour = select(fill * (1.0 - 0.55 * strength), mix(fill, vec3f(1.0), 0.5 * strength),
                          relativeLuminance(fill) < 0.28);
  let base = select(fill * gain, paper, marksOnly);
  let inkColour = select(markColour, fill, marksOnly) * gain;
  if (transparent && marksOnly) { return vec4f(max(inkColour, vec3f(0.0)), plate * coverage); }
  return vec4f(max(mix(base, inkColour, coverage), vec3f(0.0)), plate);
}

fn ppPixel(L: PpLook, src: texture_storage_2d<rgba16float, read>, moves: MovesParams, field: FieldParams, frag: vec2f, canvas: bool) -> vec4f {
  let s = L.paper.w;
  let n = select(min(4, i32(ceil(1.0 / s))), 1, s >= 1.0);
  var sum = vec4f(0.0);
  for (var k = 0; k < n * n; k++) {
    let o = (vec2f(f32(k % n), f32(k / n)) + 0.5) / f32(n) - 0.5;
    sum += ppSample(L, src, moves, field, frag + o, canvas);
  }
  return sum / f32(n * n);
}
