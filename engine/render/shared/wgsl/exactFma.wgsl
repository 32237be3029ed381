// a * b + c rounded once (round to nearest, ties to even), on every GPU.
//
// WGSL's fma() may round the product and the sum separately (Vulkan's Fma
// allows it, and lavapipe does), and GPU compilers regroup float chains. The
// engine probes the GPU when it opens it: where fma() rounds once, exact_fma
// is fma() itself (RD_NATIVE_FMA). Elsewhere it is emulated in float
// arithmetic: the operands are first scaled by powers of two (exactly, in
// their bits) into a range where an error-free product (Veltkamp split,
// Dekker product) and sum (TwoSum), finished by a rounding to odd (Boldo and
// Melquiond), is exact; the result is scaled back in its bits, rounded once
// more onto the subnormal grid where it falls below 2^-126. No branches and
// no integer soft float.
//
// Every float step passes through opq(), which ORs its bits with a word read
// from a buffer that holds 0: the compiler cannot see through it, so it can
// neither regroup nor contract the steps. The bundler adds rd_begin() as the
// first statement of every entry point that reaches this module; the engine
// binds rd_zero for every program that declares it. Until rd_begin() runs,
// rd_z is all ones, so a program that skipped it gives NaN, not wrong digits.
//
// RD_NATIVE_FMA and RD_SUBNORMALS are set by the engine from its probe (by
// editing these two defaults in the program text): RD_SUBNORMALS when plain
// multiplies and adds keep subnormal operands and results.

@group(0) @binding(100) var<storage, read> rd_zero: array<u32>;

override RD_NATIVE_FMA: bool = false;
override RD_SUBNORMALS: bool = false;

var<private> rd_z: u32 = 0xffffffffu;

//! prologue
fn rd_begin() {
  rd_z = rd_zero[0];
}

// x, out of the compiler's sight.
fn opq(x: f32) -> f32 {
  return bitcast<f32>(bitcast<u32>(x) | rd_z);
}

// opq of three and of four lanes.
fn opq3(x: vec3f) -> vec3f {
  return bitcast<vec3f>(bitcast<vec3u>(x) | vec3u(rd_z));
}
fn opq4(x: vec4f) -> vec4f {
  return bitcast<vec4f>(bitcast<vec4u>(x) | vec4u(rd_z));
}

// n, out of the compiler's sight: a loop to n is not unrolled, so a step
// repeated per channel is compiled once. 0 until rd_begin() runs.
fn opaque_count(n: u32) -> u32 {
  return n & ~rd_z;
}

// ---- the float emulation -----------------------------------------------------

// s + e == a + b exactly. The sum and the part taken back from it are
// opaque, so that no compiler cancels s - a against a + b.
fn rd_two_sum(a: f32, b: f32) -> vec2f {
  let s = opq(a + b);
  let bv = opq(s - a);
  let av = s - bv;
  return vec2f(s, (a - av) + (b - bv));
}

// hi + lo == a with hi a rounded to 12 bits (in its bits) and lo at most 11
// bits and a sign, for |a| in [1, 2): the halves of Dekker's product. No float
// step but the exact a - hi, so a constant a folds.
fn rd_split(a: f32) -> vec2f {
  let hi = bitcast<f32>((bitcast<u32>(a) + 0x800u) & 0xfffff000u);
  return vec2f(hi, a - hi);
}

// A finite, non-zero x as m * 2^k with |m| in [1, 2) and x's sign, read
// from its bits (subnormals included): the bits of m, and k.
fn rd_parts(bits: u32) -> vec2u {
  let e = (bits >> 23u) & 0xffu;
  let f = bits & 0x007fffffu;
  // A subnormal's fraction as a float is exact and normal.
  let s = bitcast<u32>(f32(f));
  let frac = select(f, s & 0x007fffffu, e == 0u);
  let k = select(i32(e), i32(s >> 23u) - 149, e == 0u) - 127;
  return vec2u((bits & 0x80000000u) | 0x3f800000u | frac, bitcast<u32>(k));
}

