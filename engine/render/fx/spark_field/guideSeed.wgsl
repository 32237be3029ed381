// The guided filter's inputs at a quarter of the frame: the picture's luma I,
// the matte P, I * I and I * P.
//! import "fx/spark_field/sparkCommon.wgsl"

@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var mask_tex: texture_2d<f32>;
@group(0) @binding(2) var samp: sampler;

@fragment
fn fs_seed(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let d = 1.0 / vec2f(textureDimensions(src));
  var c = textureSampleLevel(src, samp, uv + vec2f(-d.x, -d.y), 0.0).rgb;
  c += textureSampleLevel(src, samp, uv + vec2f(d.x, -d.y), 0.0).rgb;
  c += textureSampleLevel(src, samp, uv + vec2f(-d.x, d.y), 0.0).rgb;
  c += textureSampleLevel(src, samp, uv + vec2f(d.x, d.y), 0.0).rgb;
  let i = sfLuma(c * 0.25);
  let p = textureSampleLevel(mask_tex, samp, uv, 0.0).r;
  return vec4f(i, p, i * i, i * p);
}
