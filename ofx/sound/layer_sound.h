// One layer's sound: whether it reacts and how far, its quick moves and its
// reactions (dials of the layer's effect swept by a signal); the hold text a
// layer keeps it in while the Sound panel shows another layer; and the step
// fragment of the stack JSON made from it. Plain values, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvspec {
struct Effect;
}

namespace qvsound {

inline constexpr size_t kMaxMoves = 8;
inline constexpr size_t kMaxReactions = 4;

// Rows of the sound tables (sound_tables.h); strengths in percent.
struct Move {
  int32_t area = 0;
  int32_t sig = 0;
  int32_t field = 0;
  int32_t mark = 1;
  double low = 0;
  double high = 100;
};

struct Reaction {
  std::string key;    // the dial's control key
  std::string label;  // derived from the effect, never held
  std::string uid;    // "rx" and 12 hex digits once stored
  bool check = false; // derived: the dial is a check control
  double lo = 0, hi = 1;
  double step = 0.01;  // derived
  int32_t sig = 3;
  int32_t mode = 2;
  int32_t curve = 1;
  double low = 0, high = 100;  // percent
  double atk = 30, rel = 260;  // milliseconds
  double gate = 10;            // percent
  double bounce = 0;
  double steps = 4;
  double trig = 0.6;
  int32_t quant = 0;
  int32_t rate = 2;
  bool toSet = false;
  double to = 0;
};

struct LayerSound {
  bool on = true;
  double amount = 100;  // percent
  std::vector<Move> moves;
  std::vector<Reaction> reactions;
};

// "v=2;m=<moves>;r=<reactions>;M<i>=...;R<j>=...;k<j>=...;lo<j>=...;hi<j>=...;to<j>=...;u<j>=..."
// with at most 8 moves and 4 reactions.
std::string hold_text(const LayerSound& sound);
// Reads hold text back; `on` true and `amount` 100, derived fields at their
// defaults. Another version or no text gives no moves and no reactions; a
// malformed field falls back to its default.
LayerSound hold_parse(const std::string& text);
// Fills each reaction's label, check flag and step from the first control of
// `effect` with its key; null or no such control leaves the defaults.
void complete(LayerSound& sound, const qvspec::Effect* effect);
// "Sound", or "Sound: 2 moves, 1 reaction" with " (off)" when not on.
std::string sound_title(bool on, size_t moves, size_t reactions);
// The step's sound members for layer `n`, starting with a comma:
// ,"uid":"L<n>"[,"moves":[...]][,"bindings":[...]],"sound":{"on":..,"amount":..}
std::string step_sound_json(int n, const LayerSound& sound);

}  // namespace qvsound
