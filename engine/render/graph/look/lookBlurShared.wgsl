// Both halos blurred across in one pass from the same picture, each
// with the sums of lookBlur.wgsl in its order; wide at location 0, tight at
// location 1. A wide tap at the offset of a tight one takes its sample
// instead of sampling again.
//! import "graph/look/lookBlurPairOut.wgsl"
//! import "graph/look/lookBlurTaps.wgsl"
//! import "shared/wgsl/fullscreenTriangle.wgsl"

@group(0) @binding(0) var<uniform> blur: LookBlurPair;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var src_sampler: sampler;

// Both halos' weights go from the vertices to every pixel unchanged.
struct SharedVertex {
  @builtin(position) position: vec4f,
  @location(0) uv: vec2f,
  @location(1) @interpolate(flat) wide_a: vec4f,
  @location(2) @interpolate(flat) wide_b: vec4f,
  @location(3) @interpolate(flat) wide_c: vec4f,
  @location(4) @interpolate(flat) wide_d: vec2f,
  @location(5) @interpolate(flat) tight_a: vec4f,
  @location(6) @interpolate(flat) tight_b: vec4f,
  @location(7) @interpolate(flat) tight_c: vec4f,
  @location(8) @interpolate(flat) tight_d: vec2f,
};

@vertex
fn vs(@builtin(vertex_index) i: u32) -> SharedVertex {
  let w = blur_table(max(0.1, blur.wideSigma));
  let t = blur_table(max(0.1, blur.tightSigma));
  return SharedVertex(vec4f(fullscreen_corner(i), 0.0, 1.0), fullscreen_corner_uv(i), w.a, w.b, w.c, w.d, t.a, t.b,
                      t.c, t.d);
}

@fragment
fn fs(v: SharedVertex) -> PairOut {
  let uv = v.uv;
  // Drawn across only ("horizontal" goes unread): the zero lets the compiler
  // drop the other axis's part of every tap.
  let axis = vec2f(1.0 / blur.size.x, 0.0);
  let wide_step = blur_step(max(0.1, blur.wideSigma));
  let tight_step = blur_step(max(0.1, blur.tightSigma));
  let wide_table = BlurTable(v.wide_a, v.wide_b, v.wide_c, v.wide_d);
  let tight_table = BlurTable(v.tight_a, v.tight_b, v.tight_c, v.tight_d);
  let wide_weights = blur_table_weights(wide_table);
  let tight_weights = blur_table_weights(tight_table);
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
  // Each halo's per-tap total is dropped for its table's sum, added in the
  // same order once for the pass.
  wide.total = wide_table.d.y;
  tight.total = tight_table.d.y;
  var out: PairOut;
  out.wide = blur_result(wide, blur.alphaMask);
  out.tight = blur_result(tight, blur.alphaMask);
  return out;
}
