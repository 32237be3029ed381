// The dials of an effect (its number and check controls under labels that
// are unique within the effect), and the operations that make, move and
// retune the reactions and quick moves on them. Pure functions over the
// effect tables, any thread; `UidSource` serialises its own use.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "sound/layer_sound.h"
#include "tables/effect_tables.h"

namespace qvsound {

struct Dial {
  int32_t control;  // position in the effect's control list
  std::string label;
};
using Dials = std::vector<Dial>;

// The effect's dials in control order, same labels told apart by their
// group or fold, their hint's first sentence, their key in words, or a
// number, in that order of preference.
Dials make_dials(const qvspec::Effect& fx);

// Position of the dial whose control's key is `key`, or -1.
int dial_index(const qvspec::Effect& fx, const Dials& dials, const std::string& key);
// Position of the first dial no reaction in `reactions` moves, or -1.
int free_dial(const qvspec::Effect& fx, const Dials& dials, const std::vector<Reaction>& reactions);
// Position of the first reaction but `skip` whose key is `key`, or -1.
int dial_taken_by(const std::vector<Reaction>& reactions, const std::string& key, int skip);

// A new reaction on `control`, whose value on the layer is `value`; its
// range takes in that value.
Reaction new_reaction(const qvspec::Control& control, double value);
// Moves a reaction to another control; uid, signal, timing and strengths stay.
void bind_dial(Reaction& reaction, const qvspec::Control& control, double value);
// Where a dial resting at `value` sweeps when "Sweep to" was not set by
// hand: half its range toward the side with more room.
double default_binding_target(double value, double a, double b);
// A new signal for a move; a high strength still at the old signal's
// default takes the new one's.
void listen(Move& move, int32_t sig);
// A new signal for a reaction; timing and mode still at the old signal's
// take the new one's.
void retune(Reaction& reaction, int32_t sig);
// The moves of a "Start from" entry (1 to 4); none for any other entry.
std::vector<Move> starter(int entry);
// The move "Add move" appends: the first signal no move uses, in table order.
Move next_move(const std::vector<Move>& moves);

// Reaction uids: "rx" and 12 lower-case hexadecimal digits from a 64-bit
// Mersenne Twister seeded once from the system's random device.
class UidSource {
 public:
  std::string next();

 private:
  std::mutex mutex_;
  bool seeded_ = false;
  std::mt19937_64 twister_;
};

}  // namespace qvsound
