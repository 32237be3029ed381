// Halftone at rest: the record of one lattice cell in the table the pixel
// pass reads (48 bytes).

struct HtRestCell {
  geometry: vec4f,  // centre x, y (un-rotated lattice space), radius, reach
  color: vec4f,     // ink after emissive gain, field alpha
  live: f32,        // 1 when the cell prints a dot
}
