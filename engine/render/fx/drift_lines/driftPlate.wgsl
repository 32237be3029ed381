// Drift lines plate: the background colour and opacity inside the picture's
// coverage, rounded to binary16. Drawn first in the dots' pass.
//! import "shared/wgsl/half.wgsl"
//! import "fx/drift_lines/driftShared.wgsl"

@group(0) @binding(0) var<uniform> params: DriftParams;
@group(0) @binding(1) var src: texture_2d<f32>;

@fragment
fn fs_plate(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let ps = params.pixelScale;
  let at = floor(fragPos.xy);
  let pixel = round(vec2f(driftDivide(at.x, ps), driftDivide(at.y, ps)));
  let matte = clamp(driftDocumentSample(src, pixel, driftSampleScale(params, src)).a, 0.0, 1.0);
  return round_half4(vec4f(params.bg.rgb, params.bg.a * matte));
}
