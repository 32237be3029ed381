// a * b + c rounded once (round to nearest, ties to even), in integer
// arithmetic. WGSL's fma() may round the product and the sum separately
// (Vulkan's Fma allows it, and lavapipe does); exact_fma gives the fused
// result on every GPU. It touches no float arithmetic on finite operands, so
// a GPU that flushes subnormals still gets subnormal operands and results
// right.

// 64-bit unsigned values as vec2u: x the low word, y the high word.
fn u64_shl(v: vec2u, n: u32) -> vec2u {
  if (n == 0u) { return v; }
  if (n >= 64u) { return vec2u(0u); }
  if (n >= 32u) { return vec2u(0u, v.x << (n - 32u)); }
  return vec2u(v.x << n, (v.y << n) | (v.x >> (32u - n)));
}

fn u64_shr(v: vec2u, n: u32) -> vec2u {
  if (n == 0u) { return v; }
  if (n >= 64u) { return vec2u(0u); }
  if (n >= 32u) { return vec2u(v.y >> (n - 32u), 0u); }
  return vec2u((v.x >> n) | (v.y << (32u - n)), v.y >> n);
}

fn u64_add(a: vec2u, b: vec2u) -> vec2u {
  let lo = a.x + b.x;
  return vec2u(lo, a.y + b.y + select(0u, 1u, lo < a.x));
}

fn u64_sub(a: vec2u, b: vec2u) -> vec2u {
  return vec2u(a.x - b.x, a.y - b.y - select(0u, 1u, a.x < b.x));
}

fn u64_less(a: vec2u, b: vec2u) -> bool {
  return a.y < b.y || (a.y == b.y && a.x < b.x);
}

// Index of the highest set bit; the value is not zero.
fn u64_top(v: vec2u) -> u32 {
  if (v.y != 0u) { return 63u - countLeadingZeros(v.y); }
  return 31u - countLeadingZeros(v.x);
}

// 24 x 24 bit mantissas to their 48-bit product, in 16-bit limbs.
fn u64_mul24(a: u32, b: u32) -> vec2u {
  let a0 = a & 0xffffu;
  let a1 = a >> 16u;
  let b0 = b & 0xffffu;
  let b1 = b >> 16u;
  let mid = a1 * b0 + a0 * b1;
  let low = vec2u(a0 * b0, a1 * b1);
  return u64_add(low, vec2u(mid << 16u, mid >> 16u));
}

// Mantissa (with its leading bit) and the exponent of its lowest bit.
fn fma_mantissa(bits: u32) -> u32 {
  let f = bits & 0x007fffffu;
  return select(f | 0x00800000u, f, ((bits >> 23u) & 0xffu) == 0u);
}

fn fma_exponent(bits: u32) -> i32 {
  return max(i32((bits >> 23u) & 0xffu), 1) - 150;
}

fn exact_fma(a: f32, b: f32, c: f32) -> f32 {
  let ab = bitcast<u32>(a);
  let bb = bitcast<u32>(b);
  let cb = bitcast<u32>(c);
  let am = ab & 0x7fffffffu;
  let bm = bb & 0x7fffffffu;
  let cm = cb & 0x7fffffffu;
  if (am >= 0x7f800000u || bm >= 0x7f800000u) { return a * b + c; }
  if (cm >= 0x7f800000u) { return c; }
  let ps = (ab ^ bb) & 0x80000000u;
  let cs = cb & 0x80000000u;
  if (am == 0u || bm == 0u) {
    if (cm == 0u) { return bitcast<f32>(ps & cs); }
    return c;
  }

  // The product, its leading bit moved to bit 62: value = p * 2^pk.
  var p = u64_mul24(fma_mantissa(ab), fma_mantissa(bb));
  var pk = fma_exponent(ab) + fma_exponent(bb);
  let pl = 62u - u64_top(p);
  p = u64_shl(p, pl);
  pk = pk - i32(pl);

  var s = p;
  var k = pk;
  var sign = ps;
  if (cm != 0u) {
    var q = vec2u(fma_mantissa(cb), 0u);
    let ql = 62u - u64_top(q);
    q = u64_shl(q, ql);
    let qk = fma_exponent(cb) - i32(ql);
    // x: the larger magnitude, y: the smaller.
    var x = p;
    var xk = pk;
    var xs = ps;
    var y = q;
    var yk = qk;
    if (qk > pk || (qk == pk && u64_less(p, q))) {
      x = q;
      xk = qk;
      xs = cs;
      y = p;
      yk = pk;
    }
    let shift = u32(xk - yk);
    let kept = u64_shr(y, shift);
    let lost = any(u64_shl(kept, shift) != y) || (shift >= 64u && any(y != vec2u(0u)));
    let jam = select(0u, 1u, lost);
    if (ps == cs) {
      s = u64_add(x, kept);
    } else {
      s = u64_sub(u64_sub(x, kept), vec2u(jam, 0u));
      if (all(s == vec2u(0u))) { return 0.0; }
    }
    s = vec2u(s.x | jam, s.y);
    k = xk;
    sign = xs;
  }

  // Round s * 2^k to 24 bits, or to the subnormal grid of 2^-149.
  let e = i32(u64_top(s)) + k;
  if (e > 127) { return bitcast<f32>(sign | 0x7f800000u); }
  let t = max(e - 23, -149);
  let sh = t - k;
  var mant: u32;
  if (sh <= 0) {
    mant = s.x << u32(-sh);
  } else if (sh > 64) {
    mant = 0u;
  } else {
    let n = u32(sh);
    let top = u64_shr(s, n);
    let rem = u64_sub(s, u64_shl(top, n));
    let half = u64_shl(vec2u(1u, 0u), n - 1u);
    let up = u64_less(half, rem) || (all(rem == half) && (top.x & 1u) == 1u);
    mant = top.x + select(0u, 1u, up);
  }
  let bits = (u32(t + 149) << 23u) + mant;
  return bitcast<f32>(sign | min(bits, 0x7f800000u));
}
