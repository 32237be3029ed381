/*
 * Turns an effect's number and check controls into dials with distinct labels, and creates or
 * alters the reactions and moves that act on them. A dial points at its control by position while
 * a reaction names it by key, so the lookups translate between the two. Changing a signal compares
 * the current settings with the kSignalDefaults row of the old signal before replacing them. Only
 * UidSource holds state, behind its own mutex.
 */
#include "sound/dials.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "sound/json_text.h"
#include "tables/sound_tables.h"

namespace qvsound {
namespace {

constexpr int32_t kModeFollow = 0, kModeSpring = 2, kModeToggle = 6;

bool is_dial(const qvspec::Control& c) { return c.kind == qvspec::kNumber || c.kind == qvspec::kCheck; }

// A group outranks a fold. A negative or out-of-range index counts as having none, and an empty
// result makes make_dials reject this naming.
std::string container_name(const qvspec::Effect& fx, const qvspec::Control& c) {
  if (c.group >= 0 && static_cast<uint64_t>(c.group) < fx.groupCount) return fx.groups[c.group].label;
  if (c.fold >= 0 && static_cast<uint64_t>(c.fold) < fx.foldCount) return fx.folds[c.fold].label;
  return "";
}

std::string hint_sentence(const qvspec::Control& c) {
  const std::string hint = c.hint ? c.hint : "";
  const size_t dot = hint.find('.');
  // Accepts 1 to 32 characters before the first dot, so a long sentence or a leading dot gives no
  // name.
  if (dot == std::string::npos || dot < 1 || dot > 32) return "";
  return hint.substr(0, dot);
}

// "ringDensity" becomes "Ring density". Each later capital starts a word, so "RGBMix" becomes "R g
// b mix". The unsigned char matters because toupper and isupper are undefined for negative values.
std::string key_words(const std::string& key) {
  std::string words;
  for (size_t i = 0; i < key.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(key[i]);
    if (i == 0) {
      words += static_cast<char>(std::toupper(ch));
    } else if (std::isupper(ch)) {
      words += ' ';
      words += static_cast<char>(std::tolower(ch));
    } else {
      words += key[i];
    }
  }
  return words;
}

}  // namespace

Dials make_dials(const qvspec::Effect& fx) {
  Dials dials;
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    if (is_dial(fx.controls[i])) dials.push_back({static_cast<int32_t>(i), fx.controls[i].label});
  }
  // Marks dials by position, since labels are rewritten as the loop goes and can't tell which
  // dials were handled.
  std::vector<bool> marked(dials.size(), false);
  for (size_t d = 0; d < dials.size(); ++d) {
    if (marked[d]) continue;
    std::vector<size_t> group;
    for (size_t k = d; k < dials.size(); ++k) {
      if (!marked[k] && dials[k].label == dials[d].label) {
        group.push_back(k);
        marked[k] = true;
      }
    }
    if (group.size() < 2) continue;
    auto candidates = [&](int naming) {
      std::vector<std::string> out;
      for (size_t m = 0; m < group.size(); ++m) {
        const Dial& dial = dials[group[m]];
        const qvspec::Control& c = fx.controls[dial.control];
        switch (naming) {
          case 0: {
            const std::string name = container_name(fx, c);
            out.push_back(name.empty() ? "" : dial.label + " (" + name + ")");
            break;
          }
          case 1:
            out.push_back(hint_sentence(c));
            break;
          case 2:
            out.push_back(key_words(c.key));
            break;
          default:
            out.push_back(dial.label + " " + std::to_string(m + 1));
        }
      }
      return out;
    };
    // Names must be non-empty, differ from each other and match no label outside the group. The
    // group's own old labels don't count, because all of them are replaced together.
    auto accepted = [&](const std::vector<std::string>& names) {
      std::set<std::string> seen;
      for (const std::string& name : names) {
        if (name.empty() || !seen.insert(name).second) return false;
      }
      for (size_t k = 0; k < dials.size(); ++k) {
        if (std::find(group.begin(), group.end(), k) != group.end()) continue;
        if (seen.count(dials[k].label)) return false;
      }
      return true;
    };
    std::vector<std::string> names;
    for (int naming = 0; naming < 4; ++naming) {
      names = candidates(naming);
      // Numbering is the last resort and is taken without the check, so names is filled whatever
      // happens.
      if (naming == 3 || accepted(names)) break;
    }
    for (size_t m = 0; m < group.size(); ++m) dials[group[m]].label = names[m];
  }
  return dials;
}

int dial_index(const qvspec::Effect& fx, const Dials& dials, const std::string& key) {
  for (size_t d = 0; d < dials.size(); ++d) {
    if (key == fx.controls[dials[d].control].key) return static_cast<int>(d);
  }
  return -1;
}

int free_dial(const qvspec::Effect& fx, const Dials& dials, const std::vector<Reaction>& reactions) {
  for (size_t d = 0; d < dials.size(); ++d) {
    const std::string key = fx.controls[dials[d].control].key;
    // Passing -1 as skip exempts no reaction, as no position equals it.
    if (dial_taken_by(reactions, key, -1) < 0) return static_cast<int>(d);
  }
  return -1;
}

