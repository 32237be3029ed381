// Puts a finished layer onto the scene, full frame or through a homography
// from screen uv to layer uv with an optional camera-depth row.

//! import "graph/passes/blend.wgsl"

struct CompositeParams {
  mode: u32,
  opacity: f32,
  projective: f32,
  gain: f32,
  h0: vec4f,
  h1: vec4f,
  h2: vec4f,
}

@group(0) @binding(0) var<uniform> params: CompositeParams;
@group(0) @binding(1) var base_tex: texture_2d<f32>;
@group(0) @binding(2) var layer_tex: texture_2d<f32>;
@group(0) @binding(3) var composite_sampler: sampler;

@fragment
fn fs_composite(@location(0) uv: vec2f) -> @location(0) vec4f {
  let base = textureSampleLevel(base_tex, composite_sampler, uv, 0.0);
  var layer_uv = uv;
  var cover = 1.0;
  if (params.projective > 0.5) {
    let p = vec3f(uv, 1.0);
    let w = dot(params.h2.xyz, p);
    let px = dot(params.h0.xyz, p) / w;
    let py = dot(params.h1.xyz, p) / w;
    let depth = dot(vec3f(params.h0.w, params.h1.w, params.h2.w), vec3f(px, py, 1.0));
    let inside = px >= 0.0 && px <= 1.0 && py >= 0.0 && py <= 1.0;
    cover = select(0.0, 1.0, w > 0.0 && depth > 0.01 && inside);
    layer_uv = clamp(vec2f(px, py), vec2f(0.0), vec2f(1.0));
  }
  let sampled = textureSampleLevel(layer_tex, composite_sampler, layer_uv, 0.0) * cover;
  let layer = vec4f(sampled.rgb * params.gain, sampled.a);
  let coverage = clamp(layer.a * params.opacity, 0.0, 1.0);
  return vec4f(blend(params.mode, base.rgb, layer.rgb, coverage), max(base.a, coverage));
}