// The exact a * b + c as th + v, with v rounded to odd, for |a|, |b| in
// [1, 2) and c zero or in [2^-60, 2^32): every step is then exact (the
// sums and the odd rounding are exact for any c while nothing they form is
// subnormal or overflows; the range is what the scaled form keeps). With
// c = 0 it is the rounded product p and its error e (which folds the sums
// away when c is a constant zero).
fn rd_fma_parts(a: f32, b: f32, c: f32, c_zero: bool) -> vec2f {
  let p = opq(a * b);
  let sa = rd_split(a);
  let sb = rd_split(b);
  // Every product of halves is exact, so a compiler that contracts these
  // steps changes nothing; but with constant a and b the products are
  // constants, which a compiler would add up first: each sum is opaque.
  var e = opq(sa.x * sb.x - p);
  e = opq(e + sa.x * sb.y);
  e = opq(e + sa.y * sb.x);
  e = opq(e + sa.y * sb.y);
  let t = rd_two_sum(c, p);
  let u = rd_two_sum(t.y, e);
  // u.x rounded to odd with u.y: an inexact even result moves one unit
  // towards the error.
  let vb = bitcast<u32>(u.x);
  let eb = bitcast<u32>(u.y);
  let toward = select(vb - 1u, vb + 1u, ((vb ^ eb) & 0x80000000u) == 0u);
  let v = bitcast<f32>(select(vb, toward, ((eb & 0x7fffffffu) != 0u) & ((vb & 1u) == 0u)));
  return select(rd_two_sum(t.x, v), vec2f(p, e), c_zero);
}

// The operands reach the float steps only through their bits, so the
// compiler can fold constant operands but cannot regroup the steps with the
// caller's arithmetic.
fn exact_fma(a: f32, b: f32, c: f32) -> f32 {
  if (RD_NATIVE_FMA) {
    return opq(fma(opq(a), opq(b), opq(c)));
  }
  let ab = bitcast<u32>(a);
  let bb = bitcast<u32>(b);
  let cb = bitcast<u32>(c);
  let finite = ((ab & 0x7fffffffu) < 0x7f800000u) & ((bb & 0x7fffffffu) < 0x7f800000u);
  let c_finite = (cb & 0x7fffffffu) < 0x7f800000u;
  let zero_product = ((ab & 0x7fffffffu) == 0u) | ((bb & 0x7fffffffu) == 0u);
  let c_zero = (cb & 0x7fffffffu) == 0u;
  if (RD_SUBNORMALS & c_zero) {
    // a * b + 0 is the plain product, but an exact zero product meets c's
    // sign as IEEE adds two zeros.
    let p = opq(opq(a) * opq(b));
    return opq(select(p, bitcast<f32>((ab ^ bb) & cb & 0x80000000u), zero_product & finite));
  }

  // a * b = ma * mb * 2^k; c on the same scale, exact when within 2^-60 to
  // 2^30 of it. A smaller c only decides ties, so a stand-in of its sign at
  // 2^-60 rounds the same; a larger c is the result.
  let pa = rd_parts(ab);
  let pb = rd_parts(bb);
  let pc = rd_parts(cb);
  let k = bitcast<i32>(pa.y) + bitcast<i32>(pb.y);
  let d = bitcast<i32>(pc.y) - k;
  let c_frac = select(pc.x & 0x007fffffu, 0u, d < -60);
  let c_scaled = select(bitcast<f32>((cb & 0x80000000u) | (u32(clamp(d, -60, 30) + 127) << 23u) | c_frac), 0.0, c_zero);
  let w = rd_fma_parts(bitcast<f32>(pa.x), bitcast<f32>(pb.x), c_scaled, c_zero);

  // w.x is the result on the product's scale, rounded to 24 bits, and w.y
  // what the rounding left out; scaled back in its exponent bits w.x is the
  // answer, or infinity past 2^128.
  let wb = bitcast<u32>(w.x);
  let sign = wb & 0x80000000u;
  let e = i32((wb >> 23u) & 0xffu) - 127 + k;
  var bits = (wb & 0x807fffffu) | (u32(clamp(e + 127, 1, 254)) << 23u);
  bits = select(bits, sign | 0x7f800000u, e > 127);
  // Below 2^-126 it is rounded again onto the grid of 2^-149, from its 24
  // bits and the sign of the rest w.y (the rest holds the rounded-to-odd
  // tail, so the second rounding is as good as one): the rest makes the
  // doubled mantissa odd, so no false tie is seen, and n + 1 bits are
  // dropped with ties to even.
  let rest = bitcast<u32>(w.y);
  let nudge = select(0u, select(0xffffffffu, 1u, ((rest ^ wb) & 0x80000000u) == 0u), (rest & 0x7fffffffu) != 0u);
  let m2 = ((((wb & 0x007fffffu) | 0x00800000u) << 1u) + nudge);
  let n2 = u32(clamp(-125 - e, 2, 31));
  let rounded = (m2 + (1u << (n2 - 1u)) - 1u + ((m2 >> n2) & 1u)) >> n2;
  bits = select(bits, sign | rounded, e < -126);
  // An exact cancellation is +0.
  bits = select(bits, 0u, (wb & 0x7fffffffu) == 0u);
  var r = select(bitcast<f32>(bits), c, !c_zero & (d > 30));

  // Zero products give c (or the IEEE sign of two zeros); infinite or NaN
  // operands give the plain expression (no rounding is left to regroup),
  // except that a finite product meets an infinite or NaN c as c.
  let zero_sum = bitcast<f32>(select(cb, ((ab ^ bb) & cb & 0x80000000u), c_zero));
  r = select(r, zero_sum, zero_product & finite);
  r = select(r, select(c, a * b + c, !finite), !(finite & c_finite));
  return opq(r);
}

