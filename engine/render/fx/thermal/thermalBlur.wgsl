// One leg of the thermal soften and glow blurs: seven taps along the axis,
// all four channels, stored at half precision.

//! import "fx/thermal/thermalShared.wgsl"
//! import "shared/wgsl/half.wgsl"

struct ThermalBlurStep {
  axis: vec4f,  // the step in texels along this leg, 0, 0
}

@group(0) @binding(0) var<uniform> blur: ThermalBlurStep;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var thermal_sampler: sampler;

@fragment
fn fs_blur(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let size = max(vec2f(textureDimensions(src, 0)), vec2f(1.0));
  let uv = vec2f(thermalDivide(pos.x, size.x), thermalDivide(pos.y, size.y));
  let d = blur.axis.xy / size;
  var c = 0.383 * thermalSample(src, uv);
  c += 0.242 * (thermalSample(src, uv + d) + thermalSample(src, uv - d));
  c += 0.061 * (thermalSample(src, uv + 2.0 * d) + thermalSample(src, uv - 2.0 * d));
  c += 0.006 * (thermalSample(src, uv + 3.0 * d) + thermalSample(src, uv - 3.0 * d));
  return roundHalf4(c);
}
