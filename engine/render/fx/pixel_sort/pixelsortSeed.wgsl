// Pixel sort seed pass: the identity sort map under every output fragment
// (frames without line work).
//! import "fx/pixel_sort/pixelsortShared.wgsl"

@group(0) @binding(0) var<uniform> params: SortParams;
@group(0) @binding(1) var<storage, read_write> sortMap: array<u32>;

@fragment
fn fs_pixelsort_seed(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  let r = sortCovered(fragPos.xy);
  let w = u32(params.resolution.x);
  for (var y = r.y; y < r.w; y = y + 1u) {
    for (var x = r.x; x < r.z; x = x + 1u) {
      sortMap[y * w + x] = y * w + x;
    }
  }
  return vec4f(0.0);
}
