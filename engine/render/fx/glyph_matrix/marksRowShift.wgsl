// Marks row sway: one fragment per row (a column one texel wide, a row more
// than the grid has) holds its sideways shift, which the analysis and the
// draws read instead of working it out per cell and per pixel.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/glyph_matrix/matrixMarks.wgsl"

@fragment
fn fs_row_shift(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  return vec4f(marksRowShift(floor(frag.y)), 0.0, 0.0, 0.0);
}
