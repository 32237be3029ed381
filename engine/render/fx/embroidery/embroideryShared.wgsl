// Blocks, hashes and stitch strokes the embroidery's passes share.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

const TAU = 6.283185307179586;

struct EmbroideryParams {
  grid: vec4f,
  size: vec4f,
  threads: vec4f,
  yarn0: vec4f,
  yarn1: vec4f,
  yarn2: vec4f,
  yarn3: vec4f,
  flow: vec4f,
  sway: vec4f,
}

// The loose-thread passes' chart: size, the zero of `pin` and the search
// radius.
struct ThreadGrid {
  cols: u32,
  rows: u32,
  zero: u32,
  radius: u32,
}

// `v` through an exclusive-or with a uniform that is always 0: a barrier no
// compiler folds.
fn pin(v: f32, zero: u32) -> f32 {
  return bitcast<f32>(bitcast<u32>(v) ^ zero);
}

fn hash2(p: vec2f, k: f32, zero: u32) -> f32 {
  let y = pin(p.y * 311.7, zero);
  let xy = pin(exact_fma(p.x, 127.1, y), zero);
  let kk = pin(k * 74.7, zero);
  return fract(exact_fma(reproducibleSin(xy + kk), 43758.5453, 0.0));
}

// Chart yarn index and alpha of cell `c` (inside the chart).
fn chartCell(tex: texture_2d<f32>, c: vec2i) -> vec4f {
  return textureLoad(tex, c, 0);
}

fn yarnNoise(x: f32, y: f32, k: f32, zero: u32) -> f32 {
  let xy = pin(pin(x * 12.9898, zero) + pin(y * 78.233, zero), zero);
  let s = reproducibleSin(pin(k * 37.719, zero) + xy);
  return fract(pin(s * 43758.5453, zero));
}

// The salts of the loose-thread hashes: the gate's two, then the thread's
// length, angle, hoop and hoop centre.
const THREAD_SALTS = array<f32, 7>(3.7, 5.1, 11.3, 17.9, 23.1, 29.5, 31.7);

// The first `n` hashes of cell `c`, through one hash site (a loop the
// compiler does not unroll).
fn threadHashes(c: vec2i, n: u32, zero: u32) -> array<f32, 7> {
  var h = array<f32, 7>(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  let p = vec2f(c);
  for (var i = 0u; i < opaque_count(n); i = i + 1u) {
    h[i] = hash2(p, THREAD_SALTS[i], zero);
  }
  return h;
}

// The loose-thread gate of cell `c` with `margin` on both hash tests, given
// the cell's first two thread hashes.
fn threadGateOf(tex: texture_2d<f32>, c: vec2i, cols: i32, rows: i32, probability: f32, margin: f32,
                h: array<f32, 7>) -> bool {
  if (c.x < 1 || c.y < 1 || c.x > cols - 2 || c.y > rows - 2) {
    return false;
  }
  if (h[0] >= probability + margin) {
    return false;
  }
  let here = chartCell(tex, c);
  if (here.a < 10.0 / 255.0) {
    return false;
  }
  let right = chartCell(tex, c + vec2i(1, 0));
  if (round(here.r) == round(right.r) && h[1] <= 0.75 - margin) {
    return false;
  }
  return true;
}

// The curl of the loose thread of cell `c` given its hashes: the control
// points after the centre, from the length, angle and (settling) swing.
struct ThreadCurl {
  p1: vec2f,
  p2: vec2f,
  p3: vec2f,
}

fn threadCurl(params: EmbroideryParams, c: vec2i, h: array<f32, 7>, zero: u32) -> ThreadCurl {
  let g = params.grid.z;
  let key = vec2f(c);
  let centre = (key + 0.5) * g;
  let a = params.flow.x;
  var len = g * (1.2 + 2.2 * h[2]);
  var angle = TAU * h[3];
  if (a > 0.0) {
    let swing = TAU * (params.flow.y * params.sway.x + yarnNoise(key.x, key.y, 53.0, zero));
    angle = angle + 0.5 * a * sin(swing);
    len = len * (1.0 + 0.18 * a * cos(swing));
  }
  return ThreadCurl(centre + 0.6 * len * vec2f(cos(angle), sin(angle)),
                    centre + 1.2 * len * vec2f(cos(angle + 1.2), sin(angle + 1.2)),
                    centre + 1.5 * len * vec2f(cos(angle + 0.6), sin(angle + 0.6)));
}

// The loose thread of a cell, worked out whole: its yarn (-1: no thread),
// whether it hangs a hoop, the box of the curl's control points, the curl's
// points after the centre and the hoop's centre. The thread table holds it
// as CURL_WORDS words in this order.
struct ThreadShape {
  yarn: f32,
  hoop: f32,
  lo: vec2f,
  hi: vec2f,
  p1: vec2f,
  p2: vec2f,
  p3: vec2f,
  hc: vec2f,
}

const CURL_WORDS = 14u;

// The thread of cell `c` in `yarn` from its hashes.
fn threadShape(params: EmbroideryParams, c: vec2i, h: array<f32, 7>, yarn: f32, zero: u32) -> ThreadShape {
  let g = params.grid.z;
  let centre = (vec2f(c) + 0.5) * g;
  let curl = threadCurl(params, c, h, zero);
  let lo = min(min(centre, curl.p1), min(curl.p2, curl.p3));
  let hi = max(max(centre, curl.p1), max(curl.p2, curl.p3));
  let hc = centre + vec2f(h[5] - 0.5, h[6] - 0.5) * g;
  return ThreadShape(yarn, select(0.0, 1.0, h[4] > 0.6), lo, hi, curl.p1, curl.p2, curl.p3, hc);
}

// The strokes of a stitch of pitch g about `at`, which the fabric draws and
// the rows pass bounds. Cross stroke k (0 or 1) runs from at + arm to
// at - arm.
fn crossArm(k: u32, g: f32) -> vec2f {
  let q = 0.4 * g;
  return select(vec2f(-q, -q), vec2f(q, -q), k == 1u);
}

// Satin row k (0 to 4), top to bottom.
fn satinRow(at: vec2f, k: u32, g: f32) -> array<vec2f, 2> {
  let y = at.y - 0.4 * g + (f32(k) / 4.0) * 0.8 * g;
  return array<vec2f, 2>(vec2f(at.x - 0.55 * g, y), vec2f(at.x + 0.55 * g, y));
}

// The control points of knit side `side` (0 the left), a cubic from the top
// corner to the bottom middle.
fn knitSide(at: vec2f, side: u32, g: f32) -> array<vec2f, 4> {
  let m = select(1.0, -1.0, side == 0u);
  return array<vec2f, 4>(vec2f(at.x + m * 0.35 * g, at.y - 0.45 * g), vec2f(at.x + m * 0.28 * g, at.y),
                         vec2f(at.x + m * 0.07 * g, at.y + 0.36 * g), vec2f(at.x, at.y + 0.45 * g));
}

// The thread rows of a cell: the mask words of the 2 radius + 1 rows of its
// window (radius at most 6), two to a word: row 2w of the window in the low
// 16 bits of word w, row 2w + 1, the next down, in the high 16 bits; rows
// outside the chart are 0. Agrees with row_words in pass.h.
const ROW_WORDS = 7u;
