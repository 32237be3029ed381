// The tone curve of a luminance, clamped to 0..1 first: gamma (skipped at
// 1), contrast and brightness in percent about mid-grey, clamped again, then
// inverted when asked.
//! import "shared/wgsl/signalLook.wgsl"

fn toneCurve(lum: f32, brightness: f32, contrast: f32, gamma: f32, invert: bool) -> f32 {
  let v = signalTone(lum, vec3f(brightness, contrast, gamma));
  if (invert) {
    return 1.0 - v;
  }
  return v;
}
