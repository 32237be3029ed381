// Pixel dither: the accumulated premultiplied samples back to straight alpha.

@group(0) @binding(0) var src: texture_2d<f32>;

@fragment
fn fs(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let c = textureLoad(src, vec2i(frag.xy), 0);
  return vec4f(c.rgb / max(c.a, 0.00001), min(c.a, 1.0));
}
