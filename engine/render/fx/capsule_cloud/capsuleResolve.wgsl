// Capsule cloud resolve: the premultiplied marks back to straight colour,
// decoded from display values and the look's tone curve undone when asked,
// every channel stored as the exact binary16 value.

//! import "shared/wgsl/half.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"

@group(0) @binding(0) var<uniform> display: f32;
@group(0) @binding(1) var<uniform> restoreDisplay: f32;
@group(0) @binding(2) var scratch_tex: texture_2d<f32>;

fn inverseToneCurve(y: f32) -> f32 {
  let a = 2.51 - 2.43 * y;
  let b = 0.03 - 0.59 * y;
  return (sqrt(b * b + 0.56 * y * a) - b) / (2.0 * a);
}

@fragment
fn fs_resolve(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let s = textureLoad(scratch_tex, vec2i(floor(fragPos.xy)), 0);
  let a = clamp(s.a, 0.0, 1.0);
  if (a <= 0.0001) { return vec4f(0.0); }
  var c = s.rgb / a;
  if (display > 0.5) { c = srgbToLinear3(c); }
  if (restoreDisplay > 0.5) {
    let k = clamp(c, vec3f(0.0), vec3f(1.0));
    c = vec3f(inverseToneCurve(k.r), inverseToneCurve(k.g), inverseToneCurve(k.b)) + max(c - vec3f(1.0), vec3f(0.0));
  }
  return round_half4(vec4f(c, a));
}
