// Data hatching, main program: the source has the output's size.
//! import "fx/data_hatch/hatchLook.wgsl"

@fragment
fn fs_data_hatch(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return hatchOutput(hatch, field, moves, src_tex, glyphs_tex, atlas_tex, frag.xy, false);
}
