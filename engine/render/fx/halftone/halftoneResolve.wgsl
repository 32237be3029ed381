// Halftone resolve: the winning dot and the summed halo of one sub-sample
// laid over the paper, weighted and added into the output. The ink and halo
// targets are rgba16float of the output's size, read as storage textures at
// the pixel itself.
//! import "fx/halftone/halftoneSource.wgsl"
//! import "fx/halftone/halftoneShared.wgsl"

@group(0) @binding(8) var<uniform> sampleInfo: vec4f;  // sub-sample offset x, y, weight, pixel scale
@group(0) @binding(9) var ink: texture_storage_2d<rgba16float, read>;
@group(0) @binding(10) var halo: texture_storage_2d<rgba16float, read>;

@fragment
fn fs(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let at = vec2i(frag.xy);
  let mark = textureLoad(ink, at);
  let glow = textureLoad(halo, at).rgb;
  let p = snapFullScale(frag.xy + sampleInfo.xy, sampleInfo.w);
  let paper = params.bg.a * clamp(sourceCoverage(p), 0.0, 1.0);
  return vec4f(mix(params.bg.rgb, mark.rgb, mark.a) + glow, paper * (1.0 - mark.a) + mark.a) * sampleInfo.z;
}
