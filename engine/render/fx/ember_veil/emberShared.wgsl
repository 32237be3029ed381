// What the ember veil passes share: the frame's block, the display
// transfer, luma, the cell hashes, the zone mask and the flicker.

//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/zelk/color.wgsl"

struct EmberParams {
  frame: vec4f,      // W, H, loop phase, pixel scale
  lights0: vec4f,    // cellPx, sizePx, aspect, coverage
  lights1: vec4f,    // softness, coreGain, variety, weave
  zones: vec4f,      // shadows, midtones, highlights, edges
  motion: vec4f,     // flicker, flickerSpeed, twinkle, drift
  scene: vec4f,      // dim, desat, bloomStrength, bloom radius
  finish: vec4f,     // grain, animate, transparent, backgroundOpacity
  glowColor: vec4f,
  coreColor: vec4f,
  hdr: vec4f,        // emissive gain, loop seconds, weave turns, grain churns
}

fn emberDisplay(c: vec3f) -> vec3f {
  return linearToSrgb3(max(c, vec3f(0.0)));
}

fn emberLinear(c: vec3f) -> vec3f {
  return srgbToLinear3(max(c, vec3f(0.0)));
}

fn emberLuma(c: vec3f) -> f32 {
  return dot(c, vec3f(0.299, 0.587, 0.114));
}

// A sine's value spread over [0, 1].
fn emberScatter(s: f32) -> f32 {
  return fract(s * 43758.5453);
}

// reproducibleSin's bits, through the float steps wherever they hold.
fn emberNoise(q: f32) -> f32 {
  return emberScatter(repro_sin_held(q));
}

fn emberHash4(p: vec2f) -> vec4f {
  let ky = vec4f(311.7, 183.3, 371.9, 241.1);
  let kx = vec4f(127.1, 269.5, 419.2, 93.7);
  var h = vec4f(0.0);
  // A loop of opaque length: the sine is compiled once for the four lanes.
  for (var k = 0u; k < opaque_count(4u); k++) {
    h[k] = emberNoise(exact_fma_moderate(p.y, ky[k], opq(p.x * kx[k])));
  }
  return h;
}

// The grain's offset this frame: its churn over the loop.
fn emberChurn(frame: vec4f, hdr: vec4f) -> f32 {
  return fract(frame.z * hdr.w) * 371.0;
}

fn emberHash1(p: vec2f) -> f32 {
  return emberNoise(exact_fma_moderate(p.y, 113.1, opq(p.x * 157.3)));
}

// emberNoise of the grain's step, once a look sample: through the float
// steps wherever its operands are moderate (the same bits as exact_fma and
// reproducibleSin). The product is opaque so that no compiler fuses it into
// the step's sum.
fn emberGrainHash(p: vec2f) -> f32 {
  return emberScatter(repro_sin_held(exact_fma_moderate(p.y, 311.7, opq(p.x * 127.1))));
}

// How much a tone (luma, edge) belongs to the chosen zones.
fn emberZones(zones: vec4f, s: f32, luma: f32, edge: f32) -> f32 {
  let shadows = zones.x * (1.0 - smoothstep(0.30 - s, 0.30 + s, luma));
  let mids = zones.y * smoothstep(0.22 - s, 0.22 + s, luma) * (1.0 - smoothstep(0.62 - s, 0.62 + s, luma));
  let highs = zones.z * smoothstep(0.55 - s, 0.55 + s, luma);
  let edges = zones.w * clamp(edge * 1.6, 0.0, 1.0);
  return max(max(max(0.0, shadows), max(mids, highs)), edges);
}

// A light's flicker times its twinkle gate, closed over the loop, and its
// core pick (hash1 of cid + 13.7).
fn emberFlicker(cid: vec2f, h: vec4f, phase: f32, motion: vec4f, loopSeconds: f32) -> vec2f {
  let loopSec = max(loopSeconds, 0.0001);
  let cycles = max(1.0, round(motion.y * (0.5 + h.x) * loopSec));
  let wave = 0.55 + 0.45 * sin(6.2832 * (phase * cycles + h.y));
  let f = mix(1.0, wave, motion.x);
  let ticks = max(1.0, round(motion.y * 1.7 * loopSec));
  let tt = phase * ticks + h.y * 7.0;
  let k = floor(tt);
  let k1 = k - floor(k / ticks) * ticks;
  let k2 = (k + 1.0) - floor((k + 1.0) / ticks) * ticks;
  // Both gates and the pick through one call site of the hash, in a loop
  // the compiler cannot unroll.
  var g = vec3f(0.0);
  for (var j = 0u; j < opaque_count(3u); j++) {
    let kj = select(k1, k2, j == 1u);
    let q = select(vec2f(exact_fma_moderate(kj, 0.173, cid.x), exact_fma_moderate(kj, 0.173, cid.y)), cid + 13.7,
                   j == 2u);
    g[j] = emberHash1(q);
  }
  return vec2f(f * mix(step(motion.z, g.x), step(motion.z, g.y), smoothstep(0.35, 0.65, fract(tt))), g.z);
}
