// Both halos blurred along one axis in one pass from the same picture, each
// with the sums of lookBlur.wgsl in its order; wide at location 0, tight at
// location 1. A wide tap at the offset of a tight one takes its sample
// instead of sampling again.
//! import "graph/look/lookBlurPairOut.wgsl"
//! import "graph/look/lookBlurTaps.wgsl"

@group(0) @binding(0) var<uniform> blur: LookBlurPair;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var src_sampler: sampler;

@fragment
fn fs(@location(0) uv: vec2f) -> PairOut {
  let axis = select(vec2f(0.0, 1.0), vec2f(1.0, 0.0), blur.horizontal > 0.5) / blur.size;
  let wide_sigma = max(0.1, blur.wideSigma);
  let tight_sigma = max(0.1, blur.tightSigma);
  let wide_step = blur_step(wide_sigma);
  let tight_step = blur_step(tight_sigma);
  let wide_weights = blur_weights(wide_sigma, wide_step);
  let tight_weights = blur_weights(tight_sigma, tight_step);
  // The two halos' taps in order of offset, each sampled once.
  var wide = BlurSums(vec3f(0.0), 0.0, 0.0);
  var tight = BlurSums(vec3f(0.0), 0.0, 0.0);
  var i = -12;
  var j = -12;
  // Each step takes the halo or halos whose next tap lies nearest; a halo
  // whose taps are all taken drops out, and the count bounds the walk.
  for (var n = 0; n < 50 && (i <= 12 || j <= 12); n = n + 1) {
    let wide_offset = f32(i) * wide_step;
    let tight_offset = f32(j) * tight_step;
    let take_wide = i <= 12 && (j > 12 || !(tight_offset < wide_offset));
    let take_tight = j <= 12 && (i > 12 || !(wide_offset < tight_offset));
    let tap = uv + axis * select(tight_offset, wide_offset, take_wide);
    let s = blur_sample(src, src_sampler, tap);
    if (take_wide) {
      wide = blur_add(wide, s.rgb, s.a, tap, wide_weights[abs(i)]);
      i = i + 1;
    }
    if (take_tight) {
      tight = blur_add(tight, s.rgb, s.a, tap, tight_weights[abs(j)]);
      j = j + 1;
    }
  }
  var out: PairOut;
  out.wide = blur_result(wide, blur.alphaMask);
  out.tight = blur_result(tight, blur.alphaMask);
  return out;
}
