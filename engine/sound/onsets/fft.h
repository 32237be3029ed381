// Radix-2 complex FFT with per-stage twiddles advanced by recurrence, as
// the studio computes it: forward, unscaled, every product and sum a
// separate f64 operation so that results are bit-exact.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace qvsound {

class Fft {
 public:
  // size: a power of two. The twiddles of stages 2, 4, ... up to size.
  explicit Fft(std::uint64_t size);

  std::uint64_t size() const { return size_; }
  const std::vector<std::pair<double, double>>& twiddles() const { return stages_; }

  // Transforms in place. Both spans must hold size() values; otherwise they
  // are left unchanged.
  void run(std::span<double> re, std::span<double> im) const;

  // Position k of the bit-reversed order holds input order()[k] (the order
  // is its own inverse); empty unless size() is a power of two.
  const std::vector<std::uint32_t>& order() const { return order_; }

  // run() of values already in bit-reversed order: the same transform
  // without the reordering.
  void run_reordered(std::span<double> re, std::span<double> im) const;

 private:
  std::uint64_t size_ = 0;
  std::vector<std::pair<double, double>> stages_;  // (cos, sin) of -2 pi / c for c = 2, 4, ...
  // Every stage's twiddles as its recurrence reaches them, stage after stage
  // (1, 2, 4, ... entries): each block of a stage starts the recurrence
  // afresh, so one table serves them all.
  std::vector<double> cos_, sin_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> swaps_;  // (i, j), i < j, of the bit-reversal order
  std::vector<std::uint32_t> order_;
};

}  // namespace qvsound
