// Private to the detect module: the detection steps in the order
// detect_features runs them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "sound/detect/context.h"

namespace qvsound::detect {

// The song's typical kick spectrum, learnt by the multi-band path.
using KickTemplate = std::array<double, Spectral::rise_count>;

// Final kicks, ascending time.
std::vector<Hit> find_kicks(const Context& c);

// The 13-value rise shape around spectral frame `f`: the largest rise of
// each row over f - 2 ... f + 4, missing, zero or NaN values read as 0.
KickTemplate rise_shape(const Spectral& spectral, std::int64_t f);

// Snares before the dark-snare recovery, thinned to the snare gap.
std::vector<Hit> find_snares(const Context& c, const std::vector<Hit>& kicks);

// One band-1 onset with the measures the dark-snare recovery tests.
struct Described {
  Hit hit;
  std::vector<double> shape;
  double peak_strength = 0.0;
  double height_ratio = 0.0;
  double width_ms = 0.0;
  double delay = 0.0;
  bool near_kick = false;
  bool near_snare = false;
};

Described describe_hit(const Context& c, const Hit& hit, const std::vector<Hit>& kicks,
                       const std::vector<Hit>& snares);

// Snares that match the song's snare shape but carry little wire noise.
std::vector<Hit> recover_dark_snares(const Context& c, const std::vector<Hit>& snares,
                                     const std::vector<Hit>& kicks);

// Accepted hits of one kind plus the further onsets at a low threshold.
std::vector<Candidate> detection_candidates(const Context& c, const std::vector<Hit>& accepted, std::uint8_t kind);

// One bass level per envelope frame.
std::vector<float> bass_lane(const Context& c, const std::vector<Hit>& kicks);

}  // namespace qvsound::detect
