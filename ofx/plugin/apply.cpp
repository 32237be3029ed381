// Writing values into a layer: an effect's default look, a look, a motion
// card, the turn to "Custom" after a change by hand, and the layer's record.
#include <cmath>
#include <cstdio>

#include "plugin/quorvel.h"
#include "plugin/writes.h"

namespace qvofx {
namespace {

// Each channel must lie in 0 to 255: "#rrggbb" and its terminator fill the eight bytes exactly.
std::string hex_colour(long long r, long long g, long long b) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02llx%02llx%02llx", r, g, b);
  return text;
}

long long channel(double v) {
  // The argument order matters for NaN: std::max keeps its first argument when the comparison is
  // false, so NaN becomes 0. A value of 0.5 gives 127.5, which rounds to 128.
  double c = std::min(1.0, std::max(0.0, v));
  return std::llround(c * 255);
}

}  // namespace

// Blocks nest by depth and only the outermost opens an undo step. apply_look inside apply_effect
// thus adds to "Change effect" and its own label goes unused.
EditBlock::EditBlock(Quorvel* instance, const std::string& label) : instance_(instance) {
  if (!instance_ || instance_->constructing) return;
  if (instance_->edit_depth++ == 0) {
    // A host that refuses the undo step still gets the change, in no step.
    try {
      instance_->params().edit_begin(label);
      opened_ = true;
    } catch (const HostError& e) {
      instance_->note("could not open the undo step '" + label + "': " + e.what());
    }
  }
}

EditBlock::~EditBlock() {
  if (!instance_ || instance_->constructing) return;
  if (instance_->edit_depth > 0) --instance_->edit_depth;
  // opened_ is set only in the outermost block, and only when the host accepted the step, so a
  // refused step is not closed.
  if (instance_->edit_depth == 0 && opened_) {
    try {
      instance_->params().edit_end();
    } catch (const HostError& e) {
      instance_->note(std::string("could not close the undo step: ") + e.what());
    }
  }
}

