// Whole numbers held in floats as integers, with no float to integer
// conversion: WGSL's conversion clamps its operand (NaN too) before
// converting, and a software GPU does both lane by lane; a whole number
// plus 2^23 holds itself in its low bits.

// A whole number v from 0 to below 2^23 (such as a texel coordinate
// clamped to its texture) as a u32, the value u32(v) gives; NaN gives 0,
// as u32() does, where i32() would give -2^31 (a caller replacing i32()
// clamps after). v + 2^23 is exact, since its unit in the last place is 1.
fn wholeToU32(v: f32) -> u32 {
  let number = (bitcast<u32>(v) & 0x7fffffffu) <= 0x7f800000u;
  return select(0u, bitcast<u32>(v + 8388608.0) - 0x4b000000u, number);
}

// wholeToU32 on each lane; vec2i(wholeToU32x2(v)) for signed coordinates.
fn wholeToU32x2(v: vec2f) -> vec2u {
  let number = (bitcast<vec2u>(v) & vec2u(0x7fffffffu)) <= vec2u(0x7f800000u);
  return select(vec2u(0u), bitcast<vec2u>(v + 8388608.0) - vec2u(0x4b000000u), number);
}
