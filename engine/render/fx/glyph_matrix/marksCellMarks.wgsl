// Marks per cell, for the draws that read them around every pixel: the
// mark's centre (x, y) and its glyph (its index) or, for symbols, the cell's
// symbol seed.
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
    mark = f32(marksGlyphIndex(field, cell, marksFieldAt(field, cell, info.y)));
  } else {
    mark = marksSymbolSeed(cell);
  }
  return vec4f(centre, mark, 0.0);
}
