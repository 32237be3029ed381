// One direction of a 25-tap Gaussian halo blur.
//! import "graph/look/lookBlurTaps.wgsl"
//! import "shared/wgsl/fullscreenTriangle.wgsl"

// first and bg go unread: the prefilter has taken the glow colour already.
struct LookBlur {
  size: vec2f,
  sigma: f32,
  horizontal: f32,
  first: f32,
  bg: vec3f,
  alphaMask: f32,
};

// Off in the programs of the passes down the picture (look.cpp): the axis is
// then known when the program is built, and "horizontal" goes unread.
const BLUR_ACROSS: bool = true;

@group(0) @binding(0) var<uniform> blur: LookBlur;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var src_sampler: sampler;

// The weights go from the vertices to every pixel unchanged.
struct BlurVertex {
  @builtin(position) position: vec4f,
  @location(0) uv: vec2f,
  @location(1) @interpolate(flat) a: vec4f,
  @location(2) @interpolate(flat) b: vec4f,
  @location(3) @interpolate(flat) c: vec4f,
  @location(4) @interpolate(flat) d: vec2f,
};

@vertex
fn vs(@builtin(vertex_index) i: u32) -> BlurVertex {
  let t = blur_table(max(0.1, blur.sigma));
  return BlurVertex(vec4f(fullscreen_corner(i), 0.0, 1.0), fullscreen_corner_uv(i), t.a, t.b, t.c, t.d);
}

// One tap of one direction at `i` steps from the pixel.
fn blur_tap(sums: BlurSums, uv: vec2f, axis: vec2f, step: f32, i: i32, weight: f32) -> BlurSums {
  let tap = uv + axis * (f32(i) * step);
  let s = blur_sample(src, src_sampler, tap);
  return blur_add(sums, s.rgb, s.a, tap, weight);
}

@fragment
fn fs(v: BlurVertex) -> @location(0) vec4f {
  // The other axis's zero lets the compiler drop its part of every tap.
  let axis = select(vec2f(0.0, 1.0 / blur.size.y), vec2f(1.0 / blur.size.x, 0.0), BLUR_ACROSS);
  let step = blur_step(max(0.1, blur.sigma));
  let t = BlurTable(v.a, v.b, v.c, v.d);
  // Weights indexed by the loop's counter let the compiler unroll the loop.
  let weights = blur_table_taps(t);
  var sums = BlurSums(vec3f(0.0), 0.0, 0.0);
  for (var j = 0; j < 25; j = j + 1) {
    sums = blur_tap(sums, v.uv, axis, step, j - 12, weights[j]);
  }
  // The per-tap total is dropped for the table's sum, added in the same
  // order once for the pass.
  sums.total = t.d.y;
  return blur_result(sums, blur.alphaMask);
}
