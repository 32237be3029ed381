// Grid glyph mask: whether a cell may draw, from a score of the source at
// the mask point (subject, highlights, shadows, midtones, colourful areas,
// edges or fine detail) against a threshold; a soft mask frays into a
// stipple through the matrix noise.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/matrixNoise.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"

struct SignalMask {
  code: f32,
  threshold: f32,
  softness: f32,
  invert: f32,
  profile: f32,
  paper: vec3f,  // the background colour, linear
}

fn signalShown(rgb: vec3f, profile: f32) -> vec3f {
  if (profile > 0.5) { return linearToSrgb3(rgb); }
  return rgb;
}

fn signalLuma(rgb: vec3f) -> f32 {
  return rgb.r * 0.2126 + rgb.g * 0.7152 + rgb.b * 0.0722;
}

fn signalTexel(tex: texture_2d<f32>, p: vec2f, size: vec2f) -> vec4f {
  let last = vec2i(size) - 1;
  return textureLoad(tex, clamp(vec2i(floor(p)), vec2i(0), last), 0);
}

fn signalLumaAt(tex: texture_2d<f32>, p: vec2f, size: vec2f, profile: f32) -> f32 {
  return signalLuma(signalShown(signalTexel(tex, p, size).rgb, profile));
}

fn staticSignalScore(m: SignalMask, tex: texture_2d<f32>, p: vec2f, size: vec2f, raw: vec3f) -> f32 {
  let shown = signalShown(raw, m.profile);
  let lum = signalLuma(shown);
  if (m.code < 0.5) {
    return clamp(distance(shown, signalShown(m.paper, m.profile)) / 1.732, 0.0, 1.0);
  }
  if (m.code < 1.5) { return lum; }
  if (m.code < 2.5) { return 1.0 - lum; }
  if (m.code < 3.5) { return 1.0 - abs(lum - 0.5) * 2.0; }
  if (m.code < 4.5) {
    let hi = max(shown.r, max(shown.g, shown.b));
    let lo = min(shown.r, min(shown.g, shown.b));
    return select(0.0, (hi - lo) / hi, hi > 0.001);
  }
  if (m.code < 5.5) {
    let a = signalLumaAt(tex, p + vec2f(1.0, 0.0), size, m.profile);
    let b = signalLumaAt(tex, p - vec2f(1.0, 0.0), size, m.profile);
    let c = signalLumaAt(tex, p + vec2f(0.0, 1.0), size, m.profile);
    let d = signalLumaAt(tex, p - vec2f(0.0, 1.0), size, m.profile);
    return clamp(length(vec2f(a - b, c - d)) * 4.0, 0.0, 1.0);
  }
  var sum = 0.0;
  var squares = 0.0;
  for (var j = -1; j <= 1; j = j + 1) {
    for (var i = -1; i <= 1; i = i + 1) {
      let l = signalLumaAt(tex, p + vec2f(f32(i), f32(j)), size, m.profile);
      sum = sum + l;
      squares = squares + l * l;
    }
  }
  let mean = sum / 9.0;
  let sd = sqrt(max(0.0, squares / 9.0 - mean * mean));
  return clamp(max(sd * 6.5, abs(lum - mean) * 4.0), 0.0, 1.0);
}

// `p` in source texels; `raw` the colour of the texel there.
fn staticSignalAllows(m: SignalMask, tex: texture_2d<f32>, p: vec2f, size: vec2f, raw: vec3f) -> bool {
  if (m.code < -0.5) { return true; }
  let score = staticSignalScore(m, tex, p, size, raw);
  var response = select(0.0, 1.0, score > m.threshold);
  if (m.softness > 0.0001) {
    response = smoothstep(m.threshold - m.softness, m.threshold + m.softness, score);
  }
  return (response > matrixNoise(floor(p), 0.0)) != (m.invert > 0.5);
}
