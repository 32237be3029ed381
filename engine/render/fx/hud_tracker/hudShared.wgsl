// HUD tracker: what the subject, node and draw passes share: display
// samples, the subject mask, the refined division and the seeded values.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

struct HudParams {
  size: vec4f,    // width, height, unit, node count
  style: vec4f,   // connection, node style, line width (output pixels), global box
  look: vec4f,    // box style, label frequency, background dim, label style
  motion: vec4f,  // breathing, jitter, mask mode, mask threshold
  mode: vec4f,    // mask invert, colour mode, jitter tick, loop seed
  tone: vec4f,    // brightness, contrast, gamma, a move reads edges
  fg: vec4f,      // ink, display RGB
}

struct HudStats {
  minX: i32,
  maxX: i32,
  minY: i32,
  maxY: i32,
  sumX: u32,
  sumY: u32,
  count: u32,
  pad: u32,
}

// The stats as the reset and gather passes update them.
struct HudStatsAtomic {
  minX: atomic<i32>,
  maxX: atomic<i32>,
  minY: atomic<i32>,
  maxY: atomic<i32>,
  sumX: atomic<u32>,
  sumY: atomic<u32>,
  count: atomic<u32>,
  pad: atomic<u32>,
}

const HUD_COVER: f32 = 0.0392;
const HUD_LUMA = vec3f(0.2126, 0.7152, 0.0722);
const HUD_TAU: f32 = 6.283185307179586;

fn hudEncode(c: vec3f) -> vec3f {
  let v = clamp(c, vec3f(0.0), vec3f(1.0));
  return select(1.055 * pow(v, vec3f(1.0 / 2.4)) - 0.055, 12.92 * v, v <= vec3f(0.0031308));
}

fn hudDecode(c: vec3f) -> vec3f {
  let v = clamp(c, vec3f(0.0), vec3f(1.0));
  return select(pow((v + 0.055) / 1.055, vec3f(2.4)), v / 12.92, v <= vec3f(0.04045));
}

fn hudDivide(v: f32, d: f32) -> f32 {
  return residualDivideFused(v, d);
}

// The source texel nearest p (clamped), encoded and held to 8 bits.
fn hudDisplay(p: vec2f) -> vec4f {
  let dims = vec2i(textureDimensions(src));
  let t = textureLoad(src, clamp(vec2i(round(p)), vec2i(0), dims - 1), 0);
  return vec4f(round(hudEncode(t.rgb) * 255.0) / 255.0, t.a);
}

fn hudBackground() -> vec3f {
  let far = vec2f(textureDimensions(src)) - 1.0;
  let sum = hudDisplay(vec2f(0.0)).rgb + hudDisplay(vec2f(far.x, 0.0)).rgb + hudDisplay(vec2f(0.0, far.y)).rgb +
            hudDisplay(far).rgb;
  return sum * 0.25;
}

fn hudLum(p: vec2f) -> f32 {
  return dot(hudDisplay(p).rgb, HUD_LUMA);
}

fn hudMaskScore(p: vec2f) -> f32 {
  let mode = i32(round(params.motion.z));
  let s = hudDisplay(p);
  if (s.a <= HUD_COVER) { return 0.0; }
  if (mode == -1) { return 1.0; }
  if (mode == 5) {
    let g = vec2f(hudLum(p + vec2f(1.0, 0.0)) - hudLum(p - vec2f(1.0, 0.0)),
                  hudLum(p + vec2f(0.0, 1.0)) - hudLum(p - vec2f(0.0, 1.0)));
    return clamp(length(g) * 4.0, 0.0, 1.0);
  }
  let hi = max(s.r, max(s.g, s.b));
  let lo = min(s.r, min(s.g, s.b));
  let lum = dot(s.rgb, HUD_LUMA);
  if (mode == 4) { return select(0.0, (hi - lo) / hi, hi > 0.001); }
  if (mode == 3) { return 1.0 - abs(lum - 0.5) * 2.0; }
  if (mode == 2) { return 1.0 - lum; }
  if (mode == 1) { return lum; }
  return clamp(distance(s.rgb, hudBackground()) / 1.732, 0.0, 1.0);
}

fn hudMaskAllowsAt(p: vec2f) -> bool {
  let alpha = hudDisplay(p).a;
  if (i32(round(params.motion.z)) == -1) { return alpha > HUD_COVER; }
  return ((hudMaskScore(p) > params.motion.w) != (params.mode.x > 0.5)) && alpha > HUD_COVER;
}

// An output position in source texels: the document canvas when the source
// is not of the output's size.
fn hudSourcePoint(p: vec2f) -> vec2f {
  if (any(vec2f(textureDimensions(src)) != params.size.xy)) { return p / params.size.z; }
  return p;
}

fn hudMaskAllows(p: vec2f) -> bool {
  return hudMaskAllowsAt(hudSourcePoint(p));
}

fn hudSeeded(x: f32, y: f32, seed: f32) -> f32 {
  let a = exact_fma(x, 12.9898, y * 78.233);
  let b = exact_fma(1.0, a, seed * 37.719);
  let v = reproducibleSin(b) * 43758.5453;
  return floor((v - floor(v)) * 65536.0) / 65536.0;
}
