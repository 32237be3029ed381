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

// One tap, clamped to the picture; outside it the colour is black. The first
// pass of a chain turns the effect output into glow colour.
fn halo_tap(tex: texture_2d<f32>, samp: sampler, tap: vec2f, first: bool, bg: vec3f) -> vec4f {
  var s = blur_sample(tex, samp, tap);
  if (first) { s = vec4f(look_glow_colour(s.rgb, bg), s.a); }
  return vec4f(select(vec3f(0.0), s.rgb, blur_inside(tap)), s.a);
}

fn halo_pair(wide_src: texture_2d<f32>, tight_src: texture_2d<f32>, samp: sampler, uv: vec2f, axis: vec2f,
             wide_sigma: f32, tight_sigma: f32, ww: array<vec4f, 7>, tw: array<vec4f, 7>, first: bool, bg: vec3f,
             alpha_mask: bool) -> HaloPair {
  let wide_step = blur_step(max(0.1, wide_sigma));
  let tight_step = blur_step(max(0.1, tight_sigma));
  var w = vec4f(0.0);
  var t = vec4f(0.0);
  var wide_total = 0.0;
  var tight_total = 0.0;
  for (var i = -12; i <= 12; i = i + 1) {
    let j = i + 12;
    let a = halo_weight(ww, j);
    let b = halo_weight(tw, j);
    w = w + halo_tap(wide_src, samp, uv + axis * (f32(i) * wide_step), first, bg) * a;
    t = t + halo_tap(tight_src, samp, uv + axis * (f32(i) * tight_step), first, bg) * b;
    wide_total = wide_total + a;
    tight_total = tight_total + b;
  }
  let wn = max(wide_total, 0.0001);
  let tn = max(tight_total, 0.0001);
  var out: HaloPair;
  out.wide = vec4f(w.rgb / wn, select(1.0, w.a / wn, alpha_mask));
  out.tight = vec4f(t.rgb / tn, select(1.0, t.a / tn, alpha_mask));
  return out;
}
