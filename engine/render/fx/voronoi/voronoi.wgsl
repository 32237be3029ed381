// Voronoi: every cell of a square lattice owns a quadrilateral whose corners
// are seeded jitters of the cell's corners; the quadrilateral is filled with
// the picture read at its jittered centre (its own colour, or its tone
// between ink and paper) and edged by an ink seam. An optional swim moves
// every cell on a small ellipse, whole turns per loop; sound moves thicken,
// thin or shift the seams.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"

struct VoronoiParams {
  fg: vec4f,            // ink, linear; a = 1
  bg: vec4f,            // paper, linear; a = paper opacity
  resolution: vec2f,    // output size
  pixelScale: f32,      // output pixels per canvas pixel
  cellSize: f32,        // lattice pitch, output pixels
  edgeWidth: f32,       // seam half-band, output pixels
  randomize: f32,       // jitter of the first corner, in cells
  drift: f32,           // swim amount
  driftPhase: f32,      // loop phase, 0 without swim
  driftSpeed: f32,      // swim tempo
  brightness: f32,
  contrast: f32,
  gamma: f32,
  colorMode: f32,       // 0 mono, 1 original, 2 multi
  seamStrength: f32,
  emissiveGain: f32,
  needsEdge: f32,
}

@group(0) @binding(0) var<uniform> params: VoronoiParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;

const VORONOI_TAU: f32 = 6.28318530718;

fn voronoiPitch() -> f32 {
  return max(12.0 * params.pixelScale, params.cellSize);
}

// The nearest texel under output point p.
fn voronoiRead(p: vec2f) -> vec4f {
  let dims = vec2f(textureDimensions(src));
  var q = p;
  if (any(dims != params.resolution)) {
    q = p * dims / params.resolution;
  }
  return textureLoad(src, vec2i(clamp(round(q), vec2f(0.0), dims - 1.0)), 0);
}

// The picture's alpha under p, bilinear between texels on a canvas.
fn voronoiMatte(p: vec2f) -> f32 {
  let dims = vec2f(textureDimensions(src));
  let last = vec2i(dims) - 1;
  if (all(dims == params.resolution)) {
    return textureLoad(src, clamp(vec2i(floor(p)), vec2i(0), last), 0).a;
  }
  let q = p * dims / params.resolution - 0.5;
  let q0 = floor(q);
  let t = q - q0;
  let a = vec2i(q0);
  let c00 = textureLoad(src, clamp(a, vec2i(0), last), 0).a;
  let c10 = textureLoad(src, clamp(a + vec2i(1, 0), vec2i(0), last), 0).a;
  let c01 = textureLoad(src, clamp(a + vec2i(0, 1), vec2i(0), last), 0).a;
  let c11 = textureLoad(src, clamp(a + vec2i(1, 1), vec2i(0), last), 0).a;
  return clamp(mix(mix(c00, c10, t.x), mix(c01, c11, t.x), t.y), 0.0, 1.0);
}

// The seeded draws of the cell at `origin`: seeds 1 to 8 (the corners) and,
// when the cells swim, 41 to 45 (the swim), in one loop whose bound comes
// from the uniforms so that the draw is compiled once. Each is anchored on
// the cell's canvas place (in 1/256 canvas pixels), so that it does not
// depend on the raster scale.
struct VoronoiCell {
  origin: vec2f,
  draws: array<f32, 13>,   // seeds 1..8, then 41..45
  swim: vec2f,
  k: array<vec2f, 4>,      // the corners
  reached: bool,
}

