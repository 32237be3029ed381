// Contour type, marks: per cell, a line glyph on a long run of agreeing
// contour direction, quote and comma stipple on short runs, a faint stipple
// in the midtones, and the carving band's heavier cuts. Output per cell:
// (glyph index or -1, opacity, 1 where a mark exists, 0).
//! import "shared/wgsl/reproducibleMath.wgsl"

struct MarkParams {
  size: vec4f,
  grid: vec4f,
  style: vec4f,
  carve: vec4f,
}

@group(0) @binding(0) var<uniform> markParams: MarkParams;
@group(0) @binding(1) var cells: texture_2d<f32>;
@group(0) @binding(2) var gradients: texture_2d<f32>;

const CT_PI: f32 = 3.14159265358979;

fn ctQuantise(v: f32) -> f32 {
  return trunc(v * 65536.0) / 65536.0;
}

fn ctHashSeed(cell: vec2f, salt: f32) -> f32 {
  let base = vec2f(ctQuantise(markParams.style.z * 19.19 + salt), ctQuantise(salt * 7.31));
  let p = vec2f(ctQuantise(cell.x + base.x), ctQuantise(cell.y + base.y));
  return fract(reproducibleSin(p.x * 12.9898 + p.y * 78.233) * 43758.5453);
}

fn ctCarveInfluence(cell: vec2f) -> f32 {
  let band = -0.12 + 1.24 * fract(markParams.carve.x * max(1.0, markParams.carve.y));
  let centre = vec2f((cell.x + 0.5) * markParams.size.z, (cell.y + 0.55) * markParams.size.w);
  let u = (centre.x / max(1.0, markParams.size.x) + centre.y / max(1.0, markParams.size.y)) / 2.0;
  let s = clamp(1.0 - abs(u - band) / 0.07, 0.0, 1.0);
  return s * s * (3.0 - 2.0 * s);
}

fn ctAngleDiff(a: f32, b: f32) -> f32 {
  let d = abs(a - b);
  return min(d, CT_PI - d);
}

fn ctStride(bucket: i32) -> vec2i {
  if (bucket == 1) { return vec2i(1, -1); }
  if (bucket == 2) { return vec2i(0, 1); }
  if (bucket == 3) { return vec2i(1, 1); }
  return vec2i(1, 0);
}

@fragment
fn fs_marks(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let c = vec2i(floor(frag.xy));
  let cell = vec2f(c);
  let counts = vec2i(markParams.grid.xy);
  let g = textureLoad(gradients, c, 0);
  let m = g.x;
  let a = g.y;
  let gy = g.z;
  let alpha = g.w;
  let t = markParams.grid.z;
  if (alpha < 0.12 && m <= t) { return vec4f(-1.0, 0.0, 0.0, 0.0); }
  let lines = markParams.style.x;
  let texture = markParams.style.y;
  let drift = markParams.style.w;
  let d = clamp(drift, 0.0, 1.0);
  let randomA = ctHashSeed(cell, 17.0);
  var glyph = -1.0;
  var opacity = 0.0;
  if (m > t) {
    let bucket = i32(round(a / (CT_PI / 4.0))) % 4;
    let stride = ctStride(bucket);
    var run = 1;
    for (var side = 0; side < 2; side = side + 1) {
      let dir = select(-1, 1, side == 0);
      for (var k = 1; k <= 13; k = k + 1) {
        if (run >= 14) { break; }
        let p = c + stride * (dir * k);
        if (any(p < vec2i(0)) || any(p >= counts)) { break; }
        let q = textureLoad(gradients, p, 0);
        if (!(q.x > t) || ctAngleDiff(q.y, a) > 0.42) { break; }
        run = run + 1;
      }
    }
    var minRun = max(2.0, round(7.0 - lines * 5.0));
    if (lines <= 0.01) { minRun = 999.0; }
    if (f32(run) >= minRun) {
      glyph = 6.0 + f32(bucket);
      if (bucket == 0 && gy < 0.0) { glyph = 10.0; }
      opacity = min(1.0, 0.7 + m * 1.2 + min(0.2, f32(run) * 0.02));
      if (drift > 0.0) {
        let carve = ctCarveInfluence(cell);
        if (carve > 0.0 && ctHashSeed(cell, 101.0) < 0.25 + 0.65 * d && carve >= 0.72 - 0.32 * d) {
          if (glyph == 6.0 || glyph == 10.0) { glyph = 16.0; }
          else if (glyph == 7.0 || glyph == 9.0) { glyph = 13.0; }
          else if (glyph == 8.0) { glyph = 15.0; }
        }
      }
    } else {
      if (gy > 0.0) {
        glyph = select(select(0.0, 2.0, randomA >= 0.5), 1.0, m > 1.6 * t);
      } else {
        glyph = select(select(3.0, 5.0, randomA >= 0.5), 4.0, m > 1.6 * t);
      }
      opacity = min(1.0, 0.55 + m * 1.4);
    }
  } else if (texture > 0.0) {
    let l = textureLoad(cells, c, 0).x;
    let typeLum = clamp((l - 0.5) * markParams.grid.w + 0.5, 0.0, 1.0);
    let mid = 1.0 - abs(typeLum - 0.55) * 2.4;
    if (mid > 0.0 && randomA < mid * texture * 0.14) {
      glyph = select(4.0, 3.0, ctHashSeed(cell, 31.0) >= 0.5);
      opacity = 0.4;
      if (drift > 0.0) {
        let carve = ctCarveInfluence(cell);
        if (carve > 0.0 && ctHashSeed(cell, 103.0) < 0.3 * d) { opacity = opacity * (1.0 - 0.85 * carve); }
      }
    }
  }
  return vec4f(glyph, opacity, select(0.0, 1.0, glyph >= 0.0), 0.0);
}
