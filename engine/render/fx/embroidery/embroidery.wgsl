// Embroidery fabric: one fragment per output pixel. Every stroke that can
// reach the pixel (stitches of the cells around it, loose threads of the
// mask walk, the border loops) is a distance field; the nearest edge wins,
// laid over the ground yarn with its soft shadow. EMBROIDERY_CANVAS reads
// the source as the document canvas at its own size.
//! import "fx/embroidery/embroideryShared.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/moves.wgsl"
//! import "shared/wgsl/texelQuad.wgsl"
//! import "shared/wgsl/lowestBit.wgsl"

const EMBROIDERY_CANVAS: bool = false;
// Off (tests only): every stitch at rest reads its texel.
const EMBROIDERY_REST_SKIP: bool = true;
// Off for a chart too large for the thread table: each loose thread is
// worked out here.
const EMBROIDERY_THREAD_TABLE: bool = true;
const MISS = 1e30;

@group(0) @binding(0) var<uniform> params: EmbroideryParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var cell_tex: texture_2d<f32>;
@group(0) @binding(3) var<uniform> moves: MovesParams;
@group(0) @binding(4) var<storage, read> threadMasks: array<u32>;
@group(0) @binding(5) var<uniform> pinned: vec4u;
@group(0) @binding(6) var<storage, read> threadCurls: array<u32>;
@group(0) @binding(7) var<storage, read> threadRows: array<u32>;

// Distance to the centreline, half width, yarn index.
struct Stroke {
  d: f32,
  h: f32,
  yarn: f32,
}

fn miss() -> Stroke {
  return Stroke(MISS, 0.0, 0.0);
}

// The nearer edge keeps the geometry; the yarn changes only for an edge
// nearer by a whole 1/4096.
fn strokeNearer(a: Stroke, b: Stroke) -> Stroke {
  let ea = a.d - a.h;
  let eb = b.d - b.h;
  var out = a;
  if (eb < ea) {
    out = Stroke(b.d, b.h, a.yarn);
  }
  if (round(4096.0 * eb) < round(4096.0 * ea)) {
    out.yarn = b.yarn;
  }
  return out;
}

// embroideryRows.wgsl's segmentDistance copies this; keep them together.
fn segment(p: vec2f, a: vec2f, b: vec2f) -> f32 {
  let z = pinned.x;
  let pa = vec2f(pin(p.x - a.x, z), pin(p.y - a.y, z));
  let ba = vec2f(pin(b.x - a.x, z), pin(b.y - a.y, z));
  let len2 = pin(dot(ba, ba), z);
  var t = 0.0;
  if (len2 > 0.0) {
    t = clamp(pin(dot(pa, ba), z) / len2, 0.0, 1.0);
  }
  return length(pa - ba * t);
}

fn cubicAt(p0: vec2f, p1: vec2f, p2: vec2f, p3: vec2f, t: f32) -> vec2f {
  let z = pinned.x;
  let u = 1.0 - t;
  let w0 = pin(u * u * u, z);
  let w1 = pin(3.0 * u * u * t, z);
  let w2 = pin(3.0 * u * t * t, z);
  let w3 = pin(t * t * t, z);
  return p0 * w0 + p1 * w1 + p2 * w2 + p3 * w3;
}

// Distance to a cubic flattened into `steps` straight pieces.
fn cubic(p: vec2f, p0: vec2f, p1: vec2f, p2: vec2f, p3: vec2f, steps: u32) -> f32 {
  var best = MISS;
  var prev = p0;
  for (var i = 1u; i <= opaque_count(steps); i = i + 1u) {
    let next = cubicAt(p0, p1, p2, p3, f32(i) / f32(steps));
    best = min(best, segment(p, prev, next));
    prev = next;
  }
  return best;
}

fn inChart(c: vec2i) -> bool {
  return c.x >= 0 && c.y >= 0 && c.x < i32(params.grid.x) && c.y < i32(params.grid.y);
}

fn outSize() -> vec2f {
  return params.size.xy;
}

