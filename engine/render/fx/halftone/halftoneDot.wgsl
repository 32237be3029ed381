// Halftone: the candidate dot of one lattice cell and the search limits,
// shared by the resting program and the cells program. Declares "field" and
// "moves".
//! import "fx/halftone/halftoneSource.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "fx/halftone/halftoneShared.wgsl"

@group(0) @binding(2) var<uniform> field: FieldParams;
@group(0) @binding(3) var<uniform> moves: MovesParams;

struct HtDot {
  live: bool,
  centre: vec2f,  // displaced centre in un-rotated lattice space
  radius: f32,
  reach: f32,
  ink: vec3f,     // after emissive gain
  alpha: f32,     // field alpha
}

struct HtField {
  size: f32,
  scale: f32,
  alpha: f32,
  shade: f32,
  scatter: vec2f,
}

// fract(sin(x 12.9898 + (y 78.233 + seed 37.719)) 43758.5453) on document
// pixels, fused as nested.
fn htNoise(q: vec2f, seed: f32) -> f32 {
  return fract(reproducibleSin(exact_fma(q.x, 12.9898, exact_fma(q.y, 78.233, exact_fma(seed, 37.719, 0.0)))) * 43758.5453);
}

// The moves' edge from the colours of its four taps (left, right, up, down).
fn htMovesEdgeOf(left: vec4f, right: vec4f, up: vec4f, down: vec4f) -> f32 {
  let l = movesLuma(left.rgb);
  let r = movesLuma(right.rgb);
  let t = movesLuma(up.rgb);
  let b = movesLuma(down.rgb);
  return clamp(length(vec2f(l - r, t - b)) * 2.6, 0.0, 1.0);
}

fn sizeBaseFor(tone: f32) -> f32 {
  let mode = round(params.sizeMode);
  var base = select(1.0 - tone, tone, params.invert > 0.5);
  if (mode == 1.0) { base = 1.0 - tone; }
  if (mode == 2.0) { base = tone; }
  if (mode == 3.0) { base = abs(tone - 0.5) * 2.0; }
  return mix(1.0, base, clamp(params.sizeVariation, 0.0, 1.0));
}

fn inkFor(source: vec3f, tone: f32, edge: f32) -> vec3f {
  if (params.colorMode > 1.5) { return source; }
  if (params.colorMode > 0.5) { return mix(source, params.fg.rgb, 0.32); }
  return params.fg.rgb * clamp((1.0 - params.dotLight + params.dotLight * tone) + edge * params.edgeGlow, 0.0, 1.0);
}

fn halftoneFieldAt(pos: vec2f, sizeBase: f32) -> HtField {
  var out = HtField(sizeBase, 1.0, 1.0, -1.0, vec2f(0.0));
  if (!fieldActive(field)) { return out; }
  let n = clamp(pos / max(vec2f(1.0), params.resolution - 1.0), vec2f(0.0), vec2f(1.0));
  let t = field.f1.x;
  let fv = fieldPump(field, sizeBase, params.time);
  let f = fieldAt(field, n.x, n.y, t, fv);
  out.size = fieldBlendUnit(field, fv, f);
  let gap = fieldGapFactors(field, f);
  let reveal = fieldRevealFactors(field, n.x, n.y, fv, params.time);
  out.alpha = gap.x * reveal.x;
  out.scale = gap.y;
  out.scatter = fieldScatterOffset(field, n.x, n.y, t, vec2f(params.spacing));
  if (field.f3.w > 0.5) {
    out.shade = select(fv, f, field.f0.y > 0.5 && field.f0.y < 1.5);
  }
  return out;
}

fn htHaloSpread() -> f32 {
  return max(params.inkGlow, 0.0) * params.spacing * 0.5;
}

// How many cells away a pixel looks for the dot that covers it, per axis.
fn htLimits() -> vec2f {
  let s = params.spacing;
  let push = vec2f(cos(params.wind.x), sin(params.wind.x)) * params.wind.y;
  let haloBand = ceil(htHaloSpread() / s);
  var reachBand = 0.0;
  if (fieldActive(field) && field.f2.y > 0.001) { reachBand = ceil(field.f2.y * 4.0); }
  if (movesShift(moves)) { reachBand = reachBand + ceil(max(s, 4.0) * 7.0 / s); }
  let base = ceil((params.scatter + abs(push) + vec2f(params.wobble.x)) / s + 1.0);
  return clamp(trunc(base + haloBand + reachBand), vec2f(1.0), vec2f(30.0));
}

