// One leg of the separable blur: nine taps in five bilinear reads.

struct BlurLeg {
  axis: vec4f,  // direction x, y, radius in texels
}

@group(0) @binding(0) var<uniform> leg: BlurLeg;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var samp: sampler;

@fragment
fn fs_blur(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let size = vec2f(textureDimensions(src));
  let dir = leg.axis.xy * max(0.5, leg.axis.z) / size;
  var o = 0.227 * textureSampleLevel(src, samp, uv, 0.0);
  o += 0.316 * (textureSampleLevel(src, samp, uv + 1.385 * dir, 0.0) + textureSampleLevel(src, samp, uv - 1.385 * dir, 0.0));
  o += 0.070 * (textureSampleLevel(src, samp, uv + 3.230 * dir, 0.0) + textureSampleLevel(src, samp, uv - 3.230 * dir, 0.0));
  return o;
}
