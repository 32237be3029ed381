// Blocks and hashes the embroidery's mask and fabric passes share.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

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