fn htLatticeOrigin() -> vec2f {
  return -params.resolution + params.offset;
}

// Whether scatter, wind or wobble displace the dots.
fn htDisplaced() -> bool {
  return params.scatter.x > 0.001 || params.scatter.y > 0.001 || params.wind.y > 0.001 || params.wobble.x > 0.001;
}

// Whether every dot's centre is its lattice point: no displacement, no field
// scatter (the scatter's own test, so that NaN scatters too), no shift move.
fn htCentresOnLattice() -> bool {
  return !htDisplaced() && !(fieldActive(field) && !(field.f2.y <= 0.001)) && !movesShift(moves);
}

// How far from its centre a dot can cover a pixel, the same for every dot.
fn htReach() -> f32 {
  let movesOn = movesActive(moves);
  return params.spacing * 0.5 * params.dotScale * (1.0 + params.edgeGlow * 0.6) * select(1.0, 3.2, movesOn) *
         (1.0 + 0.08 * params.gain.x) + params.gain.w + htHaloSpread();
}

// The source colours a cell's dot reads, from its sample place a: the
// sample, the tones one cell away (right, left, below, above) when edges are
// wanted, and the edge of the sound moves' taps when they need it.
struct HtReads {
  source: vec4f,
  tones: vec4f,
  movesEdge: f32,
}

// Whether a cell whose sample has this alpha can print (as the test is
// written, so that a NaN alpha goes the same way).
fn htCovered(source: vec4f) -> bool {
  return !(clamp(source.a, 0.0, 1.0) <= 0.16);
}

fn htWantsEdge() -> bool {
  return params.edgeGlow > 0.001 || params.needsEdge > 0.5;
}

// The places a cell's dot reads around its sample place `a`: `a`, the four
// places one cell away whose tones shape the dot's edge, then the moves'
// edge's four taps.
fn htReadPlaces(a: vec2f) -> array<vec2f, 9> {
  let s = params.spacing;
  let tap = select(1.0, params.gain.w, HALFTONE_CANVAS);
  return array<vec2f, 9>(a, a + vec2f(s, 0.0), a - vec2f(s, 0.0), a + vec2f(0.0, s), a - vec2f(0.0, s),
                         a - vec2f(tap, 0.0), a + vec2f(tap, 0.0), a - vec2f(0.0, tap), a + vec2f(0.0, tap));
}

// The tones of the four colours one cell away.
fn htTonesOf(c0: vec4f, c1: vec4f, c2: vec4f, c3: vec4f) -> vec4f {
  return vec4f(applyTone(htLuma(c0.rgb)), applyTone(htLuma(c1.rgb)), applyTone(htLuma(c2.rgb)),
               applyTone(htLuma(c3.rgb)));
}

fn htReads(a: vec2f) -> HtReads {
  let at = htReadPlaces(a);
  var reads = HtReads(sourceAtPixel(at[0]), vec4f(0.0), 0.0);
  if (!htCovered(reads.source)) { return reads; }
  if (htWantsEdge()) {
    reads.tones = htTonesOf(sourceAtPixel(at[1]), sourceAtPixel(at[2]), sourceAtPixel(at[3]), sourceAtPixel(at[4]));
  }
  if (params.needsEdge > 0.5) {
    reads.movesEdge =
        htMovesEdgeOf(sourceAtPixel(at[5]), sourceAtPixel(at[6]), sourceAtPixel(at[7]), sourceAtPixel(at[8]));
  }
  return reads;
}

// The lattice point of a cell, and its sample place; nothing beyond a cell
// outside the frame.
fn htCellPlaces(cell: vec2f) -> array<vec2f, 2> {
  let g = htLatticeOrigin() + cell * params.spacing;
  return array<vec2f, 2>(g, htRotate(g));
}

fn htInFrame(a: vec2f) -> bool {
  let s = params.spacing;
  let r = params.resolution;
  return !(a.x < -s || a.y < -s || a.x > r.x + s || a.y > r.y + s);
}

fn candidateDot(cell: vec2f, limit: vec2f) -> HtDot {
  let places = htCellPlaces(cell);
  if (!htInFrame(places[1])) { return HtDot(false, vec2f(0.0), 0.0, 0.0, vec3f(0.0), 0.0); }
  return candidateDotRead(cell, limit, htReads(places[1]));
}

