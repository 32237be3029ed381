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

@fragment
fn fs(@location(0) uv: vec2f) -> @location(0) vec4f {
  let axis = select(vec2f(0.0, 1.0), vec2f(1.0, 0.0), blur.horizontal > 0.5) / blur.size;
  let sigma = max(0.1, blur.sigma);
  let step = blur_step(sigma);
  let weights = blur_weights(sigma, step);
  var sums = BlurSums(vec3f(0.0), 0.0, 0.0);
  for (var i = -12; i <= 12; i = i + 1) {
    let tap = uv + axis * (f32(i) * step);
    let s = blur_sample(src, src_sampler, tap);
    var c = s.rgb;
    if (blur.first > 0.5) { c = look_glow_colour(c, blur.bg); }
    sums = blur_add(sums, c, s.a, tap, weights[abs(i)]);
  }
  return blur_result(sums, blur.alphaMask);
}
