// Tone geometry, shared by the scale-1 and canvas programs: a square lattice
// of cells, each read around its centre, scored from its tone and edge
// strength and drawing at most one mark (heavy bar, hollow circle, thin
// line) behind an 8 x 8 Bayer screen indexed by cell. The lattice drifts,
// waves or breathes with the loop; field motion rides the cell tone; sound
// moves shift cells and resize marks. The graded programs read the step's
// ungraded input and grade every colour they read on the way from the look's
// tables (lookGradeRead.wgsl), the same bytes as the graded picture; the
// grade keeps alpha.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/toneCurve.wgsl"
//! import "graph/look/lookGradeRead.wgsl"
//! import "shared/wgsl/bayer.wgsl"

// The programs' block; the scale-1 programs leave `source` unread.
struct ToneGeometryParams {
  ink: vec4f,
  bg: vec4f,
  resolution: vec2f,
  tone: vec2f,
  tone2: vec2f,
  grid: vec2f,
  modes: vec2f,
  bands0: vec2f,
  bands1: vec2f,
  density0: vec2f,
  density1: vec2f,
  line0: vec2f,
  line1: vec2f,
  ring: vec2f,
  bar: vec2f,
  motion0: vec2f,
  motion1: vec2f,
  motion2: vec2f,
  motion3: vec2f,
  flags0: vec2f,
  flags1: vec2f,
  source: vec2f,   // spacing in source texels, source texels per output pixel
}

@group(0) @binding(0) var<uniform> params: ToneGeometryParams;
// The source is an rgba16float working picture, read as a storage texture:
// every texel read is clamped inside it.
@group(0) @binding(1) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var<uniform> field: FieldParams;
// The cell table of the frame ("fs_tone_geometry_cells"), 1 x 1 when there is
// none: cell (x, y) in texels (2 x, y) and (2 x + 1, y), the source centre it
// was read for with its base tone and sample coverage, then its plain colour
// and edge. The source spacing is the frame's own, the same for every cell.
// Read as a storage texture (it is rgba32float): only texels inside it.
@group(0) @binding(4) var tgCells: texture_storage_2d<rgba32float, read>;
// The look's grade table of a graded program, else unread.
@group(0) @binding(5) var lookTable: texture_2d<f32>;

// The lanes both programs share, plus how the source is read.
struct Tg {
  ink: vec4f,
  bg: vec4f,           // a: paper opacity
  resolution: vec2f,
  tone: vec2f,         // brightness, contrast (percent)
  tone2: vec2f,        // gamma, invert
  grid: vec2f,         // spacing in output pixels, line angle
  modes: vec2f,        // circle mode, motion mode
  bands0: vec2f,       // line floor, circle mid-tone
  bands1: vec2f,       // circle band width, edge sensitivity
  density0: vec2f,     // bar highlight, line density
  density1: vec2f,     // circle density, bar density
  line0: vec2f,        // line length (of spacing), line width (pixels)
  line1: vec2f,        // line opacity, colour ink
  ring: vec2f,         // circle size (of spacing), circle width (pixels)
  bar: vec2f,          // bar length, bar width (of spacing)
  motion0: vec2f,      // animate, speed
  motion1: vec2f,      // amount, march fraction
  motion2: vec2f,      // sway angle, pulse angle
  motion3: vec2f,      // wave angles x, y
  flags0: vec2f,       // transparent, emissive gain
  flags1: vec2f,       // needs edge, pixel scale
  source: vec2f,       // spacing in source texels, source texels per output pixel
  canvas: bool,        // the source is read in its own texels
}

// The canvas program keeps the last cell's reads: sub-samples of one pixel
// nearly always fall in one cell.
var<private> tgCacheKey: vec3f = vec3f(-1.0e30);
var<private> tgCacheSample: vec4f;
var<private> tgCachePlain: vec3f;
var<private> tgCacheEdge: f32;

fn tgTone(tg: Tg, l: f32) -> f32 {
  return toneCurve(l, tg.tone.x, tg.tone.y, tg.tone2.x, tg.tone2.y > 0.5);
}

// The texel under a point in source texels, as stored (the paper's alpha,
// which the look's grade keeps).
fn tgTexel(p: vec2f) -> vec4f {
  let last = vec2f(vec2i(textureDimensions(src)) - 1);
  return textureLoad(src, vec2i(wholeTexels(p, last)));
}

