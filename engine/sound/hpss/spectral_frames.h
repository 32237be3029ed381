// Spectral frames for the harmonic/percussive separation: the radix-2 FFT
// plan with tabled twiddles, the frame producer that turns one frame of the
// song into band magnitudes, flatness and (for two or more channels) centre
// and side magnitudes, and the in-place median selection of the separation's
// median filters.
//
// All arithmetic is f64 in a fixed order (no fused multiply-add); the
// trigonometry, logarithm and exponential are the browser-exact ones.
// `cached_plan_1024` may be called from any thread; a `StftRing` belongs to
// one thread and one separation run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace qvsound::hpss {

struct FftPlan {
  std::vector<std::uint32_t> bitrev;  // n entries, i with its log2(n) bits reversed
  std::vector<double> cos;            // n/2 forward twiddles, real parts
  std::vector<double> sin;            // n/2 forward twiddles, imaginary parts
  // The twiddles stage by stage (1, 2, 4, ... entries), the stage of half h
  // at h - 1: cos[i * n / (2h)] and sin[i * n / (2h)] for i < h.
  std::vector<double> stage_cos, stage_sin;
  std::vector<double> window;         // n, periodic Hann
  std::size_t size = 0;
  double window_power = 0.0;          // sum of window[i]^2 in index order

  // n must be a power of two (at least 2); other sizes give an empty plan
  // (size 0).
  static FftPlan build(std::size_t n);
};

// The one 1024-point plan, built at first use under a once-guard.
const FftPlan& cached_plan_1024();

// Forward, unscaled, decimation in time. re and im must hold plan.size
// values; otherwise they are left unchanged.
void fft_in_place(std::span<double> re, std::span<double> im, const FftPlan& plan);

// Hoare selection of index n/2 (the upper middle for even n) among the
// first n entries, which it reorders. n = 0 or n beyond the buffer gives 0
// and touches nothing.
float median_of(std::span<float> values, std::size_t n);

// Many medians of n values at once: the comparators of a sorting network on
// n values that decide index n/2, run on eight columns side by side. Among
// values that are neither NaN nor signed negative the value at n/2 has one
// bit pattern, so it is median_of's; columns holding any other value go to
// median_of itself.
class MedianNetwork {
 public:
  explicit MedianNetwork(std::size_t n);
  std::size_t n() const { return n_; }
  // out[c] = median_of of rows[0][c] ... rows[n - 1][c], for c < count.
  void medians(std::span<const float* const> rows, std::size_t count, float* out) const;

 private:
  std::size_t n_ = 0;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs_;  // empty: every column by median_of
};

// Consecutive runs of FFT bins from bin 1 up to a top bin.
struct BinGroups {
  std::vector<std::size_t> starts;  // first bin of each group
  std::vector<std::size_t> ends;    // end bin (exclusive)
  std::vector<float> centres;       // Hz
  std::size_t size() const { return starts.size(); }
};

}  // namespace qvsound::hpss

namespace qvsound::compute_hpss {

// Produces the spectra of a window of frames, one frame per slot. Frames
// are centred on hop * t; frames before the first and after the last repeat
// the edge frames. Holds views of the channels and the groups: both must
// outlive the ring.
class StftRing {
 public:
  struct Setup {
    const hpss::FftPlan* plan = nullptr;
    std::span<const std::vector<float>> channels;  // all of one length, at least one
    std::size_t frames = 0;                         // F
    std::size_t hop = 0;                            // samples
    const hpss::BinGroups* groups = nullptr;
    std::size_t slots = 0;
    std::size_t centre_begin = 0, centre_end = 0;     // [c0, c1), used with two or more channels
    std::size_t flatness_begin = 0, flatness_end = 0; // [f0, f1)
  };

  // Allocates every buffer once. The setup must be consistent (the pipeline
  // builds it); see hpss.cpp.
  explicit StftRing(const Setup& setup);

  // Fills slot `slot` from frame t (may be negative or beyond the last frame).
  void compute_frame(std::int64_t t, std::size_t slot);

  std::size_t group_count() const { return groups_->size(); }
  std::size_t slot_count() const { return slots_; }
  std::size_t centre_count() const { return cn_; }
  bool two_or_more() const { return nc_ >= 2; }

  float band(std::size_t slot, std::size_t group) const { return band_[slot * groups_->size() + group]; }
  std::span<const float> band_row(std::size_t slot) const {
    return {band_.data() + slot * groups_->size(), groups_->size()};
  }
  float flatness(std::size_t slot) const { return flatness_[slot]; }
  // Entry k of the centre range (group c0 + k); nc >= 2 only.
  float centre(std::size_t slot, std::size_t k) const { return centre_[slot * cn_ + k]; }
  float side(std::size_t slot, std::size_t k) const { return side_[slot * cn_ + k]; }
  const float* centre_row(std::size_t slot) const { return centre_.data() + slot * cn_; }
  const float* side_row(std::size_t slot) const { return side_.data() + slot * cn_; }
  double centre_total() const { return centre_total_; }
  double side_total() const { return side_total_; }
  // Limits the totals to frames from `from` up to `to` (exclusive), each
  // counted when it is computed; by default every frame of the song.
  void count_totals(std::int64_t from, std::int64_t to) {
    total_from_ = from;
    total_to_ = to;
  }

 private:
  const hpss::FftPlan* plan_;
  std::span<const std::vector<float>> channels_;
  std::size_t nc_ = 0, frames_ = 0, hop_ = 0;
  const hpss::BinGroups* groups_;
  std::size_t slots_ = 0;
  std::size_t c0_ = 0, c1_ = 0, cn_ = 1;
  std::size_t f0_ = 0, f1_ = 0;
  double scale_ = 0.0;
  std::vector<float> band_, flatness_, centre_, side_;
  double centre_total_ = 0.0, side_total_ = 0.0;
  std::int64_t total_from_ = 0, total_to_ = INT64_MAX;
  std::vector<double> re_, im_, power_, cpow_, spow_;
  std::vector<double> flat_in_, flat_log_;  // the flatness's log arguments and logs, one frame's
};

}  // namespace qvsound::compute_hpss
