// Linear resampling of one channel to the analysis rate of 24,000 samples
// per second, as the studio's browser front end does it.
//
// Pure functions, any thread. An empty input gives an empty output.
#pragma once

#include <span>
#include <vector>

#include "base/result.h"

namespace qvsound::webaudio {

inline constexpr double ANALYSIS_RATE = 24000.0;

// Resamples `samples`, taken at `rate` samples per second, to 24 kHz. The
// output holds ceil(N * 24000 / rate) samples, interpolated linearly between
// neighbours (extrapolated along the last step past the final sample).
// Fails when the rate is not a positive finite number or the output would not
// fit in memory.
qv::Result<std::vector<float>> resample_to_24k(std::span<const float> samples, double rate);

// The same samples as resample_to_24k, left in `samples`. From a rate of
// 24 kHz or more the output takes the input's place and the memory past it
// is returned at once, so no second copy of the channel is held.
qv::Result<void> resample_to_24k_in_place(std::vector<float>& samples, double rate);

}  // namespace qvsound::webaudio