// The colours under the first n points in source texels, through the
// program's grade; a graded program grades them all through one call site.
fn tgColours(at: array<vec2f, 9>, n: u32) -> array<vec4f, 9> {
  var px: array<vec4f, 9>;
  let count = select(n, opaque_count(n), LOOK_READ_GRADED);
  for (var i = 0u; i < count; i = i + 1u) {
    px[i] = look_graded_read(tgTexel(at[i]), lookTable);
  }
  return px;
}

// The ordered screen at a cell's screen place, shifted by (ox, oy);
// bayer_rank8 reads the low three bits only.
fn tgScreen(place: vec2u, ox: u32, oy: u32) -> f32 {
  return (f32(bayer_rank8(place + vec2u(ox, oy))) + 0.5) / 64.0;
}

fn tgRect(p: vec2f, h: vec2f, f: f32) -> f32 {
  return 1.0 - smoothstep(0.0, f, max(abs(p.x) - h.x, abs(p.y) - h.y));
}

fn tgRing(p: vec2f, r: f32, w: f32, f: f32) -> f32 {
  return 1.0 - smoothstep(0.0, f, abs(length(p) - r) - w * 0.5);
}

// Features for the sound moves at an output position.
fn tgFeatures(tg: Tg, p: vec2f) -> vec4f {
  let sp = select(p, p * tg.source.y, tg.canvas);
  let edges = tg.flags1.x > 0.5;
  let at = array<vec2f, 9>(sp, sp - vec2f(1.0, 0.0), sp + vec2f(1.0, 0.0), sp - vec2f(0.0, 1.0),
                           sp + vec2f(0.0, 1.0), sp, sp, sp, sp);
  let px = tgColours(at, select(1u, 5u, edges));
  var edge = 0.0;
  if (edges) {
    let left = movesLuma(px[1].rgb);
    let right = movesLuma(px[2].rgb);
    let up = movesLuma(px[3].rgb);
    let down = movesLuma(px[4].rgb);
    edge = clamp(2.6 * length(vec2f(left - right, up - down)), 0.0, 1.0);
  }
  return movesFeatures(px[0].rgb, edge);
}

struct TgCell {
  sample: vec4f,   // alpha-weighted colour, coverage
  plain: vec3f,    // mean colour
  edge: f32,
}

// What the mark takes of a cell: its sample's coverage and base tone, its
// mean colour and edge.
struct TgRead {
  coverage: f32,
  tone: f32,
  plain: vec3f,
  edge: f32,
}

fn tgReadCell(tg: Tg, c: vec2f, s: f32) -> TgCell {
  let q = s * 0.25;
  let at = array<vec2f, 9>(c, c + vec2f(-q, -q), c + vec2f(q, -q), c + vec2f(-q, q), c + vec2f(q, q),
                           c + vec2f(s, 0.0), c - vec2f(s, 0.0), c + vec2f(0.0, s), c - vec2f(0.0, s));
  let px = tgColours(at, 9u);
  let taps = array<vec4f, 5>(px[0], px[1], px[2], px[3], px[4]);
  var plain = vec3f(0.0);
  var weighted = vec3f(0.0);
  var alphaSum = 0.0;
  for (var i = 0u; i < 5u; i = i + 1u) {
    plain = plain + taps[i].rgb;
    weighted = weighted + taps[i].rgb * taps[i].a;
    alphaSum = alphaSum + taps[i].a;
  }
  var out: TgCell;
  out.plain = plain / 5.0;
  out.sample = vec4f(0.0);
  if (alphaSum > 0.0001) {
    out.sample = vec4f(weighted / alphaSum, alphaSum / 5.0);
  }
  let gx = tgTone(tg, relativeLuminance(px[5].rgb)) - tgTone(tg, relativeLuminance(px[6].rgb));
  let gy = tgTone(tg, relativeLuminance(px[7].rgb)) - tgTone(tg, relativeLuminance(px[8].rgb));
  out.edge = clamp(length(vec2f(gx, gy)), 0.0, 1.0);
  return out;
}

