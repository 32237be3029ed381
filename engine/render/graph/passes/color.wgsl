// Colour vocabulary of the frame passes: values are linear light unless a
// name says display (sRGB-encoded).

const LUMA_WEIGHTS = vec3f(0.2126, 0.7152, 0.0722);

fn luminance(rgb: vec3f) -> f32 {
  return dot(rgb, LUMA_WEIGHTS);
}

fn encode_channel(v: f32) -> f32 {
  if (v <= 0.0031308) {
    return 12.92 * v;
  }
  return 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

// Linear to display (sRGB transfer), per channel.
fn encode_display(rgb: vec3f) -> vec3f {
  return vec3f(encode_channel(rgb.r), encode_channel(rgb.g), encode_channel(rgb.b));
}

fn decode_channel(v: f32) -> f32 {
  if (v <= 0.04045) {
    return v / 12.92;
  }
  return pow((v + 0.055) / 1.055, 2.4);
}

// Display (sRGB) to linear, per channel.
fn decode_display(rgb: vec3f) -> vec3f {
  return vec3f(decode_channel(rgb.r), decode_channel(rgb.g), decode_channel(rgb.b));
}

fn apply_exposure(v: vec3f, stops: f32) -> vec3f {
  return v * exp2(stops);
}

// Black goes to `amount`; values at or above 1 are untouched.
fn apply_lift(v: vec3f, amount: f32) -> vec3f {
  return v + amount * (1.0 - clamp(v, vec3f(0.0), vec3f(1.0)));
}

fn aces_fit(v: vec3f) -> vec3f {
  return clamp(v * (2.51 * v + 0.03) / (v * (2.43 * v + 0.59) + 0.14), vec3f(0.0), vec3f(1.0));
}

fn filmic_curve(v: vec3f, stops: f32, amount: f32) -> vec3f {
  return aces_fit(apply_lift(apply_exposure(max(v, vec3f(0.0)), stops), amount));
}

// Contrast about mid grey 0.18.
fn apply_contrast(v: vec3f, amount: f32) -> vec3f {
  return (v - 0.18) * amount + 0.18;
}

fn apply_saturation(v: vec3f, amount: f32) -> vec3f {
  return mix(vec3f(luminance(v)), v, amount);
}
