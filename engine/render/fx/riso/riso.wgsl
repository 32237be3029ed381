// Riso at the picture's own size: both plates over the paper.
//! import "fx/riso/risoPrint.wgsl"

@fragment
fn fs_riso(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return risoFootprint(frag.xy, false);
}
