// Half size: the mean of the 2 x 2 texels under each output texel.

@group(0) @binding(0) var src: texture_2d<f32>;

@fragment
fn fs_half(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let size = vec2i(textureDimensions(src, 0));
  let at = 2 * vec2i(floor(frag.xy));
  var sum = vec4f(0.0);
  for (var y = 0; y < 2; y++) {
    for (var x = 0; x < 2; x++) {
      sum += textureLoad(src, clamp(at + vec2i(x, y), vec2i(0), size - vec2i(1)), 0);
    }
  }
  return sum * 0.25;
}
