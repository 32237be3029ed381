// What the ember programs share: their block, the lattice and its warp.
//! import "fx/spark_field/sparkCommon.wgsl"

struct LookParams {
  frame: vec4f,       // width, height, pixel scale, time
  lattice: vec4f,     // cell width, cell height, cos, sin
  grid: vec4f,        // columns, rows, tick, shimmer
  point: vec4f,       // point size, dash, brightness, hot cores
  tone: vec4f,        // texture, follow, contrast, fill glow
  motion: vec4f,      // twinkle, sparkle, colour mix, coverage
  outline: vec4f,     // amount, line width, beads, line
  scene: vec4f,       // -, -, -, sky lights
  bloom: vec4f,
  stars: vec4f,       // amount, drift x, drift y, pitch
  colorNow: vec4f,
  colorOther: vec4f,
  coreNow: vec4f,
  coreOther: vec4f,
  mode: vec4f,        // everything, mask ready, hop x, hop y
  warp: vec4f,        // folds, wander, wander speed, row spacing
  grade: vec4f,       // gain, contrast, marks on the background, amount
  sky: vec4f,         // galaxy, angle, width, drift
}

@group(0) @binding(0) var<uniform> params: LookParams;

fn emToLattice(px: vec2f) -> vec2f {
  let d = px - params.frame.xy * 0.5;
  let c = params.lattice.z;
  let s = params.lattice.w;
  let r = vec2f(c * d.x + s * d.y, -s * d.x + c * d.y);
  return r / params.lattice.xy + params.grid.xy * 0.5 + params.mode.zw;
}

fn emFromLattice(l: vec2f) -> vec2f {
  let r = (l - params.grid.xy * 0.5 - params.mode.zw) * params.lattice.xy;
  let c = params.lattice.z;
  let s = params.lattice.w;
  return vec2f(c * r.x - s * r.y, s * r.x + c * r.y) + params.frame.xy * 0.5;
}

fn emRowShift(row: i32) -> f32 {
  if ((row & 1) == 1) { return 0.5; }
  return 0.0;
}

fn emNoise(p: vec2f) -> f32 {
  let i = vec2i(floor(p));
  let f = fract(p);
  let w = f * f * (3.0 - 2.0 * f);
  let a = sfHash(i, 0x3du).x;
  let b = sfHash(i + vec2i(1, 0), 0x3du).x;
  let c = sfHash(i + vec2i(0, 1), 0x3du).x;
  let d = sfHash(i + vec2i(1, 1), 0x3du).x;
  return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}

fn emInside(m: f32) -> f32 {
  return smoothstep(0.6, 0.98, m);
}

fn emRelShade(pr: vec4f, wd: vec4f) -> f32 {
  let rel = clamp(((pr.b / max(pr.g, 0.05)) + 0.035) / ((wd.b / max(wd.g, 0.04)) + 0.035), 0.0, 3.0);
  return mix(1.0, rel, emInside(pr.g) * smoothstep(0.8, 1.0, wd.g));
}

fn emWarpRows(px: vec2f, rel: f32) -> f32 {
  let n = emNoise(px / (params.lattice.y * 4.0) + vec2f(0.37, 1.0) * params.frame.w * params.warp.z);
  return params.warp.x * 3.0 * (rel - 1.0) + params.warp.y * (2.0 * n - 1.0);
}

fn emGraded(c: vec3f) -> f32 {
  return sfGraded(sfLuma(c), params.grade.x, params.grade.y);
}
