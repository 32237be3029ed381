// Quotients with the same bits on every GPU: a first quotient corrected by
// one residual step, the residual fused (exact_fma) so that it is exact.

//! import "shared/wgsl/exactFma.wgsl"

// q = a / b, then q + (a - q b) / b.
fn residualDivide(a: f32, b: f32) -> f32 {
  let q = a / b;
  return q + exact_fma(-q, b, a) / b;
}

fn residualDivide2(a: vec2f, b: vec2f) -> vec2f {
  return vec2f(residualDivide(a.x, b.x), residualDivide(a.y, b.y));
}

// q = a / b, then (a - q b) * (1 / b) + q in one rounding.
fn residualDivideFused(a: f32, b: f32) -> f32 {
  let q = a / b;
  return exact_fma(exact_fma(-q, b, a), 1.0 / b, q);
}

// residualDivideFused for operands that are nearly always moderate: the
// same bits through exact_fma_moderate. Its steps are written again since
// a WGSL function cannot take the fused step as an argument.
fn residualDivideFusedModerate(a: f32, b: f32) -> f32 {
  let q = a / b;
  return exact_fma_moderate(exact_fma_moderate(-q, b, a), 1.0 / b, q);
}

// residualDivideFused's quotient in fewer float steps where they provably
// give its bits: (the quotient, 1), else (0, 0). With q = a / b, the product
// -q b is p plus its exact error e (rd_fma_parts); where p lies within a
// factor of 2 of -a, a + p is exact (Sterbenz) and the first fused step is
// (a + p) + e rounded once. a and b from 2^-63 and q from 2^-57, all below
// 2^64, then keep every step of the product exact (as rd_moderate does)
// and nothing subnormal (|q b| >= 2^-65 by the checks above, so every
// product of halves is a whole multiple of 2^-112). The second, r (1 / b) +
// q, is near q: p2 = r (1 / b) rounded lies within 2^-24 of itself of the
// exact product (p2 from 2^-87, or 0 with r), s = q + p2 rounded and w its
// exact error (|p2| <= |q|: Fast2Sum, every value a whole multiple of
// 2^-110), so the exact sum lies within |w| + 2^-24 |p2| of s: where that is
// below half the smaller gap beside s it rounds to s. The test takes 2^-22
// |p2|, four times that bound, as slack. A zero a, whose signs the fused
// steps decide, and tiny or huge operands take the fused steps.
fn residualDivideQuick(a: f32, b: f32) -> vec2f {
  let q = a / b;
  let ea = (bitcast<u32>(a) >> 23u) & 0xffu;
  let eb = (bitcast<u32>(b) >> 23u) & 0xffu;
  let eq = (bitcast<u32>(q) >> 23u) & 0xffu;
  var ok = (ea - 64u <= 126u) & (eb - 64u <= 126u) & (eq - 70u <= 120u);
  let pe = rd_fma_parts(-q, b, 0.0, true);
  // Past the range checks the sign, factor-of-2 and es tests fail only for a divide far off (an approximate one): kept.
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

// residualDivideFusedModerate, by residualDivideQuick where it holds: the
// same bits.
fn residualDivideFusedQuick(a: f32, b: f32) -> f32 {
  if (!RD_NATIVE_FMA) {
    let quick = residualDivideQuick(a, b);
    if (quick.y == 1.0) { return quick.x; }
  }
  return residualDivideFusedModerate(a, b);
}

// residualDivideFused with its two fused steps through one call site, in a
// loop the compiler cannot unroll: the same bits, compiled once per call.
fn residualDivideFusedLooped(a: f32, b: f32) -> f32 {
  let q = a / b;
  let r = 1.0 / b;
  var v = 0.0;
  for (var k = 0u; k < opaque_count(2u); k = k + 1u) {
    let first = k == 0u;
    v = exact_fma(select(v, -q, first), select(r, b, first), select(q, a, first));
  }
  return v;
}

// 2^-19: how far, in parts of itself, a plain quotient must be from a whole
// number (or a half) for its rounding to be the corrected quotient's.
const DIVIDE_PLAIN_MARGIN: f32 = 1.9073486328125e-6;

// Whether the plain quotient q has the corrected one's floor. A normal q
// lies within a few units in its last place of the corrected quotient, so
// where it is more than 2^-19 of itself (16 such units) from a whole number
// both have the same floor. Nearer one, at zero, not finite or not normal
// (a negative subnormal q floors to -1 where the corrected quotient may
// round to -0) the corrected one decides.
fn plainFloorHolds(q: f32) -> bool {
  return abs(q) >= 1.17549435e-38 && abs(q - round(q)) > abs(q) * DIVIDE_PLAIN_MARGIN;
}

// floor(residualDivideFused(a, b)), by the plain quotient where it holds.
fn floorResidualDivideFused(a: f32, b: f32) -> f32 {
  let q = a / b;
  if (plainFloorHolds(q)) { return floor(q); }
  return floor(residualDivideFused(a, b));
}

// floor(residualDivide(a, b)), by the plain quotient where it holds.
fn floorResidualDivide(a: f32, b: f32) -> f32 {
  let q = a / b;
  if (plainFloorHolds(q)) { return floor(q); }
  return floor(residualDivide(a, b));
}

fn residualDivideFused2(a: vec2f, b: vec2f) -> vec2f {
  return vec2f(residualDivideFused(a.x, b.x), residualDivideFused(a.y, b.y));
}

// residualDivideFusedModerate in both lanes, by residualDivideQuick where it
// holds in both: the same bits. Where either lane's does not, both take the
// fused steps, in one loop compiled once.
fn residualDivideFusedQuick2(a: vec2f, b: vec2f) -> vec2f {
  if (!RD_NATIVE_FMA) {
    let qx = residualDivideQuick(a.x, b.x);
    let qy = residualDivideQuick(a.y, b.y);
    if (qx.y == 1.0 && qy.y == 1.0) { return vec2f(qx.x, qy.x); }
  }
  var out = vec2f(0.0);
  for (var k = 0u; k < opaque_count(2u); k = k + 1u) {
    out[k] = residualDivideFusedModerate(a[k], b[k]);
  }
  return out;
}

// With r = 1 / d: q = v r rounded once, then (v - q d) r + q in one rounding.
fn reciprocalDivide(v: f32, d: f32) -> f32 {
  return reciprocalDivideBy(v, d, 1.0 / d);
}

// reciprocalDivide with the reciprocal r of d worked out already.
fn reciprocalDivideBy(v: f32, d: f32, r: f32) -> f32 {
  let q = exact_fma(v, r, 0.0);
  return exact_fma(exact_fma(-q, d, v), r, q);
}

// reciprocalDivide for operands that are nearly always moderate (a tone
// curve's): the same bits through exact_fma_moderate.
fn reciprocalDivideModerate(v: f32, d: f32) -> f32 {
  let r = 1.0 / d;
  let q = exact_fma_moderate(v, r, 0.0);
  return exact_fma_moderate(exact_fma_moderate(-q, d, v), r, q);
}

// floor(reciprocalDivideBy(v, d, r)), by the plain quotient v r where it
// holds.
fn floorReciprocalDivideBy(v: f32, d: f32, r: f32) -> f32 {
  let q = v * r;
  if (plainFloorHolds(q)) { return floor(q); }
  return floor(reciprocalDivideBy(v, d, r));
}

// round(reciprocalDivideBy(v, d, r)), halves to even, by the plain quotient
// v r where it is more than 2^-19 of itself from a half (as for the floor).
// The margin rests on r being 1 / d within a few units in its last place,
// for a d whose reciprocal is normal.
fn roundReciprocalDivideBy(v: f32, d: f32, r: f32) -> f32 {
  let q = v * r;
  if (abs(q) >= 1.17549435e-38 && abs(fract(q) - 0.5) > abs(q) * DIVIDE_PLAIN_MARGIN) { return round(q); }
  return round(reciprocalDivideBy(v, d, r));
}

// round(residualDivide2(a, b)), halves to even. The plain quotient lies
// within a few units in its last place of the corrected one, so where it is
// more than 2^-19 of itself from a half in both lanes both round alike;
// nearer one (or at zero, whose sign the correction decides, or not finite)
// the corrected one decides.
fn roundResidualDivide2(a: vec2f, b: vec2f) -> vec2f {
  let q = a / b;
  if (all((abs(fract(q) - 0.5) > abs(q) * DIVIDE_PLAIN_MARGIN) & (q != vec2f(0.0)))) { return round(q); }
  return round(residualDivide2(a, b));
}
