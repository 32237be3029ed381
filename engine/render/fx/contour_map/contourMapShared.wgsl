// Contour map: the block the lines and marks read, the terrain field (the
// last blur leg, bilinear in cell units), the level slots and the hashes.
//! import "shared/wgsl/reproducibleMath.wgsl"

struct MapParams {
  size: vec4f,
  grid: vec4f,
  mapLevels: vec4f,
  mapMarks: vec4f,
  mapExtras: vec4f,
  flags: vec4f,
  fg: vec4f,
  bg: vec4f,
  accent: vec4f,
  atlas: vec4f,
  misc: vec4f,
  spare: vec4f,
}

// The terrain at `p` in cell units, clamped to the grid.
fn cmFieldAt(mp: MapParams, field: texture_2d<f32>, p: vec2f) -> f32 {
  let q = clamp(p, vec2f(0.0), mp.grid.zw - 1.0);
  let i = vec2i(floor(q));
  let f = q - floor(q);
  let last = vec2i(mp.grid.zw) - 1;
  let a = textureLoad(field, i, 0).x;
  let b = textureLoad(field, min(i + vec2i(1, 0), last), 0).x;
  let c = textureLoad(field, min(i + vec2i(0, 1), last), 0).x;
  let d = textureLoad(field, min(i + vec2i(1, 1), last), 0).x;
  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

// Saturation and warmth of the cell under `p` (cell units).
fn cmColourAt(mp: MapParams, field: texture_2d<f32>, p: vec2f) -> vec2f {
  let i = vec2i(clamp(floor(p), vec2f(0.0), mp.grid.zw - 1.0));
  return textureLoad(field, i, 0).yz;
}

// Central differences half a cell either side.
fn cmGradient(mp: MapParams, field: texture_2d<f32>, p: vec2f) -> vec2f {
  return vec2f(cmFieldAt(mp, field, p + vec2f(0.5, 0.0)) - cmFieldAt(mp, field, p - vec2f(0.5, 0.0)),
               cmFieldAt(mp, field, p + vec2f(0.0, 0.5)) - cmFieldAt(mp, field, p - vec2f(0.0, 0.5)));
}

fn cmCell(mp: MapParams) -> f32 {
  return max(0.5, mp.grid.x);
}

fn cmLevelCount(mp: MapParams) -> i32 {
  return max(1, i32(mp.mapLevels.x) * i32(mp.mapLevels.y));
}

// The level of slot `i`: band i / S, sub-line i mod S around the band's middle.
fn cmLevel(mp: MapParams, i: i32) -> f32 {
  let s = max(1, i32(mp.mapLevels.y));
  let band = f32(i / s);
  let sub = f32(i % s);
  return (band + 0.5) / max(mp.mapLevels.x, 1.0) + (sub - (f32(s) - 1.0) / 2.0) * mp.mapLevels.z;
}

fn cmDrawn(level: f32) -> bool {
  return level > 0.005 && level < 0.995;
}

// fract(sin(12.9898 x + 78.233 y) 43758.5453), each step rounded on its own.
fn cmHash(p: vec2f) -> f32 {
  let a = repro_add(repro_mul(p.x, 12.9898), repro_mul(p.y, 78.233));
  return fract(repro_mul(reproducibleSin(a), 43758.5453));
}

fn cmHashSeed(mp: MapParams, p: vec2f, c: f32) -> f32 {
  let o = vec2f(repro_add(repro_mul(mp.flags.y, 19.19), c), repro_mul(c, 7.31));
  return cmHash(vec2f(repro_add(p.x, o.x), repro_add(p.y, o.y)));
}

// The paper's coverage is the matte: nothing at all below 10/255.
fn cmCovered(matte: f32) -> bool {
  return matte >= 10.0 / 255.0;
}