// Without a swim, a cell whose first corner leaves it out of reach of p is
// given up after its first two draws (`reached` false).
// `index` is the lattice cell (origin / c, whole numbers) and `pitch` the
// lattice pitch in canvas pixels.
fn voronoiCell(index: vec2f, c: f32, pitch: f32, p: vec2f) -> VoronoiCell {
  var cell: VoronoiCell;
  let origin = index * c;
  cell.origin = origin;
  cell.reached = true;
  let anchor = round(index * pitch * 256.0) / 256.0;
  let xy = exact_fma(anchor.y, 78.233, exact_fma(anchor.x, 12.9898, 0.0));
  let still = params.drift <= 0.0;
  let count = select(select(13u, 8u, still), 0u, params.resolution.x < 0.0);
  for (var i = 0u; i < count; i = i + 1u) {
    let seed = select(f32(i) + 1.0, f32(i) + 33.0, i >= 8u);
    cell.draws[i] = fract(exact_fma(reproducibleSin(exact_fma(seed, 37.719, xy)), 43758.5453, 0.0));
    if (still && i == 1u) {
      // The other corners lie within [origin, origin + 1.35 c].
      let k0 = origin + vec2f((cell.draws[0] - 0.5) * c * params.randomize, (cell.draws[1] - 0.5) * c * params.randomize);
      let lo = min(k0, origin) - 1.0;
      let hi = max(k0, origin + 1.35 * c) + 1.0;
      if (any(p < lo) || any(p > hi)) {
        cell.reached = false;
        break;
      }
    }
  }
  cell.swim = vec2f(0.0);
  if (params.drift > 0.0) {
    let n = cell.draws;
    let cycles = max(1.0, round((1.0 + floor(n[10] * 2.0)) * params.driftSpeed));
    let radius = 0.12 * c * params.drift;
    let rx = radius * (0.65 + 0.35 * n[11]);
    let ry = radius * (0.65 + 0.35 * n[12]);
    let direction = select(1.0, -1.0, n[9] < 0.5);
    let angle = n[8] * VORONOI_TAU + direction * VORONOI_TAU * cycles * params.driftPhase;
    cell.swim = vec2f(cos(angle) * rx, sin(angle) * ry);
  }
  let r = params.randomize;
  let n = cell.draws;
  let w = cell.swim;
  cell.k[0] = origin + vec2f((n[0] - 0.5) * c * r, (n[1] - 0.5) * c * r) + w;
  cell.k[1] = origin + vec2f(c + n[2] * c * 0.35, n[3] * c * 0.35) + w;
  cell.k[2] = origin + vec2f(c + n[4] * c * 0.35, c + n[5] * c * 0.35) + w;
  cell.k[3] = origin + vec2f(n[6] * c * 0.35, c + n[7] * c * 0.35) + w;
  return cell;
}

fn voronoiInside(q: VoronoiCell, p: vec2f) -> bool {
  var pos = true;
  var neg = true;
  for (var i = 0u; i < 4u; i = i + 1u) {
    let a = q.k[i];
    let b = q.k[(i + 1u) % 4u];
    let cr = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    pos = pos && cr >= 0.0;
    neg = neg && cr <= 0.0;
  }
  return pos || neg;
}

fn voronoiSideDistance(q: VoronoiCell, p: vec2f) -> f32 {
  var d = 1e30;
  for (var i = 0u; i < 4u; i = i + 1u) {
    let a = q.k[i];
    let ab = q.k[(i + 1u) % 4u] - a;
    let t = clamp(dot(p - a, ab) / max(dot(ab, ab), 0.0001), 0.0, 1.0);
    d = min(d, length(p - (a + ab * t)));
  }
  return d;
}

fn toneValue(l: f32) -> f32 {
  var v = pow(clamp(l, 0.0, 1.0), 1.0 / max(params.gamma, 0.0001));
  v = (v - 0.5) * (1.0 + params.contrast / 100.0) + 0.5 + params.brightness / 100.0;
  return clamp(v, 0.0, 1.0);
}

