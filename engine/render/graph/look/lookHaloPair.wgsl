// The wide and the tight halo sampled along one axis with tabulated
// Gaussian weights (taps -12 ... 12), normalised by the weights' sum; the
// paired blur pass and the blur-and-finish pass share it.
//! import "graph/look/lookBlurTaps.wgsl"
//! import "graph/look/lookColor.wgsl"

struct HaloPair {
  wide: vec4f,
  tight: vec4f,
};

fn halo_weight(table: array<vec4f, 7>, j: i32) -> f32 {
  return table[j / 4][j % 4];
}

// One tap, clamped to the picture. The first pass of a chain turns the
// effect output into glow colour.
fn halo_tap(tex: texture_2d<f32>, samp: sampler, tap: vec2f, first: bool, bg: vec3f) -> vec4f {
  let s = blur_sample(tex, samp, tap);
  if (first) { return vec4f(look_glow_colour(s.rgb, bg), s.a); }
  return s;
}

fn halo_pair(wide_src: texture_2d<f32>, tight_src: texture_2d<f32>, samp: sampler, uv: vec2f, axis: vec2f,
             wide_sigma: f32, tight_sigma: f32, ww: array<vec4f, 7>, tw: array<vec4f, 7>, first: bool, bg: vec3f,
             alpha_mask: f32) -> HaloPair {
  let wide_step = blur_step(max(0.1, wide_sigma));
  let tight_step = blur_step(max(0.1, tight_sigma));
  var wide = BlurSums(vec3f(0.0), 0.0, 0.0);
  var tight = BlurSums(vec3f(0.0), 0.0, 0.0);
  for (var i = -12; i <= 12; i = i + 1) {
    let j = i + 12;
    let wide_tap = uv + axis * (f32(i) * wide_step);
    let tight_tap = uv + axis * (f32(i) * tight_step);
    let w = halo_tap(wide_src, samp, wide_tap, first, bg);
    let t = halo_tap(tight_src, samp, tight_tap, first, bg);
    wide = blur_add(wide, w.rgb, w.a, wide_tap, halo_weight(ww, j));
    tight = blur_add(tight, t.rgb, t.a, tight_tap, halo_weight(tw, j));
  }
  return HaloPair(blur_result(wide, alpha_mask), blur_result(tight, alpha_mask));
}
