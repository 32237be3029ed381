// Halftone at rest: the record of one lattice cell in the table the pixel
// pass reads (48 bytes), and the frame's record after the cells.
//! import "fx/halftone/halftoneDot.wgsl"
//! import "fx/halftone/halftoneShared.wgsl"
//! import "shared/wgsl/wholeNumber.wgsl"

@group(0) @binding(5) var<uniform> restGrid: vec4f;  // first column, first row, columns, rows

struct HtRestCell {
  geometry: vec4f,  // centre x, y (un-rotated lattice space), radius, reach
  color: vec4f,     // ink after emissive gain, field alpha (the frame record: reach in x)
  live: f32,        // 1 when the cell prints a dot
}

// The record of table place t (column, row); the frame's is (0, rows). The
// grid's count of columns is whole and small, so it needs no conversion.
fn htRestRecord(t: vec2u) -> u32 {
  return t.y * wholeToU32(restGrid.z) + t.x;
}

// The values every pixel of the frame would work out alike, worked out once
// by the cells pass: the screen angle's cosine and sine, the search limits,
// and in color.x the reach every live cell's record holds.
fn htFrameRecord() -> HtRestCell {
  return HtRestCell(vec4f(htTurn(), htLimits()), vec4f(htReach(), 0.0, 0.0, 0.0), 0.0);
}
