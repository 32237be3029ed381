// The look's grade, in display space, with arithmetic that gives the same
// bytes on every GPU: encode, saturation, hue, gamma, contrast, brightness,
// quantise to bytes, decode. Each pixel reads exactly its own texel.
//! import "shared/wgsl/exactFma.wgsl"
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
  // The channels go through one loop whose count the compiler cannot see, so
  // the program holds one copy of each channel step instead of three.
  let channels = opaque_count(3u);
  var rgb: vec3f;
  for (var i = 0u; i < channels; i++) {
    rgb[i] = grade_encode(v[i]);
  }

  let saturation = grade.tone.w;
  if (saturation != 1.0) {
    let l = grade_dot(vec3f(0.213, 0.715, 0.072), rgb);
    rgb = (rgb - vec3f(l)) * saturation + vec3f(l);
  }

  if (grade.hue != 0.0) {
    let a = grade.hue * 0.017453292519943;
    var cs: vec2f;
    let angles = vec2f(a + 1.5707963267948966, a);
    for (var i = 0u; i < opaque_count(2u); i++) {
      cs[i] = reproducibleSin(angles[i]);
    }
    let c = cs.x;
    let s = cs.y;
    let r = vec3f(hue_entry(vec3f(0.213, 0.787, -0.213), c, s), hue_entry(vec3f(0.715, -0.715, -0.715), c, s),
                  hue_entry(vec3f(0.072, -0.072, 0.928), c, s));
    let g = vec3f(hue_entry(vec3f(0.213, -0.213, 0.143), c, s), hue_entry(vec3f(0.715, 0.285, 0.140), c, s),
                  hue_entry(vec3f(0.072, -0.072, -0.283), c, s));
    let b = vec3f(hue_entry(vec3f(0.213, -0.213, -0.787), c, s), hue_entry(vec3f(0.715, -0.715, 0.715), c, s),
                  hue_entry(vec3f(0.072, 0.928, 0.072), c, s));
    rgb = vec3f(grade_dot(r, rgb), grade_dot(g, rgb), grade_dot(b, rgb));
  }

  let ge = exact_div(1.0, max(grade.tone.z, 0.0001));
  let k = 1.0 + exact_div(grade.tone.y, 100.0);
  let lift = exact_div(grade.tone.x, 100.0);
  for (var i = 0u; i < channels; i++) {
    var x = repro_pow(clamp(rgb[i], 0.0, 1.0), ge);
    x = (x - 0.5) * k + 0.5;
    x = x + lift;
    let q = round(clamp(x, 0.0, 1.0) * 255.0);
    rgb[i] = grade_decode(exact_div(q, 255.0)) + max(px[i] - 1.0, 0.0);
  }
  return round_half4(vec4f(rgb, px.a));
}
