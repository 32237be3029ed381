// Standard colour conversions of linear light.

fn luminance(rgb: vec3f) -> f32 {
  return dot(rgb, vec3f(0.2126, 0.7152, 0.0722));
}

fn linearToSrgb(v: f32) -> f32 {
  if (v <= 0.0031308) { return v * 12.92; }
  return 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

fn srgbToLinear(v: f32) -> f32 {
  if (v <= 0.04045) { return v / 12.92; }
  return pow((v + 0.055) / 1.055, 2.4);
}

fn linearToSrgb3(v: vec3f) -> vec3f {
  return vec3f(linearToSrgb(v.x), linearToSrgb(v.y), linearToSrgb(v.z));
}

fn srgbToLinear3(v: vec3f) -> vec3f {
  return vec3f(srgbToLinear(v.x), srgbToLinear(v.y), srgbToLinear(v.z));
}

fn applyExposure(rgb: vec3f, exposure: f32) -> vec3f {
  return rgb * exp2(exposure);
}
