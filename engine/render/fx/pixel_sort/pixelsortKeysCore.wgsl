// Pixel sort keys pass pieces, shared by the resting and the flowing
// program: their bindings, and the walk over the document pixels a fragment
// covers (keysCover), gated at rest or flowing.
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/pixel_sort/pixelsortShared.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/pixel_sort/pixelsortFastShared.wgsl"

@group(0) @binding(0) var<uniform> params: SortParams;
@group(0) @binding(1) var<uniform> fast: FastParams;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var<storage, read_write> sortMap: array<u32>;
@group(0) @binding(4) var<storage, read_write> keys: array<f32>;
@group(0) @binding(5) var<storage, read_write> widths: array<u32>;
@group(0) @binding(6) var<storage, read_write> tones: array<f32>;
@group(0) @binding(7) var<uniform> tone: vec4f;  // exponent, contrast factor, brightness offset, 0

// The identity map entry of pixel i at (x, y), its tone factor (for the
// resolve pass), then its sort key.
fn keysBegin(i: u32, x: u32, y: u32) -> f32 {
  sortMap[i] = i;
  let c = textureLoad(src, vec2i(i32(x), i32(y)), 0);
  let k = sortToneFactor(c, tone);
  tones[i] = k;
  let key = sortLuminance(sortToned(c, k).rgb);
  keys[i] = key;
  return key;
}

// Flowing: dark pixels flicker in and out of the density gate by whole
// ticks of the loop, and each reach breathes.
fn keysWidthFlowing(fx: f32, fy: f32, key: f32) -> u32 {
  let skip = key > params.threshold || fastNoiseB(fx, fy, 2.0 + params.seedOffset) > params.randomness;
  var flip = false;
  if (key <= params.threshold) {
    let fph = fastNoiseB(fx, fy, 47.0 + params.seedOffset);
    let ticks = i32(trunc(params.flowFlickTicks));
    let tick = i32(trunc(floor(exact_fma(params.flowPhase, params.flowFlickTicks, exact_fma(fph, 7.0, 0.0))))) % ticks;
    flip = fastNoiseFlicker(fph, f32(tick)) < repro_mul(0.3, params.flowAmount);
  }
  if (skip != flip) { return 0u; }
  let lph = fastNoiseA(fx, fy, 31.0 + params.seedOffset);
  let wave = reproducibleSin(exact_fma(6.283185307179586, exact_fma(params.flowPhase, params.flowLenCycles, lph), 0.0));
  let swing = repro_mul(repro_mul(0.5, params.flowAmount), wave);
  return fastReach(repro_mul(fastLength(fx, fy), 1.0 + swing));
}

// The words of document pixel (x, y).
fn keysPixel(x: u32, y: u32, flowing: bool) {
  let i = y * u32(params.resolution.x) + x;
  let key = keysBegin(i, x, y);
  // At rest the walk works the reach out where it needs it.
  if (flowing) {
    widths[i] = keysWidthFlowing(f32(x), f32(y), key);
  }
}

// Every document pixel under the fragment at `frag`. The one pixel of an
// output at least as large as the document is worked out outside the
// loops, where the tone stage's branches are not masked per iteration.
fn keysCover(frag: vec2f, flowing: bool) {
  let r = sortCovered(frag);
  if (r.z == r.x + 1u && r.w == r.y + 1u) {
    keysPixel(r.x, r.y, flowing);
    return;
  }
  for (var y = r.y; y < r.w; y = y + 1u) {
    for (var x = r.x; x < r.z; x = x + 1u) {
      keysPixel(x, y, flowing);
    }
  }
}
