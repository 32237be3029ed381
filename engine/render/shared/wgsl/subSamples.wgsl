// The preview's sub-samples: n x n points per output pixel below a pixel
// scale of 1, about the pixel centre, rows outer.

// Sample i of n x n, as an offset from the pixel centre.
fn subSampleOffset(i: u32, n: u32) -> vec2f {
  return (vec2f(f32(i % n), f32(i / n)) + 0.5) / f32(n) - 0.5;
}
