// Display conversions and the finishing tail shared by the look's finish
// passes: paper fibre, film grain, decode and the optional inverse tone
// curve.
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/exactFma.wgsl"

// Both sides of each curve are worked out and one picked: cheaper than a
// branch per pixel, the same bits.
fn look_encode(v: f32) -> f32 {
  return select(1.055 * pow(v, 1.0 / 2.4) - 0.055, 12.92 * v, v <= 0.0031308);
}

fn look_decode(v: f32) -> f32 {
  return select(pow((v + 0.055) / 1.055, 2.4), v / 12.92, v <= 0.04045);
}

fn look_encode3(v: vec3f) -> vec3f {
  return vec3f(look_encode(v.r), look_encode(v.g), look_encode(v.b));
}

// |encode(max(rgb, 0)) - bg|: what stands out from the look's background.
fn look_glow_colour(rgb: vec3f, bg: vec3f) -> vec3f {
  return abs(look_encode3(max(rgb, vec3f(0.0))) - bg);
}

// Hash of a cell to a count of 1/65536 steps in [0, 1).
fn look_hash(p: vec2f, seed: f32) -> f32 {
  let arg = exact_fma(p.x, 12.9898, p.y * 78.233) + seed * 37.719;
  let product = reproducibleSin(arg) * 43758.5453;
  let f = product - floor(product);
  return floor(f * 65536.0) / 65536.0;
}

// Inverse of the ACES fit, per channel.
fn look_inverse_aces(y: vec3f) -> vec3f {
  let a = vec3f(2.51) - 2.43 * y;
  let b = vec3f(0.03) - 0.59 * y;
  return (sqrt(b * b + 0.56 * a * y) - b) / (2.0 * a);
}

// The cell hashes of the tail at a pixel: paper's two (x, y) and the
// grain's (z), from `first` up to `last` (the others 0). They go through
// one loop, so the program holds one copy of the hash's sine.
fn look_tail_hashes(position: vec2f, pixel_scale: f32, noise_size: f32, first: u32, last: u32) -> vec3f {
  let p = floor(position * (1.0 / max(pixel_scale, 0.0001)));
  let cell = max(1.0, round(noise_size));
  let cells = array<vec3f, 3>(vec3f(p, 51.0), vec3f(floor(p / 5.0), 73.0), vec3f(floor(p / cell) * cell, 113.0));
  var hashes = vec3f(0.0);
  for (var i = opaque_count(first); i < last; i++) {
    hashes[i] = look_hash(cells[i].xy, cells[i].z);
  }
  return hashes;
}

// The paper fibre of the tail from its two hashes.
fn look_fibre(hashes: vec3f) -> f32 {
  return hashes[0] * 0.6 + hashes[1] * 0.4;
}

// Paper, grain, decode and restore; `rgb` is in display space.
fn look_tail(position: vec2f, rgb_in: vec3f, sample: vec4f, pixel_scale: f32, paper: f32, noise: f32,
             noise_size: f32, restore: f32) -> vec4f {
  let hashes = look_tail_hashes(position, pixel_scale, noise_size, select(2u, 0u, paper > 0.0),
                                select(2u, 3u, noise > 0.0));
  return look_tail_with(rgb_in, sample, look_fibre(hashes), hashes[2], paper, noise, restore);
}

// The tail from the pixel's paper fibre and grain hash.
fn look_tail_with(rgb_in: vec3f, sample: vec4f, fibre: f32, grain: f32, paper: f32, noise: f32,
                  restore: f32) -> vec4f {
  var rgb = rgb_in;
  if (paper > 0.0) {
    rgb = rgb + vec3f((fibre - 0.5) * paper * 0.12);
  }
  if (noise > 0.0) {
    rgb = rgb + vec3f((grain - 0.5) * noise * (140.0 / 255.0));
  }
  let c = clamp(rgb, vec3f(0.0), vec3f(1.0));
  var linear = vec3f(look_decode(c.r), look_decode(c.g), look_decode(c.b));
  if (restore > 0.5) { linear = look_inverse_aces(linear); }
  return vec4f(linear + max(sample.rgb - vec3f(1.0), vec3f(0.0)), sample.a);
}
