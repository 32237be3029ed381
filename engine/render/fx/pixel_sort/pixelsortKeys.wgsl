// Pixel sort keys pass at rest: a dark pixel the density gate lets through
// starts a streak.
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

@fragment
fn fs_pixelsort_keys(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  keysCover(fragPos.xy, false);
  return vec4f(0.0);
}
