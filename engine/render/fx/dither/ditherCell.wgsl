// One dither cell's record, as the cell programs write it and the forward
// program or the paint at rest reads it.
struct DitherCell {
  geometry: vec4f,  // dot centre x, y in output pixels; half size x, y
  color: vec4f,     // straight colour and alpha
  clip: vec4f,      // x0, y0, x1, y1: the quad is discarded outside
}
