// Data hatching, main program over the document canvas at its own size:
// cells, features and the matte are read in canvas pixels.
//! import "fx/data_hatch/hatchLook.wgsl"

@fragment
fn fs_data_hatch(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return hatchOutput(hatch, field, moves, src_tex, glyphs_tex, atlas_tex, frag.xy, true);
}
