// Radix-2 butterflies one or four lanes at a time, for transforms that must
// give the same bits as their one-at-a-time loop: each lane runs exactly the
// scalar operations (include only from code built with EXACT_FP).
#pragma once

#include <cstddef>
#include <cstring>

#include "sound/jsmath/clones.h"

// Lanes never cross a call: every function taking them is inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qvsound::lanes {

using Four = double __attribute__((vector_size(32)));

template <class V>
QV_ALWAYS_INLINE V load(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
QV_ALWAYS_INLINE void store(double* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// The butterflies of twiddles (wr, wi) on re/im at r, m and r + half,
// m + half: t = w x (products rounded, then the sum), x = u - t, u = t + u.
template <class V>
QV_ALWAYS_INLINE void butterflies(const double* wr_at, const double* wi_at, double* r, double* m, std::size_t half) {
  const V wr = load<V>(wr_at), wi = load<V>(wi_at);
  const V xr = load<V>(r + half), xi = load<V>(m + half);
  const V ur = load<V>(r), ui = load<V>(m);
  const V tr = wr * xr - wi * xi;
  const V ti = wr * xi + wi * xr;
  store(r + half, ur - tr);
  store(m + half, ui - ti);
  store(r, tr + ur);
  store(m, ti + ui);
}


using Mask = long long __attribute__((vector_size(32)));

// Rows a, b, c, d become the columns.
QV_ALWAYS_INLINE void transpose(Four& a, Four& b, Four& c, Four& d) {
  const Four t0 = __builtin_shuffle(a, b, Mask{0, 4, 2, 6});
  const Four t1 = __builtin_shuffle(a, b, Mask{1, 5, 3, 7});
  const Four t2 = __builtin_shuffle(c, d, Mask{0, 4, 2, 6});
  const Four t3 = __builtin_shuffle(c, d, Mask{1, 5, 3, 7});
  a = __builtin_shuffle(t0, t2, Mask{0, 1, 4, 5});
  b = __builtin_shuffle(t1, t3, Mask{0, 1, 4, 5});
  c = __builtin_shuffle(t0, t2, Mask{2, 3, 6, 7});
  d = __builtin_shuffle(t1, t3, Mask{2, 3, 6, 7});
}

// One butterfly per lane on values held in lanes, twiddle (wr, wi) in all.
QV_ALWAYS_INLINE void butterfly_lanes(double wr_d, double wi_d, Four& ur, Four& ui, Four& xr, Four& xi) {
  const Four wr = Four{} + wr_d, wi = Four{} + wi_d;
  const Four tr = wr * xr - wi * xi;
  const Four ti = wr * xi + wi * xr;
  xr = ur - tr;
  xi = ui - ti;
  ur = tr + ur;
  ui = ti + ui;
}

// The first two radix-2 stages (half 1, twiddle w1; half 2, twiddles w2[0]
// and w2[1]) on n values, n a multiple of 16: four groups of four values at
// a time, each group's values turned into lanes, every butterfly the scalar
// one.
QV_ALWAYS_INLINE void first_two_stages(double* r, double* m, std::size_t n, double w1r, double w1i,
                                       const double* w2r, const double* w2i) {
  for (std::size_t b = 0; b + 16 <= n; b += 16) {
    Four r0 = load<Four>(r + b), r1 = load<Four>(r + b + 4), r2 = load<Four>(r + b + 8), r3 = load<Four>(r + b + 12);
    Four m0 = load<Four>(m + b), m1 = load<Four>(m + b + 4), m2 = load<Four>(m + b + 8), m3 = load<Four>(m + b + 12);
    transpose(r0, r1, r2, r3);
    transpose(m0, m1, m2, m3);
    butterfly_lanes(w1r, w1i, r0, m0, r1, m1);
    butterfly_lanes(w1r, w1i, r2, m2, r3, m3);
    butterfly_lanes(w2r[0], w2i[0], r0, m0, r2, m2);
    butterfly_lanes(w2r[1], w2i[1], r1, m1, r3, m3);
    transpose(r0, r1, r2, r3);
    transpose(m0, m1, m2, m3);
    store(r + b, r0);
    store(r + b + 4, r1);
    store(r + b + 8, r2);
    store(r + b + 12, r3);
    store(m + b, m0);
    store(m + b + 4, m1);
    store(m + b + 8, m2);
    store(m + b + 12, m3);
  }
}


// Two stages at once, half h then 2h, on the values at r + k, r + k + h,
// r + k + 2h and r + k + 3h for four k at a time: each value is loaded and
// stored once for both, every butterfly the one above. Twiddles at t1 (the
// first stage's, index k) and t2 (the second's, indices k and k + h).
QV_ALWAYS_INLINE void butterflies_two_stages(const double* t1r, const double* t1i, const double* t2r,
                                             const double* t2i, double* r, double* m, std::size_t h) {
  const Four w1r = load<Four>(t1r), w1i = load<Four>(t1i);
  const Four war = load<Four>(t2r), wai = load<Four>(t2i);
  const Four wbr = load<Four>(t2r + h), wbi = load<Four>(t2i + h);
  Four r0 = load<Four>(r), r1 = load<Four>(r + h), r2 = load<Four>(r + 2 * h), r3 = load<Four>(r + 3 * h);
  Four m0 = load<Four>(m), m1 = load<Four>(m + h), m2 = load<Four>(m + 2 * h), m3 = load<Four>(m + 3 * h);
  const auto butterfly = [](Four wr, Four wi, Four& ur, Four& ui, Four& xr, Four& xi) {
    const Four tr = wr * xr - wi * xi;
    const Four ti = wr * xi + wi * xr;
    xr = ur - tr;
    xi = ui - ti;
    ur = tr + ur;
    ui = ti + ui;
  };
  butterfly(w1r, w1i, r0, m0, r1, m1);
  butterfly(w1r, w1i, r2, m2, r3, m3);
  butterfly(war, wai, r0, m0, r2, m2);
  butterfly(wbr, wbi, r1, m1, r3, m3);
  store(r, r0);
  store(r + h, r1);
  store(r + 2 * h, r2);
  store(r + 3 * h, r3);
  store(m, m0);
  store(m + h, m1);
  store(m + 2 * h, m2);
  store(m + 3 * h, m3);
}

// The stages from half `first` (at least 4) up to n, two at a time where two
// remain. The twiddles of the stage of half h are at cos + h - 1, sin + h - 1.
QV_ALWAYS_INLINE void later_stages(double* r, double* m, std::size_t n, const double* cos, const double* sin,
                                   std::size_t first) {
  std::size_t h = first;
  for (; 4 * h <= n; h *= 4) {
    for (std::size_t b = 0; b < n; b += 4 * h) {
      for (std::size_t k = 0; k < h; k += 4) {
        butterflies_two_stages(cos + h - 1 + k, sin + h - 1 + k, cos + 2 * h - 1 + k, sin + 2 * h - 1 + k, r + b + k,
                               m + b + k, h);
      }
    }
  }
  if (2 * h <= n) {
    for (std::size_t b = 0; b < n; b += 2 * h) {
      for (std::size_t k = 0; k < h; k += 4) butterflies<Four>(cos + h - 1 + k, sin + h - 1 + k, r + b + k, m + b + k, h);
    }
  }
}

}  // namespace qvsound::lanes
