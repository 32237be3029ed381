// Reproducible f32 arithmetic: exact division, power, sine, cosine and
// exponential that give the same bits on every GPU and on the CPU
// (render/graph/look/shader_math.h repeats every step in C++).
//
// Conventions for every shader that needs bit-identical results:
// - A fused step is written exact_fma(a, b, c) (shared/wgsl/exactFma.wgsl),
//   never fma(): WGSL lets fma() round twice, and lavapipe does.
// - Every other multiply and add is rounded on its own: write a * b + c as
//   it stands. No GPU compiler we run on contracts it (checked on lavapipe,
//   where even a product kept in a let is added unfused).
// - The GPU compiler may regroup a chain of float adds or multiplies that
//   holds constants: on lavapipe (c1 - x) - c2 comes out as (c1 - c2) - x
//   and (2z * p) * k is regrouped, even with a select in between. Where a chain
//   must be rounded step by step, write the step as repro_add(a, b) or
//   repro_mul(a, b): one plain operation behind opq() barriers, which no
//   compiler sees through. Bit tests against the CPU twin show where it is
//   needed; everywhere else plain operators are fine.
// - Constants are written as decimal literals of f32 type (the nearest f32
//   of the literal's f64 value); never fold them by hand.
// - Division goes through exact_div; pow, sin, cos and exp through
//   repro_pow, repro_sin (reproducibleSin), reproducibleCos and
//   reproducibleExp; results stored in rgba16float go through round_half
//   (shared/wgsl/half.wgsl).

//! import "shared/wgsl/exactFma.wgsl"

const REPRO_INF_BITS: u32 = 0x7f800000u;

fn repro_is_nan(v: f32) -> bool {
  return (bitcast<u32>(v) & 0x7fffffffu) > REPRO_INF_BITS;
}

fn repro_is_finite(v: f32) -> bool {
  return (bitcast<u32>(v) & 0x7fffffffu) < REPRO_INF_BITS;
}

// a + b and a * b, each rounded once, out of the compiler's reach: the same
// results as exact_fma(a, 1, b) and exact_fma(a, b, 0). Where plain
// arithmetic flushes subnormals they go through exact_fma itself.
fn repro_add(a: f32, b: f32) -> f32 {
  if (RD_SUBNORMALS) {
    return opq(opq(a) + opq(b));
  }
  return exact_fma(a, 1.0, b);
}

fn repro_mul(a: f32, b: f32) -> f32 {
  if (RD_SUBNORMALS) {
    let x = opq(a);
    let y = opq(b);
    let p = opq(x * y);
    // An exact zero product plus +0 is +0.
    return select(p, 0.0, (p == 0.0) & ((x == 0.0) | (y == 0.0)));
  }
  return exact_fma(a, b, 0.0);
}

