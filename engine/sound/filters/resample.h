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

// resample_to_24k of channels whose samples come a block at a time: the
// same outputs, each given as soon as the inputs it reads are in, the last
// ones when the input ends. The channels share their positions, worked out
// once. A 24 kHz input is passed on as it is, as the analysis reads it. One
// thread; the rate is checked beforehand (positive, finite).
class StreamResampler {
 public:
  StreamResampler(double rate, std::size_t channels);

  // The outputs that inputs [0, n + count) settle beyond those given so far
  // (n: inputs taken before), appended to `out`, a list per channel. Every
  // block holds `count` samples.
  void take(std::span<const std::span<const float>> blocks, std::span<std::vector<float>> out);

  // The input ended: the remaining outputs, appended to `out`.
  void finish(std::span<std::vector<float>> out);

  std::size_t inputs() const { return inputs_; }
  std::size_t outputs() const { return outputs_; }

  // ceil(inputs x 24000 / rate): how many outputs `inputs` samples give.
  static std::size_t output_count(std::size_t inputs, double rate);

 private:
  double rate_;
  double step_;
  double pos_ = 0.0;
  std::size_t inputs_ = 0, outputs_ = 0;
  std::vector<double> last_, before_last_;  // inputs n - 1 and n - 2 of each channel
};

}  // namespace qvsound::webaudio
