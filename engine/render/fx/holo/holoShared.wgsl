// What every holo program reads: the HoloParams block, the luma and the
// seeded hash (on the reproducible sine, so motes land alike on every GPU).
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

struct HoloParams {
  output: vec4f,     // width, height, loop phase, form
  source: vec4f,     // width, height, fit x, fit y
  core: vec4f,       // mote size, brightness, threshold, softness
  tone: vec4f,       // gamma, bandFreq, bandStrength, rowDrift
  row: vec4f,        // rowJump, rowJitter, rowFlicker, segs
  style: vec4f,      // segAmt, dash, wisp, fill
  dust: vec4f,       // ambient, clump, smear, drift
  spatial: vec4f,    // scatter, depth, depthShade, thickness
  motion: vec4f,     // sway, swaySpeed, twinkle, spark
  sweep: vec4f,      // sweep, sweepSpeed, -, exposure
  finish: vec4f,     // -, vignette, bgDim, focus
  focus: vec4f,      // focusRadius, focusSoft, zoom, dim source
  pan: vec4f,        // panX, panY, focus aspect, mote count
  palShadow: vec4f,  // rgb, loop seconds
  palMid: vec4f,
  palHigh: vec4f,
  haze: vec4f,
  alpha: vec4f,      // transparent, backgroundOpacity, orbit
  hdr: vec4f,        // emissive gain, pixel scale, source at the output's size (axes pass only: 1 or 0)
}

fn holoLuma(rgb: vec3f) -> f32 {
  return dot(rgb, vec3f(0.2126, 0.7152, 0.0722));
}

fn holoHash1(v: f32) -> f32 {
  return fract(repro_sin_held(v) * 43758.5453123);
}

// Motes per row of the mote table.
const HOLO_TABLE_WIDTH = 2048u;

// The index of the mote at a table texel (frag: its centre).
fn holoMoteId(frag: vec4f) -> u32 {
  let texel = wholeToU32x2(floor(frag.xy));
  return texel.y * HOLO_TABLE_WIDTH + texel.x;
}

// The mote count, of its parameter (a whole number below 2^23, packed
// 1000..2,800,000).
fn holoMoteCount(countParam: f32) -> u32 {
  return wholeToU32(max(1.0, countParam));
}

// A mote's seed hash and the five hashes of its seed: hash i of
// seed * factor + addend, the seed being the first hash times 1000.
const HOLO_SEED_FACTOR = array<f32, 6>(1.0, 0.913, 1.731, 1.0, 1.37, 2.11);
const HOLO_SEED_ADDEND = array<f32, 6>(0.0, 3.1, 17.7, 0.0, 11.1, 47.7);

// A scan row's two hashes (holoRowHashes.wgsl): its random, of row * 0.317
// + 7.7, and its jump, of row * 0.713 + the tick's addend.
const HOLO_ROW_FACTOR = array<f32, 2>(0.317, 0.713);
const HOLO_ROW_ADDEND = 7.7;

// The addend of a row's jump hash at the loop phase: its tick (1.5 jumps a
// second, whole jumps a loop) times 0.37.
fn holoTickAddend(phase: f32, loopSeconds: f32) -> f32 {
  let jumpTicks = max(1.0, round(1.5 * loopSeconds));
  return floor(phase * jumpTicks) * 0.37;
}

// Hash `i` of `seed`: of seed * factor + addend; hash 0 turns the seed
// into that hash times 1000.
fn holoSeedHash(seed: ptr<function, f32>, i: u32, factor: f32, addend: f32) -> f32 {
  let h = holoHash1(exact_fma_moderate(*seed, factor, addend));
  if (i == 0u) { *seed = h * 1000.0; }
  return h;
}
