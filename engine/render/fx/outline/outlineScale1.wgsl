// Outline draw for a picture of the output's size.
//! import "fx/outline/outlineDraw.wgsl"

@fragment
fn fs_outline(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return olOutline(frag.xy, false);
}
