// Marks rows and frame quotients: a target two texels wide. The first
// column holds each row's sideways shift (a row more than the grid has),
// the second, from its top, the reciprocals of the cell's width and height
// (exact_div(1, side)) and the source's scale (marksSourceScale), which the
// analysis and the draws read instead of working them out per cell and per
// pixel.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "fx/glyph_matrix/matrixField.wgsl"
//! import "fx/glyph_matrix/matrixMarks.wgsl"

@group(0) @binding(1) var src_tex: texture_2d<f32>;

@fragment
fn fs_row_shift(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  if (frag.x < 1.0) { return vec4f(marksRowShift(floor(frag.y)), 0.0, 0.0, 0.0); }
  let k = floor(frag.y);
  let d = select(select(mp.resolution.x, mp.cell.y, k == 1.0), mp.cell.x, k == 0.0);
  let r = exact_div(1.0, d);
  var q = r;
  if (k == 2.0) { q = reciprocalDivideBy(marksScale() * f32(textureDimensions(src_tex).x), d, r); }
  return vec4f(q, 0.0, 0.0, 0.0);
}
