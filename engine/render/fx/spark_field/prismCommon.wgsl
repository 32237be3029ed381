// What the prism programs share: their block, the hex grid and the streak
// bands of a row.
//! import "fx/spark_field/sparkCommon.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct Prism {
  amount: vec4f,   // amount, dot shape, underlay
  pattern: vec4f,  // density, dot size, dot contrast, softness
  streak: vec4f,   // streaks, bands, blur length, shift
  streak2: vec4f,  // smear, length, cling, re-roll speed
  fringe: vec4f,   // fringe, radial bias, streak life
  glitter: vec4f,  // density, brightness, spectral colour, twinkle speed
  grade: vec4f,    // iridescence, black crush, saturation, palette remap
  tintS: vec4f,
  tintM: vec4f,
  tintH: vec4f,
}

@group(0) @binding(0) var<uniform> sh: Shared;
@group(0) @binding(1) var<uniform> u: Prism;

// The centre of dot (col, row) in image widths, y up.
fn pmCentre(col: i32, row: i32) -> vec2f {
  let cw = 1.0 / u.pattern.x;
  var odd = 0.0;
  if ((row & 1) == 1) { odd = 0.5; }
  return vec2f((f32(col) + 0.5 + odd) * cw, (f32(row) + 0.5) * cw * 0.866);
}

fn pmLife(phase: f32) -> f32 {
  let t = sh.frame.w;
  return mix(1.0, smoothstep(0.15, 0.85, 0.5 + 0.5 * sin(t * (0.3 + 0.5 * phase) + 6.2831 * phase)), u.fringe.z);
}

// Activity, offset and anchor of the streak band at height y.
fn pmBand(y: f32) -> vec3f {
  let seed = floatToU32(sh.tone.w);
  let tk = i32(floor(sh.frame.w * u.streak2.w));
  let amount = u.streak.x;
  var band = vec3f(0.0, 0.0, 0.5);
  let id1 = i32(floor(y * u.streak.y * 0.22));
  if (sfHash(vec2i(id1 + 91 * tk, 1), seed * 19u + 1u).x > 1.0 - 0.85 * amount) {
    let h = sfHash(vec2i(id1, 2), seed * 19u + 2u);
    band = vec3f((0.55 + 0.45 * h.x) * pmLife(h.w), 2.0 * (h.y - 0.5), h.z);
  }
  let id2 = i32(floor(y * u.streak.y));
  if (sfHash(vec2i(id2 + 57 * tk, 3), seed * 19u + 3u).x > 1.0 - amount) {
    let h = sfHash(vec2i(id2, 4), seed * 19u + 4u);
    let a2 = (0.6 + 0.4 * h.x) * pmLife(h.w);
    if (a2 > band.x) { band = vec3f(a2, 2.0 * (h.y - 0.5), h.z); }
  }
  return band;
}