// a / b corrected by one fused residual step. When the quotient, b or 1 / b
// is not finite the correction is undefined and the plain quotient stands.
fn exact_div(a: f32, b: f32) -> f32 {
  let q = a / b;
  let inv = 1.0 / b;
  if (!(repro_is_finite(q) && repro_is_finite(b) && repro_is_finite(inv))) { return q; }
  let r = exact_fma(-q, b, a);
  return exact_fma(r, inv, q);
}
// exact_div for operands that are nearly always moderate: the same bits,
// each fused step through exact_fma_moderate. Its guard and steps are
// written again since a WGSL function cannot take the fused step as an
// argument.
fn exact_div_moderate(a: f32, b: f32) -> f32 {
  let q = a / b;
  let inv = 1.0 / b;
  if (!(repro_is_finite(q) && repro_is_finite(b) && repro_is_finite(inv))) { return q; }
  return exact_fma_moderate(exact_fma_moderate(-q, b, a), inv, q);
}
// floor and round of exact_div for each lane. The refined quotient is within
// a few units in the last place of the plain one (WGSL bounds a division to
// 2.5), so where the plain one is well clear of the step (a whole number, a
// half) and small enough for a 256th to be many such units (16 below 4096),
// its floor or rounding is the same: the refinement is only worked out near
// the step.
// No blank lines up to repro_pow: a program that calls none of these bundles
// as if they were not here.
fn exact_div_clear_of_step(q: vec2f, step: f32) -> bool {
  let f = q + step - floor(q + step);
  return all((abs(q) < vec2f(4096.0)) & (f > vec2f(1.0 / 256.0)) & (f < vec2f(255.0 / 256.0)));
}
// floor(exact_div(a, b)) for each lane.
fn exact_div_floor(a: vec2f, b: vec2f) -> vec2f {
  let q = a / b;
  if (exact_div_clear_of_step(q, 0.0)) {
    return floor(q);
  }
  return floor(vec2f(exact_div(a.x, b.x), exact_div(a.y, b.y)));
}
// round(exact_div(a, b)) for each lane, halves to even.
fn exact_div_round(a: vec2f, b: vec2f) -> vec2f {
  let q = a / b;
  if (exact_div_clear_of_step(q, 0.5)) {
    return round(q);
  }
  return round(vec2f(exact_div(a.x, b.x), exact_div(a.y, b.y)));
}
// exact_div_moderate in each lane, one loop compiled once.
fn exact_div_moderate2(a: vec2f, b: vec2f) -> vec2f {
  var out = vec2f(0.0);
  for (var k = 0u; k < opaque_count(2u); k = k + 1u) {
    out[k] = exact_div_moderate(a[k], b[k]);
  }
  return out;
}
// exact_div_floor and exact_div_round near the step through
// exact_div_moderate: the same bits, fewer steps where the operands are
// moderate.
fn exact_div_floor_moderate(a: vec2f, b: vec2f) -> vec2f {
  let q = a / b;
  if (exact_div_clear_of_step(q, 0.0)) {
    return floor(q);
  }
  return floor(exact_div_moderate2(a, b));
}
fn exact_div_round_moderate(a: vec2f, b: vec2f) -> vec2f {
  let q = a / b;
  if (exact_div_clear_of_step(q, 0.5)) {
    return round(q);
  }
  return round(exact_div_moderate2(a, b));
}

// x^e from a log2 series and an exp series; no fused steps. Subnormal x is
// split through its bits so that a GPU flushing subnormals splits it alike.
fn repro_pow(x: f32, e: f32) -> f32 {
  if (e == 1.0) { return x; }
  if (x <= 0.0) { return select(0.0, 1.0, e == 0.0); }
  if (x == 1.0 || e == 0.0) { return 1.0; }
  let bits = bitcast<u32>(x);
  if (bits > REPRO_INF_BITS) { return x; }
  if (bits == REPRO_INF_BITS) { return select(0.0, x, e > 0.0); }
  var n: i32 = 0;
  var m: f32;
  if ((bits >> 23u) == 0u) {
    // x * 2^24, built exactly from the mantissa bits.
    let scaled = bitcast<u32>(f32(bits) * 2.350988701644575e-38);
    n = i32(scaled >> 23u) - 127 - 24;
    m = bitcast<f32>((scaled & 0x007fffffu) | 0x3f800000u);
  } else {
    n = i32(bits >> 23u) - 127;
    m = bitcast<f32>((bits & 0x007fffffu) | 0x3f800000u);
  }
  if (m > 1.4142135623730951) {
    m = m * 0.5;
    n = n + 1;
  }
  let z = exact_div(m - 1.0, m + 1.0);
  let z2 = z * z;
  var p: f32 = 1.0 / 15.0;
  p = p * z2 + 1.0 / 13.0;
  p = p * z2 + 1.0 / 11.0;
  p = p * z2 + 1.0 / 9.0;
  p = p * z2 + 1.0 / 7.0;
  p = p * z2 + 1.0 / 5.0;
  p = p * z2 + 1.0 / 3.0;
  p = p * z2 + 1.0;
  let log2x = f32(n) + repro_mul((2.0 * z) * p, 1.4426950408889634);
  let q = log2x * e;
  if (repro_is_nan(q)) { return q; }
  if (q < -126.0) { return 0.0; }
  if (q >= 128.0) { return bitcast<f32>((bits & 0x80000000u) | REPRO_INF_BITS); }
  let w = floor(q);
  let t = (q - w) * 0.6931471805599453;
  var s: f32 = 1.0 / 3628800.0;
  s = s * t + 1.0 / 362880.0;
  s = s * t + 1.0 / 40320.0;
  s = s * t + 1.0 / 5040.0;
  s = s * t + 1.0 / 720.0;
  s = s * t + 1.0 / 120.0;
  s = s * t + 1.0 / 24.0;
  s = s * t + 1.0 / 6.0;
  s = s * t + 0.5;
  s = s * t + 1.0;
  s = s * t + 1.0;
  let wi = i32(w);
  if (wi < -126) {
    return (s * bitcast<f32>(u32(wi + 126 + 127) << 23u)) * 1.1754943508222875e-38;
  }
  return s * bitcast<f32>(u32(wi + 127) << 23u);
}