// The source texel under output point `q`.
fn sourceTexel(q: vec2f) -> vec4f {
  let dims = vec2i(textureDimensions(src));
  if (EMBROIDERY_CANVAS) {
    let s = vec2i(floor(q * vec2f(dims) / outSize()));
    return textureLoad(src, clamp(s, vec2i(0), dims - 1), 0);
  }
  return textureLoad(src, clamp(vec2i(floor(q)), vec2i(0), dims - 1), 0);
}

fn coverage(p: vec2f) -> f32 {
  if (!EMBROIDERY_CANVAS) {
    return sourceTexel(p).a;
  }
  let dims = vec2i(textureDimensions(src));
  return alphaBilinear(src, p * vec2f(dims) / outSize() - 0.5, dims - 1);
}

fn wiggleScale() -> f32 {
  if (EMBROIDERY_CANVAS) {
    return params.sway.y;
  }
  return 1.0;
}

// The settle's three noises of cell `c` (tension patch, re-lay phase, lift
// roll) through one noise site; the roll reads the phase.
struct Settle {
  tension: f32,
  ph: f32,
  march: f32,
  roll: f32,
}

fn settleOf(c: vec2i) -> Settle {
  let phase = params.flow.y;
  let ticks = max(1.0, params.flow.w);
  var n = vec3f(0.0);
  var march = 0.0;
  var tick = 0.0;
  for (var i = 0u; i < opaque_count(3u); i = i + 1u) {
    var at = vec3f(f32(c.x / 6), f32(c.y / 6), 23.0);
    if (i == 1u) {
      at = vec3f(vec2f(c), 41.0);
    }
    if (i == 2u) {
      march = phase * ticks + 5.0 * n.y;
      tick = f32(i32(floor(march)) % i32(ticks));
      at = vec3f(pin(149.0 * n.y, pinned.x), tick, 13.0);
    }
    n[i] = yarnNoise(at.x, at.y, at.z, pinned.x);
  }
  return Settle(n.x, n.y, march, n.z);
}

// Edges farther than `bound` cannot change the pixel: a stitch whose box
// lies beyond it is a miss without its strokes.
fn stitch(p: vec2f, c: vec2i, bound: f32) -> Stroke {
  if (!inChart(c)) {
    return miss();
  }
  let g = params.grid.z;
  let z = pinned.x;
  let centre = (vec2f(c) + 0.5) * g;
  // At rest only the chart's wiggle moves a stitch off its cell centre: at
  // most 0.15 e / 2 times the chart scale, 0.075 g, binary16-rounded, inside
  // the 0.08 g the widest stitch box (0.55 x 0.45 g) is grown by here. With
  // the widest half width it bounds every stitch kind, so a cell beyond it
  // reads no texel.
  if (EMBROIDERY_REST_SKIP && !movesActive(moves) && !(params.flow.x > 0.0)) {
    let q = max(abs(vec2f(pin(p.x - centre.x, z), pin(p.y - centre.y, z))) - vec2f(0.63, 0.53) * g, vec2f(0.0));
    if (pin(length(q), z) - max(0.5, 0.13 * g) > bound) {
      return miss();
    }
  }
  let texel = textureLoad(cell_tex, c, 0);
  if (texel.a < 10.0 / 255.0) {
    return miss();
  }
  let yarn = round(texel.r);
  var scale = 1.0;
  var shift = vec2f(0.0);
  if (movesActive(moves)) {
    let features = movesFeatures(sourceTexel(clamp(centre, vec2f(0.0), outSize() - 1.0)).rgb, 0.0);
    // One walk gives the size factor (times 1.6) and the shift.
    let walk = movesOffsetAndTone(moves, features, centre / outSize(), g, outSize());
    scale = clamp(walk.tone.x, 0.05, 2.2);
    shift = walk.offset;
  }
  var wiggle = texel.gb * wiggleScale();
  var lift = vec2f(0.0);
  let a = params.flow.x;
  if (a > 0.0) {
    let settle = settleOf(c);
    wiggle = wiggle * (1.0 + 0.7 * a * sin(TAU * (params.flow.y * params.flow.z + settle.tension)));
    if (settle.roll < 0.06 * a) {
      let ph = settle.ph;
      lift = vec2f(cos(TAU * ph), sin(TAU * ph)) * (sin(fract(settle.march) * 3.141592653589793) * 0.22 * g * a);
    }
  }
  let at = centre + wiggle + lift;
  let at2 = at + shift;
  let cross = params.grid.w > 0.5;
  let satin = !cross && yarn == 2.0;
  // The rest condition above and hw are copied in embroideryRows.wgsl
  // (ownReach), whose bound relies on them and on the strokes below (whose
  // points both take from embroideryShared.wgsl; stitchDistance there copies
  // the knit's flattening, 8 pieces with cubicAt's weights): change both
  // together.
  let hw = max(0.5, select(0.13, 0.11, cross || satin) * g * scale);
  var box = vec2f(0.35, 0.45);
  if (cross) { box = vec2f(0.4, 0.4); }
  if (satin) { box = vec2f(0.55, 0.4); }
  let q = max(abs(vec2f(pin(p.x - at2.x, z), pin(p.y - at2.y, z))) - box * g, vec2f(0.0));
  if (pin(length(q), z) - hw > bound) {
    return miss();
  }
  var best = miss();
  if (cross) {
    let h = max(0.5, 0.11 * g * scale);
    for (var k = 0u; k < opaque_count(2u); k = k + 1u) {
      let d = crossArm(k, g);
      best = strokeNearer(best, Stroke(segment(p, at2 + d, at2 - d), h, yarn));
    }
  } else if (satin) {
    let h = max(0.5, 0.11 * g * scale);
    for (var k = 0u; k < opaque_count(5u); k = k + 1u) {
      let e = satinRow(at2, k, g);
      best = strokeNearer(best, Stroke(segment(p, e[0], e[1]), h, yarn));
    }
  } else {
    let h = max(0.5, 0.13 * g * scale);
    for (var side = 0u; side < opaque_count(2u); side = side + 1u) {
      let knit = knitSide(at2, side, g);
      best = strokeNearer(best, Stroke(cubic(p, knit[0], knit[1], knit[2], knit[3], 8u), h, yarn));
    }
  }
  return best;
}

