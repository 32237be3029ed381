// Voronoi: every cell of a square lattice owns a quadrilateral whose corners
// are seeded jitters of the cell's corners; the quadrilateral is filled with
// the picture read at its jittered centre (its own colour, or its tone
// between ink and paper) and edged by an ink seam. An optional swim moves
// every cell on a small ellipse, whole turns per loop; sound moves thicken,
// thin or shift the seams.
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/voronoi/voronoiCell.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/color.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"

@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> moves: MovesParams;
@group(0) @binding(3) var<storage, read> table: VoronoiCellTable;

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
  return clamp(alphaBilinear(src, p * dims / params.resolution - 0.5, last), 0.0, 1.0);
}

// The cell at lattice `index`: from the cells pass when it holds it, else
// worked out here.
fn voronoiCellAt(index: vec2f, c: f32, pitch: f32, p: vec2f) -> VoronoiCell {
  let at = vec2i(index) - table.head.zw;
  if (any(at < vec2i(0)) || any(at >= table.head.xy)) {
    return voronoiCell(index, c, pitch, p, true);
  }
  let record = table.cells[u32(at.y * table.head.x + at.x)];
  var cell: VoronoiCell;
  cell.origin = index * c;
  cell.draws[0] = record.draws.x;
  cell.draws[1] = record.draws.y;
  cell.swim = record.draws.zw;
  cell.k[0] = record.k01.xy;
  cell.k[1] = record.k01.zw;
  cell.k[2] = record.k23.xy;
  cell.k[3] = record.k23.zw;
  cell.reached = true;
  if (params.drift <= 0.0) {
    let lo = min(cell.k[0], cell.origin) - 1.0;
    let hi = max(cell.k[0], cell.origin + 1.35 * c) + 1.0;
    cell.reached = !(any(p < lo) || any(p > hi));
  }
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
    cell = voronoiCellAt(index, c, pitch, p);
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
