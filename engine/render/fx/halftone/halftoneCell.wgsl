// Halftone: the record of one lattice cell on the forward path (64 bytes).
// A cell with no dot is all zeros.

struct HalftoneCell {
  geometry: vec4f,  // displaced centre x, y (un-rotated lattice space), radius, reach
  color: vec4f,     // ink after emissive gain, field alpha
  halo: vec4f,      // halo spread, ink glow, pixel scale, 1 for a live cell
  clip: vec4f,      // lattice column, row, search limit x, y
}
