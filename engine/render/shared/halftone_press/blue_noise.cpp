/*
 * Builds a blue-noise threshold table by keeping an energy value for every point of a wrapping
 * square and repeatedly choosing the most crowded or the emptiest one. Seeded draws give a first
 * pattern, swaps even it out, and two passes then hand out ranks downward and upward from the
 * pattern's size. The field updates its energies on each change, so a choice is a plain scan.
 * Fixed seeding and fixed tie-breaking make the order repeatable.
 */
#include "render/shared/halftone_press/blue_noise.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::shared::halftone_press {

namespace {

class Field {
 public:
  explicit Field(uint32_t side) : side_(side), set_(size_t{side} * side, false), energy_(set_.size(), 0.0f) {
    kernel_.resize(set_.size());
    for (uint32_t y = 0; y < side; ++y)
      for (uint32_t x = 0; x < side; ++x) {
        // Takes the shorter way round the torus: on a side of 64, x = 63 is at distance 1, not 63.
        const double dx = std::min(x, side - x), dy = std::min(y, side - y);
        kernel_[size_t{y} * side + x] = static_cast<float>(std::exp(-(dx * dx + dy * dy) / (2 * 1.6 * 1.6)));
      }
  }

  bool is_set(size_t i) const { return set_[i]; }
  void set(size_t i) { change(i, true); }
  void clear(size_t i) { change(i, false); }

  // The set point of greatest energy; ties to the lowest index.
  size_t tightest_cluster() const { return pick(true); }
  // The unset point of least energy; ties to the lowest index.
  size_t largest_void() const { return pick(false); }

 private:
  // Adds or removes the kernel centred on point i, its own weight of 1 included. Callers must
  // really flip the point: setting one that is already set would count its energy twice.
  void change(size_t i, bool on) {
    set_[i] = on;
    const uint32_t px = static_cast<uint32_t>(i % side_), py = static_cast<uint32_t>(i / side_);
    for (uint32_t y = 0; y < side_; ++y) {
      // Adding side_ before subtracting keeps the unsigned value from wrapping: with side 4, y = 1
      // and py = 3 the row is 2.
      const uint32_t ky = (y + side_ - py) % side_;
      for (uint32_t x = 0; x < side_; ++x) {
        const float k = kernel_[size_t{ky} * side_ + (x + side_ - px) % side_];
        float& e = energy_[size_t{y} * side_ + x];
        e = on ? e + k : e - k;
      }
    }
  }

  size_t pick(bool among_set) const {
    // The size stands for "nothing found yet" and is also the result when no point qualifies,
    // which is not a valid index. Callers therefore need at least one candidate.
    size_t best = set_.size();
    double value = 0;
    for (size_t i = 0; i < set_.size(); ++i) {
      if (set_[i] != among_set) continue;
      const double e = energy_[i];
      if (best == set_.size() || (among_set ? e > value : e < value)) {
        best = i;
        value = e;
      }
    }
    return best;
  }

  uint32_t side_;
  std::vector<bool> set_;
  std::vector<float> energy_;
  std::vector<float> kernel_;
};

}  // namespace

std::vector<uint16_t> void_and_cluster(uint32_t side, uint32_t initial_draws) {
  const size_t n = size_t{side} * side;
  // Ranks up to 65535 fit the type, so a side of 256 is accepted and 257 gives an empty table.
  if (n == 0 || n > size_t{std::numeric_limits<uint16_t>::max()} + 1) return {};
  Field field(side);
  uint64_t state = 7;
  size_t points = 0;
  for (uint32_t d = 0; d < initial_draws && points < n; ++d) {
    // The state stays between 1 and 2147483646, so the fraction below is under 1 and the index
    // under n.
    state = state * 16807 % 2147483647;
    const size_t i = static_cast<size_t>(std::floor(static_cast<double>(state) / 2147483647.0 * static_cast<double>(n)));
    if (field.is_set(i)) continue;
    field.set(i);
    ++points;
  }
  // Relax until removing the tightest cluster opens the largest void.
  if (points > 0 && points < n) {
    for (;;) {
      const size_t cluster = field.tightest_cluster();
      field.clear(cluster);
      const size_t hole = field.largest_void();
      field.set(hole);
      if (hole == cluster) break;
    }
  }
  std::vector<uint16_t> ranks(n, 0);
  // The downward pass empties this copy, while field keeps the relaxed pattern for the upward
  // pass.
  Field ranked = field;
  // The test decrements after comparing, so three points get ranks 2, 1 and 0 without the unsigned
  // counter passing below zero inside the loop.
  for (size_t r = points; r-- > 0;) {
    const size_t cluster = ranked.tightest_cluster();
    ranked.clear(cluster);
    ranks[cluster] = static_cast<uint16_t>(r);
  }
  for (size_t r = points; r < n; ++r) {
    const size_t hole = field.largest_void();
    field.set(hole);
    ranks[hole] = static_cast<uint16_t>(r);
  }
  return ranks;
}

std::vector<uint16_t> blue_noise_ranks() { return void_and_cluster(grain_side, grain_initial_draws); }

std::vector<std::byte> grain_tile_bytes(const std::vector<uint16_t>& ranks) {
  std::vector<std::byte> out(ranks.size() * 4);
  for (size_t i = 0; i < ranks.size(); ++i) {
    out[4 * i] = static_cast<std::byte>(ranks[i] / 256);
    out[4 * i + 1] = static_cast<std::byte>(ranks[i] % 256);
    out[4 * i + 2] = std::byte{0};
    out[4 * i + 3] = std::byte{255};
  }
  return out;
}

}  // namespace qv::shared::halftone_press
