// The detector's front end: its configuration drawn from the analysis
// settings, the seven band chains, and the per-frame band levels, overall
// level and peak of a whole song filtered in 8-second pieces.
//
// Pure functions, any thread. `filter_file` holds one filtered piece per
// chain and channel at a time, never the whole filtered song.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/arrival.h"
#include "base/result.h"
#include "sound/filters/biquad.h"
#include "sound/settings/settings.h"

namespace qvsound::detector {

inline constexpr std::size_t BAND_COUNT = 7;

struct Config {
  double kick_low = 20.0;    // Hz
  double kick_high = 100.0;  // Hz
  double body_low = 100.0;   // Hz
  double body_high = 250.0;  // Hz
  double snare_center = 1250.0;  // Hz
  double snare_q = 3.0;
  double kick_sensitivity = 0.55;
  double snare_sensitivity = 0.55;
  double voice_sensitivity = 0.55;
  double hit_gap_ms = 180.0;
  double release_ms = 180.0;
  double snare_separation = 0.0;
  double voice_instrument_rejection = 0.0;

  // Clamps each setting again to its range; a NaN setting stays NaN.
  static Config from_settings(const Settings& settings);

  // The seven chains, in band order: kick range, body range, snare band-pass,
  // 3-6 kHz, 40-140 Hz, 60-180 Hz, 80-220 Hz.
  std::array<webaudio::Chain, BAND_COUNT> bands() const;
};

struct Features {
  // Per chain of `Config::bands`, one smoothed band level per frame.
  std::array<std::vector<float>, BAND_COUNT> bands;
  std::vector<float> peak;  // largest |sample| of all channels in the frame
  std::vector<float> rms;   // root mean square of all channels in the frame
  double frame_seconds = 0.0;
  double duration_seconds = 0.0;
};

// Filters every channel through every band chain in 8-second pieces (each
// after the first with 0.5 s of filtered but unmeasured run-in) and reduces
// each hop of 10 ms to the band levels, the rms and the peak. Channels must
// all hold the same number of samples, at `rate` per second.
// Fails without channels, with channels of different lengths, or when the
// rate is not positive and finite or too low for a hop of one sample.
// `workers` threads share the pieces and chains; the result is the same for
// any count. With `arrival`, the channels are still being written: each
// task waits for the samples of its pieces (if they never come, the result
// is not to be used).
qv::Result<Features> filter_file(std::span<const std::vector<float>> channels, const Config& config, double rate,
                                 unsigned workers = 1, const qv::Arrival* arrival = nullptr);

// The indices 0 ... 3 whose bit is set in `mask`, as digits without
// separators: 11 gives "013", 0 gives "".
std::string band_list(std::uint8_t mask);

}  // namespace qvsound::detector
