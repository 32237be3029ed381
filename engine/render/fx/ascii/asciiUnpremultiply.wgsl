// Ascii, the forward path's last pass: the premultiplied ink target back to
// straight alpha.

@group(0) @binding(0) var src: texture_2d<f32>;

@fragment
fn fs(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let t = textureLoad(src, vec2i(floor(frag.xy)), 0);
  return vec4f(t.rgb / max(t.a, 0.00001), t.a);
}
