// The Sound panel: which layer it shows, switching it to another layer, and
// the refresh that brings its menus, labels, visibility and "Sweep to"
// ranges in line with the shown layer's sound. Main thread; every write
// touches the host only on a difference.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugin/quorvel.h"
#include "plugin/writes.h"
#include "sound/dials.h"
#include "sound/json_text.h"
#include "tables/sound_tables.h"

namespace qvofx {
namespace {

// The values are the indexes of the "Mode" menu, which panel_sound clamps to 0 to 7. Index 1 needs
// no name because no rule below singles it out.
enum Mode { kFollow = 0, kSpring = 2, kDrift = 3, kStep = 4, kJump = 5, kToggle = 6, kCycle = 7 };

// Modes for which show_reaction offers "Quant" and hides "Low", "High" and "Curve".
bool on_hits(int mode) { return mode == kStep || mode == kJump || mode == kToggle; }

// Entry of "sndR<i>Resp": 1 + the first preset the reaction matches, or 0.
int preset_entry(const qvsound::Reaction& r) {
  using qvsound::snap;
  for (int k = 0; k < 4; ++k) {
    const qvsound::Preset& p = qvsound::kPresets[k];
    if (r.mode != p.mode || r.curve != p.curve) continue;
    // Values are compared after snapping, with a step of 1 within 0 to 600 here and of 10 within
    // 20 to 1800 below, so tiny differences from the host's storage don't break a match.
    if (snap(r.atk, 1, 0, 600) != p.attack_ms) continue;
    if (snap(r.rel, 10, 20, 1800) != p.release_ms) continue;
    if (snap(r.gate, 1, 0, 80) / 100 != p.gate_pct / 100) continue;
    if (snap(r.bounce, 0.01, 0, 1) != 0) continue;
    return k + 1;
  }
  return 0;
}

// Display digits of a step: those after the point of its "%.10g" text, at most 6.
int digits_of(double step) {
  char text[64];
  // %.10g drops trailing zeros, so the text holds just the digits that matter: 0.25 gives 2, 0.5
  // gives 1, and 5 has no point and gives 0.
  std::snprintf(text, sizeof text, "%.10g", step);
  const char* point = std::strchr(text, '.');
  if (!point) return 0;
  int n = 0;
  for (const char* c = point + 1; *c >= '0' && *c <= '9'; ++c) ++n;
  return std::min(n, 6);
}

// NaN on either side counts as a difference, so a remembered value of NaN forces a write.
bool differs(double a, double b) { return std::isnan(a) || std::isnan(b) || a != b; }

}  // namespace

// The entries stand in the order of dials_of, so a menu index is also an index into the dials. The
// menus are refilled only when the effect differs from the one they were last filled for; without
// an effect they keep their entries.
void Quorvel::dials_for(int e) {
  if (e < 0 || e == dial_menu_effect_) return;
  std::vector<std::string> labels;
  for (const qvsound::Dial& d : build_.dials_of(e)) labels.push_back(d.label);
  for (int i = 0; i < 4; ++i) set_options(fetch(rx_id(i, "Dial")), labels);
  dial_menu_effect_ = e;
}

// Stores the shown layer's sound in its hold text, then loads layer b into the same parameters.
// The order matters: write_panel overwrites both the parameters and the record that panel_sound
// reads, so the old layer must be saved first.
void Quorvel::show_layer(int b) {
  const int c = panel_of();
  if (b < 1 || b > 4 || b == c) return;
  EditBlock block(this, "Switch sound layer");
  qvsound::LayerSound shown = panel_sound(effect_of(c, now()));
  for (qvsound::Reaction& r : shown.reactions) {
    // The ids are given before the text is made, so a reaction keeps the same one when its layer
    // is shown again.
    if (r.uid.empty()) r.uid = new_reaction_uid();
  }
  set_string(snd_id(c, "Ids"), qvsound::hold_text(shown));
  const int eb = effect_of(b, now());
  // Without reset just the rows that b uses are written. Rows beyond them may keep the former
  // layer's values, but the counts in the record keep panel_sound from reading them.
  write_panel(b, hold_sound(b, eb), eb, false);
  for (std::string& t : dial_in_use_) t.clear();
  // These are the former layer's signals. Left in place, the next signal change on layer b would
  // be taken as a change from a signal that b never had. refresh_sound fills them again.
  shown_move_sigs_.fill(-1);
  shown_reaction_sigs_.fill(-1);
  clear_live_target();
}

void Quorvel::refresh_sound() {
  const double t = now();
  const int count = layer_count();
  const int p = panel_of();
  std::vector<std::string> items;
  size_t total_moves = 0, total_reactions = 0;
  bool active = false;
  int ep = -1;
  qvsound::LayerSound shown;
  // The loop reaches p even when p is beyond the last layer, because the rest of the method needs
  // its effect and sound. Such a layer gets no menu item and adds nothing to the totals.
  for (int s = 1; s <= std::max(count, p); ++s) {
    const int e = effect_of(s, t);
    const qvsound::LayerSound sound = s == p ? panel_sound(e) : hold_sound(s, e);
    if (s == p) {
      ep = e;
      shown = sound;
    }
    if (s > count) continue;
    const size_t m = sound.moves.size(), r = sound.reactions.size();
    // An item starts with the layer number and effect, such as "2  None", so the first five
    // characters of the sound title are cut.
    std::string item = std::to_string(s) + "  " + (e >= 0 ? build_.effect(e).label : "None") +
                       qvsound::sound_title(true, m, r).substr(5);
    if (!sound.on && (m || r)) item += " (off)";
    items.push_back(item);
    total_moves += m;
    total_reactions += r;
    if ((m || r) && sound.on) active = true;
  }

  Param menu = fetch("sndLayer");
  if (items != layer_menu_items_) {
    // Replacing the options can move the host's selection, so the former index is put back as long
    // as the new list still has it.
    const int before = menu.integer();
    set_options(menu, items);
    layer_menu_items_ = items;
    if (menu.integer() != before && before < static_cast<int>(items.size())) menu.set_number(before);
  }
  // The menu may already name another layer while the parameters still hold layer p. The panel
  // then says which layer it shows instead of giving the totals.
  const bool skew = count >= 2 && menu_layer() != p;
  // The first argument is false only when some layer has moves or reactions and none of those
  // layers is switched on; a stack without sound is not titled as off.
  set_label(fetch("snd"), skew ? "Sound: showing layer " + std::to_string(p)
                               : qvsound::sound_title(active || (total_moves == 0 && total_reactions == 0),
                                                      total_moves, total_reactions));
  set_hidden(menu, count < 2 && p == 1);

  // Without an effect both counts become 0, which hides the move and reaction rows below.
  const bool has_effect = ep >= 0 && p <= count;
  const int moves = has_effect ? static_cast<int>(shown.moves.size()) : 0;
  const int reactions = has_effect ? static_cast<int>(shown.reactions.size()) : 0;
  set_hidden(fetch("sndNone"), skew || has_effect);
  set_hidden(fetch("sndSkew"), !skew);
  for (int n = 1; n <= build_.layers(); ++n) {
    const bool level = n == p && (moves || reactions);
    set_hidden(fetch(snd_id(n, "On")), !level);
    set_hidden(fetch(snd_id(n, "Amount")), !level);
  }
  // A starter replaces the moves, so the menu is offered only while there are none to lose.
  set_hidden(fetch("sndStart"), !(has_effect && moves == 0));
  for (int i = 0; i < static_cast<int>(qvsound::kMaxMoves); ++i) {
    Param group = fetch(mv_id(i, ""));
    set_hidden(group, i >= moves);
    if (i >= moves) continue;
    const qvsound::Move& v = shown.moves[i];
    set_label(group, "Move " + std::to_string(i + 1) + ": " + qvsound::kSigs[v.sig].label + ", " +
                         qvsound::kFields[v.field].label);
    // Kept for sound_changed, which needs the signal from before a menu change.
    shown_move_sigs_[i] = v.sig;
  }
  // This must run before show_reaction, which selects entries in the dial menus by index.
  if (has_effect) dials_for(ep);
  for (int i = 0; i < static_cast<int>(qvsound::kMaxReactions); ++i) {
    set_hidden(fetch(rx_id(i, "")), i >= reactions);
    if (i >= reactions) {
      dial_in_use_[i].clear();
      continue;
    }
    show_reaction(i, p, ep, shown.reactions[i]);
  }
  set_hidden(fetch("sndMAdd"), !(has_effect && moves < static_cast<int>(qvsound::kMaxMoves)));
  // The effect is tested first because ep can be -1, and build_.effect(ep) must not be reached
  // then.
  const bool can_add = has_effect && reactions < static_cast<int>(qvsound::kMaxReactions) &&
                       qvsound::free_dial(build_.effect(ep), build_.dials_of(ep), shown.reactions) >= 0;
  set_hidden(fetch("sndRAdd"), !can_add);
}

void Quorvel::show_reaction(int i, int p, int e, const qvsound::Reaction& r) {
  const qvspec::Effect& fx = build_.effect(e);
  const qvsound::Dials& dials = build_.dials_of(e);
  const int d = qvsound::dial_index(fx, dials, r.key);
  // If the effect has no dial for the key, the key itself stands in the title and the dial menu is
  // left as it is.
  set_label(fetch(rx_id(i, "")), "Reaction " + std::to_string(i + 1) + ": " + (d >= 0 ? dials[d].label : r.key) +
                                     ", " + qvsound::kSigs[r.sig].label);
  if (d >= 0) set_choice(rx_id(i, "Dial"), d);

  const int mode = r.mode;
  const bool kick_or_snare = r.sig == 0 || r.sig == 1;
  // A reaction on a check control has no range to sweep, so the target and both range parameters
  // are hidden.
  set_hidden(fetch(rx_id(i, "To")), r.check);
  set_hidden(fetch(rx_id(i, "Low")), on_hits(mode) || r.check);
  set_hidden(fetch(rx_id(i, "High")), on_hits(mode) || r.check);
  set_hidden(fetch(rx_id(i, "Curve")), on_hits(mode) || mode == kCycle);
  set_hidden(fetch(rx_id(i, "Bounce")), mode == kSpring || mode == kDrift || mode == kToggle || mode == kCycle);
  set_hidden(fetch(rx_id(i, "Steps")), mode != kStep);
  set_hidden(fetch(rx_id(i, "Trig")), !on_hits(mode) || kick_or_snare);
  set_hidden(fetch(rx_id(i, "Quant")), !on_hits(mode));
  set_hidden(fetch(rx_id(i, "Rate")), mode != kCycle);
  // The menu follows the values: editing one away from its preset turns it to 0, and setting it
  // back shows the preset again.
  set_choice(rx_id(i, "Resp"), preset_entry(r));

  if (!r.check) {
    const double lo = std::min(r.lo, r.hi), hi = std::max(r.lo, r.hi);
    const double step = r.step > 0 ? r.step : 0.01;
    const double base = base_of(p, e, r.key);
    // The same calculation as for "To" in sound_changed. Both must agree, or an untouched target
    // would count as set by the user.
    const double def = qvsound::snap(qvsound::default_binding_target(base, lo, hi), step, lo, hi);
    SweepRange& kept = sweep_ranges_[i];
    Param to = fetch(rx_id(i, "To"));
    // The last written range is remembered per row, so the host's properties are touched only when
    // it changes.
    if (differs(lo, kept.lo) || differs(hi, kept.hi) || differs(step, kept.step)) {
      set_double_prop(to, kOfxParamPropDisplayMin, lo);
      // An empty range still needs a maximum above its minimum: with lo and hi both 3 and a step
      // of 0.5, the slider ends at 3.5.
      set_double_prop(to, kOfxParamPropDisplayMax, lo < hi ? hi : lo + step);
      set_double_prop(to, kOfxParamPropIncrement, step);
      set_int_prop(to, kOfxParamPropDigits, digits_of(step));
      kept.lo = lo;
      kept.hi = hi;
      kept.step = step;
    }
    if (differs(def, kept.def)) {
      set_double_prop(to, kOfxParamPropDefault, def);
      kept.def = def;
    }
    // An unset target follows the default, which moves with the control's own value; once toSet is
    // true the user's number stays.
    if (!r.toSet) set_number_if(to, def);
  }

  Param say = fetch(rx_id(i, "Say"));
  if (!dial_in_use_[i].empty()) {
    set_text_if(say, dial_in_use_[i]);
    if (!clip_rate().first) set_label(say, "Dial in use: " + dial_in_use_[i]);
  }
  set_hidden(say, dial_in_use_[i].empty());
  shown_reaction_sigs_[i] = r.sig;
}

}  // namespace qvofx
