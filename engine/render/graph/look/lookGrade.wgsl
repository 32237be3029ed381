// The steps of the look's grade shared by its programs, with arithmetic that
// gives the same bytes on every GPU.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

struct LookSource {
  tone: vec4f,  // brightness (percent), contrast (percent), gamma, saturation
  hue: f32,     // degrees
};

fn grade_encode(x: f32) -> f32 {
  if (x <= 0.0031308) { return 12.92 * x; }
  return 1.055 * repro_pow(x, exact_div(1.0, 2.4)) - 0.055;
}

fn grade_decode(x: f32) -> f32 {
  if (x <= 0.04045) { return exact_div(x, 12.92); }
  return repro_pow(exact_div(x + 0.055, 1.055), 2.4);
}

// (a0 + a1 c) + a2 s, each term rounded.
fn hue_entry(k: vec3f, c: f32, s: f32) -> f32 {
  return (k.x + k.y * c) + k.z * s;
}

// (x r + y g) + z b, each product rounded.
fn grade_dot(m: vec3f, v: vec3f) -> f32 {
  return (m.x * v.x + m.y * v.y) + m.z * v.z;
}

// Cosine and sine of a hue turn in degrees.
fn grade_hue_turn(hue: f32) -> vec2f {
  let a = hue * 0.017453292519943;
  var cs: vec2f;
  let angles = vec2f(a + 1.5707963267948966, a);
  for (var i = 0u; i < opaque_count(2u); i++) {
    cs[i] = reproducibleSin(angles[i]);
  }
  return cs;
}

// Saturation, then the hue turn (cosine c, sine s) when hue is not 0.
fn grade_mix(rgb_in: vec3f, saturation: f32, hue: f32, c: f32, s: f32) -> vec3f {
  var rgb = rgb_in;
  if (saturation != 1.0) {
    let l = grade_dot(vec3f(0.213, 0.715, 0.072), rgb);
    rgb = (rgb - vec3f(l)) * saturation + vec3f(l);
  }
  if (hue != 0.0) {
    let r = vec3f(hue_entry(vec3f(0.213, 0.787, -0.213), c, s), hue_entry(vec3f(0.715, -0.715, -0.715), c, s),
                  hue_entry(vec3f(0.072, -0.072, 0.928), c, s));
    let g = vec3f(hue_entry(vec3f(0.213, -0.213, 0.143), c, s), hue_entry(vec3f(0.715, 0.285, 0.140), c, s),
                  hue_entry(vec3f(0.072, -0.072, -0.283), c, s));
    let b = vec3f(hue_entry(vec3f(0.213, -0.213, -0.787), c, s), hue_entry(vec3f(0.715, -0.715, 0.715), c, s),
                  hue_entry(vec3f(0.072, 0.928, 0.072), c, s));
    rgb = vec3f(grade_dot(r, rgb), grade_dot(g, rgb), grade_dot(b, rgb));
  }
  return rgb;
}

// The tone step's constants: 1 / gamma, contrast factor, lift.
fn grade_tone_constants(tone: vec4f) -> vec3f {
  return vec3f(exact_div(1.0, max(tone.z, 0.0001)), 1.0 + exact_div(tone.y, 100.0), exact_div(tone.x, 100.0));
}

// Gamma, contrast and brightness of one channel, quantised to a byte count.
fn grade_tone(v: f32, t: vec3f) -> f32 {
  var x = repro_pow(clamp(v, 0.0, 1.0), t.x);
  x = (x - 0.5) * t.y + 0.5;
  x = x + t.z;
  return round(clamp(x, 0.0, 1.0) * 255.0);
}
