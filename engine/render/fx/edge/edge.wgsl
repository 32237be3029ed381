// Edge: a Sobel operator over the toned picture on a grid as wide as the
// line. Ink where the gradient clears the threshold, paper elsewhere; the
// ink crawl, the field and the sound moves move only the threshold. The
// sampling arithmetic is pinned (exact_fma) so every GPU finds the same
// cells and texels.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/grid.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"

struct EdgeParams {
  fg: vec4f,           // ink, linear; a = 1
  bg: vec4f,           // paper, linear; a = paper opacity
  crawl: vec4f,        // (drift, wobble cycles per loop, dropout ticks per loop, loop progress)
  resolution: vec2f,   // output size in pixels
  threshold: f32,
  lineWidth: f32,      // Sobel stride in output pixels
  invert: f32,
  brightness: f32,     // percent
  contrast: f32,       // percent
  gamma: f32,
  emissiveGain: f32,
  needsEdge: f32,      // 1: a sound move reads edge features
  pixelScale: f32,
  loops: vec4f,        // (8 neighbours, 4 sub-samples per axis at most, 0, 0)
}

@group(0) @binding(0) var<uniform> params: EdgeParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var<uniform> field: FieldParams;

fn edgeTexel(at: vec2i) -> vec4f {
  let last = vec2i(textureDimensions(src)) - 1;
  return textureLoad(src, clamp(at, vec2i(0), last), 0);
}

// fma(b - a, w, a) for w in [+0, 1). Equal normal or zero ends give +0 for
// b - a, so the mix is a itself, or +0 for a zero a: no fused step needed.
// A subnormal a takes the fused step, which keeps it where plain arithmetic
// may flush it. Zero is tested on the bits, which no flush touches.
fn edgeMix(a: f32, b: f32, w: f32) -> f32 {
  let bits = bitcast<u32>(a);
  let e = bits & 0x7f800000u;
  let zero = (bits & 0x7fffffffu) == 0u;
  if (a == b && (e != 0u || zero) && e != 0x7f800000u && bitcast<u32>(w) < 0x3f800000u) { return select(a, 0.0, zero); }
  return exact_fma(b - a, w, a);
}

fn edgeLerp(a: vec4f, b: vec4f, w: f32) -> vec4f {
  return vec4f(edgeMix(a.x, b.x, w), edgeMix(a.y, b.y, w), edgeMix(a.z, b.z, w), edgeMix(a.w, b.w, w));
}

// Source texels per output pixel across; the same for the whole frame, set
// by edgeBegin at the start of every entry point.
var<private> edgeScale: f32;

fn edgeBegin() {
  edgeScale = reciprocalDivide(params.pixelScale * f32(textureDimensions(src).x), params.resolution.x);
}

// Where output position p reads the source: the texel itself when the
// source has the output's density (whole), else the top-left texel of the
// four to mix and the weights.
struct EdgePlace {
  base: vec2i,
  w: vec2f,
  whole: bool,
}

fn edgePlace(p: vec2f) -> EdgePlace {
  let s = params.pixelScale;
  let r = 1.0 / s;
  let pixel = vec2f(roundReciprocalDivideBy(p.x, s, r), roundReciprocalDivideBy(p.y, s, r));
  if (edgeScale == 1.0) {
    return EdgePlace(vec2i(pixel), vec2f(0.0), true);
  }
  let place = (pixel + 0.5) * edgeScale - 0.5;
  return EdgePlace(vec2i(floor(place)), fract(place), false);
}

// The source under output position p: a whole texel when the source has the
// output's density, else a bilinear mix of four, never a filtered read. The
// three mixes (top, bottom, between them) share one call site.
fn sampleAt(p: vec2f) -> vec4f {
  let at = edgePlace(p);
  if (at.whole) {
    return edgeTexel(at.base);
  }
  let bl = edgeTexel(at.base + vec2i(0, 1));
  let br = edgeTexel(at.base + vec2i(1, 1));
  var a = edgeTexel(at.base);
  var b = edgeTexel(at.base + vec2i(1, 0));
  var top = vec4f(0.0);
  var m = vec4f(0.0);
  for (var k = 0u; k < opaque_count(3u); k = k + 1u) {
    m = edgeLerp(a, b, select(at.w.x, at.w.y, k == 2u));
    if (k == 0u) {
      top = m;
      a = bl;
      b = br;
    } else {
      a = top;
      b = m;
    }
  }
  return m;
}

// sampleAt(p).a alone.
fn alphaAt(p: vec2f) -> f32 {
  let at = edgePlace(p);
  if (at.whole) {
    return edgeTexel(at.base).a;
  }
  let top = edgeMix(edgeTexel(at.base).a, edgeTexel(at.base + vec2i(1, 0)).a, at.w.x);
  let bottom = edgeMix(edgeTexel(at.base + vec2i(0, 1)).a, edgeTexel(at.base + vec2i(1, 1)).a, at.w.x);
  return edgeMix(top, bottom, at.w.y);
}

