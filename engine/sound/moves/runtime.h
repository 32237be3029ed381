// MovesRuntime: the per-step simulation that turns one sound frame per block
// into the moves block, the 68 floats the effects read as their MovesParams
// uniform.
//
// Every move keeps a Driver: an envelope follower on its signal, a phase that
// advances with the energy heard and a short list of hits whose ages and
// gains travel to the shader. The same moves and the same frames give the
// same blocks bit for bit. One thread at a time; every list is bounded
// (8 moves, 10 hits per driver, 10 pulses per segment).
//
// Block layout (17 rows of four floats): head = (move count, 1.0 enabled,
// 1.0 when a move uses "edges", 0); then per move i at 4 + 8i: area code,
// field code, mark code, energy, phase, and three packed hits (oldest of the
// three newest first). A packed hit is 10000 + age_ms * 1024 + gain_1023ths;
// an empty hit packs to 9226000. A block with nothing to show is all zeros.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sound/moves/moves.h"
#include "sound/timeline/timeline.h"

namespace qvsound {

inline constexpr std::size_t moves_block_floats = 68;
using MovesBlock = std::array<float, moves_block_floats>;

// Mark codes of the block.
std::uint32_t mark_code(std::string_view mark);  // lift 1, swell 2, shift 3, cut 4, else 2

// 10000 + A * 1024 + G, with A the age in whole ms (0 ... 9000) and G the
// gain in 1023ths (0 ... 1023), both rounded half up.
double pack_hit(double age_s, double gain);

// One scratch pulse of a continuous signal.
struct Pulse {
  bool time_known = false;
  double time = 0.0;
  double strength = 0.0;
};

struct Driver {
  std::optional<double> last_step_time;
  std::optional<double> frame_cursor;  // exact mode only
  std::string id;
  std::string field;
  std::string signal;  // canonical
  std::vector<std::pair<double, double>> hits;  // (driver clock time, strength 0 ... 1), at most 10
  double clock = 0.0;
  double phase = 0.0;
  double pulse_phase = 1.0;
  double last_event_time = -std::numeric_limits<double>::infinity();
  double attack_ms = 20.0;
  double release_ms = 420.0;
  double level = 0.0;
  bool latch = false;

  // A driver for a heard move: "voice" follows with 8/140 ms, the rest 20/420 ms.
  static Driver create(const Move& move);

  // Appends the pulses of one segment (end time, length, area) and keeps at
  // most ten; updates the pulse phase.
  void synthesize_continuous_pulses(std::vector<Pulse>& pulses, double end_time, double length,
                                    double area);

  friend bool operator==(const Driver&, const Driver&) = default;
};

class MovesRuntime {
 public:
  struct Slot {
    double energy = 0.0;
    double phase = 0.0;
    std::array<double, 3> hit_ages{9.0, 9.0, 9.0};  // oldest of the three newest first
    std::array<double, 3> hit_gains{0.0, 0.0, 0.0};
    std::uint32_t area = 0;
    std::uint32_t field = 0;
    std::uint32_t mark = 0;

    friend bool operator==(const Slot&, const Slot&) = default;
  };

  // Advances one block with the step's moves and this block's frame.
  MovesBlock step(const std::vector<Move>& moves, const SoundFrame& frame);

  const std::vector<Driver>& drivers() const { return drivers_; }
  std::uint64_t move_count() const { return move_count_; }
  bool needs_edges() const { return needs_edges_; }

  friend bool operator==(const MovesRuntime&, const MovesRuntime&) = default;

 private:
  // Steps 3 to 6: advances the drivers, fills the slots and drops the
  // drivers of moves that are gone.
  void step_motion(const std::vector<Move>& heard, const SoundFrame& frame);
  MovesBlock output() const;

  std::vector<Driver> drivers_;
  std::array<Slot, 8> slots_{};
  std::uint64_t move_count_ = 0;
  bool needs_edges_ = false;
};

}  // namespace qvsound
