/*
 * Computes a forward complex FFT in place from tables that the constructor prepares. run reorders
 * the input by the stored swaps and hands over to run_reordered, which works through the butterfly
 * stages from the smallest block up. The tables are not changed afterwards, and both calls leave
 * the data untouched when a span's length is not the size or the size is not a power of two.
 */
#include "sound/onsets/fft.h"

#include <utility>

#include "sound/jsmath/clones.h"
#include "sound/jsmath/lanes.h"
#include "sound/jsmath/jsmath.h"


namespace qvsound {

Fft::Fft(std::uint64_t size) : size_(size) {
  // Doubling past the top bit wraps c to 0, which would stay below any size; the test for 0 ends
  // the loop.
  for (std::uint64_t c = 2; c != 0 && c <= size; c *= 2) {
    const double angle = -6.283185307179586 / static_cast<double>(c);
    stages_.emplace_back(jsmath::chrome::cos(angle), jsmath::chrome::sin(angle));
  }
  std::uint64_t half = 1;
  // Stage tables lie end to end, so the one with `half` entries starts at index half - 1. Size 8
  // stores 1 + 2 + 4 = 7 entries.
  for (const auto& [wr, wi] : stages_) {
    double cr = 1.0, ci = 0.0;
    for (std::uint64_t k = 0; k < half; ++k) {
      cos_.push_back(cr);
      sin_.push_back(ci);
      const double nr = wr * cr - wi * ci;
      const double ni = ci * wr + cr * wi;
      cr = nr;
      ci = ni;
    }
    half *= 2;
  }
  if (size == 0 || (size & (size - 1)) != 0) return;
  if (size <= (std::uint64_t{1} << 31)) {
    order_.resize(size);
    for (std::uint64_t i = 0; i < size; ++i) order_[i] = static_cast<std::uint32_t>(i);
  }
  // j counts in bit-reversed order by carrying from the top bit down. For size 8 it runs 4, 2, 6,
  // 1, 5, 3, 7, giving the swaps (1, 4) and (3, 6). Taking only i < j records each pair once; a
  // second swap would undo the first.
  std::uint64_t j = 0;
  for (std::uint64_t i = 1; i < size; ++i) {
    std::uint64_t bit = size / 2;
    while ((j & bit) != 0) {
      j &= ~bit;
      bit /= 2;
    }
    j |= bit;
    if (i < j) {
      swaps_.emplace_back(i, j);
      if (!order_.empty()) std::swap(order_[i], order_[j]);
    }
  }
}

using lanes::butterflies;
using lanes::Four;

QV_FMA_CLONES void Fft::run(std::span<double> re, std::span<double> im) const {
  const std::uint64_t n = size_;
  if (re.size() != n || im.size() != n || n == 0 || (n & (n - 1)) != 0) return;
  for (const auto& [i, j] : swaps_) {
    std::swap(re[i], re[j]);
    std::swap(im[i], im[j]);
  }
  run_reordered(re, im);
}

QV_FMA_CLONES void Fft::run_reordered(std::span<double> re, std::span<double> im) const {
  const std::uint64_t n = size_;
  if (re.size() != n || im.size() != n || n == 0 || (n & (n - 1)) != 0) return;
  double* const r = re.data();
  double* const m = im.data();
  std::uint64_t half = 1;
  std::size_t s = 0;
  if (n >= 16) {
    // Entry 0 belongs to stage 2 and entries 1 and 2 to stage 4, so the remaining stages start
    // with half-blocks of 4.
    lanes::first_two_stages(r, m, n, cos_[0], sin_[0], cos_.data() + 1, sin_.data() + 1);
    lanes::later_stages(r, m, n, cos_.data(), sin_.data(), 4);
    return;
  }
  for (; s < stages_.size(); ++s, half *= 2) {
    const double* const tc = cos_.data() + (half - 1);
    const double* const ts = sin_.data() + (half - 1);
    for (std::uint64_t b = 0; b < n; b += 2 * half) {
      std::uint64_t k = 0;
      for (; k + 4 <= half; k += 4) butterflies<Four>(tc + k, ts + k, r + b + k, m + b + k, half);
      for (; k < half; ++k) butterflies<double>(tc + k, ts + k, r + b + k, m + b + k, half);
    }
  }
}

}  // namespace qvsound