fn edgeLuma(rgb: vec3f) -> f32 {
  return (0.2126 * rgb.r + 0.7152 * rgb.g) + 0.0722 * rgb.b;
}

fn seededNoiseXY(x: f32, y: f32, seed: f32) -> f32 {
  let v = exact_fma(reproducibleSin(exact_fma(x, 12.9898, exact_fma(y, 78.233, exact_fma(seed, 37.719, 0.0)))),
                    43758.5453, 0.0);
  return v - floor(v);
}

// Offsets of the taps the feature gradient reads, in pixel-scale steps.
fn edgeFeatureTap(i: u32) -> vec2f {
  switch (i) {
    case 0u: { return vec2f(-1.0, 0.0); }
    case 1u: { return vec2f(1.0, 0.0); }
    case 2u: { return vec2f(0.0, -1.0); }
    default: { return vec2f(0.0, 1.0); }
  }
}

// The colour at p, then the four feature taps when a move reads the edges,
// through one sampleAt.
fn imageFeatures(p: vec2f) -> vec4f {
  let last = params.resolution - 1.0;
  let wantsEdge = params.needsEdge > 0.5;
  var rgb = vec3f(0.0);
  var l = array<f32, 4>(0.0, 0.0, 0.0, 0.0);
  let taps = select(0u, u32(params.loops.y), wantsEdge);
  for (var i = 0u; i <= taps; i = i + 1u) {
    let at = select(p + edgeFeatureTap(i - 1u) * params.pixelScale, p, i == 0u);
    let c = sampleAt(clamp(at, vec2f(0.0), last)).rgb;
    if (i == 0u) {
      rgb = c;
    } else {
      l[(i - 1u) & 3u] = movesLuma(c);
    }
  }
  var edge = 0.0;
  if (wantsEdge) {
    edge = clamp(length(vec2f(l[0] - l[1], l[2] - l[3])) * 2.6, 0.0, 1.0);
  }
  return movesFeatures(rgb, edge);
}

// Neighbour i of the Sobel stencil: TL, ML, BL, TR, MR, BR, TM, BM.
fn edgeNeighbour(i: u32) -> vec2f {
  switch (i) {
    case 0u: { return vec2f(-1.0, -1.0); }
    case 1u: { return vec2f(-1.0, 0.0); }
    case 2u: { return vec2f(-1.0, 1.0); }
    case 3u: { return vec2f(1.0, -1.0); }
    case 4u: { return vec2f(1.0, 0.0); }
    case 5u: { return vec2f(1.0, 1.0); }
    case 6u: { return vec2f(0.0, -1.0); }
    default: { return vec2f(0.0, 1.0); }
  }
}

// What a Sobel cell decides, the same for every pixel in it.
struct EdgeCell {
  sourceA: f32,      // the source's alpha at the cell centre
  edgeA: f32,        // the largest alpha of the centre and its neighbours
  fieldInk: f32,
  fieldSize: f32,
  paletteInk: vec3f,
  line: bool,        // the gradient clears the threshold and the cell is not dropped
}

// The cell centre of output position wp.
fn edgeCellCentre(wp: vec2f) -> vec2f {
  return edgeCellOf(edgeCellIndex(wp));
}

// The column and row of the cell holding wp.
fn edgeCellIndex(wp: vec2f) -> vec2f {
  let stride = params.lineWidth;
  let r = 1.0 / stride;
  return vec2f(floorReciprocalDivideBy(wp.x, stride, r), floorReciprocalDivideBy(wp.y, stride, r));
}

// The centre of the cell at index.
fn edgeCellOf(index: vec2f) -> vec2f {
  let stride = params.lineWidth;
  return vec2f(exact_fma(index.x, stride, 0.5 * stride), exact_fma(index.y, stride, 0.5 * stride));
}

// The sound moves at output position p: the walk of the shift moves, or of
// the size moves (from 0.625).
fn edgeMovesAt(p: vec2f, shift: bool) -> MovesWalk {
  let dim = params.resolution;
  return movesWalkOf(moves, imageFeatures(p), p / max(dim, vec2f(1.0)), dim.y / 40.0, dim, vec2f(0.625, 0.0), shift,
                     !shift);
}

// The size the sound moves give the cell at `cell`.
fn edgeMovesScale(cell: vec2f) -> f32 {
  if (!movesActive(moves)) { return 1.0; }
  return edgeMovesAt(cell, false).tone.x * 1.6;
}

