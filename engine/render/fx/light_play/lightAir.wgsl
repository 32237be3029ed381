// Uneven air: a density worked out from the time alone, from three octaves
// of a wrapped table of smooth noise folded by a slower layer.
//! import "fx/light_play/lightCommon.wgsl"

struct Air {
  shape: vec4f,  // aspect, size, fold, change
  wind: vec4f,   // wind x, wind y, time, fog move
}

@group(0) @binding(0) var<uniform> air: Air;
@group(0) @binding(1) var noise: texture_2d<f32>;
@group(0) @binding(2) var wrap_sampler: sampler;

fn noiseAt(p: vec2f) -> vec4f {
  return textureSampleLevel(noise, wrap_sampler, p * 0.04, 0.0);
}

fn layered(p: vec2f, ch: f32) -> f32 {
  return 0.5 * noiseAt(p + vec2f(0.7, 0.3) * ch).r + 0.3 * noiseAt(2.03 * p + vec2f(-0.5, 0.8) * ch + 5.2).g +
         0.2 * noiseAt(4.1 * p + vec2f(0.9, -0.6) * ch + 9.7).b;
}

@fragment
fn fs_air(@location(0) uv: vec2f) -> @location(0) vec4f {
  let t = air.wind.z;
  let ch = t * air.shape.w;
  let p = vec2f(uv.x * air.shape.x, uv.y) * air.shape.y;
  let carried = air.wind.xy * t;
  let fold = noiseAt((p - carried) * 0.6 + vec2f(0.13, 0.07) * ch).ga - 0.5;
  let near = layered(p + fold * air.shape.z - carried, ch);
  let far = layered(0.55 * p - 0.6 * fold * air.shape.z - 0.5 * carried + 19.0, 0.7 * ch);
  let dense = 1.4 * smooth01(0.32, 0.68, near) + 0.3 * smooth01(0.36, 0.64, far);
  return vec4f(1.0 + (dense - 1.0) * air.wind.w, near, far, 1.0);
}
