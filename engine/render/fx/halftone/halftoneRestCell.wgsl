// Halftone at rest: the record of one lattice cell in the table the pixel
// pass reads (48 bytes), and the frame's record after the cells.
//! import "fx/halftone/halftoneDot.wgsl"
//! import "fx/halftone/halftoneShared.wgsl"

struct HtRestCell {
  geometry: vec4f,  // centre x, y (un-rotated lattice space), radius, reach
  color: vec4f,     // ink after emissive gain, field alpha
  live: f32,        // 1 when the cell prints a dot
}

// The values every pixel of the frame would work out alike, worked out once
// by the cells pass: the screen angle's cosine and sine, the search limits.
fn htFrameRecord() -> HtRestCell {
  return HtRestCell(vec4f(htTurn(), htLimits()), vec4f(0.0), 0.0);
}