// The cell's decision, `scale` the size of edgeMovesScale.
fn edgeCellAt(cell: vec2f, scale: f32) -> EdgeCell {
  let dim = params.resolution;
  let s = params.pixelScale;
  // The centre, then the neighbours, through one sampleAt.
  var source = vec4f(0.0);
  var tone = array<f32, 8>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  var edgeA = 0.0;
  let count = u32(params.loops.x);
  for (var i = 0u; i <= count; i = i + 1u) {
    let c = sampleAt(select(cell + edgeNeighbour(i - 1u) * s, cell, i == 0u));
    if (i == 0u) {
      source = c;
      edgeA = c.a;
    } else {
      tone[(i - 1u) & 7u] = gridToneCurve(edgeLuma(c.rgb), params.brightness, params.contrast, params.gamma) * c.a;
      edgeA = max(edgeA, c.a);
    }
  }
  let gx = -tone[0] - 2.0 * tone[1] - tone[2] + tone[3] + 2.0 * tone[4] + tone[5];
  let gy = -tone[0] - 2.0 * tone[6] - tone[3] + tone[2] + 2.0 * tone[7] + tone[5];

  // Ink crawl: a per-cell wobble of the threshold and dropped cells.
  var threshold = params.threshold;
  var dropped = false;
  let drift = params.crawl.x;
  if (drift > 0.001) {
    let cx = floor(cell.x / s);
    let cy = floor(cell.y / s);
    let progress = params.crawl.w;
    let noise = seededNoiseXY(cx, cy, 101.0);
    let angle = exact_fma(6.28318530718, exact_fma(params.crawl.y, progress, 0.0) + noise, 0.0);
    let wobble = exact_fma(reproducibleSin(angle), 0.2, 0.0);
    threshold = exact_fma(params.threshold, exact_fma(wobble, drift, 1.0), 0.0);
    let tick = floor(progress * params.crawl.z);
    dropped = seededNoiseXY(cx, cy, 103.0 + tick) < 0.1 * drift;
  }

  // Lift and swell let more ink through, cut raises the bar.
  if (movesActive(moves)) {
    threshold = threshold / max(scale, 0.001);
  }

  var out = EdgeCell(source.a, edgeA, 1.0, 1.0, vec3f(0.0), false);
  let paletteOn = field.f3.w > 0.5;
  if (fieldActive(field)) {
    let nf = cell / max(dim, vec2f(1.0));
    let lum = (tone[0] + tone[1] + tone[2] + tone[3] + tone[4] + tone[5] + tone[6] + tone[7]) / 8.0;
    let tv = fieldPump(field, lum, 0.0);
    let f = fieldAt(field, nf.x, nf.y, field.f1.x, tv);
    var lift = 0.0;
    if (field.f0.x > 0.5) {
      lift = fieldBlendUnit(field, tv, f) - tv;
    }
    threshold = threshold * max(0.05, 1.0 - lift);
    let gap = fieldGapFactors(field, f);
    let reveal = fieldRevealFactors(field, nf.x, nf.y, tv + lift, 0.0);
    out.fieldInk = gap.x * reveal.x;
    out.fieldSize = gap.y;
    if (paletteOn) {
      let replace = field.f0.y > 0.5 && field.f0.y < 1.5;
      out.paletteInk = fieldPaletteColor(field, select(tv, f, replace), 0.0);
    }
  }
  out.line = sqrt(gx * gx + gy * gy) > threshold && !dropped;
  return out;
}

// Whether the field's gap keeps wp, in the cell centred on cell, on a line.
fn edgeKeeps(wp: vec2f, cell: vec2f, fieldSize: f32) -> bool {
  let off = abs(wp - cell);
  let reach = 0.5 * params.lineWidth * fieldSize;
  return off.x <= reach && off.y <= reach;
}

// The look at wp from its cell's decision; `keep` from edgeKeeps where the
// gap shrinks the line.
fn edgeFinish(wp: vec2f, keep: bool, c: EdgeCell) -> vec4f {
  let currentAlpha = alphaAt(wp);
  let fieldInk = c.fieldInk;
  let isEdge = c.line && keep && fieldInk > 0.004;

  let inverted = params.invert > 0.5;
  let paper = select(params.bg.rgb, params.fg.rgb, inverted);
  var ink = select(params.fg.rgb, params.bg.rgb, inverted);
  if (field.f3.w > 0.5 && fieldActive(field)) {
    ink = c.paletteInk;
  }
  ink = ink * max(params.emissiveGain, 0.0);

  let coverage = clamp(select(c.sourceA, c.edgeA, isEdge) * currentAlpha, 0.0, 1.0);
  var inkRgb = ink;
  if (fieldInk < 0.9999) {
    inkRgb = mix(paper, ink, fieldInk);
  }
  let paperA = clamp(params.bg.a, 0.0, 1.0);
  if (paperA < 0.999) {
    let lineA = select(0.0, clamp(fieldInk, 0.0, 1.0), isEdge);
    let coverA = lineA + paperA * (1.0 - lineA);
    return vec4f((ink * lineA + paper * paperA * (1.0 - lineA)) / max(coverA, 0.00001), coverage * coverA);
  }
  return vec4f(select(paper, inkRgb, isEdge), max(params.bg.a * coverage, coverage));
}