fn tgCell(tg: Tg, c: vec2f, s: f32) -> TgCell {
  if (!tg.canvas) {
    return tgReadCell(tg, c, s);
  }
  let k = vec3f(c, s);
  if (any(k != tgCacheKey)) {
    let fresh = tgReadCell(tg, c, s);
    tgCacheKey = k;
    tgCacheSample = fresh.sample;
    tgCachePlain = fresh.plain;
    tgCacheEdge = fresh.edge;
  }
  return TgCell(tgCacheSample, tgCachePlain, tgCacheEdge);
}

// The read of lattice cell `index` at source centre c with spacing s (the
// frame's spacing): from the cell table when it holds this cell for this very
// centre, else read here. The centre and spacing are opaque, so that both ways
// read them alike.
fn tgCellRead(tg: Tg, index: vec2f, c: vec2f, s: f32) -> TgRead {
  let key = vec3f(opq(c.x), opq(c.y), opq(s));
  let dims = textureDimensions(tgCells);
  if (dims.x > 1u && all(index >= vec2f(0.0)) && all(index < vec2f(f32(dims.x / 2u), f32(dims.y)))) {
    // A lattice cell is whole, here inside the table.
    let t = wholeToU32x2(index);
    let at = vec2i(i32(2u * t.x), i32(t.y));
    let kept = textureLoad(tgCells, at);
    if (all(kept.xy == key.xy)) {
      let b = textureLoad(tgCells, at + vec2i(1, 0));
      return TgRead(kept.w, kept.z, b.xyz, b.w);
    }
  }
  let cell = tgCell(tg, key.xy, key.z);
  return TgRead(cell.sample.a, tgTone(tg, relativeLuminance(cell.sample.rgb)), cell.plain, cell.edge);
}

// Where a sample at output position frag falls on the lattice.
struct TgSpot {
  S: f32,          // spacing in output pixels
  S2: f32,         // spacing in source texels
  wp: vec2f,       // the position after the moves' shift
  g: vec2f,        // the lattice position
  cell: vec2f,
  markCell: vec2f,
  local: vec2f,    // from the cell centre
  centre: vec2f,   // the visible centre
  sc: vec2f,       // the source centre
  movesOn: bool,
}

fn tgSpot(tg: Tg, frag: vec2f, walk: bool) -> TgSpot {
  let size = tg.resolution;
  let animate = tg.motion0.x > 0.5;
  let amount = tg.motion1.x;
  var S = tg.grid.x;
  var S2 = tg.source.x;
  if (animate && tg.modes.y > 1.5) {
    let k = 1.0 + sin(tg.motion2.y) * 0.08 * amount;
    S = S * k;
    S2 = S2 * k;
  }

  // A shifted cell is found by walking back along the moves' offsets.
  let movesOn = walk && movesActive(moves);
  var wp = frag;
  if (movesOn) {
    let steps = select(2u, 0u, size.x < 0.0);
    for (var i = 0u; i < steps; i = i + 1u) {
      let origin = floor(wp / S) * S;
      wp = frag - movesOffsetUnrolled(moves, tgFeatures(tg, origin), origin / size, S, size);
    }
  }

  var g = wp;
  var marchStep = 0.0;
  if (animate && tg.modes.y < 0.5) {
    let march = tg.motion1.y;
    g.y = g.y - march * S;
    marchStep = select(0.0, 1.0, march >= 0.5);
    let rowKey = floor(g.y / S) + marchStep;
    g.x = g.x - sin(rowKey * 0.37 + tg.motion2.x) * S * 0.25 * amount;
  } else if (animate && tg.modes.y < 1.5) {
    g.x = g.x - sin(wp.y / S * 0.65 + tg.motion3.x) * S * 0.35 * amount;
    g.y = g.y - sin(wp.x / S * 0.55 - tg.motion3.y) * S * 0.18 * amount;
  }

  let cell = floor(g / S);
  let markCell = vec2f(cell.x, cell.y + marchStep);
  let local = g - (cell + 0.5) * S;
  let centre = wp - local;
  var sc = centre;
  if (tg.source.y != 1.0) {
    sc = (cell + 0.5) * S2 + (wp - g) * tg.source.y;
  }
  return TgSpot(S, S2, wp, g, cell, markCell, local, centre, sc, movesOn);
}

