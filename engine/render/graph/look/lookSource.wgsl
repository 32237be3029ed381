// The look's grade, in display space, with arithmetic that gives the same
// bytes on every GPU: encode, saturation, hue, gamma, contrast, brightness,
// quantise to bytes, decode. Each pixel reads exactly its own texel.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "graph/look/lookGrade.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(0) var<uniform> grade: LookSource;
@group(0) @binding(1) var src: texture_2d<f32>;

@fragment
fn fs(@builtin(position) position: vec4f) -> @location(0) vec4f {
  let px = textureLoad(src, wholeToU32x2(floor(position.xy)), 0);
  let v = clamp(px.rgb, vec3f(0.0), vec3f(1.0));
  // The channels go through one loop whose count the compiler cannot see, so
  // the program holds one copy of each channel step instead of three.
  let channels = opaque_count(3u);
  var rgb: vec3f;
  for (var i = 0u; i < channels; i++) {
    rgb[i] = grade_encode(v[i]);
  }

  var cs = vec2f(0.0);
  if (grade.hue != 0.0) { cs = grade_hue_turn(grade.hue); }
  rgb = grade_mix(rgb, grade.tone.w, grade.hue, cs.x, cs.y);

  let t = grade_tone_constants(grade.tone);
  for (var i = 0u; i < channels; i++) {
    let q = grade_tone(rgb[i], t);
    rgb[i] = grade_decode(exact_div(q, 255.0)) + max(px[i] - 1.0, 0.0);
  }
  return round_half4(vec4f(rgb, px.a));
}
