// Harmonic/percussive separation: median filtering of the song's short-time
// band magnitudes across time (harmonic) and across bands (percussive),
// reduced frame by frame to 23 series that the detectors read.
//
// One pass over the frames on the caller's thread, keeping only the frames
// the time median spans. Silent or non-finite input yields zeros or NaN as
// the arithmetic gives them; only a broken precondition fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "sound/hpss/spectral_frames.h"

namespace qvsound::hpss {

enum class HpssMode : std::uint8_t { Full = 0, Fast = 1, Auto = 2 };

struct HpssOptions {
  std::optional<std::size_t> hop;          // samples; absent or 0: derived
  std::optional<std::size_t> time_median;  // frames; raised to at least 7
  std::optional<std::size_t> freq_median;  // groups; raised to at least 7
  HpssMode mode = HpssMode::Auto;
  // Frames per piece of the spread run (default 2048). Pieces of any size
  // give the same series; only the order in which the stereo totals add up
  // follows them.
  std::optional<std::size_t> chunk_frames;
};

struct Hpss {
  static constexpr std::size_t series_count = 23;

  std::vector<float> flux_30_100;
  std::vector<float> flux_80_220;
  std::vector<float> flux_150_350;
  std::vector<float> flux_1k_3k;
  std::vector<float> flux_3k_8k;
  std::vector<float> flux_7k_top;
  std::vector<float> perc_30_100;
  std::vector<float> perc_80_220;
  std::vector<float> perc_150_350;
  std::vector<float> perc_1k_3k;
  std::vector<float> perc_3k_8k;
  std::vector<float> perc_7k_top;
  std::vector<float> perc_share_low;
  std::vector<float> perc_share_1k_8k;
  std::vector<float> perc_share_3k_8k;
  std::vector<float> flatness;
  std::vector<float> harm_30_100;
  std::vector<float> harm_30_250;
  std::vector<float> harm_180_3600;
  std::vector<float> centre_level;  // stereo voice estimate, else a copy of harm_180_3600
  std::vector<float> side_level;    // stereo side level, else 0
  std::vector<float> level_180_3600;
  std::vector<float> level;
  double frame_seconds = 0.0;       // hop / rate
  double duration_seconds = 0.0;    // samples of channel 0 / rate
  std::size_t frames = 0;
  double sample_rate = 0.0;
  std::size_t fft_size = 0;
  std::size_t hop = 0;
  double loud_rms = 0.0;
  bool fast = false;
  bool stereo = false;

  // Series i in the order above (0 flux_30_100 ... 22 level).
  std::vector<float>& series(std::size_t i);
  const std::vector<float>& series(std::size_t i) const;
};

// Bin groups from bin 1 to the top bin for an n-point transform at `rate`.
BinGroups bin_groups(std::size_t n, double rate);

// The groups [begin, end) whose centres lie in lo ... hi: from the first
// centre not below lo to the first one above hi, at least one group when
// any remains. Constant limits compare in f32, rate-dependent upper limits
// (`upper_f64`) in f64.
struct GroupRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool contains(std::size_t g) const { return g >= begin && g < end; }
};
GroupRange group_range(const BinGroups& groups, double lo, double hi, bool upper_f64);

// The hardware thread count the platform reports; none when unknown.
std::optional<unsigned> hardware_threads();

// Whether a mode runs the fast settings for a song of `duration_seconds`:
// Auto is fast beyond 90 s, else fast when the thread count is known and
// below 5, else full.
bool use_fast(HpssMode mode, double duration_seconds, std::optional<unsigned> threads);

// The loud level of the song: 95th percentile of 20-ms block RMS values.
float track_loud_rms(std::span<const std::vector<float>> channels, double rate);

// Separates `channels` (one or more, of equal length, channel 0 not empty)
// at `rate` (finite, at least 16000). The Auto mode reads hardware_threads();
// the second form takes the thread count instead (none: unknown) and spreads
// the frames over `workers` threads, with the same result for any count.
qv::Result<Hpss> compute_hpss(std::span<const std::vector<float>> channels, const HpssOptions& options, double rate);
qv::Result<Hpss> compute_hpss(std::span<const std::vector<float>> channels, const HpssOptions& options, double rate,
                              std::optional<unsigned> threads, unsigned workers = 1);

}  // namespace qvsound::hpss

namespace qvsound {
using hpss::Hpss;
}  // namespace qvsound
