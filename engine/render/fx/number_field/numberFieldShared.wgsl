// Number field: the "nf" block and what the survey and print programs share:
// the tone of a canvas point, label sizes and boxes, digit counts and the
// integer hashes of the jitter, the noise and the per-line rolls. The
// arithmetic that decides which points keep their labels is rounded step by
// step (repro_add, repro_mul) so the survey is the same on every GPU.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

struct NfParams {
  size: vec4f,
  grid: vec4f,
  sizes: vec4f,
  tone: vec4f,
  lines: vec4f,
  flow: vec4f,
  masks: vec4f,
  drift: vec4f,
  ink: vec4f,
  bg: vec4f,
  hdr: vec4f,
  atlas: vec4f,
  curves: vec4f,
}

// The canvas print programs' mapping between canvas and output pixels.
struct NfView {
  toCanvas: vec2f,
  toOutput: vec2f,
}

// One streamline vertex: pos in canvas px, mask = (edge, subject), walk =
// (arc length from the first vertex, 1 while on the walk else 0).
struct NfPoint {
  pos: vec2f,
  mask: vec2f,
  walk: vec2f,
  pad: vec2f,
}

// info = (total arc length, live vertex count, march phase, 0).
struct NfLine {
  info: vec4f,
}

const NF_TAU: f32 = 6.28318530718;
const NF_MIN_ALPHA: f32 = 10.0 / 255.0;

// The source texel nearest a canvas point (rounded half up, clamped).
fn nfTexel(src: texture_2d<f32>, nf: NfParams, p: vec2f) -> vec4f {
  let last = vec2i(nf.size.xy) - 1;
  return textureLoad(src, clamp(vec2i(floor(p + 0.5)), vec2i(0), last), 0);
}

// Luma through gamma, contrast and brightness, clamped, inverted on request.
fn nfToneOf(nf: NfParams, c: vec4f) -> f32 {
  let luma = clamp(repro_add(repro_add(repro_mul(0.2126, c.r), repro_mul(0.7152, c.g)), repro_mul(0.0722, c.b)),
                   0.0, 1.0);
  var t = repro_pow(luma, nf.curves.x);
  t = repro_add(repro_mul(t - 0.5, nf.curves.y), 0.5);
  t = clamp(repro_add(t, nf.curves.z), 0.0, 1.0);
  return select(t, 1.0 - t, nf.tone.w > 0.5);
}

fn nfToneAt(src: texture_2d<f32>, nf: NfParams, p: vec2f) -> f32 {
  return nfToneOf(nf, nfTexel(src, nf, p));
}

fn nfFontFor(nf: NfParams, tone: f32) -> f32 {
  let t = clamp(tone, 0.0, 1.0);
  return repro_add(nf.sizes.x, repro_mul(nf.sizes.y - nf.sizes.x, repro_pow(t, nf.sizes.z)));
}

// Decimal digits of a label, 1 to 8.
fn nfDigits(label: u32) -> u32 {
  var d = 1u;
  var bound = 10u;
  while (d < 8u && label >= bound) {
    d = d + 1u;
    bound = bound * 10u;
  }
  return d;
}

fn nfLabelBox(nf: NfParams, font: f32, digits: u32) -> vec2f {
  return vec2f(repro_add(repro_mul(repro_mul(0.556, font), f32(digits)), nf.grid.z),
               repro_add(repro_mul(0.82, font), nf.grid.z));
}

fn nfUnit(v: u32) -> f32 {
  return f32(v) * 2.3283064365386963e-10;
}

fn nfSeed(nf: NfParams) -> u32 {
  return bitcast<u32>(i32(nf.grid.w));
}

fn nfLattice(nf: NfParams, ix: i32, iy: i32) -> f32 {
  var v = bitcast<u32>(ix) * 374761393u + bitcast<u32>(iy) * 668265263u + nfSeed(nf) * 362437u;
  v = v ^ bitcast<u32>(bitcast<i32>(v) >> 13u);
  v = v * 1274126177u;
  v = v ^ (v >> 16u);
  return nfUnit(v);
}

fn nfValueNoise(nf: NfParams, x: f32, y: f32) -> f32 {
  let fx = floor(x);
  let fy = floor(y);
  let ix = i32(fx);
  let iy = i32(fy);
  var u = x - fx;
  var v = y - fy;
  u = u * u * (3.0 - 2.0 * u);
  v = v * v * (3.0 - 2.0 * v);
  let a = nfLattice(nf, ix, iy);
  let b = nfLattice(nf, ix + 1, iy);
  let c = nfLattice(nf, ix, iy + 1);
  let d = nfLattice(nf, ix + 1, iy + 1);
  return mix(mix(a, b, u), mix(c, d, u), v);
}

fn nfRoll(nf: NfParams, a: u32, b: u32) -> f32 {
  var s = ((a + 1u) * 374761393u) ^ ((b + 1u) * 668265263u) ^ (nfSeed(nf) * 362437u);
  s = s * 1664525u + 1013904223u;
  s = s * 1664525u + 1013904223u;
  return nfUnit(s);
}