// x0 reduced by whole turns in two fused steps and folded into
// [-pi/2, pi/2], where the sine is the same.
fn repro_sin_reduced(x0: f32) -> f32 {
  let turns = round(x0 * 0.15915494309189535);
  var x = exact_fma(-turns, 6.2831854820251465, x0);
  x = exact_fma(-turns, -1.7484555314767395e-7, x);
  for (var step = 0u; step < 2u; step = step + 1u) {
    let fold = repro_sin_fold(x, step);
    if (fold.y != 0.0) {
      x = repro_add(fold.x, fold.y);
    }
  }
  return x;
}
// The two folds of a reduced x into [-pi/2, pi/2], where the sine is the
// same, each a sum rounded once: step 0 takes an x past pi/2 to
// (pi - x) - tail, then step 1 an x past -pi/2 to (-pi - x) + tail (pi
// being the f32 3.1415927 plus a tail of -8.74e-8; a huge x takes both).
// The sum's two operands, or a second of 0 where the step leaves x alone.
// No blank line before it: a program without the sine bundles as if it
// were not here.
fn repro_sin_fold(x: f32, step: u32) -> vec2f {
  let side = select(-1.0, 1.0, step == 0u);
  let past = select((x < -1.5707963267948966), (x > 1.5707963267948966), step == 0u);
  return vec2f(side * 3.1415927410125732 - x, select(0.0, side * -8.742277657383697e-8, past));
}

// sin(x): the reduction above, then a fused Horner series.
fn repro_sin(x0: f32) -> f32 {
  let x = repro_sin_reduced(x0);
  let z = x * x;
  var p: f32 = -1.6059043836821615e-10;
  p = exact_fma(p, z, 2.505210838544172e-8);
  p = exact_fma(p, z, -2.7557319223985893e-6);
  p = exact_fma(p, z, 1.984126984126984e-4);
  p = exact_fma(p, z, -8.333333333333333e-3);
  p = exact_fma(p, z, 0.16666666666666666);
  return exact_fma(-(x * z), p, x);
}

// ---- sine, cosine and exponential of the motion modules ----------------------
// The same reduction as repro_sin; fused steps through exact_fma.

fn reproducibleSin(v: f32) -> f32 {
  return repro_sin(v);
}

fn reproducibleCos(v: f32) -> f32 {
  let turns = round(exact_fma(v, 0.15915494309189535, 0.0));
  var x = exact_fma(-turns, 6.2831854820251465, v);
  x = exact_fma(-turns, -1.7484555314767395e-7, x);
  var sign: f32 = 1.0;
  if (x > 1.5707963267948966) {
    x = exact_fma(-1.0, 8.742277657383697e-8, 3.1415927410125732 - x);
    sign = -1.0;
  }
  if (x < -1.5707963267948966) {
    x = exact_fma(1.0, 8.742277657383697e-8, -3.1415927410125732 - x);
    sign = -1.0;
  }
  let z = exact_fma(x, x, 0.0);
  var p: f32 = -1.1470745597729725e-11;
  p = exact_fma(p, z, 2.08767569878681e-9);
  p = exact_fma(p, z, -2.755731922398589e-7);
  p = exact_fma(p, z, 2.48015873015873e-5);
  p = exact_fma(p, z, -1.388888888888889e-3);
  p = exact_fma(p, z, 0.041666666666666664);
  p = exact_fma(p, z, -0.5);
  return exact_fma(sign, exact_fma(p, z, 1.0), 0.0);
}

