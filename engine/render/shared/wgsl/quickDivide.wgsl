// A fused residual quotient (residualDivideFused of divide.wgsl) in fewer
// float steps where they provably give its bits.

//! import "shared/wgsl/exactFma.wgsl"

// residualDivideFused's quotient in fewer float steps where they provably
// give its bits: (the quotient, 1), else (0, 0). With q = a / b, the product
// -q b is p plus its exact error e (rd_fma_parts); where p lies within a
// factor of 2 of -a, a + p is exact (Sterbenz) and the first fused step is
// (a + p) + e rounded once. a and b from 2^-63 and q from 2^-57, all below
// 2^64, then keep every step of the product exact (as rd_moderate does)
// and nothing subnormal. The second, r (1 / b) + q, is near q: p2 = r (1 /
// b) rounded lies within 2^-24 of itself of the exact product (p2 from
// 2^-87, or 0 with r), s = q + p2 rounded and w its exact error (|p2| <=
// |q|: Fast2Sum, every value a whole multiple of 2^-110), so the exact sum
// lies within |w| + 2^-24 |p2| of s: where that is below half the smaller
// gap beside s it rounds to s. A zero a, whose signs the fused steps
// decide, and tiny or huge operands take the fused steps.
fn residualDivideQuick(a: f32, b: f32) -> vec2f {
  let q = a / b;
  let ea = (bitcast<u32>(a) >> 23u) & 0xffu;
  let eb = (bitcast<u32>(b) >> 23u) & 0xffu;
  let eq = (bitcast<u32>(q) >> 23u) & 0xffu;
  var ok = (ea - 64u <= 126u) & (eb - 64u <= 126u) & (eq - 70u <= 120u);
  let pe = rd_fma_parts(-q, b, 0.0, true);
  ok = ok & ((bitcast<u32>(a) ^ bitcast<u32>(pe.x)) >= 0x80000000u) & (abs(pe.x) <= 2.0 * abs(a)) &
       (abs(a) <= 2.0 * abs(pe.x));
  let r = opq(opq(a + pe.x) + pe.y);
  let p2 = opq(r * (1.0 / b));
  let s = opq(q + p2);
  let w = opq(p2 - opq(s - q));
  let sb = bitcast<u32>(s);
  let es = (sb >> 23u) & 0xffu;
  let ep2 = (bitcast<u32>(p2) >> 23u) & 0xffu;
  ok = ok & ((r == 0.0) | (ep2 >= 40u)) & (abs(p2) <= abs(q)) & (es >= 26u) & (es <= 253u);
  // Half the smaller gap beside s (the one below where s is a power of two).
  let half = bitcast<f32>((es - select(24u, 25u, (sb & 0x007fffffu) == 0u)) << 23u);
  ok = ok & (opq(abs(w) + abs(p2) * 0x1p-22f) < half);
  return select(vec2f(0.0), vec2f(s, 1.0), ok);
}

// residualDivideFusedModerate (divide.wgsl), by residualDivideQuick where
// it holds: the same bits. Its two fused steps are written again here so
// that this module does not bring the whole of divide.wgsl to its callers.
fn residualDivideFusedQuick(a: f32, b: f32) -> f32 {
  if (!RD_NATIVE_FMA) {
    let quick = residualDivideQuick(a, b);
    if (quick.y == 1.0) { return quick.x; }
  }
  let q = a / b;
  return exact_fma_moderate(exact_fma_moderate(-q, b, a), 1.0 / b, q);
}
