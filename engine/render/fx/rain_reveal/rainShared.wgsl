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

// The source pixel under emission texel c (clamped to the emission grid).
// The program binds the source as "src".
fn rainSourcePixel(c: vec2i) -> vec2i {
  let cell = clamp(c, vec2i(0), vec2i(params.emit.xy) - 1);
  let size = vec2f(textureDimensions(src));
  let p = floor((vec2f(cell) + 0.5) * size / max(params.emit.xy, vec2f(1.0)));
  return vec2i(clamp(p, vec2f(0.0), size - 1.0));
}
