// Number field: the premultiplied page to the step's output, straight alpha.

@group(0) @binding(0) var page_tex: texture_2d<f32>;

@fragment
fn fs_resolve(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let last = vec2i(textureDimensions(page_tex)) - 1;
  let c = textureLoad(page_tex, clamp(vec2i(frag.xy), vec2i(0), last), 0);
  if (c.a <= 0.0) { return vec4f(0.0); }
  return vec4f(c.rgb / c.a, c.a);
}
