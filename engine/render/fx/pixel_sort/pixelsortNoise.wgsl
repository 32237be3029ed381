// Pixel sort noise pass: the density gate's noise value at rest of every
// document pixel under the output fragment, which depends on the pixel
// alone; drawn when the document or the output size changes and read by the
// walk of every later resting frame.
//! import "shared/wgsl/exactFma.wgsl"
//! import "fx/pixel_sort/pixelsortShared.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/pixel_sort/pixelsortFastShared.wgsl"

@group(0) @binding(0) var<uniform> params: SortParams;
@group(0) @binding(1) var<uniform> fast: FastParams;
@group(0) @binding(2) var<storage, read_write> noise: array<f32>;

@fragment
fn fs_pixelsort_noise(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let r = sortCovered(fragPos.xy);
  let w = u32(params.resolution.x);
  for (var y = r.y; y < r.w; y = y + 1u) {
    for (var x = r.x; x < r.z; x = x + 1u) {
      noise[y * w + x] = fastNoiseA(f32(x), f32(y), 2.0 + params.seedOffset);
    }
  }
  return vec4f(0.0);
}
