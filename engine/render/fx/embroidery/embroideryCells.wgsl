// Embroidery yarn chart: per cell the nearest of four yarns to the toned
// source colour under the cell centre, and a fixed wiggle from the k-th
// draws of a 32-bit LCG; (yarn, wiggle x, wiggle y, alpha), rounded to
// binary16.
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/lcg.wgsl"

struct CellParams {
  grid: vec4f,
  size: vec4f,
  tone: vec4f,
  yarn0: vec4f,
  yarn1: vec4f,
  yarn2: vec4f,
  yarn3: vec4f,
}

@group(0) @binding(0) var<uniform> params: CellParams;
@group(0) @binding(1) var src: texture_2d<f32>;

fn toSrgb(v: f32) -> f32 {
  let c = clamp(v, 0.0, 1.0);
  if (c <= 0.0031308) {
    return c * 12.92;
  }
  return 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}

fn toned(v: f32) -> f32 {
  var t = pow(clamp(v, 0.0, 1.0), 1.0 / max(params.tone.z, 0.0001));
  t = (t - 0.5) * (1.0 + params.tone.y / 100.0) + 0.5 + params.tone.x / 100.0;
  return clamp(t, 0.0, 1.0);
}

// The k-th draw of s(k) = 1664525 s(k - 1) + 1013904223, s(0) = 98765.
fn lcgDraw(k: u32) -> f32 {
  return f32(lcgAt(98765u, k)) / 4294967296.0;
}

@fragment
fn fs_cells(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let cell = vec2u(floor(fragPos.xy));
  let e = params.grid.z;
  let dims = vec2i(textureDimensions(src));
  let at = clamp(vec2i(floor((vec2f(cell) + 0.5) * e)), vec2i(0), dims - 1);
  let s = textureLoad(src, at, 0);
  let c = vec3f(toned(toSrgb(s.r)), toned(toSrgb(s.g)), toned(toSrgb(s.b))) * 255.0;
  let yarns = array<vec3f, 4>(params.yarn0.rgb, params.yarn1.rgb, params.yarn2.rgb, params.yarn3.rgb);
  var best = 0u;
  var bestD = 3.4e38;
  for (var i = 0u; i < 4u; i = i + 1u) {
    let d = c - yarns[i];
    let dd = dot(d, d);
    if (dd < bestD) {
      bestD = dd;
      best = i;
    }
  }
  let k1 = 2u * (cell.y * u32(params.grid.x) + cell.x) + 1u;
  let wx = (lcgDraw(k1) - 0.5) * e * 0.15;
  let wy = (lcgDraw(k1 + 1u) - 0.5) * e * 0.15;
  return round_half4(vec4f(f32(best), wx, wy, s.a));
}