// Output position p moved by the sound moves' shift.
fn edgeShifted(p: vec2f) -> vec2f {
  var wp = p;
  if (movesShift(moves)) {
    wp = p - edgeMovesAt(p, true).offset;
  }
  return wp;
}

fn sampleLook(p: vec2f) -> vec4f {
  // The shift at p, then the size at the moved cell, through one walk in a
  // loop: the field's code is compiled once.
  // The cell is placed once, after the shift.
  var wp = p;
  var scale = 1.0;
  var cell = vec2f(0.0);
  var placed = false;
  let stages = movesStages(moves);
  for (var k = stages.x; k < stages.y; k = k + 1u) {
    let shift = k == 0u;
    if (!shift) {
      cell = edgeCellCentre(wp);
      placed = true;
    }
    let walk = edgeMovesAt(select(cell, p, shift), shift);
    if (shift) {
      wp = p - walk.offset;
    } else {
      scale = walk.tone.x * 1.6;
    }
  }
  if (!placed) { cell = edgeCellCentre(wp); }
  let c = edgeCellAt(cell, scale);
  return edgeFinish(wp, c.fieldSize >= 0.9999 || edgeKeeps(wp, cell, c.fieldSize), c);
}

// ---- the two-pass form: cells first, then pixels -----------------------------
// With no shift from the sound moves and cells wider than a pixel, each
// cell's decision is made once ("fs_edge_cells", one texel per cell over
// "edgeGrid") and read by every pixel in it ("fs_edge_table"), with the same
// arithmetic as `sampleLook`.

@group(0) @binding(4) var cellsA: texture_2d<f32>;  // sourceA, edgeA, fieldInk, fieldSize
@group(0) @binding(5) var cellsB: texture_2d<f32>;  // paletteInk, line
@group(0) @binding(6) var<uniform> edgeGrid: vec4f;  // first column, first row, columns, rows

struct EdgeCellTexels {
  @location(0) a: vec4f,
  @location(1) b: vec4f,
}

@fragment
fn fs_edge_cells(@builtin(position) frag: vec4f) -> EdgeCellTexels {
  edgeBegin();
  let cell = edgeCellOf(floor(frag.xy) + edgeGrid.xy);
  let c = edgeCellAt(cell, edgeMovesScale(cell));
  return EdgeCellTexels(vec4f(c.sourceA, c.edgeA, c.fieldInk, c.fieldSize), vec4f(c.paletteInk, select(0.0, 1.0, c.line)));
}

fn sampleLookTable(p: vec2f) -> vec4f {
  let wp = edgeShifted(p);
  let index = edgeCellIndex(wp);
  let at = vec2i(index - edgeGrid.xy);
  let a = textureLoad(cellsA, at, 0);
  let b = textureLoad(cellsB, at, 0);
  // The cell centre only matters where the gap shrinks the line.
  var keep = a.w >= 0.9999;
  if (!keep) { keep = edgeKeeps(wp, edgeCellOf(index), a.w); }
  return edgeFinish(wp, keep, EdgeCell(a.x, a.y, a.z, a.w, b.rgb, b.w > 0.5));
}

// Below a pixel scale of 1 the look is averaged over k x k sub-samples.
fn edgeFootprint() -> u32 {
  var k = 1u;
  if (params.pixelScale < 1.0) {
    // A negative scale would give no sample at all.
    k = u32(clamp(ceil(1.0 / params.pixelScale), 1.0, params.loops.y));
  }
  return k;
}

// Sub-sample i of k x k, about the pixel centre.
fn edgeFootprintOffset(i: u32, k: u32) -> vec2f {
  return (vec2f(f32(i % k), f32(i / k)) + 0.5) / f32(k) - 0.5;
}

@fragment
fn fs_edge_table(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  edgeBegin();
  let k = edgeFootprint();
  var sum = vec4f(0.0);
  for (var i = 0u; i < k * k; i = i + 1u) {
    sum = sum + sampleLookTable(frag.xy + edgeFootprintOffset(i, k));
  }
  return sum / f32(k * k);
}

@fragment
fn fs_edge(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  edgeBegin();
  let k = edgeFootprint();
  var sum = vec4f(0.0);
  for (var i = 0u; i < k * k; i = i + 1u) {
    sum = sum + sampleLook(frag.xy + edgeFootprintOffset(i, k));
  }
  return sum / f32(k * k);
}
