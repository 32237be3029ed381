// Halftone at rest: the table both cells programs fill, one record per cell
// row by row over "restGrid", and the frame's record in the first texel of
// the row after them.
//! import "fx/halftone/halftoneDot.wgsl"
//! import "fx/halftone/halftoneRestCell.wgsl"

@group(0) @binding(4) var<storage, read_write> restCells: array<HtRestCell>;

// Writes the frame's record at its texel; true for the texel of a cell.
fn htRestCellTexel(at: vec2u) -> bool {
  if (at.x == 0u && f32(at.y) == restGrid.w) {
    restCells[htRestRecord(vec2u(0u, at.y))] = htFrameRecord();
    return false;
  }
  return f32(at.x) < restGrid.z && f32(at.y) < restGrid.w;
}

fn htRestCellStore(at: vec2u, mark: HtDot) {
  restCells[htRestRecord(at)] = HtRestCell(vec4f(mark.centre, mark.radius, mark.reach), vec4f(mark.ink, mark.alpha),
                                           select(0.0, 1.0, mark.live));
}
