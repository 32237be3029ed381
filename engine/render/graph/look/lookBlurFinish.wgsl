// The vertical pass of the paired halo blur and the look's finish in one:
// both halos rounded to binary16 as a stored pass would leave them, then
// added to the effect output and finished.
//! import "graph/look/lookColor.wgsl"
//! import "shared/wgsl/half.wgsl"

struct LookBlurPair {
  size: vec2f,
  wideSigma: f32,
  tightSigma: f32,
  horizontal: f32,
  first: f32,
  bg: vec3f,
  alphaMask: f32,
};

struct LookFinish {
  size: vec2f,
  pixelScale: f32,
  glow: f32,
  noise: f32,
  noiseSize: f32,
  paper: f32,
  glowAlpha: f32,
  restoreDisplay: f32,
};

@group(0) @binding(0) var<uniform> blur: LookBlurPair;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var src_tight: texture_2d<f32>;
@group(0) @binding(3) var src_sampler: sampler;
@group(0) @binding(4) var<uniform> wide_weights: array<vec4f, 7>;
@group(0) @binding(5) var<uniform> tight_weights: array<vec4f, 7>;
@group(0) @binding(6) var<uniform> finish: LookFinish;
@group(0) @binding(7) var source: texture_2d<f32>;

fn finish_weight(table: array<vec4f, 7>, j: i32) -> f32 {
  return table[j / 4][j % 4];
}

fn finish_tap(tex: texture_2d<f32>, tap: vec2f) -> vec4f {
  var s = textureSampleLevel(tex, src_sampler, clamp(tap, vec2f(0.0), vec2f(1.0)), 0.0);
  if (blur.first > 0.5) { s = vec4f(look_glow_colour(s.rgb, blur.bg), s.a); }
  let inside = all(tap >= vec2f(0.0)) && all(tap <= vec2f(1.0));
  return vec4f(select(vec3f(0.0), s.rgb, inside), s.a);
}

@fragment
fn fs(@builtin(position) position: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let axis = select(vec2f(0.0, 1.0), vec2f(1.0, 0.0), blur.horizontal > 0.5) / blur.size;
  let wide_step = max(1.0, 3.0 * max(0.1, blur.wideSigma) / 12.0);
  let tight_step = max(1.0, 3.0 * max(0.1, blur.tightSigma) / 12.0);
  let ww = wide_weights;
  let tw = tight_weights;
  var w = vec4f(0.0);
  var t = vec4f(0.0);
  var wide_total = 0.0;
  var tight_total = 0.0;
  for (var i = -12; i <= 12; i = i + 1) {
    let j = i + 12;
    let a = finish_weight(ww, j);
    let b = finish_weight(tw, j);
    w = w + finish_tap(src, uv + axis * (f32(i) * wide_step)) * a;
    t = t + finish_tap(src_tight, uv + axis * (f32(i) * tight_step)) * b;
    wide_total = wide_total + a;
    tight_total = tight_total + b;
  }
  let wn = max(wide_total, 0.0001);
  let tn = max(tight_total, 0.0001);
  let wide = round_half4(vec4f(w.rgb / wn, select(1.0, w.a / wn, blur.alphaMask > 0.5)));
  let tight = round_half4(vec4f(t.rgb / tn, select(1.0, t.a / tn, blur.alphaMask > 0.5)));

  let sample = textureLoad(source, vec2i(floor(position.xy)), 0);
  var rgb = look_encode3(max(sample.rgb, vec3f(0.0)));
  if (finish.glow > 0.001) {
    let aw = select(1.0, wide.a, finish.glowAlpha > 0.5);
    let at = select(1.0, tight.a, finish.glowAlpha > 0.5);
    rgb = rgb + finish.glow * (wide.rgb * aw + 0.9 * tight.rgb * at);
  }
  return look_tail(position.xy, rgb, sample, finish.pixelScale, finish.paper, finish.noise, finish.noiseSize,
                   finish.restoreDisplay);
}
