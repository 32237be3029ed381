// Scatter mosaic resolve: the premultiplied picture to straight colour.
//! import "shared/wgsl/half.wgsl"

@group(0) @binding(0) var picture: texture_2d<f32>;

@fragment
fn fs_resolve(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let c = textureLoad(picture, vec2i(frag.xy), 0);
  let a = clamp(c.a, 0.0, 1.0);
  if (a <= 0.0001) { return vec4f(0.0); }
  return roundHalf4(vec4f(c.rgb / a, a));
}
