// The bits of a binary16 value held in an f32 (exact for every such value,
// subnormals included): its index in a table of every binary16 value.
//! import "shared/wgsl/wholeNumber.wgsl"
fn table_index(x: f32) -> u32 {
  let b = bitcast<u32>(x);
  let sign = (b >> 16u) & 0x8000u;
  let mag = b & 0x7fffffffu;
  var h: u32;
  if (mag >= 0x7f800000u) {
    h = sign | 0x7c00u | select(0u, 0x200u, mag > 0x7f800000u);
  } else if (mag >= 0x38800000u) {
    h = sign | ((mag - 0x38000000u) >> 13u);
  } else {
    // Below 2^10: the floor is the truncation u32() makes.
    h = sign | wholeToU32(floor(bitcast<f32>(mag) * 16777216.0));
  }
  return h;
}

// The texel of that index in a 256 x 256 table.
fn table_texel(x: f32) -> vec2i {
  let h = table_index(x);
  return vec2i(i32(h & 0xffu), i32(h >> 8u));
}
