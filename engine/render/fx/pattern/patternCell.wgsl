// Pattern: the record of one lattice cell on the forward path (48 bytes).

struct PatternCell {
  geometry: vec4f,  // placed corner x, y (output pixels), cell size, cell scale
  color: vec4f,     // ink rgb, coverage alpha (source alpha times field alpha)
  style: vec4f,     // tile id, cell column, cell row, limitX + 64 limitY
}
