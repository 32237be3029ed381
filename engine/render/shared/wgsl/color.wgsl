// Colour helpers of the effects; the blend, composite and grading functions
// live with the frame graph's passes.

//! import "shared/wgsl/zelk/color.wgsl"

// Rec. 709 relative luminance of linear light.
fn relativeLuminance(rgb: vec3f) -> f32 {
  return luminance(rgb);
}

// The sRGB transfer curve and its inverse, per channel.
fn encodeDisplay(rgb: vec3f) -> vec3f {
  return linearToSrgb3(rgb);
}

fn decodeDisplay(rgb: vec3f) -> vec3f {
  return srgbToLinear3(rgb);
}