// 2^n for n in the normal range, from its exponent bits.
fn repro_two_to(n: i32) -> f32 {
  return bitcast<f32>(u32(n + 127) << 23u);
}

fn reproducibleExp(v: f32) -> f32 {
  if (repro_is_nan(v)) { return v; }
  if (v < -87.3365447505531) { return 0.0; }
  if (v > 88.72283905206835) { return v * 3.4028234663852886e38; }
  let n = i32(round(exact_fma(v, 1.4426950408889634, 0.0)));
  let nf = f32(n);
  var r = exact_fma(-nf, 0.6931471824645996, v);
  r = exact_fma(-nf, -1.904654299957768e-9, r);
  var p: f32 = 2.755731922398589e-7;
  p = exact_fma(p, r, 2.7557319223985893e-6);
  p = exact_fma(p, r, 2.48015873015873e-5);
  p = exact_fma(p, r, 1.984126984126984e-4);
  p = exact_fma(p, r, 1.388888888888889e-3);
  p = exact_fma(p, r, 8.333333333333333e-3);
  p = exact_fma(p, r, 0.041666666666666664);
  p = exact_fma(p, r, 0.16666666666666666);
  p = exact_fma(p, r, 0.5);
  p = exact_fma(p, r, 1.0);
  p = exact_fma(p, r, 1.0);
  if (n == 128) {
    return exact_fma(exact_fma(p, 2.0, 0.0), 1.7014118346046923e38, 0.0);
  }
  if (n < -126) {
    return exact_fma(exact_fma(p, repro_two_to(n + 126), 0.0), 1.1754943508222875e-38, 0.0);
  }
  return exact_fma(p, repro_two_to(n), 0.0);
}
// repro_sin with the series and its last step through one fused call site,
// in a loop the compiler cannot unroll: the same bits, compiled once per
// call. No blank line before it: a program that does not call it bundles as
// if it were not here.
fn repro_sin_looped(x0: f32) -> f32 {
  let series = array<f32, 6>(2.505210838544172e-8, -2.7557319223985893e-6, 1.984126984126984e-4,
                             -8.333333333333333e-3, 0.16666666666666666, 0.0);
  let x = repro_sin_reduced(x0);
  let z = x * x;
  let xz = -(x * z);
  var p: f32 = -1.6059043836821615e-10;
  for (var k = 0u; k < opaque_count(6u); k = k + 1u) {
    let last = k == 5u;
    p = exact_fma(select(p, xz, last), select(z, p, last), select(series[k], x, last));
  }
  return p;
}
// repro_sin through exact_fma_held and, for its folds, exact_add_held, for
// arguments whose steps are nearly always moderate: those take the float
// steps alone, any other the looped repro_sin (the same bits either way). No
// blank line before it: a program that does not call it bundles as if it
// were not here.
fn repro_sin_held(x0: f32) -> f32 {
  var held = true;
  let turns = round(x0 * 0.15915494309189535);
  var x = exact_fma_held(-turns, 6.2831854820251465, x0, &held);
  x = exact_fma_held(-turns, -1.7484555314767395e-7, x, &held);
  for (var step = 0u; step < 2u; step = step + 1u) {
    let fold = repro_sin_fold(x, step);
    if (fold.y != 0.0) {
      x = exact_add_held(fold.x, fold.y, &held);
    }
  }
  let z = x * x;
  var p: f32 = -1.6059043836821615e-10;
  p = exact_fma_held(p, z, 2.505210838544172e-8, &held);
  p = exact_fma_held(p, z, -2.7557319223985893e-6, &held);
  p = exact_fma_held(p, z, 1.984126984126984e-4, &held);
  p = exact_fma_held(p, z, -8.333333333333333e-3, &held);
  p = exact_fma_held(p, z, 0.16666666666666666, &held);
  p = exact_fma_held(-(x * z), p, x, &held);
  if (!held) { return repro_sin_looped(x0); }
  return p;
}
// reproducibleExp through exact_fma_held: where any step was not held,
// the looped exponential (the same bits either way). No blank line before
// it, as above.
fn repro_exp_held(v: f32) -> f32 {
  if (repro_is_nan(v)) { return v; }
  if (v < -87.3365447505531) { return 0.0; }
  if (v > 88.72283905206835) { return v * 3.4028234663852886e38; }
  var held = true;
  let n = i32(round(exact_fma_held(v, 1.4426950408889634, 0.0, &held)));
  let nf = f32(n);
  var r = exact_fma_held(-nf, 0.6931471824645996, v, &held);
  r = exact_fma_held(-nf, -1.904654299957768e-9, r, &held);
  var p: f32 = 2.755731922398589e-7;
  p = exact_fma_held(p, r, 2.7557319223985893e-6, &held);
  p = exact_fma_held(p, r, 2.48015873015873e-5, &held);
  p = exact_fma_held(p, r, 1.984126984126984e-4, &held);
  p = exact_fma_held(p, r, 1.388888888888889e-3, &held);
  p = exact_fma_held(p, r, 8.333333333333333e-3, &held);
  p = exact_fma_held(p, r, 0.041666666666666664, &held);
  p = exact_fma_held(p, r, 0.16666666666666666, &held);
  p = exact_fma_held(p, r, 0.5, &held);
  p = exact_fma_held(p, r, 1.0, &held);
  p = exact_fma_held(p, r, 1.0, &held);
  // With p in about [0.707, 1.415], p * 2^n for n from -125 to 127 is
  // exact, normal and finite, so the plain product is the fused step's;
  // the other ends take the looped exponential.
  let scaled = opq(opq(p) * repro_two_to(clamp(n, -125, 127)));
  if (!held || n == 128 || n < -125) { return repro_exp_looped(v); }
  return scaled;
}
// reproducibleExp with its fused steps through one exact_fma site, in a
// loop the compiler cannot unroll: the same bits, compiled once per call.
fn repro_exp_looped(v: f32) -> f32 {
  if (repro_is_nan(v)) { return v; }
  if (v < -87.3365447505531) { return 0.0; }
  if (v > 88.72283905206835) { return v * 3.4028234663852886e38; }
  let series = array<f32, 10>(2.7557319223985893e-6, 2.48015873015873e-5, 1.984126984126984e-4,
                              1.388888888888889e-3, 8.333333333333333e-3, 0.041666666666666664,
                              0.16666666666666666, 0.5, 1.0, 1.0);
  var n: i32 = 0;
  var r: f32 = v;
  var p: f32 = 2.755731922398589e-7;
  var q: f32 = 0.0;
  for (var k = 0u; k < opaque_count(15u); k = k + 1u) {
    let nf = f32(n);
    // The scaling: 2 then 2^127 at n = 128, 2^(n + 126) then 2^-126 below
    // -126, else 2^n (and q kept).
    let top = n == 128;
    let low = n < -126;
    var a = p;
    var b = r;
    var c: f32 = 0.0;
    if (k == 0u) {
      a = v;
      b = 1.4426950408889634;
    } else if (k < 3u) {
      a = -nf;
      b = select(-1.904654299957768e-9, 0.6931471824645996, k == 1u);
      c = select(r, v, k == 1u);
    } else if (k < 13u) {
      c = series[k - 3u];
    } else if (k == 13u) {
      b = select(select(repro_two_to(n), repro_two_to(n + 126), low), 2.0, top);
    } else {
      a = q;
      b = select(select(1.0, 1.1754943508222875e-38, low), 1.7014118346046923e38, top);
    }
    let f = exact_fma(a, b, c);
    if (k == 0u) {
      n = i32(round(f));
    } else if (k < 3u) {
      r = f;
    } else if (k < 13u) {
      p = f;
    } else if (k == 13u) {
      q = f;
    } else if (top || low) {
      q = f;
    }
  }
  return q;
}
