// Ember veil glow source: the light field read down to a quarter of its
// size, at the target's own uv so that the glow lies on its lights.

//! import "fx/ember_veil/emberSample.wgsl"
//! import "shared/wgsl/half.wgsl"

@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var ember_sampler: sampler;

@fragment
fn fs_down(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let size = vec2f(max(vec2u(1u), textureDimensions(src, 0) / 4u));
  return roundHalf4(emberSampleLooped(src, emberUvLooped(pos.xy, size)));
}
