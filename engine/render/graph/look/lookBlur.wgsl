// One direction of a 25-tap Gaussian halo blur.
//! import "graph/look/lookColor.wgsl"
//! import "graph/look/lookBlurTaps.wgsl"

struct LookBlur {
  size: vec2f,
  sigma: f32,
  horizontal: f32,
  first: f32,
  bg: vec3f,
  alphaMask: f32,
};

@group(0) @binding(0) var<uniform> blur: LookBlur;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var src_sampler: sampler;

// The taps of one direction; glow steps each tap's colour to the glow colour.
fn blur_sums(uv: vec2f, axis: vec2f, step: f32, weights: array<f32, 13>, glow: bool) -> BlurSums {
  var sums = BlurSums(vec3f(0.0), 0.0, 0.0);
  for (var i = -12; i <= 12; i = i + 1) {
    let tap = uv + axis * (f32(i) * step);
    let s = blur_sample(src, src_sampler, tap);
    var c = s.rgb;
    if (glow) { c = look_glow_colour(c, blur.bg); }
    sums = blur_add(sums, c, s.a, tap, weights[abs(i)]);
  }
  return sums;
}

@fragment
fn fs(@location(0) uv: vec2f) -> @location(0) vec4f {
  let axis = select(vec2f(0.0, 1.0), vec2f(1.0, 0.0), blur.horizontal > 0.5) / blur.size;
  let sigma = max(0.1, blur.sigma);
  let step = blur_step(sigma);
  let weights = blur_weights(sigma, step);
  // One test per pixel rather than one per tap.
  var sums: BlurSums;
  if (blur.first > 0.5) {
    sums = blur_sums(uv, axis, step, weights, true);
  } else {
    sums = blur_sums(uv, axis, step, weights, false);
  }
  return blur_result(sums, blur.alphaMask);
}
