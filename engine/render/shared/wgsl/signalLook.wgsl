// Pieces the light and signal effects share: Rec. 709 luminance, the tone
// curve of their Tone controls and the score of their placement targets.

fn signalLuma(c: vec3f) -> f32 {
  return c.r * 0.2126 + c.g * 0.7152 + c.b * 0.0722;
}

// Gamma, contrast about 0.5, then brightness (percent), on a 0..1 value:
// tone = (brightness, contrast, gamma).
fn signalTone(v: f32, tone: vec3f) -> f32 {
  var g = clamp(v, 0.0, 1.0);
  if (tone.z != 1.0) {
    g = pow(g, 1.0 / max(tone.z, 0.0001));
  }
  return clamp((g - 0.5) * (1.0 + tone.y / 100.0) + 0.5 + tone.x / 100.0, 0.0, 1.0);
}

fn signalTone3(c: vec3f, tone: vec3f) -> vec3f {
  return vec3f(signalTone(c.r, tone), signalTone(c.g, tone), signalTone(c.b, tone));
}

// How strongly a colour belongs to a placement target: 0 subject (its
// distance from the background colour), 1 highlights, 2 shadows, 3
// midtones, 4 colourful, 5 edges (from `grad`, the luminance differences
// across the point, which the caller reads only for that target).
fn signalMaskScore(mode: i32, c: vec3f, background: vec3f, grad: vec2f) -> f32 {
  let lum = signalLuma(c);
  if (mode == 5) {
    return clamp(length(grad) * 4.0, 0.0, 1.0);
  }
  if (mode == 4) {
    let mx = max(c.r, max(c.g, c.b));
    let mn = min(c.r, min(c.g, c.b));
    return select(0.0, (mx - mn) / mx, mx > 0.001);
  }
  if (mode == 3) {
    return 1.0 - abs(lum - 0.5) * 2.0;
  }
  if (mode == 2) {
    return 1.0 - lum;
  }
  if (mode == 1) {
    return lum;
  }
  return clamp(distance(c, background) / 1.732, 0.0, 1.0);
}

// A code held in a float, rounded, for comparing as floats against small
// whole codes: it matches them where i32(round(v)) would, for fractional,
// negative and huge values, with no conversion. NaN matches no code, as
// i32's -2^31 for it does here.
fn signalCode(v: f32) -> f32 {
  return round(v);
}
