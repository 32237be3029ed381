// Grid glyph at rest, scale 1, first pass: every cell of the grid worked out
// once (tone, mask, animation, field motion, ink) into the table the pixel
// pass reads, instead of once for every pixel it covers. Drawn over a target
// of at least columns x rows texels, one per cell; used only when the cells
// stay home (no sound moves, no field scatter).
//! import "fx/grid_glyph/gridGlyphLook.wgsl"
//! import "fx/grid_glyph/gridGlyphCell.wgsl"

override GG_CANVAS: bool = false;

@group(0) @binding(4) var<storage, read_write> ggCells: array<GgTableCell>;

@fragment
fn fs_gridglyph_cells(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let at = vec2u(p.xy);
  if (f32(at.x) >= ggTable.x || f32(at.y) >= ggTable.y) { return vec4f(0.0); }
  // The origin of cell m is m x cell size, as the pixels find it.
  let cell = ggCellAt(gg, src_tex, field, moves, vec2f(at) * gg.glyph0.x, vec4f(0.0), false);
  ggCells[at.y * u32(ggTable.x) + at.x] = ggTableRecord(cell);
  return vec4f(0.0);
}