@fragment
fn fs_voronoi(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let c = voronoiPitch();
  let res = params.resolution;
  var p = fragPos.xy;
  if (movesShift(moves)) {
    let n = clamp(p / max(res - 1.0, vec2f(1.0)), vec2f(0.0), vec2f(1.0));
    p = p - movesOffset(moves, movesFeatures(voronoiRead(p).rgb, 0.0), n, c, res);
  }
  var seam = max(0.1 * params.pixelScale, params.edgeWidth);
  let base = floor(vec2f(residualDivide(p.x, c), residualDivide(p.y, c)));

  // The last of the nine neighbours, in rows from the top, whose
  // quadrilateral holds p: the scan runs backwards and stops at the first.
  // A cell whose corners cannot reach p (their jitter bounds) is passed
  // over unseen. The bound comes from the uniforms so that the scan is not
  // unrolled.
  let span = select(3u, 0u, res.x < 0.0);
  let reachLo = vec2f(0.5 * c * abs(params.randomize) + 0.12 * c * params.drift + 1.0);
  let reachHi = vec2f(max(1.35 * c, 0.5 * c * abs(params.randomize)) + 0.12 * c * params.drift + 1.0);
  var found = false;
  var cell: VoronoiCell;
  let pitch = exact_div(c, params.pixelScale);
  for (var k = span * span; k > 0u; k = k - 1u) {
    let index = base + vec2f(f32((k - 1u) % span) - 1.0, f32((k - 1u) / span) - 1.0);
    let o = index * c;
    if (any(p < o - reachLo) || any(p > o + reachHi)) {
      continue;
    }
    cell = voronoiCell(index, c, pitch, p);
    if (cell.reached && voronoiInside(cell, p)) {
      found = true;
      break;
    }
  }
  if (!found) {
    return vec4f(params.bg.rgb, params.bg.a * voronoiMatte(p));
  }
  let origin = cell.origin;

  // The cell's colour at its jittered centre.
  let r = params.randomize;
  let at = origin + vec2f(c / 2.0 + (cell.draws[0] - 0.5) * c * r + cell.swim.x,
                          c / 2.0 + (cell.draws[1] - 0.5) * c * r + cell.swim.y);
  let texel = voronoiRead(at);
  let matte = clamp(texel.a, 0.0, 1.0);
  let original = params.colorMode > 0.5 && params.colorMode < 1.5;
  var colour = texel.rgb;
  var weight = 1.0;
  if (!original) {
    let tone = toneValue(relativeLuminance(texel.rgb));
    colour = mix(params.fg.rgb, params.bg.rgb, tone);
    weight = 1.0 - tone;
  }
  let d = voronoiSideDistance(cell, p);

  if (movesActive(moves)) {
    let n = clamp(origin / max(res - 1.0, vec2f(1.0)), vec2f(0.0), vec2f(1.0));
    var edge = 0.0;
    if (params.needsEdge > 0.5) {
      let gx = movesLuma(voronoiRead(origin + vec2f(c, 0.0)).rgb) - movesLuma(voronoiRead(origin - vec2f(c, 0.0)).rgb);
      let gy = movesLuma(voronoiRead(origin + vec2f(0.0, c)).rgb) - movesLuma(voronoiRead(origin - vec2f(0.0, c)).rgb);
      edge = clamp(sqrt(gx * gx + gy * gy) * 1.6, 0.0, 1.0);
    }
    let features = movesFeatures(voronoiRead(origin + vec2f(c / 2.0)).rgb, edge);
    let resting = 1.0 - weight;
    let answers = movesSizeFactor2(moves, features, vec2f(0.625, resting), n);
    seam = seam * answers.x * 1.6;
    if (!original) {
      let tone = max(resting, clamp(answers.y, 0.0, 1.0));
      colour = mix(params.fg.rgb, params.bg.rgb, tone);
      weight = 1.0 - tone;
    }
  }

  if (matte < 10.0 / 255.0) {
    return vec4f(0.0);
  }
  if (d <= seam) {
    let strength = clamp(params.seamStrength, 0.0, 1.0);
    colour = mix(colour, params.fg.rgb, strength);
    weight = max(weight, strength);
  }
  let gain = max(params.emissiveGain, 0.0);
  if (original) {
    colour = colour * gain;
  } else {
    colour = colour * mix(1.0, gain, clamp(weight, 0.0, 1.0));
  }
  return vec4f(colour, 1.0);
}
