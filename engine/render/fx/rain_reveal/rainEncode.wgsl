// The display encoding of one channel the luminance pass weighs, and the
// place of a binary16 value in its table (every binary16 value from 2^-9
// to 1, 1024 a binade, 128 a row).
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/power.wgsl"

fn lumEncode(v: f32) -> f32 {
  let c = clamp(v, 0.0, 1.0);
  if (c <= 0.0031308) { return 12.92 * c; }
  return 1.055 * reproduciblePower(c, 1.0 / 2.4) - 0.055;
}

const LUM_TABLE_ROW: u32 = 128u;
const LUM_TABLE_FIRST: u32 = 118u << 10u;  // 2^-9's bits shifted right 13
