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

// The loose-thread gate of cell `c` with `margin` on both hash tests.
fn threadGate(tex: texture_2d<f32>, c: vec2i, cols: i32, rows: i32, probability: f32, margin: f32,
              zero: u32) -> bool {
  if (c.x < 1 || c.y < 1 || c.x > cols - 2 || c.y > rows - 2) {
    return false;
  }
  let p = vec2f(c);
  if (hash2(p, 3.7, zero) >= probability + margin) {
    return false;
  }
  let here = chartCell(tex, c);
  if (here.a < 10.0 / 255.0) {
    return false;
  }
  let right = chartCell(tex, c + vec2i(1, 0));
  if (round(here.r) == round(right.r) && hash2(p, 5.1, zero) <= 0.75 - margin) {
    return false;
  }
  return true;
}
