// A triangle filter along one axis, all four channels, at texel steps.

struct Blur {
  axis: vec2f,
  sigma: f32,
  spare: f32,
}

@group(0) @binding(0) var<uniform> blur: Blur;
@group(0) @binding(1) var src: texture_2d<f32>;

@fragment
fn fs_score(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let size = vec2i(textureDimensions(src, 0));
  let at = vec2i(floor(frag.xy));
  let axis = vec2i(blur.axis);
  let reach = max(1, i32(round((sqrt(6.0 * blur.sigma * blur.sigma + 1.0) - 1.0) / 2.0)));
  let radius = 2 * reach;
  var sum = vec4f(0.0);
  var weight = 0.0;
  for (var i = -radius; i <= radius; i++) {
    let w = f32(2 * reach + 1 - abs(i));
    sum += w * textureLoad(src, clamp(at + axis * i, vec2i(0), size - vec2i(1)), 0);
    weight += w;
  }
  return sum / weight;
}
