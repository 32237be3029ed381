// The scale-1 program: the source has the output's size and is read in
// raster pixels.
//! import "fx/contour/contourLook.wgsl"

@fragment
fn fs_contour(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return contourLook(frag.xy, true);
}

// Below a pixel scale of 1: the mean of the full look at k x k sub-samples.
@fragment
fn fs_contour_fine(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let k = contourSamples();
  var sum = vec4f(0.0);
  for (var i = 0u; i < k * k; i = i + 1u) {
    sum = sum + contourLook(frag.xy + contourOffset(i, k), true);
  }
  return sum / f32(k * k);
}
