// The VHS interlace keep: the source texel for texel, in its own format.

@group(0) @binding(0) var src: texture_2d<f32>;

@fragment
fn fs_keep(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return textureLoad(src, vec2i(floor(frag.xy)), 0);
}
