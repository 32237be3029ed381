// The thermal feedback: heat rises toward the current field at the attack
// rate and lingers at the decay rate; coverage passes through, and z, w
// pass on unread (0 from a softened field).

//! import "shared/wgsl/half.wgsl"

struct ThermalFeedback {
  rates: vec4f,  // attack, decay, history gain, 0
}

@group(0) @binding(0) var<uniform> feedback: ThermalFeedback;
@group(0) @binding(1) var cur_tex: texture_2d<f32>;
@group(0) @binding(2) var prev_tex: texture_2d<f32>;
@group(0) @binding(3) var thermal_sampler: sampler;

@fragment
fn fs_feedback(@builtin(position) pos: vec4f) -> @location(0) vec4f {
  let at = vec2i(floor(pos.xy));
  let c = textureLoad(cur_tex, at, 0);
  let p = textureLoad(prev_tex, at, 0) * feedback.rates.z;
  let rise = mix(p.x, c.x, feedback.rates.x);
  let held = p.x * feedback.rates.y;
  return roundHalf4(vec4f(max(rise, held), c.y, c.z, c.w));
}
