// Pixel sort pieces every program shares: the parameter block, the tone
// stage (the colour that lands and, through its luminance, the sort key) and
// the sort order. Fused steps go through exact_fma (exact_fma_moderate for
// the tone stage's nearly always moderate operands), quotients through
// reciprocalDivide, so the keys have the same bits on every GPU.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/power.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct SortParams {
  resolution: vec2f,
  direction: vec2f,
  perpendicular: vec2f,
  lineOrigin: vec2f,
  lineGrid: vec2f,
  batch: vec2f,
  mode: f32,
  reverse: f32,
  brightness: f32,
  contrast: f32,
  gamma: f32,
  threshold: f32,
  streak: f32,
  intensity: f32,
  randomness: f32,
  seedOffset: f32,
  lineCount: f32,
  lineLength: f32,
  pageSpan: f32,
  emissiveGain: f32,
  streakGain: f32,
  needsEdge: f32,
  pixelScale: f32,
  flowAmount: f32,
  flowPhase: f32,
  flowLenCycles: f32,
  flowFlickTicks: f32,
  rasterResolution: vec2f,
}

const SORTED_FLAG: u32 = 2147483648u;
const INDEX_MASK: u32 = 2147483647u;

fn sortLuminance(c: vec3f) -> f32 {
  return exact_fma_moderate(c.r, 0.2126, exact_fma_moderate(c.g, 0.7152, exact_fma_moderate(c.b, 0.0722, 0.0)));
}

// The tone factor of a linear source colour c: its toned luminance over its
// luminance, by which every channel is scaled. `tone` holds the frame's
// exponent 1 / max(gamma, 0.0001), contrast factor 1 + contrast / 100 and
// brightness offset brightness / 100, worked out once on the CPU in these
// f32 steps (each quotient by reciprocalDivide).
fn sortToneFactor(c: vec4f, tone: vec4f) -> f32 {
  let rawLum = max(sortLuminance(c.rgb), 0.001);
  var v = reproduciblePower(clamp(rawLum, 0.0, 1.0), tone.x);
  v = exact_fma_moderate(v - 0.5, tone.y, 0.5);
  v = v + tone.z;
  v = clamp(v, 0.0, 1.0);
  return reciprocalDivideModerate(v, rawLum);
}

// The toned pixel of c scaled by its tone factor k.
fn sortToned(c: vec4f, k: f32) -> vec4f {
  let rgb = vec3f(exact_fma_moderate(c.r, k, 0.0), exact_fma_moderate(c.g, k, 0.0), exact_fma_moderate(c.b, k, 0.0));
  return vec4f(clamp(rgb, vec3f(0.0), vec3f(1.0)), c.a);
}

fn sortInBounds(p: vec2i) -> bool {
  return p.x >= 0 && p.y >= 0 && p.x < i32(params.resolution.x) && p.y < i32(params.resolution.y);
}

// (key a, position i) comes before (key b, position j).
fn sortPairBefore(a: f32, i: u32, b: f32, j: u32, reverse: bool) -> bool {
  if (a == b) { return i < j; }
  return select((a < b), (a > b), reverse);
}

// The document pixels an output fragment covers, [first, end) per axis,
// each axis mapped from rasterResolution (the output size; the document's
// own for the keys' corner draw), so that the fragments cover every pixel.
fn sortCovered(frag: vec2f) -> vec4u {
  let res = vec2u(params.resolution);
  let surface = max(vec2u(params.rasterResolution), vec2u(1u));
  let p = wholeToU32x2(floor(frag));
  return vec4u(p * res / surface, (p + 1u) * res / surface);
}
