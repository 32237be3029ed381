// The wide and the tight halo blurred in one pass along one axis, with
// tabulated Gaussian weights; wide at location 0, tight at location 1.
//! import "graph/look/lookColor.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

struct LookBlurPair {
  size: vec2f,
  wideSigma: f32,
  tightSigma: f32,
  horizontal: f32,
  first: f32,
  bg: vec3f,
  alphaMask: f32,
  outputSize: vec2f,
};

struct PairOut {
  @location(0) wide: vec4f,
  @location(1) tight: vec4f,
};

@group(0) @binding(0) var<uniform> blur: LookBlurPair;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var src_tight: texture_2d<f32>;
@group(0) @binding(3) var src_sampler: sampler;
@group(0) @binding(4) var<uniform> wide_weights: array<vec4f, 7>;
@group(0) @binding(5) var<uniform> tight_weights: array<vec4f, 7>;

fn pair_weight(table: array<vec4f, 7>, j: i32) -> f32 {
  return table[j / 4][j % 4];
}

fn pair_tap(tex: texture_2d<f32>, tap: vec2f) -> vec4f {
  var s = textureSampleLevel(tex, src_sampler, clamp(tap, vec2f(0.0), vec2f(1.0)), 0.0);
  if (blur.first > 0.5) { s = vec4f(look_glow_colour(s.rgb, blur.bg), s.a); }
  let inside = all(tap >= vec2f(0.0)) && all(tap <= vec2f(1.0));
  return vec4f(select(vec3f(0.0), s.rgb, inside), s.a);
}

@fragment
fn fs(@builtin(position) position: vec4f) -> PairOut {
  let uv = vec2f(exact_div(position.x, blur.outputSize.x), exact_div(position.y, blur.outputSize.y));
  let axis = select(vec2f(0.0, 1.0), vec2f(1.0, 0.0), blur.horizontal > 0.5) / blur.size;
  let wide_step = max(1.0, 3.0 * max(0.1, blur.wideSigma) / 12.0);
  let tight_step = max(1.0, 3.0 * max(0.1, blur.tightSigma) / 12.0);
  let ww = wide_weights;
  let tw = tight_weights;
  var wide = vec4f(0.0);
  var tight = vec4f(0.0);
  var wide_total = 0.0;
  var tight_total = 0.0;
  for (var i = -12; i <= 12; i = i + 1) {
    let j = i + 12;
    let wd = f32(i) * wide_step;
    let wo = axis * wd;
    let wt = uv + wo;
    let td = f32(i) * tight_step;
    let to = axis * td;
    let tt = uv + to;
    let a = pair_weight(ww, j);
    let b = pair_weight(tw, j);
    wide = wide + pair_tap(src, wt) * a;
    tight = tight + pair_tap(src_tight, tt) * b;
    wide_total = wide_total + a;
    tight_total = tight_total + b;
  }
  let wn = max(wide_total, 0.0001);
  let tn = max(tight_total, 0.0001);
  var out: PairOut;
  out.wide = vec4f(wide.rgb / wn, select(1.0, wide.a / wn, blur.alphaMask > 0.5));
  out.tight = vec4f(tight.rgb / tn, select(1.0, tight.a / tn, blur.alphaMask > 0.5));
  return out;
}
