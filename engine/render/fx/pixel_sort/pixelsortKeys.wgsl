// Pixel sort keys pass at rest: a dark pixel the density gate lets through
// starts a streak.
//! import "fx/pixel_sort/pixelsortKeysCore.wgsl"

@fragment
fn fs_pixelsort_keys(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  keysCover(fragPos.xy, false);
  return vec4f(0.0);
}
