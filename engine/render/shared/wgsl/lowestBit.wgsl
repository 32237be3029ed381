// The index of a word's lowest set bit from a float's exponent: a software
// GPU counts trailing zeros bit by bit.

// countTrailingZeros(x) for every x with a set bit below bit 31 (not 0 or
// 2^31 alone). That bit alone is a power of two below 2^31, exact as a
// float, with its index as its exponent.
fn lowestBit(x: u32) -> u32 {
  return (bitcast<u32>(f32(bitcast<i32>(x & (0u - x)))) >> 23u) - 127u;
}