// The candidate dot of a cell in the frame from the colours it reads.
fn candidateDotRead(cell: vec2f, limit: vec2f, reads: HtReads) -> HtDot {
  var mark = HtDot(false, vec2f(0.0), 0.0, 0.0, vec3f(0.0), 0.0);
  let s = params.spacing;
  let sigma = params.gain.w;
  let r = params.resolution;
  let places = htCellPlaces(cell);
  let g = places[0];
  let a = places[1];
  let source = reads.source;
  if (!htCovered(source)) { return mark; }

  // Every noise of the cell through one call site: dot gain first, then the
  // scatter and wind, then the wobble.
  let displaced = htDisplaced();
  let seeds = array<f32, 8>(61.0, 98.76, 74.56, 12.34, 15.43, 88.21, 33.11, 57.65);
  var nz = array<f32, 8>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  let first = select(1u, 0u, params.gain.x > 0.0);
  var last = 1u;
  if (displaced) { last = select(4u, 8u, params.wobble.x > 0.001); }
  if (first < last) {
    let q = vec2f(exact_div(g.x, sigma), exact_div(g.y, sigma));
    for (var k = first; k < last; k = k + 1u) {
      nz[k] = htNoise(q, seeds[k]);
    }
  }

  var e = g;
  if (displaced) {
    let push = vec2f(cos(params.wind.x), sin(params.wind.x)) * params.wind.y;
    var d = vec2f(nz[1] * 2.0 - 1.0, nz[2] * 2.0 - 1.0) * params.scatter + push * (nz[3] * 0.6 + 0.4);
    if (params.wobble.x > 0.001) {
      let base = params.wobble.y * field.f4.w * 0.15915494309;
      let turn = 6.28318530718 * field.f4.z;
      let fx = nz[4] * 2.0 + 1.0;
      let fy = nz[5] * 2.0 + 1.0;
      let px = nz[6] * 6.28;
      let py = nz[7] * 6.28;
      d = d + vec2f(sin(turn * max(1.0, round(fx * base)) + px), cos(turn * max(1.0, round(fy * base)) + py)) *
                  params.wobble.x;
    }
    let bound = (limit - 1.0) * s;
    e = g + clamp(d, -bound, bound);
  }

  let tone = applyTone(htLuma(source.rgb));
  var edge = 0.0;
  if (htWantsEdge()) {
    let gx = reads.tones.x - reads.tones.y;
    let gy = reads.tones.z - reads.tones.w;
    edge = clamp(sqrt(gx * gx + gy * gy) * 1.6, 0.0, 1.0);
  }
  let fld = halftoneFieldAt(a, sizeBaseFor(tone));
  let n = clamp(a / max(r - 1.0, vec2f(1.0)), vec2f(0.0), vec2f(1.0));
  let features = movesFeatures(source.rgb, reads.movesEdge);
  e = e + fld.scatter;
  if (movesShift(moves)) { e = e + movesOffset(moves, features, n, s, r); }

  let movesOn = movesActive(moves);
  let reach = htReach();
  var size = fld.size + edge * params.edgeGlow * 0.6;
  if (movesOn) { size = movesSizeFactor(moves, features, size, n); }
  var breath = 1.0;
  if (params.gain.x > 0.0) {
    let phase = nz[0] * 0.85 + (1.0 - tone) * 0.6;
    breath = 1.0 + DOT_GAIN_DEPTH * params.gain.x * sin(6.28318530718 * (params.gain.y * params.gain.z + phase));
  }
  let radius = s * 0.5 * params.dotScale * size * fld.scale * breath;
  if (radius < 0.25 * sigma) { return mark; }
  var ink = inkFor(source.rgb, tone, edge);
  if (fld.shade >= 0.0) { ink = fieldPaletteColor(field, fld.shade, params.time); }
  mark.live = true;
  mark.centre = e;
  mark.radius = radius;
  mark.reach = reach;
  mark.ink = ink * max(params.emissiveGain, 0.0);
  mark.alpha = fld.alpha;
  return mark;
}

// Coverage of a dot at un-rotated point u: a one-pixel feather at full scale.
fn dotAlpha(mark: HtDot, d: f32) -> f32 {
  let sigma = params.gain.w;
  return (1.0 - smoothstep(mark.radius - sigma, mark.radius, d)) * mark.alpha;
}
