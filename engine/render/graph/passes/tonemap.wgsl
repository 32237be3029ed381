// Linear scene to display values: fit into the view (letterboxed, box
// filtered when shrinking), filmic curve, contrast and saturation, sRGB
// encode; opaque, straight-alpha or over a checkerboard.

//! import "graph/passes/color.wgsl"

struct ToneParams {
  fitScale: vec2f,
  fitBias: vec2f,
  footprint: vec2f,
  exposure: f32,
  lift: f32,
  curve: f32,
  taps: f32,
  contrast: f32,
  saturation: f32,
  transparent: f32,
  checker: f32,
  viewSize: vec2f,
  checkerOrigin: vec2f,
}

@group(0) @binding(0) var<uniform> tone: ToneParams;
@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var tone_sampler: sampler;

fn sample_scene(src: vec2f) -> vec4f {
  let n = max(i32(floor(tone.taps + 0.5)), 1);
  if (n == 1) {
    return textureSampleLevel(src_tex, tone_sampler, src, 0.0);
  }
  let nf = f32(n);
  var sum = vec4f(0.0);
  for (var j = 0; j < n; j++) {
    for (var i = 0; i < n; i++) {
      let offset = (vec2f(f32(i), f32(j)) + 0.5) / nf - 0.5;
      let at = clamp(src + offset * tone.footprint, vec2f(0.0), vec2f(1.0));
      sum += textureSampleLevel(src_tex, tone_sampler, at, 0.0);
    }
  }
  return sum / (nf * nf);
}

@fragment
fn fs_tonemap(@location(0) uv: vec2f) -> @location(0) vec4f {
  let src = uv * tone.fitScale + tone.fitBias;
  if (any(src < vec2f(0.0)) || any(src > vec2f(1.0))) {
    if (tone.transparent > 0.5 && tone.checker < 0.5) {
      return vec4f(0.0);
    }
    return vec4f(0.0, 0.0, 0.0, 1.0);
  }
  let sampled = sample_scene(src);
  let scene = max(sampled.rgb, vec3f(0.0));
  var mapped = clamp(scene, vec3f(0.0), vec3f(1.0));
  if (tone.curve > 0.5) {
    mapped = filmic_curve(scene, tone.exposure, tone.lift);
  }
  if (tone.contrast != 1.0) {
    mapped = apply_contrast(mapped, tone.contrast);
  }
  if (tone.saturation != 1.0) {
    mapped = apply_saturation(mapped, tone.saturation);
  }
  let display = clamp(mapped, vec3f(0.0), vec3f(1.0));
  if (tone.transparent <= 0.5) {
    return vec4f(encode_display(display), 1.0);
  }
  let a = clamp(sampled.a, 0.0, 1.0);
  let lifted = max(a, max(display.r, max(display.g, display.b)));
  var ink = vec3f(0.0);
  var coverage = 0.0;
  if (lifted >= 0.002) {
    ink = encode_display(clamp(display / lifted, vec3f(0.0), vec3f(1.0)));
    coverage = lifted;
  }
  if (tone.checker > 0.5) {
    let cell = floor((uv * tone.viewSize + tone.checkerOrigin) / tone.checker);
    let even = (i32(cell.x) + i32(cell.y)) % 2 == 0;
    let shade = select(0.8, 1.0, even);
    return vec4f(shade * (1.0 - coverage) + ink * coverage, 1.0);
  }
  return vec4f(ink, coverage);
}