fn curlWord(at: u32) -> f32 {
  return bitcast<f32>(threadCurls[at]);
}

fn curlPoint(at: u32) -> vec2f {
  return vec2f(curlWord(at), curlWord(at + 1u));
}

// The loose thread of cell `c` from its record, which the mask pass worked
// out once a frame with the steps of looseThread below; a word is read only
// when the thread can still reach the pixel. Its box, curl and hoop steps
// are looseThread's tail over the stored words.
fn tableThread(p: vec2f, c: vec2i, bound: f32) -> Stroke {
  let g = params.grid.z;
  let h = max(0.5, 0.08 * g);
  let z = pinned.x;
  // No curl reaches past 1.5 of the longest length (3.4 g, swung longer by
  // at most 0.18 a) from the centre; the hoop (within 1.06 g) lies inside
  // that reach.
  let centre = (vec2f(c) + 0.5) * g;
  let away = pin(length(vec2f(pin(p.x - centre.x, z), pin(p.y - centre.y, z))), z);
  if (away - 5.1 * g * (1.0 + 0.18 * abs(params.flow.x)) - h > bound) {
    return miss();
  }
  let at = (u32(c.y) * u32(params.grid.x) + u32(c.x)) * CURL_WORDS;
  let yarn = curlWord(at);
  if (yarn < 0.0) {
    return miss();
  }
  let outside = max(max(curlPoint(at + 2u) - p, p - curlPoint(at + 4u)), vec2f(0.0));
  var best = miss();
  if (!(pin(length(outside), z) - h > bound)) {
    best = Stroke(cubic(p, centre, curlPoint(at + 6u), curlPoint(at + 8u), curlPoint(at + 10u), 12u), h, yarn);
  }
  if (curlWord(at + 1u) > 0.5) {
    best = strokeNearer(best, Stroke(abs(length(p - curlPoint(at + 12u)) - 0.35 * g), h, yarn));
  }
  return best;
}

