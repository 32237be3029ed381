// The 8 x 8 Bayer rank at the low three bits of a column and row, from the
// bits of column ^ row and row (first row 0, 32, 8, 40, 2, 34, 10, 42).
// Arithmetic, not a table: a table read at a computed index is copied into
// every invocation's memory.
fn bayer_rank8(at: vec2u) -> u32 {
  let a = at.x ^ at.y;
  let b = at.y;
  return ((a & 1u) << 5u) | ((b & 1u) << 4u) | ((a & 2u) << 2u) | ((b & 2u) << 1u) | ((a & 4u) >> 1u) |
         ((b & 4u) >> 2u);
}

// The 4 x 4 Bayer rank at the low two bits (rows 0 8 2 10 / 12 4 14 6 /
// 3 11 1 9 / 15 7 13 5): the 8 x 8 rank there, shifted right by 2.
fn bayer_rank4(at: vec2u) -> u32 {
  return bayer_rank8(at & vec2u(3u)) >> 2u;
}
