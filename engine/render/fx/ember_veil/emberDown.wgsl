// Ember veil glow source: the light field read down to a quarter of its
// size, at the target's own uv so that the glow lies on its lights.

//! import "fx/ember_veil/emberSample.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"
//! import "shared/wgsl/half.wgsl"

@group(0) @binding(0) var src: texture_storage_2d<rgba16float, read>;
@group(0) @binding(1) var axes_tex: texture_storage_2d<rgba32float, read>;

@fragment
fn fs_down(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  // The texel position of the pixel's own uv, from the glow axes.
  let texel = emberFragmentTexel(pos);
  let at = vec2f(textureLoad(axes_tex, vec2i(texel.x, 8)).x, textureLoad(axes_tex, vec2i(texel.y, 9)).x);
  return roundHalf4(emberMixLanesLooped(src, at, 4u));
}
