// Whole numbers held in floats as integers, with no float to integer
// conversion: lavapipe converts a vector lane by lane, with saturation and
// NaN checks on each.

// A whole number v from 0 to below 2^23 (such as a texel coordinate
// clamped to its texture) as a u32, the value u32(v) gives; NaN gives 0.
// v + 2^23 is exact and holds v in its low bits, since its unit in the last
// place is 1.
fn wholeToU32(v: f32) -> u32 {
  return select(0u, bitcast<u32>(v + 8388608.0) - 0x4b000000u, v == v);
}
