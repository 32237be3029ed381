// Riso at the picture's own size: both plates over the paper.
//! import "fx/riso/risoPrint.wgsl"

@fragment
fn fs_riso(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  // Never taken: a program that may discard is one compile on lavapipe,
  // which otherwise builds a second copy for whole tiles.
  if (params.resolution.x < 0.0) { discard; }
  return risoFootprint(frag.xy, false);
}