// ---- moderate operands -------------------------------------------------------

// rd_moderate's bounds on biased exponent fields: the least of a factor
// and of an addend (2^-103), the most of a factor (below 2^115) and of an
// addend (below 2^126), and the least and most of the two factors' sum
// (a product from 2^-80 to below 2^127).
const RD_MODERATE_LEAST: u32 = 24u;
const RD_MODERATE_FACTOR_MOST: u32 = 241u;
const RD_MODERATE_ADDEND_MOST: u32 = 252u;
const RD_MODERATE_PRODUCT_LEAST: u32 = 174u;
const RD_MODERATE_PRODUCT_MOST: u32 = 379u;

// Whether the float steps give exact_fma(a, b, c) unscaled: a and b zero or
// from 2^-103 to below 2^115, a product (when neither is zero) of at least
// 2^-80 and below 2^127, c from 2^-103 to below 2^126 (all read from the
// exponent fields). Scaling by a power of two changes none of the steps, so
// the exact product and sum hold as in the scaled form wherever nothing
// leaves the normal range; here every value they form is zero or a whole
// multiple of 2^-126 below 2^128 (each operand and its halves of its unit
// of at least 2^-126, the halves' products of 2^(ka + kb - 46)): never
// subnormal, never past the largest float. A zero product meets a non-zero
// c, which is the answer, and an exact cancellation comes out +0, as the
// fused step gives. A zero c with a product in that range is the product
// rounded once, normal, which the plain product is.
fn rd_moderate(ab: u32, bb: u32, cb: u32) -> bool {
  let ea = (ab >> 23u) & 0xffu;
  let eb = (bb >> 23u) & 0xffu;
  let ec = (cb >> 23u) & 0xffu;
  let az = (ab & 0x7fffffffu) == 0u;
  let bz = (bb & 0x7fffffffu) == 0u;
  let a_ok = az | (ea - RD_MODERATE_LEAST <= RD_MODERATE_FACTOR_MOST - RD_MODERATE_LEAST);
  let b_ok = bz | (eb - RD_MODERATE_LEAST <= RD_MODERATE_FACTOR_MOST - RD_MODERATE_LEAST);
  let p_ok = az | bz | (ea + eb - RD_MODERATE_PRODUCT_LEAST <= RD_MODERATE_PRODUCT_MOST - RD_MODERATE_PRODUCT_LEAST);
  let c_ok = (ec - RD_MODERATE_LEAST <= RD_MODERATE_ADDEND_MOST - RD_MODERATE_LEAST) |
             (((cb & 0x7fffffffu) == 0u) & !az & !bz);
  return a_ok & b_ok & p_ok & c_ok;
}

