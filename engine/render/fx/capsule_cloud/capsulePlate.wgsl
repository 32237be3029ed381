// Capsule cloud plate: transparent, the footage, or the plate colour, always
// inside the layer's coverage.

//! import "shared/wgsl/zelk/color.wgsl"
//! import "fx/capsule_cloud/capsuleBlocks.wgsl"

@group(0) @binding(0) var<uniform> capsule: CapsuleParams;
@group(0) @binding(1) var src_tex: texture_2d<f32>;
@group(0) @binding(2) var src_sampler: sampler;

@fragment
fn fs_plate(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  if (capsule.style.w > 0.5) { return vec4f(0.0); }
  let uv = fragPos.xy / max(capsule.size.xy, vec2f(1.0));
  let s = textureSampleLevel(src_tex, src_sampler, uv, 0.0);
  let a = clamp(s.a, 0.0, 1.0);
  let display = capsule.profile.x > 0.5;
  var rgb = capsule.bg.rgb;
  if (capsule.text.w > 0.5) { rgb = s.rgb; }
  if (display) { rgb = linearToSrgb3(rgb); }
  return vec4f(rgb * a, a);
}
