// The tone curve of a luminance, clamped to 0..1 first: gamma (skipped at
// 1), contrast and brightness in percent about mid-grey, clamped again, then
// inverted when asked.
fn toneCurve(lum: f32, brightness: f32, contrast: f32, gamma: f32, invert: bool) -> f32 {
  var v = clamp(lum, 0.0, 1.0);
  if (gamma != 1.0) {
    v = pow(v, 1.0 / max(gamma, 0.0001));
  }
  v = (v - 0.5) * (1.0 + contrast / 100.0) + 0.5;
  v = clamp(v + brightness / 100.0, 0.0, 1.0);
  if (invert) {
    v = 1.0 - v;
  }
  return v;
}
