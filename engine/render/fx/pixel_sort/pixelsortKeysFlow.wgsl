// Pixel sort keys pass while the bands flow: dark pixels flicker in and out
// of the density gate by whole ticks of the loop, and each reach breathes.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/pixel_sort/pixelsortShared.wgsl"
//! import "fx/pixel_sort/pixelsortFastShared.wgsl"
//! import "fx/pixel_sort/pixelsortKeysCore.wgsl"

@group(0) @binding(0) var<uniform> params: SortParams;
@group(0) @binding(1) var<uniform> fast: FastParams;
@group(0) @binding(2) var src: texture_2d<f32>;
@group(0) @binding(3) var<storage, read_write> sortMap: array<u32>;
@group(0) @binding(4) var<storage, read_write> keys: array<f32>;
@group(0) @binding(5) var<storage, read_write> widths: array<u32>;
@group(0) @binding(6) var<storage, read_write> flags: array<u32, 4>;

fn widthOf(fx: f32, fy: f32, key: f32) -> u32 {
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
  return keysReach(repro_mul(keysLength(fx, fy), 1.0 + swing));
}

@fragment
fn fs_pixelsort_keys_flow(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let r = sortCovered(fragPos.xy);
  let w = u32(params.resolution.x);
  for (var y = r.y; y < r.w; y = y + 1u) {
    for (var x = r.x; x < r.z; x = x + 1u) {
      let i = y * w + x;
      let key = keysBegin(i, x, y);
      keysEnd(i, key, widthOf(f32(x), f32(y), key));
    }
  }
  return vec4f(0.0);
}
