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

}  // namespace qvsound::lanes
