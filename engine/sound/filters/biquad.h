// The browser's biquad filter node as the studio hears it, at 24 kHz: node
// parameters rounded to f32 as audio parameters are, Q read in decibels for
// the high- and low-pass kinds, f64 recursion with fused multiply-adds, and
// outputs below the f32 normal range stored as signed zeros.
//
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qvsound::webaudio {

enum class FilterKind : std::uint8_t {
  Highpass = 0,
  Lowpass = 1,
  Bandpass = 2,
};

// One biquad stage: cutoff or centre in Hz and the value given to the node's Q.
struct FilterSpec {
  double freq = 0.0;
  double q = 0.0;
  FilterKind kind = FilterKind::Highpass;
};

using Chain = std::vector<FilterSpec>;

// Normalised coefficients of one stage; a1 and a2 are already negated
// (-a1/a0, -a2/a0), so y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2.
struct Coefficients {
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
};

// Coefficients of a stage at 24 kHz. A kind outside the enumeration is
// treated as high-pass, as the node does.
Coefficients coefficients(const FilterSpec& spec);

// Runs one stage in place over `samples`, starting from zero state, with
// the IEEE default float environment whatever the calling thread set.
void filter_in_place(const Coefficients& k, std::span<float> samples);

// Four signals through the same stages side by side, a block of samples at
// a time: each lane gets the bits that filter_in_place of every stage in
// turn would give it. Every lane starts from zero state; the state carries
// over from one block to the next.
class LaneChain {
 public:
  static constexpr std::size_t lanes = 4;
  explicit LaneChain(std::span<const Coefficients> stages);
  // block[i * lanes + l] is sample i of lane l; block.size() a multiple of lanes.
  void run(std::span<float> block);

 private:
  std::vector<Coefficients> stages_;
  std::vector<double> state_;  // per stage: x1, x2, y1, y2 of every lane
};

// Runs the stages in order, each from zero state, the output of one feeding
// the next. An empty chain returns a copy of the input.
std::vector<float> chain(std::span<const FilterSpec> stages, std::span<const float> samples);

}  // namespace qvsound::webaudio
