// The look's grade, in display space, with arithmetic that gives the same
// bytes on every GPU: encode, saturation, hue, gamma, contrast, brightness,
// quantise to bytes, decode. Each pixel reads exactly its own texel.
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/half.wgsl"

struct LookSource {
  tone: vec4f,  // brightness (percent), contrast (percent), gamma, saturation
  hue: f32,     // degrees
};

@group(0) @binding(0) var<uniform> grade: LookSource;
@group(0) @binding(1) var src: texture_2d<f32>;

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

@fragment
fn fs(@builtin(position) position: vec4f) -> @location(0) vec4f {
  let px = textureLoad(src, vec2i(floor(position.xy)), 0);
  let v = clamp(px.rgb, vec3f(0.0), vec3f(1.0));
  var rgb = vec3f(grade_encode(v.r), grade_encode(v.g), grade_encode(v.b));

  let saturation = grade.tone.w;
  if (saturation != 1.0) {
    let l = grade_dot(vec3f(0.213, 0.715, 0.072), rgb);
    rgb = (rgb - vec3f(l)) * saturation + vec3f(l);
  }

  if (grade.hue != 0.0) {
    let a = grade.hue * 0.017453292519943;
    let c = reproducibleSin(a + 1.5707963267948966);
    let s = reproducibleSin(a);
    let r = vec3f(hue_entry(vec3f(0.213, 0.787, -0.213), c, s), hue_entry(vec3f(0.715, -0.715, -0.715), c, s),
                  hue_entry(vec3f(0.072, -0.072, 0.928), c, s));
    let g = vec3f(hue_entry(vec3f(0.213, -0.213, 0.143), c, s), hue_entry(vec3f(0.715, 0.285, 0.140), c, s),
                  hue_entry(vec3f(0.072, -0.072, -0.283), c, s));
    let b = vec3f(hue_entry(vec3f(0.213, -0.213, -0.787), c, s), hue_entry(vec3f(0.715, -0.715, 0.715), c, s),
                  hue_entry(vec3f(0.072, 0.928, 0.072), c, s));
    rgb = vec3f(grade_dot(r, rgb), grade_dot(g, rgb), grade_dot(b, rgb));
  }

  rgb = clamp(rgb, vec3f(0.0), vec3f(1.0));
  let ge = exact_div(1.0, max(grade.tone.z, 0.0001));
  rgb = vec3f(repro_pow(rgb.r, ge), repro_pow(rgb.g, ge), repro_pow(rgb.b, ge));

  let k = 1.0 + exact_div(grade.tone.y, 100.0);
  rgb = (rgb - vec3f(0.5)) * k + vec3f(0.5);

  let lift = exact_div(grade.tone.x, 100.0);
  rgb = rgb + vec3f(lift);

  let q = round(clamp(rgb, vec3f(0.0), vec3f(1.0)) * 255.0);
  rgb = vec3f(exact_div(q.r, 255.0), exact_div(q.g, 255.0), exact_div(q.b, 255.0));

  rgb = vec3f(grade_decode(rgb.r), grade_decode(rgb.g), grade_decode(rgb.b));
  rgb = rgb + max(px.rgb - vec3f(1.0), vec3f(0.0));
  return round_half4(vec4f(rgb, px.a));
}
