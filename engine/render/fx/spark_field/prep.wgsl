// The shared preparation at a quarter of the frame: graded tone, subject and
// the subject's own tone.
//! import "fx/spark_field/sparkCommon.wgsl"

@group(0) @binding(0) var<uniform> sh: Shared;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var mask_tex: texture_2d<f32>;
@group(0) @binding(3) var samp: sampler;

@fragment
fn fs_prep(@builtin(position) frag: vec4f, @location(0) uv: vec2f) -> @location(0) vec4f {
  let d = 1.0 / sh.frame.xy;
  var c = textureSampleLevel(src, samp, uv + vec2f(-d.x, -d.y), 0.0).rgb;
  c += textureSampleLevel(src, samp, uv + vec2f(d.x, -d.y), 0.0).rgb;
  c += textureSampleLevel(src, samp, uv + vec2f(-d.x, d.y), 0.0).rgb;
  c += textureSampleLevel(src, samp, uv + vec2f(d.x, d.y), 0.0).rgb;
  let l = sfGraded(sfLuma(c * 0.25), sh.tone.x, sh.tone.y);
  var m = 1.0;
  if (sh.tone.z > 0.5) { m = textureSampleLevel(mask_tex, samp, uv, 0.0).r; }
  return vec4f(l, m, l * m, 1.0);
}
