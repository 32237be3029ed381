// Colour helpers of the effects; the blend, composite and grading functions
// live with the frame graph's passes.

//! import "shared/wgsl/zelk/color.wgsl"

// Rec. 709 relative luminance of linear light.
fn relativeLuminance(rgb: vec3f) -> f32 {
  return luminance(rgb);
}
