// The wide and the tight halo blurred in one pass along one axis, with
// tabulated Gaussian weights; wide at location 0, tight at location 1.
//! import "graph/look/lookBlurPairOut.wgsl"
//! import "graph/look/lookHaloPair.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

@group(0) @binding(0) var<uniform> blur: LookBlurPair;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var src_tight: texture_2d<f32>;
@group(0) @binding(3) var src_sampler: sampler;
@group(0) @binding(4) var<uniform> wide_weights: array<vec4f, 7>;
@group(0) @binding(5) var<uniform> tight_weights: array<vec4f, 7>;

@fragment
fn fs(@builtin(position) position: vec4f) -> PairOut {
  let uv = vec2f(exact_div(position.x, blur.outputSize.x), exact_div(position.y, blur.outputSize.y));
  let axis = select(vec2f(0.0, 1.0), vec2f(1.0, 0.0), blur.horizontal > 0.5) / blur.size;
  let halos = halo_pair(src, src_tight, src_sampler, uv, axis, blur.wideSigma, blur.tightSigma, wide_weights,
                        tight_weights, blur.first > 0.5, blur.bg, blur.alphaMask);
  var out: PairOut;
  out.wide = halos.wide;
  out.tight = halos.tight;
  return out;
}
