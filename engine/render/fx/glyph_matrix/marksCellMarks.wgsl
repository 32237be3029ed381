// Marks per cell, for the draws that read them around every pixel: the
// mark's centre (x, y) and its glyph (its index) or, for symbols, the cell's
// symbol seed. The target has a column and a row more than the analysis
// grid, for the cells the draws' own count may reach.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/reproducibleMath.wgsl"
//! import "shared/wgsl/motionBlocks.wgsl"
//! import "shared/wgsl/fieldCore.wgsl"
//! import "shared/wgsl/field.wgsl"
//! import "shared/wgsl/matrixNoise.wgsl"
//! import "fx/glyph_matrix/matrixField.wgsl"
//! import "fx/glyph_matrix/matrixMarks.wgsl"

@group(0) @binding(1) var<uniform> field: FieldParams;
@group(0) @binding(2) var cells_tex: texture_2d<f32>;
@group(0) @binding(3) var rgb_tex: texture_2d<f32>;
@group(0) @binding(4) var shift_tex: texture_2d<f32>;

@fragment
fn fs_cell_marks(@builtin(position) frag: vec4f) -> @location(0) vec4f {
  let cell = floor(frag.xy);
  if (!marksValidCell(cell)) { return vec4f(0.0); }
  let ci = vec2i(cell);
  let info = textureLoad(cells_tex, ci, 0);
  let tangent = vec2f(info.w, textureLoad(rgb_tex, ci, 0).w);
  let rowShift = textureLoad(shift_tex, vec2i(0, ci.y), 0).x;
  let centre = marksCenterShifted(cell, tangent, rowShift, matrixDivide(1.0, marksScale()));
  var mark: f32;
  if (marksDrawsGlyphs()) {
    // Over the field cache a draw reads a cell past the analysis grid's
    // edge (the shader's count of cells may reach one more) from its
    // clamped neighbour's field values.
    var fieldCell = cell;
    if (field.f2.y > 0.001) { fieldCell = min(cell, vec2f(textureDimensions(cells_tex) - 1u)); }
    mark = f32(marksGlyphIndex(field, cell, marksFieldAt(field, fieldCell, info.y)));
  } else {
    mark = marksSymbolSeed(cell);
  }
  return vec4f(centre, mark, 0.0);
}
