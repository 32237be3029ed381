// x^e with the same bits on every GPU: a log2 series and an exp series with
// every multiply-add fused in a fixed order, and a quotient corrected by one
// residual step. Comparisons read the bits, so a GPU that flushes
// subnormals still takes the subnormal path. The series' steps take the
// float steps alone (exact_fma_float); the other fused steps go through
// exact_fma_moderate, or exact_fma on the subnormal paths.

//! import "shared/wgsl/exactFma.wgsl"
//! import "shared/wgsl/divide.wgsl"

// The series' coefficients after the first, in the order they are added;
// each step runs in a loop the compiler cannot unroll, so it is compiled once.
const POWER_LOG_SERIES = array<f32, 7>(1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0, 1.0);
const POWER_EXP_SERIES = array<f32, 10>(1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0,
                                        1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0);

// 2^n for n in the normal range.
fn powerScale(n: i32) -> f32 {
  return bitcast<f32>(u32(n + 127) << 23u);
}

// log2(x * 2^correction) for a normal x > 0: the logarithm stage.
fn powerLog2(x: f32, correction: i32) -> f32 {
  let bits = bitcast<u32>(x);
  var n = i32((bits >> 23u) & 0xffu) - 127 + correction;
  var m = bitcast<f32>((bits & 0x007fffffu) | 0x3f800000u);
  if (m > 1.4142135623730951) {
    m = exact_fma_moderate(m, 0.5, 0.0);
    n = n + 1;
  }
  let z = residualDivide(m - 1.0, m + 1.0);
  let z2 = exact_fma_moderate(z, z, 0.0);
  // m in [0.707, 1.415] gives |z| <= 0.172: the log steps' operands are moderate.
  var p: f32 = 1.0 / 15.0;
  for (var k = 0u; k < opaque_count(7u); k = k + 1u) {
    p = exact_fma_float(p, z2, POWER_LOG_SERIES[k]);
  }
  return exact_fma_moderate(1.0, f32(n), exact_fma_moderate(exact_fma_moderate(exact_fma_moderate(2.0, z, 0.0), p, 0.0), 1.4426950408889634, 0.0));
}

fn reproduciblePower(x0: f32, e: f32) -> f32 {
  if (e == 1.0) { return x0; }
  let bits0 = bitcast<u32>(x0);
  let nan = (bits0 & 0x7fffffffu) > 0x7f800000u;
  let not_above_zero = !nan && ((bits0 & 0x80000000u) != 0u || bits0 == 0u);
  if (not_above_zero) { return select(0.0, 1.0, e == 0.0); }
  if (x0 == 1.0 || e == 0.0) { return 1.0; }
  var x = x0;
  var correction: i32 = 0;
  if (!nan && bits0 < 0x00800000u) {
    x = exact_fma(x, 16777216.0, 0.0);
    correction = -24;
  }
  let lg = powerLog2(x, correction);
  let q = exact_fma_moderate(lg, e, 0.0);
  if ((bitcast<u32>(q) & 0x7fffffffu) > 0x7f800000u) { return q; }
  if (q < -126.0) { return 0.0; }
  // Past the largest power of two the result overflows; the exponent bits would wrap.
  if (q >= 128.0) { return bitcast<f32>((bits0 & 0x80000000u) | 0x7f800000u); }
  let w = i32(floor(q));
  let t = exact_fma_moderate(q - f32(w), 0.6931471805599453, 0.0);
  // A t below 2^-56 takes a product below the float steps' range, but then
  // every product is below 2^-55, under half an ulp of each coefficient
  // (2^-43 at least): every step, fused or not, returns the coefficient.
  var ex: f32 = 1.0 / 3628800.0;
  for (var k = 0u; k < opaque_count(10u); k = k + 1u) {
    ex = exact_fma_float(ex, t, POWER_EXP_SERIES[k]);
  }
  if (w < -126) {
    return exact_fma(exact_fma(ex, powerScale(w + 126), 0.0), 1.1754943508222875e-38, 0.0);
  }
  return exact_fma_moderate(ex, powerScale(w), 0.0);
}
