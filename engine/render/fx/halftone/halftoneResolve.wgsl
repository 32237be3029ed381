// Halftone resolve: the winning dot and the summed halo of one sub-sample
// laid over the paper, weighted and added into the output.
//! import "fx/halftone/halftoneSource.wgsl"
//! import "fx/halftone/halftoneShared.wgsl"

@group(0) @binding(8) var<uniform> sampleInfo: vec4f;  // sub-sample offset x, y, weight, pixel scale
@group(0) @binding(9) var ink: texture_2d<f32>;
@group(0) @binding(10) var halo: texture_2d<f32>;

@fragment
fn fs(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let at = vec2i(frag.xy);
  let mark = textureLoad(ink, at, 0);
  let glow = textureLoad(halo, at, 0).rgb;
  let p = snapFullScale(frag.xy + sampleInfo.xy, sampleInfo.w);
  let paper = params.bg.a * clamp(sourceCoverage(p), 0.0, 1.0);
  return vec4f(mix(params.bg.rgb, mark.rgb, mark.a) + glow, paper * (1.0 - mark.a) + mark.a) * sampleInfo.z;
}
