// Riso glow: the record of one block on the forward path (64 bytes).

struct GlowCell {
  clip: vec4f,      // the output rectangle the block may reach: x0, y0, x1, y1
  geometry: vec4f,  // centre x, y (output pixels), half extent, shape (0 none, 1 half-open, 2 closed)
  color: vec4f,     // ink: straight under additive blending, premultiplied otherwise
  finish: vec4f,    // ink coverage, edge light, 0, 0
}
