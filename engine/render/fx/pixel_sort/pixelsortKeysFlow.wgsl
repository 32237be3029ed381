// Pixel sort keys pass while the bands flow: dark pixels flicker in and out
// of the density gate by whole ticks of the loop, and each reach breathes.
//! import "fx/pixel_sort/pixelsortKeysCore.wgsl"

@fragment
fn fs_pixelsort_keys_flow(@builtin(position) fragPos: vec4f) -> @location(0) vec4f {
  keysCover(fragPos.xy, true);
  return vec4f(0.0);
}