// rd_moderate_wide(a, s) and rd_moderate_unit(b, s), for any split s, put
// rd_moderate(a, b, c) true for every c it takes at all (zero, or from
// 2^-103 to below 2^126): a nonzero a with an exponent field from s to
// RD_MODERATE_FACTOR_MOST times a nonzero b below 2 whose field and s sum
// to at least RD_MODERATE_PRODUCT_LEAST, for a caller that knows a and b in
// different places (a constant s folds the bounds).
fn rd_moderate_wide(ab: u32, split: u32) -> bool {
  let e = (ab >> 23u) & 0xffu;
  return e >= max(split, RD_MODERATE_LEAST) && e <= RD_MODERATE_FACTOR_MOST;
}
fn rd_moderate_unit(bb: u32, split: u32) -> bool {
  let e = (bb >> 23u) & 0xffu;
  return e >= max(RD_MODERATE_PRODUCT_LEAST - min(split, RD_MODERATE_PRODUCT_LEAST), RD_MODERATE_LEAST) && e <= 127u;
}

// exact_fma for the steps of a series or a tone curve, whose operands are
// nearly always moderate: those take the float steps without the scaling,
// every other operand exact_fma itself. The same bits either way.
fn exact_fma_moderate(a: f32, b: f32, c: f32) -> f32 {
  if (!RD_NATIVE_FMA && rd_moderate(bitcast<u32>(a), bitcast<u32>(b), bitcast<u32>(c))) {
    if (c == 0.0) { return opq(opq(a) * opq(b)); }
    return opq(rd_fma_parts(a, b, c, false).x);
  }
  return exact_fma(a, b, c);
}

// exact_fma for operands the caller knows rd_moderate accepts: the float
// steps alone, with no test and no way out. A zero c is taken as any other
// (the sums then give back the product rounded once, RN(p + e) = p).
fn exact_fma_float(a: f32, b: f32, c: f32) -> f32 {
  if (RD_NATIVE_FMA) { return exact_fma(a, b, c); }
  return opq(rd_fma_parts(a, b, c, false).x);
}

// exact_fma_moderate's float steps without its way out, for a series worked
// out this way and again through exact_fma at one site where any step was
// not held: the fused step where the operands are moderate; elsewhere
// `*held` is cleared and the value need not be the fused step's.
fn exact_fma_held(a: f32, b: f32, c: f32, held: ptr<function, bool>) -> f32 {
  if (RD_NATIVE_FMA) { return exact_fma(a, b, c); }
  *held = *held & rd_moderate(bitcast<u32>(a), bitcast<u32>(b), bitcast<u32>(c));
  return select(opq(rd_fma_parts(a, b, c, false).x), opq(opq(a) * opq(b)), c == 0.0);
}

// exact_fma_held(a, 1, c) by the plain sum: moderate operands (as
// rd_moderate reads them with a multiplier of 1) are zero or whole
// multiples of 2^-126 below 2^126, so their sum rounded once is zero or
// normal, the fused step's bits on any GPU; elsewhere `*held` is cleared
// and the value is the plain sum, which need not be the fused step's.
fn exact_add_held(a: f32, c: f32, held: ptr<function, bool>) -> f32 {
  if (RD_NATIVE_FMA) { return exact_fma(a, 1.0, c); }
  *held = *held & rd_moderate(bitcast<u32>(a), 0x3f800000u, bitcast<u32>(c));
  return opq(opq(a) + opq(c));
}