// The cell table: cell (x, y) read for the sample nearest its centre with
// the lattice at rest (no moves), texel (2 x + k, y) holding part k; a cell
// that sample does not fall in is kept with a centre no sample has.
fn tgCellsEntry(tg: Tg, at: vec2f) -> vec4f {
  let texel = wholeToU32x2(floor(at));  // the pixel, inside the table
  let part = texel.x % 2u;
  let index = vec2f(f32(texel.x / 2u), f32(texel.y));
  let near = floor((index + 0.5) * tg.grid.x) + 0.5;
  let spot = tgSpot(tg, vec2f(opq(near.x), opq(near.y)), false);
  if (any(spot.cell != index)) {
    return select(vec4f(0.0), vec4f(vec2f(-1.0e30), 0.0, 0.0), part == 0u);
  }
  let key = vec3f(opq(spot.sc.x), opq(spot.sc.y), opq(spot.S2));
  let cell = tgReadCell(tg, key.xy, key.z);
  if (part == 0u) {
    return vec4f(key.xy, tgTone(tg, relativeLuminance(cell.sample.rgb)), cell.sample.a);
  }
  return vec4f(cell.plain, cell.edge);
}

// The source alpha under an output position.
fn tgPaperCover(tg: Tg, frag: vec2f) -> f32 {
  var a: f32;
  if (!tg.canvas || tg.source.y >= 1.0) {
    a = tgTexel(select(frag, frag * tg.source.y, tg.canvas)).a;
  } else {
    let p = frag * tg.source.y - 0.5;
    let i = floor(p);
    let t = p - i;
    let last = vec2i(textureDimensions(src)) - 1;
    let i0 = clamp(vec2i(i), vec2i(0), last);
    let i1 = clamp(vec2i(i) + 1, vec2i(0), last);
    let a00 = textureLoad(src, i0).a;
    let a10 = textureLoad(src, vec2i(i1.x, i0.y)).a;
    let a01 = textureLoad(src, vec2i(i0.x, i1.y)).a;
    let a11 = textureLoad(src, i1).a;
    a = mix(mix(a00, a10, t.x), mix(a01, a11, t.x), t.y);
  }
  return select(a, 0.0, a < 10.0 / 255.0);
}

