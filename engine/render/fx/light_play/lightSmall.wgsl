// The picture at grid size: 5 x 5 filtered samples per texel; alpha holds the
// rig's white reading, half luma and half the largest channel.
//! import "fx/light_play/lightCommon.wgsl"

@group(0) @binding(0) var<uniform> params: RigParams;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var linear_sampler: sampler;

@fragment
fn fs_small(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let i = floor(frag.xy);
  var sum = vec3f(0.0);
  for (var y = 0; y < 5; y++) {
    for (var x = 0; x < 5; x++) {
      let at = (i + (vec2f(f32(x), f32(y)) + 0.5) / 5.0) / params.grid.xy;
      sum += textureSampleLevel(src, linear_sampler, at, 0.0).rgb;
    }
  }
  let c = max(sum / 25.0, vec3f(0.0));
  let luma = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
  let peak = max(c.r, max(c.g, c.b));
  return vec4f(c, 0.5 * (luma + peak));
}