// ---- a short multiplier ------------------------------------------------------

// Whether x * w is exact and normal (or zero) for a w in [2^-8, 2): x zero,
// or normal with at most 16 significant bits, w of at most 8, both of
// moderate size.
fn rd_exact_short_product(x: f32, w: f32) -> bool {
  let xb = bitcast<u32>(x) & 0x7fffffffu;
  let wb = bitcast<u32>(w);
  let ex = xb >> 23u;
  let ew = wb >> 23u;
  let x_ok = (xb == 0u) | (((xb & 0xffu) == 0u) & (ex >= 10u) & (ex <= 240u));
  return x_ok & ((wb & 0xffffu) == 0u) & (ew >= 119u) & (ew <= 127u);
}

// Whether plain steps give exact_fma(x, w, y) whether or not the GPU keeps
// subnormals: x and y zero or finite between 2^-94 (y 2^-102) and 2^114, and
// w 0, 1 or a short multiplier of an x of at most 16 significant bits. The
// product is then exact, and it and y are whole multiples of 2^-125, so
// their sum is zero or normal: nothing is flushed and one rounding is left.
fn rd_plain_short(x: f32, w: f32, y: f32) -> bool {
  let xb = bitcast<u32>(x) & 0x7fffffffu;
  let yb = bitcast<u32>(y) & 0x7fffffffu;
  let ex = xb >> 23u;
  let ey = yb >> 23u;
  let x_ok = (xb == 0u) | ((ex >= 33u) & (ex <= 240u));
  let y_ok = (yb == 0u) | ((ey >= 25u) & (ey <= 240u));
  let wb = bitcast<u32>(w);
  let ew = wb >> 23u;
  let w_short = ((wb & 0xffffu) == 0u) & (ew >= 119u) & (ew <= 127u) & ((xb & 0xffu) == 0u);
  return x_ok & y_ok & ((w == 0.0) | (w == 1.0) | w_short);
}

// Whether exact_fma_short takes the plain steps for x * w + y.
fn rd_short_plain(x: f32, w: f32, y: f32) -> bool {
  let y_finite = (bitcast<u32>(y) & 0x7f800000u) != 0x7f800000u;
  let kept = RD_SUBNORMALS && (w == 0.0 || w == 1.0 || (y_finite && rd_exact_short_product(x, w)));
  return kept || rd_plain_short(x, w, y);
}

// exact_fma(x, w, y) for a w of at most 8 significant bits (a filter
// weight). Where plain steps keep subnormals, a w of 0 or 1, or a product
// exact in its bits with a finite y, takes the plain steps: they round once
// as the fused step does; elsewhere operands that keep the steps away from
// the subnormals take them too.
fn exact_fma_short(x: f32, w: f32, y: f32) -> f32 {
  if (RD_NATIVE_FMA) {
    return exact_fma(x, w, y);
  }
  var r = 0.0;
  if (rd_short_plain(x, w, y)) {
    r = opq(opq(opq(x) * w) + y);
  } else {
    r = exact_fma(x, w, y);
  }
  return r;
}

// exact_fma_short of three lanes with one multiplier: the plain steps on
// all three at once, then exact_fma, one lane at a time in a loop compiled
// once, for the lanes they do not serve. The same bits lane by lane.
fn exact_fma_short3(x: vec3f, w: f32, y: vec3f) -> vec3f {
  if (RD_NATIVE_FMA) {
    return vec3f(exact_fma(x.x, w, y.x), exact_fma(x.y, w, y.y), exact_fma(x.z, w, y.z));
  }
  let plain = vec3<bool>(rd_short_plain(x.x, w, y.x), rd_short_plain(x.y, w, y.y), rd_short_plain(x.z, w, y.z));
  var r = opq3(opq3(opq3(x) * w) + y);
  if (!all(plain)) {
    for (var i = 0u; i < opaque_count(3u); i = i + 1u) {
      if (!plain[i]) { r[i] = exact_fma(x[i], w, y[i]); }
    }
  }
  return r;
}
