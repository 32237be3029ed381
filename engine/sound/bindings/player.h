// BindingPlayer: steps a state per binding on a fixed grid of blocks (block
// n at n / rate seconds of host time from the song binding's origin), keeps
// the states of every 64th block as checkpoints and answers block n from its
// position or the nearest checkpoint at or before it, so that any block gives
// the same values however it was reached.
//
// Continuous modes (follow, punch, spring, drift) follow the analysis frames
// between blocks; triggered modes (step, jump, toggle) count drum hits or
// threshold crossings. With "quantize" q > 0 a trigger waits for the next
// multiple of q seconds of block time; pending triggers are one count and
// one due time, never a growing list.
//
// Blocks past the song's settle point all equal the block at that point, so
// a request far beyond the song runs a bounded number of blocks.
//
// A player belongs to one step of one engine and is used by one thread at a
// time; the Song is shared read-only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sound/bindings/bindings.h"
#include "sound/moves/replay.h"
#include "sound/timeline/timeline.h"

namespace qvsound {

struct Overlay;

namespace bindings {

// The sound frame of block n at the rate (not finite or not positive: 60,
// then 1 ... 120). Block 0 is fresh, with its window from the clip's start
// and a length of 0.
SoundFrame pass_frame(const Song& song, std::uint64_t n, double rate);

// "soft" smoothstep, "hard" 1.65, "detail" 1.8, "punch" 0.52, else 1.
struct Curve {
  bool smooth = false;
  double power = 1.0;
};
Curve curve_of(std::string_view name);

// The binding's input shaping: clamp, gate, curve. `exact_pow` takes the
// browser-exact power, else the platform's.
double shape_input(double value, double gate, Curve curve, bool exact_pow);

// The jump value of the counter-th jump of a uid, 0 <= value < 1.
double jump_hash(std::string_view uid, std::uint32_t counter);

}  // namespace bindings

// "kick", "hats", "beat", "snare", "impact", "transient".
bool is_event_signal(std::string_view name);

// The signal a source name follows (a name, possibly not one of the eleven).
std::string instrument_signal_for(std::string_view name);

class BindingPlayer {
 public:
  enum class Mode : std::uint8_t { follow, punch, spring, drift, step, jump, toggle, cycle, other };

  struct Entry {
    bindings::Curve curve;
    std::size_t binding = 0;  // the last binding with this uid
    bool event = false;
    Mode mode = Mode::other;
    std::optional<Sig> signal;
  };

  struct State {
    std::optional<double> last_time;
    std::optional<double> cursor;
    double attack = 0.0;
    double release = 0.0;
    double level = 0.0;
    double bounce_position = 0.0;
    double bounce_velocity = 0.0;
    double output = 0.0;
    double shown = 0.0;
    double step_index = 0.0;
    double jump_value = 0.5;
    double toggle_value = 0.0;
    double previous_input = 0.0;
    double last_trigger_time = -10.0;
    double spring_velocity = 0.0;
    double drift_phase = 0.0;
    std::uint32_t jump_counter = 0;
    // Quantized triggers waiting for their grid time.
    std::uint32_t pending_count = 0;
    double pending_due = 0.0;
  };

  BindingPlayer(std::vector<Binding> bindings, double rate);

  const std::vector<Binding>& bindings() const { return bindings_; }

  // Steps to block n; returns the number of blocks stepped.
  std::uint64_t advance(const Song& song, std::uint64_t n);

  // Steps to block n and returns the writes of its bindings into `values`
  // (the step's "params" and "mix"). See overlay.h.
  Overlay overlay_at(const Song& song, std::uint64_t n, const nlohmann::json& values,
                     const std::optional<LayerSound>& sound);

  // The state of binding i's entry; none for a binding without uid or an
  // entry not stepped yet.
  const State* state_of(std::size_t binding) const;
  const Signals& last_signals() const { return last_signals_; }

  // The seconds past the clip's end after which no state changes any more.
  double settle_tail_s() const;

 private:
  using Runtime = std::vector<std::optional<State>>;
  struct Checkpoint {
    Runtime runtime;
    Signals signals;
  };

  void step_entry(std::size_t entry, const SoundFrame& frame);

  std::optional<std::uint64_t> position_;
  Signals last_signals_;
  std::vector<Binding> bindings_;
  std::vector<Entry> entries_;
  std::vector<std::optional<std::size_t>> entry_of_;
  Runtime runtime_;
  double rate_ = 60.0;
  std::map<std::uint64_t, Checkpoint> checkpoints_;
};

namespace bindings {
// One step of a continuous mode over `duration` seconds toward input `a`;
// returns the state's output.
double step_continuous(BindingPlayer::State& state, const BindingPlayer::Entry& entry, const Binding& binding,
                       double a, double duration);
}  // namespace bindings

}  // namespace qvsound