// One sample at output position frag (straight alpha).
fn tgMark(tg: Tg, frag: vec2f) -> vec4f {
  let size = tg.resolution;
  let spot = tgSpot(tg, frag, true);
  let S = spot.S;
  let movesOn = spot.movesOn;
  let markCell = spot.markCell;
  let local = spot.local;
  let centre = spot.centre;
  let read = tgCellRead(tg, spot.cell, spot.sc, spot.S2);
  let cellInk = mix(tg.ink.rgb, read.plain, clamp(tg.line1.y, 0.0, 1.0));
  if (read.coverage <= 0.01) {
    return vec4f(0.0);
  }
  let paperCover = tgPaperCover(tg, frag);

  var tone = read.tone;
  var inkFactor = 1.0;
  var shrink = 1.0;
  var fieldAngle = 0.0;
  var shade = 0.0;
  let fieldOn = fieldActive(field);
  if (fieldOn) {
    let n = centre / max(size, vec2f(1.0));
    let pumped = fieldPump(field, tone, 0.0);
    let fv = fieldAt(field, n.x, n.y, field.f1.x, pumped);
    tone = select(pumped, fieldBlendUnit(field, pumped, fv), field.f0.x > 0.5);
    shade = select(pumped, fv, field.f0.y > 0.5 && field.f0.y < 1.5);
    let gap = fieldGapFactors(field, fv);
    inkFactor = gap.x * fieldRevealFactors(field, n.x, n.y, tone, 0.0).x;
    shrink = gap.y;
    if (field.f1.w > 0.001) {
      fieldAngle = (fv - 0.5) * field.f1.w * 3.1415926;
    }
  }

  let bar = smoothstep(tg.density0.x - 0.075, tg.density0.x + 0.10, tone);
  let band = tg.bands1.x;
  let mid = 1.0 - smoothstep(0.55 * band, band, abs(tone - tg.bands0.y));
  let edgeScore = smoothstep(0.34 * tg.bands1.y, tg.bands1.y, read.edge);
  var circle = max(edgeScore, 0.9 * mid);
  if (tg.modes.x > 0.5 && tg.modes.x < 1.5) {
    circle = edgeScore;
  } else if (tg.modes.x > 1.5) {
    circle = mid;
  }
  let floorV = tg.bands0.x;
  let line = smoothstep(floorV - 0.08, floorV + 0.18, tone) * (1.0 - 0.88 * bar) * (1.0 - 0.72 * circle);

  var markScale = 1.0;
  var inkFade = 1.0;
  if (movesOn) {
    markScale = 2.0 * movesSizeFactorUnrolled(moves, tgFeatures(tg, centre), 0.5, centre / size);
    inkFade = clamp(4.0 * markScale, 0.0, 1.0);
  }

  let a = tg.grid.y + fieldAngle;
  let ca = cos(a);
  let sa = sin(a);
  let q = vec2f(ca * local.x + sa * local.y, -sa * local.x + ca * local.y);
  let f = tg.flags1.y;

  let place = wholeLow3x2(markCell);  // a whole cell (floor's, plus the march step)
  var alpha = 0.0;
  if (bar * tg.density1.y > tgScreen(place, 1u, 3u) && bar > 0.06) {
    let len = S * tg.bar.x * (0.72 + 0.52 * tone) * markScale * shrink;
    let wid = S * tg.bar.y * shrink;
    alpha = tgRect(q, vec2f(wid * 0.5, len * 0.5), f) * (0.9 + 0.1 * bar) * inkFade;
  } else if (circle * tg.density1.x * (1.0 - 0.72 * bar) > tgScreen(place, 5u, 1u) && circle > 0.08) {
    let radius = S * tg.ring.x * 0.5 * markScale * shrink;
    alpha = tgRing(local, radius, tg.ring.y, f) * (0.7 + 0.3 * circle) * inkFade;
  } else if (line * tg.density0.y > tgScreen(place, 0u, 0u) && line > 0.04) {
    let len = S * tg.line0.x * (0.72 + 0.44 * tone) * markScale * shrink;
    alpha = tgRect(q, vec2f(tg.line0.y * 0.5, len * 0.5), f) * tg.line1.x * (0.58 + 0.42 * tone) * inkFade;
  }

  var ink = cellInk;
  if (fieldOn && field.f3.w > 0.5) {
    ink = fieldPaletteColor(field, shade, 0.0);
  }
  ink = ink * max(tg.flags0.y, 0.0);

  let cover = select(1.0, read.coverage, tg.flags0.x > 0.5);
  let inkA = clamp(alpha * inkFactor, 0.0, 1.0) * cover;
  let paperA = tg.bg.a * paperCover;
  let outA = inkA + paperA * (1.0 - inkA);
  if (outA <= 0.0001) {
    return vec4f(0.0);
  }
  return vec4f((ink * inkA + tg.bg.rgb * paperA * (1.0 - inkA)) / outA, outA);
}

// One output pixel below pixel scale 1: the mean of n x n sub-samples.
fn tgFine(tg: Tg, frag: vec2f) -> vec4f {
  let n = wholeToU32(clamp(ceil(1.0 / tg.flags1.y), 1.0, 4.0));  // the clamp gives 1 to 4, a NaN 1
  var sum = vec4f(0.0);
  for (var k = 0u; k < n * n; k = k + 1u) {
    let offset = (vec2f(f32(k % n), f32(k / n)) + 0.5) / f32(n) - 0.5;
    sum = sum + tgMark(tg, frag + offset);
  }
  return sum / f32(n * n);
}

// The program declares TG_CANVAS: true when the source is the document canvas
// at its own size, false when it has the output's size.
fn tgLanes() -> Tg {
  return Tg(params.ink, params.bg, params.resolution, params.tone, params.tone2, params.grid, params.modes, params.bands0,
            params.bands1, params.density0, params.density1, params.line0, params.line1, params.ring, params.bar,
            params.motion0, params.motion1, params.motion2, params.motion3, params.flags0, params.flags1,
            select(vec2f(params.grid.x, 1.0), params.source, TG_CANVAS), TG_CANVAS);
}

@fragment
fn fs_tone_geometry(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return tgMark(tgLanes(), frag.xy);
}

@fragment
fn fs_tone_geometry_fine(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return tgFine(tgLanes(), frag.xy);
}

@fragment
fn fs_tone_geometry_cells(@builtin(position) at: vec4f) -> @location(0) vec4f {
  return tgCellsEntry(tgLanes(), at.xy);
}
