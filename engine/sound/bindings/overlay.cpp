/*
 * Works out which parameters of a step the bindings change at one moment. overlay_at first
 * advances the player, then for each binding finds the current value in the step's JSON, picks a
 * drive from the player's state or from a signal, and turns it into a new value. Only values that
 * differ from the current ones are written. The JSON itself is not modified; the caller gets an
 * Overlay of paths and values.
 */
#include "sound/bindings/overlay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "sound/bindings/player.h"
#include "sound/moves/moves.h"

namespace qvsound {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 28> accepted_other_names{
    "bar",      "sub",      "air",      "mid",        "bpm",        "lows",           "mids",
    "beat",     "body",     "highs",    "level",      "pitch",      "impact",         "rhythm",
    "phrase",   "lowMid",   "treble",   "highMid",    "loudness",   "presence",       "beatConf",
    "songLows", "songMids", "transient", "songHighs", "brightness", "voicePitch", "pitchConfidence",
};

bool is_accepted_other(std::string_view src) {
  return std::find(accepted_other_names.begin(), accepted_other_names.end(), src) != accepted_other_names.end();
}

// Digits only, no leading zero except "0" itself.
std::optional<std::size_t> canonical_index(const std::string& seg) {
  // Eighteen digits stay below 10^18, so the sum cannot overflow a 64-bit size.
  if (seg.empty() || seg.size() > 18) return std::nullopt;
  // "01" is refused because a script treats it as a different key from index 1.
  if (seg.size() > 1 && seg[0] == '0') return std::nullopt;
  std::size_t v = 0;
  for (char c : seg) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::size_t>(c - '0');
  }
  return v;
}

// Returns a pointer into values, valid only while that document lives unchanged. An index into an
// array must be canonical and in range.
const json* resolve(const json& values, const std::vector<std::string>& path) {
  const json* at = &values;
  for (const std::string& seg : path) {
    if (at->is_object()) {
      auto it = at->find(seg);
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      std::optional<std::size_t> i = canonical_index(seg);
      if (!i || *i >= at->size()) return nullptr;
      at = &(*at)[*i];
    } else {
      return nullptr;
    }
  }
  return at;
}

double unit_or_zero(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

double number_value(const json& v) {
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  return v.get<double>();
}

}  // namespace

// Keeps one entry per path: a later write replaces the value in place, so the last binding wins.
// write_count counts the replaced writes as well.
void Overlay::write(const std::vector<std::string>& path, Param value) {
  ++write_count;
  for (Write& w : writes) {
    if (w.path == path) {
      w.value = value;
      return;
    }
  }
  writes.push_back({path, value});
}

// Size factor for drive a and mark m. At a = 0.5, mark 1 gives the cap 1.6, mark 2 gives 2.1 and
// mark 4 gives 0.25. Mark 3 and a NaN mark both fail the range test and give 1, which leaves the
// size alone.
double placement_scale(double a, double m) {
  if (std::isfinite(a) && a > 0.001 && (m <= 2.5 || m >= 3.5)) {
    if (m < 1.5) return std::min(a * 0.85 + 0.625, 1.0) * 1.6;
    if (m < 2.5) return (a * 2.2 + 1.0) * 0.625 * 1.6;
    return std::max((1.0 - std::min(1.0, a * 1.5)) * 0.625, 0.0) * 1.6;
  }
  return 1.0;
}

Overlay BindingPlayer::overlay_at(const Song& song, std::uint64_t n, const json& values,
                                  const std::optional<LayerSound>& sound) {
  Overlay overlay;
  // Called before the check for a silenced layer, so the player moves on and blocks is filled even
  // when nothing will be written.
  overlay.blocks = advance(song, n);
  const double layer_amount = sound ? sound->amount : 1.0;
  if (sound && !sound->on) return overlay;

  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    const Binding& b = bindings_[i];
    std::optional<double> state_value;
    if (const State* s = state_of(i); s != nullptr && std::isfinite(s->shown)) state_value = s->shown;

    if (!b.enabled || !b.target || b.target->scope != "fx" || b.target->path.empty()) continue;
    const json* found = resolve(values, b.target->path);
    if (found == nullptr) continue;
    // The value must already have the right type: a check binding does not switch a number, and
    // the others do not touch a boolean.
    if (b.check ? !found->is_boolean() : !found->is_number()) continue;

    std::optional<Sig> sig;
    std::optional<Sig> direct = sig_from_name(b.src);
    // A signal counts only if it has a value now. Otherwise a known name falls back to the signal
    // its instrument follows, and an unknown name leaves sig empty.
    if (direct && last_signals_.get(*direct)) {
      sig = direct;
    } else if (direct || is_custom_lane(b.src) || is_accepted_other(b.src)) {
      std::optional<Sig> follows = sig_from_name(instrument_signal_for(b.src));
      if (follows && last_signals_.get(*follows)) sig = follows;
    }

    double t = 0.0;
    // The player's own state comes first. Without one the raw signal is shaped by gate and curve,
    // and with neither the parameter keeps its value.
    if (state_value) {
      t = *state_value;
    } else if (sig) {
      t = bindings::shape_input(*last_signals_.get(*sig), b.gate, bindings::curve_of(b.curve), true);
      if (!std::isfinite(t)) continue;
    } else {
      continue;
    }

    if (b.check) {
      const bool on = t >= 0.5;
      if (on != found->get<bool>()) overlay.write(b.target->path, on);
      continue;
    }

    // Read from values and not from the overlay, so two bindings on one path do not add up.
    const double cur = number_value(*found);
    const bool triggered = b.mode == "step" || b.mode == "jump" || b.mode == "toggle";
    if (!triggered) {
      const std::string name = sig ? std::string(sig_name(*sig)) : b.src;
      // Event signals skip the mapping to low and high, as do the triggered modes.
      if (!is_event_signal(name) && !is_event_signal(instrument_signal_for(name))) {
        const double lo = unit_or_zero(b.low);
        const double hi = unit_or_zero(b.high);
        // low may exceed high, which inverts the response: t = 0.25 with low 1 and high 0.2 gives
        // 0.8.
        t = t * (hi - lo) + lo;
      }
    }
    const double v = t * b.amount * layer_amount;
    double m = 0.0;
    if (b.placement) {
      // The factor is capped at 2.2: mark 2 at v = 1 would give 3.2.
      m = cur * std::clamp(placement_scale(v, b.mark), 0.0, 2.2);
    } else {
      double aim = 0.0;
      if (b.to) {
        aim = *b.to;
      } else if (b.min && b.max) {
        aim = default_binding_target(cur, *b.min, *b.max);
      } else {
        continue;
      }
      // Moves from cur toward aim by the share v. With cur 2, bounds 0 to 10 and no "to", the aim
      // is 7, and v = 0.5 gives 4.5. An amount above 1 can overshoot the aim.
      m = v * (aim - cur) + cur;
    }
    // std::clamp requires ordered bounds, and min and max may come reversed.
    if (b.min && b.max) m = std::clamp(m, std::min(*b.min, *b.max), std::max(*b.min, *b.max));
    if (!std::isfinite(m) || m == cur) continue;
    overlay.write(b.target->path, m);
  }
  return overlay;
}

}  // namespace qvsound
