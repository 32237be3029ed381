// Rain reveal pieces every program shares: the parameter block, the exact
// quotient and the corrected length, sine and cosine through the shared
// reproducible sine.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"

struct RainParams {
  size: vec4f,    // output width, height, simulation width, height
  emit: vec4f,    // emission width, height, threshold, softness
  flags: vec4f,   // from highlights, shadows, edges; edge boost
  motion: vec4f,  // angle, spread (radians), fall speed (sim px/s), emerge (s)
  life: vec4f,    // drip, streak, bright, follow
  finish: vec4f,  // ghost, floor, unit, emissive gain
  timing: vec4f,  // loop phase, loop span, drop count, seed
  ink: vec4f,     // rain colour (linear), pixel scale
  ground: vec4f,  // ground colour (linear), paper alpha
  wave: vec4f,    // field cycles per loop
  loops: vec4f,   // 9 fine taps, 4 box side, 1 column
}

// a / b, corrected once by its fused residual.
fn rainDiv(a: f32, b: f32) -> f32 {
  let q = a / b;
  return exact_fma(exact_fma(-q, b, a), 1.0 / b, q);
}

// |v| from the square root of |v|^2, corrected once; 0 stays 0.
fn rainLength(v: vec2f) -> f32 {
  let s = exact_fma(v.x, v.x, exact_fma(v.y, v.y, 0.0));
  let r = sqrt(s);
  if (r <= 0.0) { return 0.0; }
  return exact_fma(exact_fma(-r, r, s), 0.5 / r, r);
}

fn rainSin(v: f32) -> f32 {
  return reproducibleSin(v);
}

fn rainCos(v: f32) -> f32 {
  return reproducibleSin(v + 1.5707963267948966);
}

// The most sub-samples per axis the drops program takes in a pixel: the
// sample table's rows of x, then of y.
const DROP_SUBSAMPLES_MOST: u32 = 4u;

// Sub-samples per axis the drops program takes in each output pixel.
fn dropSubsamples() -> u32 {
  let ps = params.ink.a;
  return select(u32(min(f32(DROP_SUBSAMPLES_MOST), ceil(1.0 / ps))), 1u, ps >= 1.0);
}

// The source pixel under emission texel c (clamped to the emission grid).
// The program binds the source as "src".
fn rainSourcePixel(c: vec2i) -> vec2i {
  let cell = clamp(c, vec2i(0), vec2i(params.emit.xy) - 1);
  let size = vec2f(textureDimensions(src));
  let p = floor((vec2f(cell) + 0.5) * size / max(params.emit.xy, vec2f(1.0)));
  return vec2i(clamp(p, vec2f(0.0), size - 1.0));
}

// One drop as the drops program reads it; flags bit 0 born, 1 alive,
// 2 splashed.
struct DropRecord {
  pos: vec2f,
  dir: vec2f,
  birth: vec2f,
  deathPos: vec2f,
  travelled: f32,
  age: f32,
  maxDrop: f32,
  strength: f32,
  len: f32,
  deathAge: f32,
  flags: u32,
  fade: f32,  // the streak's fade with the distance travelled, while alive
}

// The drop hash and its draws: a number in 0 .. 1 from (index, life, seed, salt).
fn dropHash(v: u32) -> u32 {
  var x = v;
  x = x ^ (x >> 16u);
  x = x * 0x7feb352du;
  x = x ^ (x >> 15u);
  x = x * 0x846ca68bu;
  x = x ^ (x >> 16u);
  return x;
}

fn dropDraw(index: u32, life: u32, seed: u32, salt: u32) -> f32 {
  let h = dropHash((index * 0x9e3779b9u) ^ dropHash((life * 0x85ebca6bu) ^ dropHash(seed * 0xc2b2ae35u + salt)));
  return f32(h >> 8u) / 16777216.0;
}
