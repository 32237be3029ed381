// Voronoi: every cell of a square lattice owns a quadrilateral whose corners
// are seeded jitters of the cell's corners; the quadrilateral is filled with
// the picture read at its jittered centre (its own colour, or its tone
// between ink and paper) and edged by an ink seam. An optional swim moves
// every cell on a small ellipse, whole turns per loop; sound moves thicken,
// thin or shift the seams.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/seededNoise.wgsl"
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

// The seeded draw k of the cell at `origin`, anchored on its canvas place
// (in 1/256 canvas pixels) so that it does not depend on the raster scale.
fn voronoiNoise(origin: vec2f, k: f32) -> f32 {
  let cell = voronoiPitch();
  let index = round(vec2f(residualDivide(origin.x, cell), residualDivide(origin.y, cell)));
  let anchor = round(index * exact_div(cell, params.pixelScale) * 256.0);
  return seededNoiseXY(anchor.x / 256.0, anchor.y / 256.0, k);
}

fn voronoiSwim(origin: vec2f, cell: f32) -> vec2f {
  if (params.drift <= 0.0) {
    return vec2f(0.0);
  }
  let cycles = max(1.0, round((1.0 + floor(voronoiNoise(origin, 43.0) * 2.0)) * params.driftSpeed));
  let radius = 0.12 * cell * params.drift;
  let rx = radius * (0.65 + 0.35 * voronoiNoise(origin, 44.0));
  let ry = radius * (0.65 + 0.35 * voronoiNoise(origin, 45.0));
  let direction = select(1.0, -1.0, voronoiNoise(origin, 42.0) < 0.5);
  let angle = voronoiNoise(origin, 41.0) * VORONOI_TAU + direction * VORONOI_TAU * cycles * params.driftPhase;
  return vec2f(cos(angle) * rx, sin(angle) * ry);
}

struct VoronoiQuad {
  k: array<vec2f, 4>,
}

fn voronoiQuad(origin: vec2f, c: f32, w: vec2f) -> VoronoiQuad {
  let r = params.randomize;
  var q: VoronoiQuad;
  q.k[0] = origin + vec2f((voronoiNoise(origin, 1.0) - 0.5) * c * r, (voronoiNoise(origin, 2.0) - 0.5) * c * r) + w;
  q.k[1] = origin + vec2f(c + voronoiNoise(origin, 3.0) * c * 0.35, voronoiNoise(origin, 4.0) * c * 0.35) + w;
  q.k[2] = origin + vec2f(c + voronoiNoise(origin, 5.0) * c * 0.35, c + voronoiNoise(origin, 6.0) * c * 0.35) + w;
  q.k[3] = origin + vec2f(voronoiNoise(origin, 7.0) * c * 0.35, c + voronoiNoise(origin, 8.0) * c * 0.35) + w;
  return q;
}

fn voronoiInside(q: VoronoiQuad, p: vec2f) -> bool {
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

fn voronoiSideDistance(q: VoronoiQuad, p: vec2f) -> f32 {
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

  // The last of the nine neighbours whose quadrilateral holds p; the bound
  // comes from the uniforms so that the scan is not unrolled.
  let span = select(3u, 0u, res.x < 0.0);
  var found = false;
  var origin = vec2f(0.0);
  var quad: VoronoiQuad;
  var swim = vec2f(0.0);
  for (var k = 0u; k < span * span; k = k + 1u) {
    let o = (base + vec2f(f32(k % span) - 1.0, f32(k / span) - 1.0)) * c;
    let w = voronoiSwim(o, c);
    let q = voronoiQuad(o, c, w);
    if (voronoiInside(q, p)) {
      found = true;
      origin = o;
      quad = q;
      swim = w;
    }
  }
  if (!found) {
    return vec4f(params.bg.rgb, params.bg.a * voronoiMatte(p));
  }

  // The cell's colour at its jittered centre.
  let r = params.randomize;
  let at = origin + vec2f(c / 2.0 + (voronoiNoise(origin, 1.0) - 0.5) * c * r + swim.x,
                          c / 2.0 + (voronoiNoise(origin, 2.0) - 0.5) * c * r + swim.y);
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
  let d = voronoiSideDistance(quad, p);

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