// A thread whose reach cannot come nearer than `bound` is a miss. It is
// read from the thread table, or, without one, worked out here from the
// hashes the mask pass stored after the mask words, or from its own.
fn looseThread(p: vec2f, c: vec2i, bound: f32) -> Stroke {
  let cols = i32(params.grid.x);
  let rows = i32(params.grid.y);
  let g = params.grid.z;
  let key = vec2f(c);
  let centre = (key + 0.5) * g;
  let a = params.flow.x;
  let h = max(0.5, 0.08 * g);
  if (!inChart(c)) {
    return miss();
  }
  if (EMBROIDERY_THREAD_TABLE) {
    return tableThread(p, c, bound);
  }
  let n = u32(cols * rows);
  let z = pinned.x;
  let stored = arrayLength(&threadMasks) >= n * 8u;
  let at = n + (u32(c.y) * u32(cols) + u32(c.x)) * 7u;
  // The curl lies in the hull of its control points, at most 1.5 lengths
  // (at least 1.8 g) from the centre; the hoop, within 1.06 g, inside that
  // reach. The length hash comes first, so that a thread out of reach reads
  // no other.
  let away = pin(length(vec2f(pin(p.x - centre.x, z), pin(p.y - centre.y, z))), z);
  var hashes = array<f32, 7>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  for (var j = 0u; j < opaque_count(8u); j = j + 1u) {
    let k = select(j - 1u, 2u, j == 0u);
    if (stored) {
      hashes[k] = bitcast<f32>(threadMasks[at + k]);
    } else {
      hashes[k] = hash2(key, THREAD_SALTS[k], pinned.x);
    }
    if (j == 0u) {
      let reach = 1.5 * pin(g * (1.2 + 2.2 * hashes[2]), z) * (1.0 + 0.18 * abs(a));
      if (away - reach - h > bound) {
        return miss();
      }
    }
  }
  if (!threadGateOf(cell_tex, c, cols, rows, params.threads.x, 0.0, hashes)) {
    return miss();
  }
  let t = threadShape(params, c, hashes, round(textureLoad(cell_tex, c, 0).r), z);
  // The curl lies in the box of its control points: a curl whose box is out
  // of reach is passed over, as a miss would be (the hoop still counts).
  let outside = max(max(t.lo - p, p - t.hi), vec2f(0.0));
  var best = miss();
  if (!(pin(length(outside), z) - h > bound)) {
    best = Stroke(cubic(p, centre, t.p1, t.p2, t.p3, 12u), h, t.yarn);
  }
  if (t.hoop > 0.5) {
    best = strokeNearer(best, Stroke(abs(length(p - t.hc) - 0.35 * g), h, t.yarn));
  }
  return best;
}

// The blanket border within g of an edge: three loops around the pixel on
// the top and bottom edges, then on the left and right, in one walk.
fn border(p: vec2f) -> Stroke {
  let g = params.grid.z;
  let w = params.size.x;
  let hgt = params.size.y;
  var best = miss();
  if (min(min(p.x, p.y), min(w - p.x, hgt - p.y)) > g) {
    return best;
  }
  let sp = params.threads.z;
  let h = max(0.5, 0.1 * g);
  let b = floor(p / sp);
  for (var i = 0u; i < opaque_count(12u); i = i + 1u) {
    let across = i >= 6u;
    let k = f32((i % 6u) / 2u) - 1.0;
    let far = (i & 1u) == 1u;
    let v = (select(b.x, b.y, across) + k) * sp;
    if (v < 0.0 || v > select(w, hgt, across)) { continue; }
    // Along the edge the loop runs from v to v + sp / 2, into the fabric by
    // 0.8 g from 0 or from the far edge.
    let edge = select(select(0.0, hgt, far), select(0.0, w, far), across);
    let inward = select(0.8 * g, select(hgt, w, across) - 0.8 * g, far);
    var a = vec2f(v, edge);
    var e = vec2f(v + sp / 2.0, inward);
    if (across) {
      a = vec2f(edge, v);
      e = vec2f(inward, v + sp / 2.0);
    }
    best = strokeNearer(best, Stroke(segment(p, a, e), h, 2.0));
  }
  return best;
}

fn yarnColour(i: f32) -> vec3f {
  if (i < 0.5) { return params.yarn0.rgb; }
  if (i < 1.5) { return params.yarn1.rgb; }
  if (i < 2.5) { return params.yarn2.rgb; }
  return params.yarn3.rgb;
}

