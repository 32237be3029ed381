// Grid glyph at rest, scale 1: the table of cells the cells pass fills and
// the pixel pass reads, one 64-byte record per cell, row by row over
// "ggTable" (columns, rows). Declares nothing but the record and the grid.
//! import "fx/grid_glyph/gridGlyphLook.wgsl"

struct GgTableCell {
  place: vec4f,  // centre x, y, size, zone
  ink: vec4f,    // shown ink, field alpha
  turn: vec4f,   // rotation, gap scale, squash, coverage
  live: vec4f,   // x: 1 when the cell draws a mark
}

@group(0) @binding(5) var<uniform> ggTable: vec4f;  // columns, rows

fn ggTableRecord(cell: GgCell) -> GgTableCell {
  return GgTableCell(vec4f(cell.centre, cell.size, cell.zone), vec4f(cell.ink, cell.fieldAlpha),
                     vec4f(cell.rotation, cell.gapScale, cell.squash, cell.coverage),
                     vec4f(select(0.0, 1.0, cell.live), 0.0, 0.0, 0.0));
}

fn ggTableCell(r: GgTableCell) -> GgCell {
  return GgCell(r.live.x > 0.5, r.place.xy, r.place.z, r.place.w, r.ink.rgb, r.ink.a, r.turn.y, r.turn.x, r.turn.z,
                r.turn.w);
}
