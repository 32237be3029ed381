// The vertical pass of the paired halo blur and the look's finish in one:
// both halos rounded to binary16 as a stored pass would leave them, then
// added to the effect output and finished.
//! import "graph/look/lookColor.wgsl"
//! import "graph/look/lookFinishUniforms.wgsl"
//! import "graph/look/lookHaloPair.wgsl"
//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct LookBlurPair {
  size: vec2f,
  wideSigma: f32,
  tightSigma: f32,
  horizontal: f32,
  first: f32,
  bg: vec3f,
  alphaMask: f32,
};

@group(0) @binding(0) var<uniform> blur: LookBlurPair;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var src_tight: texture_2d<f32>;
@group(0) @binding(3) var src_sampler: sampler;
@group(0) @binding(4) var<uniform> wide_weights: array<vec4f, 7>;
@group(0) @binding(5) var<uniform> tight_weights: array<vec4f, 7>;
@group(0) @binding(6) var<uniform> finish: LookFinish;
// The effect output is always a working picture, the size of the target:
// a storage load skips a sampled load's level work.
@group(0) @binding(7) var source: texture_storage_2d<rgba16float, read>;

@fragment
fn fs(@builtin(position) position: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let axis = select(vec2f(0.0, 1.0), vec2f(1.0, 0.0), blur.horizontal > 0.5) / blur.size;
  let halos = halo_pair(src, src_tight, src_sampler, uv, axis, blur.wideSigma, blur.tightSigma, wide_weights,
                        tight_weights, blur.first > 0.5, blur.bg, blur.alphaMask);
  let wide = round_half4(halos.wide);
  let tight = round_half4(halos.tight);

  let sample = textureLoad(source, wholeToU32x2(floor(position.xy)));
  var rgb = look_encode3(max(sample.rgb, vec3f(0.0)));
  if (finish.glow > 0.001) {
    let aw = select(1.0, wide.a, finish.glowAlpha > 0.5);
    let at = select(1.0, tight.a, finish.glowAlpha > 0.5);
    rgb = rgb + finish.glow * (wide.rgb * aw + 0.9 * tight.rgb * at);
  }
  return look_tail(position.xy, rgb, sample, finish.pixelScale, finish.paper, finish.noise, finish.noiseSize,
                   finish.restoreDisplay);
}
