// Pattern resolve: the forward pass's ink laid over the paper, weighted and
// added into the output once per sub-sample.
//! import "fx/pattern/patternSource.wgsl"
//! import "fx/pattern/patternCellParams.wgsl"

override PATTERN_CANVAS: bool = true;

@group(0) @binding(0) var<uniform> params: PatternParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var ink: texture_2d<f32>;
@group(0) @binding(3) var coverage: texture_2d<f32>;
@group(0) @binding(4) var<uniform> sampleInfo: vec4f;  // sub-sample offset x, y, sample weight, 0

@fragment
fn fs_resolve(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let at = vec2i(frag.xy);
  let i = textureLoad(ink, at, 0);
  let cov = textureLoad(coverage, at, 0).r;
  let color = i.rgb + params.bg.rgb * (1.0 - cov);
  let alpha = max(params.bg.a * patternMatte(frag.xy + sampleInfo.xy), i.a);
  return vec4f(color, alpha) * sampleInfo.z;
}
