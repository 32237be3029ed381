// Whole numbers held in floats as integers, with no float to integer
// conversion: WGSL's conversion clamps its operand (NaN too) before
// converting, and a software GPU does both lane by lane; a whole number
// plus 2^23 holds itself in its low bits.

// A whole number v from 0 to below 2^23 (such as a texel coordinate
// clamped to its texture) as a u32, the value u32(v) gives; NaN gives 0,
// as u32() does here. Any other operand gives no particular value: callers
// prove theirs whole and in range, or clamp it as a float first. v + 2^23
// is exact, since its unit in the last place is 1.
fn wholeToU32(v: f32) -> u32 {
  let number = (bitcast<u32>(v) & 0x7fffffffu) <= 0x7f800000u;
  return select(0u, bitcast<u32>(v + 8388608.0) - 0x4b000000u, number);
}

// wholeToU32 on each lane; vec2i(wholeToU32x2(v)) gives i32 texel
// coordinates for v in that range.
fn wholeToU32x2(v: vec2f) -> vec2u {
  let number = (bitcast<vec2u>(v) & vec2u(0x7fffffffu)) <= vec2u(0x7f800000u);
  return select(vec2u(0u), bitcast<vec2u>(v + 8388608.0) - vec2u(0x4b000000u), number);
}

// The texel holding coordinate x on an axis whose last texel is last (whole,
// below 2^23): the value clamp(i32(x), 0, i32(last)) gives, for any x,
// infinities and NaN (0) too, with no conversion.
fn wholeTexel(x: f32, last: f32) -> u32 {
  return wholeToU32(clamp(floor(x), 0.0, last));
}

// wholeTexel on each lane.
fn wholeTexels(x: vec2f, last: vec2f) -> vec2u {
  return wholeToU32x2(clamp(floor(x), vec2f(0.0), last));
}

// u32(v) for a whole v >= 0 of any size, +infinity and NaN (0) too, with no
// conversion: below 2^23 through wholeToU32; from there to 2^32 v's
// significand shifted by its exponent (0 to 8 places); from 2^32 on
// 0xffffff00, the largest float below 2^32, where WGSL's conversion clamps.
// Any other operand gives no particular value.
fn wholeToU32Saturating(v: f32) -> u32 {
  let bits = bitcast<u32>(v);
  let shifted = ((bits & 0x7fffffu) | 0x800000u) << ((bits >> 23u) - 150u);
  let big = select(shifted, 0xffffff00u, v >= 4294967296.0);
  return select(wholeToU32(v), big, v >= 8388608.0);
}

// u32(v) for any v, fractions, negative numbers, infinities and NaN too,
// with no conversion: u32() rounds towards 0 and clamps below at 0, and the
// floor of a number from 0 up is a whole number wholeToU32Saturating takes
// (NaN stays NaN or becomes 0 through max, 0 either way).
fn floatToU32(v: f32) -> u32 {
  return wholeToU32Saturating(floor(max(v, 0.0)));
}

// i32(v) for the same operands: from 2^31 on 0x7fffff80, the largest float
// below 2^31, where WGSL's conversion clamps; NaN gives -2^31, as i32()
// does here.
fn wholeToI32Saturating(v: f32) -> i32 {
  let nan = (bitcast<u32>(v) & 0x7fffffffu) > 0x7f800000u;
  let big = select(wholeToU32Saturating(v), 0x7fffff80u, v >= 2147483648.0);
  return bitcast<i32>(select(big, 0x80000000u, nan));
}

// i32(v) for a whole v: below 1024 in size v + 1024 is a whole number in
// wholeToU32's range, so it needs no conversion; larger ones, infinities
// and NaN go through i32() itself.
fn wholeToI32Small(v: f32) -> i32 {
  if (abs(v) < 1024.0) {
    return i32(wholeToU32(v + 1024.0)) - 1024;
  }
  return i32(v);
}

// The low three bits of i32(v) on each lane, for v whole, infinite or NaN
// (such as a floor), with no conversion: below 2^31 in size v less eight
// times the floor of its eighth is exact; past it the conversion clamps to
// -2^31 or 2^31 - 128 and v is a multiple of 256, all with low bits 0, as
// NaN (converted -2^31 here) is; an infinity's NaN difference gives 0 too.
fn wholeLow3x2(v: vec2f) -> vec2u {
  return wholeToU32x2(v - 8.0 * floor(v * 0.125));
}