// Writes a value to control i of effect e through the slot parameter it occupies in layer n.
// `text` is used only by text controls, where null means empty.
void Quorvel::put_value(int n, int e, int i, double value, const char* text) {
  const qvspec::Effect& fx = build_.effect(e);
  Param p = slot_param(n, fx.slot[i]);
  switch (fx.controls[i].kind) {
    case qvspec::kNumber:
      p.set_number(value);
      break;
    case qvspec::kChoice:
      p.set_number(std::trunc(value));
      break;
    case qvspec::kCheck:
      p.set_number(value != 0 ? 1 : 0);
      break;
    case qvspec::kColour: {
      auto v = static_cast<long long>(value);
      // The colour is packed as 0xRRGGBB: 0xFF8000 gives red 1, green 128/255 and blue 0.
      p.set_rgb({((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0});
      break;
    }
    default:
      p.set_text(text ? text : "");
      break;
  }
}

void Quorvel::apply_effect(int n, int e) {
  EditBlock block(this, "Change effect");
  // Without an effect there are no controls to fill, but the record must still be rewritten so
  // that it drops the former effect.
  if (e < 0) {
    write_ids(n);
    return;
  }
  relabel_layer(n, e);
  const qvspec::Effect& fx = build_.effect(e);
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    Param p = slot_param(n, fx.slot[i]);
    // Effects share the layer's slot parameters, so keys set under the previous effect may still
    // sit here. Text parameters are not asked for keys.
    if (p.type() != kOfxParamTypeString && p.key_count() > 0) p.delete_all_keys();
  }
  fetch(L(n, "look")).set_number(0);
  apply_look(n, e, 0);
}

void Quorvel::apply_look(int n, int e, int look) {
  const qvspec::Effect& fx = build_.effect(e);
  // The index equal to lookCount is "Custom", which has no values of its own, so choosing it
  // leaves the controls as they are.
  if (look < 0 || static_cast<uint64_t>(look) >= fx.lookCount) return;
  EditBlock block(this, "Apply look");
  const qvspec::Look& l = fx.looks[look];
  for (uint64_t i = 0; i < fx.controlCount; ++i) put_value(n, e, static_cast<int>(i), l.values[i], l.texts[i]);
  {
    std::lock_guard<std::mutex> lock(state_lock);
    base_look_index[n] = look;
  }
  set_defaults(n, e, look);
  write_ids(n);
}

void Quorvel::apply_card(int n, int e, int set, int card) {
  const qvspec::Effect& fx = build_.effect(e);
  if (set < 0 || static_cast<uint64_t>(set) >= fx.cardSetCount) return;
  const qvspec::CardSet& s = fx.cards[set];
  if (card < 0 || card >= s.cardCount) return;
  EditBlock block(this, "Apply motion preset");
  const qvspec::Card& c = s.cards[card];
  for (int32_t it = 0; it < c.itemCount; ++it) {
    put_value(n, e, c.controls[it], c.values[it], c.texts ? c.texts[it] : nullptr);
  }
  // Runs after all values are written, so each control is compared with the look in the card's
  // final state.
  for (int32_t it = 0; it < c.itemCount; ++it) mark_custom(n, e, c.controls[it]);
}

bool Quorvel::holds(int n, int e, int i, const char* text, double value, double tolerance) const {
  const qvspec::Effect& fx = build_.effect(e);
  Param p = slot_param(n, fx.slot[i]);
  switch (fx.controls[i].kind) {
    case qvspec::kNumber:
      // The tolerance is relative above 1 and absolute below it: with 1e-4, a value of 200 allows
      // 0.02 and a value of 0.1 allows 0.0001.
      return std::fabs(p.number() - value) <= tolerance * std::max(std::fabs(value), 1.0);
    case qvspec::kChoice:
      return p.integer() == static_cast<int>(std::trunc(value));
    case qvspec::kCheck:
      return p.boolean() == (value != 0 || std::isnan(value));
    case qvspec::kColour: {
      Rgb now = p.rgb();
      auto v = static_cast<long long>(value);
      // Compared in 8-bit steps, so the division by 255 in put_value and any smaller difference do
      // not count as a change.
      return hex_colour(channel(now[0]), channel(now[1]), channel(now[2])) ==
             hex_colour((v >> 16) & 255, (v >> 8) & 255, v & 255);
    }
    default:
      return p.text() == (text ? text : "");
  }
}

void Quorvel::mark_custom(int n, int e, int i) {
  const qvspec::Effect& fx = build_.effect(e);
  Param look = fetch(L(n, "look"));
  int current = look.integer();
  // A layer already on "Custom" returns here, which keeps the look it first departed from as its
  // base.
  if (current < 0 || static_cast<uint64_t>(current) >= fx.lookCount) return;
  const qvspec::Look& l = fx.looks[current];
  if (holds(n, e, i, l.texts[i], l.values[i], 1e-6)) return;
  {
    std::lock_guard<std::mutex> lock(state_lock);
    // Remembered before the choice moves to "Custom", because afterwards the parameter no longer
    // tells which look it was.
    base_look_index[n] = current;
  }
  look.set_number(static_cast<double>(fx.lookCount));
}

void Quorvel::show_cards(int n, int e) {
  const qvspec::Effect& fx = build_.effect(e);
  for (uint64_t s = 0; s < fx.cardSetCount; ++s) {
    const qvspec::CardSet& set = fx.cards[s];
    if (set.keepsChoice) continue;
    // cardCount stands for no matching card, and the loop stops at the first card that matches.
    // With four cards, a match on the third gives 2 and no match gives 4.
    int result = set.cardCount;
    for (int32_t k = 0; k < set.cardCount && result == set.cardCount; ++k) {
      const qvspec::Card& c = set.cards[k];
      bool match = true;
      for (int32_t it = 0; it < c.itemCount && match; ++it) {
        // Items without the match flag are written by the card but do not decide whether it is
        // shown as chosen.
        if (!c.match[it]) continue;
        match = holds(n, e, c.controls[it], c.texts ? c.texts[it] : nullptr, c.values[it], 1e-4);
      }
      if (match) result = k;
    }
    set_number_if(slot_param(n, fx.slot[set.control]), result);
  }
}

void Quorvel::write_ids(int n) {
  const double t = now();
  const int e = effect_of(n, t);
  Ids ids;
  if (e >= 0) {
    const qvspec::Effect& fx = build_.effect(e);
    int look = fetch(L(n, "look")).integer_at(t);
    bool listed = look >= 0 && static_cast<uint64_t>(look) < fx.lookCount;
    // On "Custom" the record names the base look and sets custom to 1, so it still tells where the
    // values came from.
    int c = listed ? look : base_look(n, e);
    ids.add("fx", fx.key);
    ids.add("look", fx.looks[c].id);
    ids.add("custom", listed ? "0" : "1");
    for (uint64_t i = 0; i < fx.controlCount; ++i) {
      const qvspec::Control& ctl = fx.controls[i];
      if (ctl.kind != qvspec::kChoice) continue;
      int o = slot_param(n, fx.slot[i]).integer_at(t);
      // A choice outside its option list gets no entry.
      if (o >= 0 && static_cast<uint64_t>(o) < ctl.optionCount) ids.add(std::string("sel.") + ctl.key, ctl.options[o].value);
    }
  }
  set_text_if(fetch(L(n, "ids")), ids.text());
}

}  // namespace qvofx
