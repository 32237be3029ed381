// Character grids of the ascii effect and its shape engine: the frame block,
// the corrected quotient, the pinned luminance and tone curve, scanlines and
// the source matte. The tone decides glyphs, so its products and quotients
// are pinned (exact_fma, one residual step per quotient).

//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/power.wgsl"

struct AsciiParams {
  resolution: vec2f,
  counts: vec2f,
  tone: vec4f,
  style: vec4f,
  finish: vec4f,
  atlas: vec4f,
  hdr: vec4f,
  boil: vec4f,
  board: vec4f,
  flags: vec4f,
  fg: vec4f,
  bg: vec4f,
  inks: vec4f,
}

fn asciiLuminance(rgb: vec3f) -> f32 {
  return exact_fma(rgb.r, 0.2126, exact_fma(rgb.g, 0.7152, exact_fma(rgb.b, 0.0722, 0.0)));
}

// Gamma, contrast and brightness in percent, inversion, then the density
// bias as a power.
fn asciiAdjustTone(a: AsciiParams, lum: f32) -> f32 {
  var v = reproduciblePower(clamp(lum, 0.0, 1.0), residualDivide(1.0, max(a.tone.z, 0.0001)));
  v = exact_fma(v - 0.5, residualDivide(a.tone.y, 100.0) + 1.0, 0.5);
  v = clamp(v + residualDivide(a.tone.x, 100.0), 0.0, 1.0);
  if (a.style.x > 0.5) { v = 1.0 - v; }
  return reproduciblePower(v, max(a.tone.w, 0.0001));
}

// The scanline factor of output row y; the period counts document pixels.
fn asciiScanline(a: AsciiParams, y: f32) -> f32 {
  if (a.finish.x <= 0.0) { return 1.0; }
  let period = max(2.0, round(a.resolution.y / a.flags.z / 320.0) + 1.0);
  let line = 0.5 + 0.5 * cos(y / a.flags.z * 6.2831853 / period);
  return 1.0 - a.finish.x * (1.0 - line) * 0.75;
}

// The source's coverage at output uv, read texel for texel when the source
// has the output's size; below 10/255 it counts as none.
fn asciiSourceMattePlain(src: texture_2d<f32>, uv: vec2f) -> f32 {
  let dim = vec2f(textureDimensions(src));
  let p = vec2i(floor(clamp(uv, vec2f(0.0), vec2f(0.99999)) * dim));
  let a = clamp(textureLoad(src, clamp(p, vec2i(0), vec2i(dim) - 1), 0).a, 0.0, 1.0);
  return select(a, 0.0, a < 10.0 / 255.0);
}