// `best` against the loose threads of the set bits of `bits`: bit b is the
// cell (x + b % 2^shift, r + b / 2^shift), in ascending b.
fn looseThreads(best: Stroke, p: vec2f, bits: u32, x: i32, r: i32, shift: u32, margin: f32) -> Stroke {
  var out = best;
  var left = bits;
  let low = (1u << shift) - 1u;
  while (left != 0u) {
    let b = lowestBit(left);
    left = left & (left - 1u);
    let edge = select(MISS, pin(out.d - out.h, pinned.x) + margin, out.h > 0.0);
    out = strokeNearer(out, looseThread(p, vec2i(x + i32(b & low), r + i32(b >> shift)), edge));
  }
  return out;
}

@fragment
fn fs(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let p = fragPos.xy;
  let cover = coverage(p);
  if (cover < 10.0 / 255.0) {
    return vec4f(0.0);
  }
  let g = params.grid.z;
  let cell = vec2i(floor(p / g));
  // reach >= 1: threads.w, the shift reach, is 0 or 7.
  let reach = 1 + i32(params.threads.w);
  // The pixel's own stitch first: its edge bounds every other stroke that
  // can still change the pixel (pruning never changes the result). Then
  // the stitches around it in row order, through the same call.
  let margin = 0.05 + 1e-5 * (abs(p.x) + abs(p.y) + g);
  let side = 2 * reach + 1;
  var best = miss();
  var own = miss();
  var bound = MISS;
  // The offset of cell i in row order, stepped along rather than divided
  // out of i.
  var at = vec2i(-reach - 1, -reach);
  for (var i = -1; i < side * side; i = i + 1) {
    var c = cell;
    if (i >= 0) {
      at.x = at.x + 1;
      if (at.x > reach) {
        at = vec2i(-reach, at.y + 1);
      }
      c = cell + at;
    }
    var s = own;
    if (i < 0 || any(c != cell)) {
      s = stitch(p, c, bound);
    }
    if (i < 0) {
      own = s;
      bound = select(MISS, pin(own.d - own.h, pinned.x) + margin, own.h > 0.0);
      continue;
    }
    best = strokeNearer(best, s);
  }
  let radius = i32(params.threads.y);
  let cols = i32(params.grid.x);
  let rows = i32(params.grid.y);
  // The thread rows hold a window of radius up to 6; at radius 0 (no loose
  // threads) the one mask word below costs less than their 7 words.
  let packed = radius > 0 && radius <= i32(ROW_WORDS) - 1 && cell.y >= 0 && cell.y < rows &&
               arrayLength(&threadRows) >= u32(cols) * u32(rows) * ROW_WORDS;
  if (cell.x >= 0 && cell.x < cols) {
    if (packed) {
      // The window's rows from the thread rows, two to a word, in the same
      // order: ascending r (downward), then ascending dx.
      let first = (u32(cell.y) * u32(cols) + u32(cell.x)) * ROW_WORDS;
      for (var w = 0u; w < ROW_WORDS; w = w + 1u) {
        let r = cell.y - radius + i32(w * 2u);
        best = looseThreads(best, p, threadRows[first + w], cell.x - radius, r, 4u, margin);
      }
    } else {
      for (var dy = -radius; dy <= radius; dy = dy + 1) {
        let r = cell.y + dy;
        if (r < 0 || r >= rows) { continue; }
        let bits = threadMasks[u32(r) * u32(cols) + u32(cell.x)];
        best = looseThreads(best, p, bits, cell.x - radius, r, 5u, margin);
      }
    }
  }
  best = strokeNearer(best, border(p));

  var ink = 0.0;
  var shade = 0.0;
  if (best.h > 0.0) {
    ink = clamp(best.h + 0.5 - best.d, 0.0, 1.0);
    let sigma = params.size.w;
    if (sigma > 0.0) {
      let o = max(0.0, best.d - best.h);
      shade = 0.4 * exp(-(o * o) / (2.0 * sigma * sigma));
    }
  }
  var colour = params.yarn0.rgb;
  colour = mix(colour, vec3f(0.0), shade * (1.0 - ink));
  if (ink > 0.0) {
    colour = mix(colour, yarnColour(best.yarn) * max(params.size.z, 0.0), ink);
  }
  return vec4f(colour, cover);
}
