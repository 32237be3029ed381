// Ember veil tone analysis: display luma, a Sobel edge stepped by source
// texels, and the source's coverage, at most 1024 pixels on the long side.

//! import "fx/ember_veil/emberShared.wgsl"
//! import "shared/wgsl/half.wgsl"

@group(0) @binding(0) var<uniform> params: EmberParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var ember_sampler: sampler;

fn tapLuma(uv: vec2f) -> f32 {
  return emberLuma(emberDisplay(textureSampleLevel(src, ember_sampler, clamp(uv, vec2f(0.0), vec2f(1.0)), 0.0).rgb));
}

@fragment
fn fs_analysis(@location(0) uv: vec2f) -> @location(0) vec4f {
  let ts = 1.0 / max(vec2f(textureDimensions(src, 0)), vec2f(1.0));
  let tl = tapLuma(uv + ts * vec2f(-1.0, 1.0));
  let t = tapLuma(uv + ts * vec2f(0.0, 1.0));
  let tr = tapLuma(uv + ts * vec2f(1.0, 1.0));
  let l = tapLuma(uv + ts * vec2f(-1.0, 0.0));
  let c = tapLuma(uv);
  let r = tapLuma(uv + ts * vec2f(1.0, 0.0));
  let bl = tapLuma(uv + ts * vec2f(-1.0, -1.0));
  let b = tapLuma(uv + ts * vec2f(0.0, -1.0));
  let br = tapLuma(uv + ts * vec2f(1.0, -1.0));
  let gx = (tr + 2.0 * r + br) - (tl + 2.0 * l + bl);
  let gy = (tl + 2.0 * t + tr) - (bl + 2.0 * b + br);
  let edge = clamp(length(vec2f(gx, gy)) * 2.2, 0.0, 1.0);
  let matte = textureSampleLevel(src, ember_sampler, clamp(uv, vec2f(0.0), vec2f(1.0)), 0.0).a;
  return roundHalf4(vec4f(c, edge, matte, 1.0));
}
