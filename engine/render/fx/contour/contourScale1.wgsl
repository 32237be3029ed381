// The scale-1 program: the source has the output's size and is read in
// raster pixels.
//! import "fx/contour/contourLook.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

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

// ---- the two-pass form of the scale-1 program ---------------------------------
// Over opaque paper with no shift from the sound moves, a pixel's smoothed
// luma does not depend on the pixel that reads it: "fs_contour_lumas" writes
// it once per pixel, with a border of one, and "fs_contour_table" reads it
// for the centre and its four neighbours instead of smoothing each again.

@group(0) @binding(4) var lumas: texture_storage_2d<r32float, read>;

@fragment
fn fs_contour_lumas(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return vec4f(contourLumAt(frag.xy - 1.0, -1.0, true), 0.0, 0.0, 0.0);
}

// at is a pixel or one of its four neighbours: with the border of one every
// load is in range.
fn contourLuma1(at: vec2i) -> f32 {
  return textureLoad(lumas, at + 1).r;
}

@fragment
fn fs_contour_table(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let at = vec2i(wholeToU32x2(floor(frag.xy)));
  let around = vec4f(contourLuma1(at + vec2i(1, 0)), contourLuma1(at - vec2i(1, 0)), contourLuma1(at + vec2i(0, 1)),
                     contourLuma1(at - vec2i(0, 1)));
  let g = contourGroundOf(frag.xy, frag.xy, contourLuma1(at), around, true, contourAudio(frag.xy, frag.xy, true));
  return contourCut(g, g.e, g.c);
}
