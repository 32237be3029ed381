// The shape engine's block and tap grid: every cell is read on 5 x 7 taps.
//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/asciiTone.wgsl"

struct ShapeParams {
  grid: vec4f,
  contrast: vec4f,
  pick: vec4f,
  mode: vec4f,
  follow: vec4f,
  risoA: vec4f,
  risoB: vec4f,
  risoP: vec4f,
  risoK: vec4f,
}

const SUB_X: i32 = 5;
const SUB_Y: i32 = 7;

// log2(x) for a normal x > 0: the logarithm stage of reproduciblePower.
fn risoLog2(x: f32) -> f32 {
  let bits = bitcast<u32>(x);
  var n = i32((bits >> 23u) & 0xffu) - 127;
  var m = bitcast<f32>((bits & 0x007fffffu) | 0x3f800000u);
  if (m > 1.4142135623730951) {
    m = exact_fma(m, 0.5, 0.0);
    n = n + 1;
  }
  let z = asciiToneDivide(m - 1.0, m + 1.0);
  let z2 = exact_fma(z, z, 0.0);
  var p: f32 = 1.0 / 15.0;
  p = exact_fma(p, z2, 1.0 / 13.0);
  p = exact_fma(p, z2, 1.0 / 11.0);
  p = exact_fma(p, z2, 1.0 / 9.0);
  p = exact_fma(p, z2, 1.0 / 7.0);
  p = exact_fma(p, z2, 1.0 / 5.0);
  p = exact_fma(p, z2, 1.0 / 3.0);
  p = exact_fma(p, z2, 1.0);
  return exact_fma(1.0, f32(n), exact_fma(exact_fma(exact_fma(2.0, z, 0.0), p, 0.0), 1.4426950408889634, 0.0));
}