int dial_taken_by(const std::vector<Reaction>& reactions, const std::string& key, int skip) {
  for (size_t i = 0; i < reactions.size(); ++i) {
    if (static_cast<int>(i) != skip && reactions[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// Widens the control's range to include x: a value of 1.4 on a 0 to 1 slider gives 0 to 1.4. Only
// a check sets the mode; for a number the caller's mode stays, which bind_dial relies on.
void take_range(Reaction& r, const qvspec::Control& c, double x) {
  r.key = c.key;
  r.label = c.label;
  r.check = c.kind == qvspec::kCheck;
  if (r.check) {
    r.lo = std::min(x, 0.0);
    r.hi = std::max(x, 1.0);
    r.step = 0.01;
    r.mode = kModeToggle;
  } else {
    r.lo = std::min(x, c.displayMin);
    r.hi = std::max(x, c.displayMax);
    r.step = c.step > 0 ? c.step : 0.01;
  }
}

}  // namespace

Reaction new_reaction(const qvspec::Control& control, double value) {
  Reaction r;
  take_range(r, control, value);
  return r;
}

void bind_dial(Reaction& r, const qvspec::Control& control, double value) {
  // Must be read before take_range overwrites check and key. An empty key means the reaction was
  // not bound yet.
  const bool was_check = r.check && !r.key.empty();
  if (control.kind != qvspec::kCheck && was_check && r.mode == kModeToggle) {
    r.mode = r.sig == 3 || r.sig == 4 ? kModeSpring : kModeFollow;
  }
  take_range(r, control, value);
  r.toSet = false;
}

// The bounds may come in either order. In 0 to 1, a value of 0.8 has more room below and gives
// 0.3, while 0.5 is a tie and goes up to 1. A non-finite value becomes 0 and is then clamped; a
// range without width returns the clamped value.
double default_binding_target(double v, double a, double b) {
  const double lo = std::min(a, b), hi = std::max(a, b);
  if (!std::isfinite(v)) v = 0;
  v = std::clamp(v, lo, hi);
  if (!(hi - lo > 0)) return v;
  if (hi - v >= v - lo) return std::min(v + (hi - lo) / 2, hi);
  return std::max(v - (hi - lo) / 2, lo);
}

void listen(Move& move, int32_t sig) {
  const int32_t old = std::clamp<int32_t>(move.sig, 0, 4);
  // The strength is snapped before comparing, so 119.6 still counts as a default of 120. The
  // clamps protect the table lookups only; move.sig takes sig as given.
  if (snap(move.high, 1, 0, 200) == kSignalDefaults[old].move_high_pct) {
    move.high = kSignalDefaults[std::clamp<int32_t>(sig, 0, 4)].move_high_pct;
  }
  move.sig = sig;
}

void retune(Reaction& r, int32_t sig) {
  const SignalDefaults& p = kSignalDefaults[std::clamp<int32_t>(r.sig, 0, 4)];
  // Timing, bounce and mode are judged together: one setting changed by hand keeps them all, and
  // only the signal changes.
  const bool untouched = snap(r.atk, 1, 0, 600) == p.attack_ms && snap(r.rel, 10, 20, 1800) == p.release_ms &&
                         snap(r.bounce, 0.01, 0, 1) == 0 && r.mode == p.mode;
  r.sig = sig;
  if (!untouched) return;
  const SignalDefaults& s = kSignalDefaults[std::clamp<int32_t>(sig, 0, 4)];
  r.atk = s.attack_ms;
  r.rel = s.release_ms;
  r.mode = s.mode;
  r.bounce = 0;
}

namespace {

// Filled by position, so this order must follow the order of Move's fields.
Move move_of(const MoveRow& row) { return {row.area, row.sig, row.field, row.mark, row.low, row.high}; }

}  // namespace

std::vector<Move> starter(int entry) {
  std::vector<Move> moves;
  // Guards the direct index into kStarters below.
  if (entry < 1 || entry > 4) return moves;
  const Starter& s = kStarters[entry];
  for (size_t i = 0; i < s.moveCount; ++i) moves.push_back(move_of(s.moves[i]));
  return moves;
}

Move next_move(const std::vector<Move>& moves) {
  for (int32_t sig = 0; sig < 5; ++sig) {
    const bool used = std::any_of(moves.begin(), moves.end(), [&](const Move& m) { return m.sig == sig; });
    if (!used) return move_of(kSignalDefaults[sig].add_move);
  }
  return move_of(kSignalDefaults[0].add_move);
}

std::string UidSource::next() {
  uint64_t value = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!seeded_) {
      std::random_device device;
      twister_.seed(static_cast<uint64_t>(device()));
      seeded_ = true;
    }
    value = twister_();
  }
  char text[16];
  // The mask keeps 48 bits, so the text is exactly 12 digits, zero-padded, and fits the buffer
  // with its terminator. A value of 1 gives "rx000000000001".
  std::snprintf(text, sizeof text, "%012llx", static_cast<unsigned long long>(value & 0xffffffffffffULL));
  return std::string("rx") + text;
}

}  // namespace qvsound
