// Changes of the Sound panel's parameters that rewrite the shown layer's
// sound: adding and removing moves and reactions, the ready-made moves, a
// new signal, a new dial, a reaction preset and the sweep flag; each also
// makes the touched move or reaction the live target. And what an effect
// change leaves of a layer's reactions. Main thread.
#include <algorithm>
#include <cmath>

#include "plugin/quorvel.h"
#include "sound/dials.h"
#include "sound/json_text.h"
#include "tables/sound_tables.h"

namespace qvofx {
namespace {

bool ends_with(const std::string& text, const char* tail) {
  const size_t n = std::char_traits<char>::length(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

// The name comes without the "snd" that the panel's parameter names begin with: "MAdd" stands for
// sndMAdd, and "R2Dial" for the Dial menu of the reaction at index 2. The sound is read from the
// panel, changed as a local copy and written back whole with write_panel.
void Quorvel::sound_changed(const std::string& name, bool user) {
  const int p = panel_of();
  const int e = effect_of(p, now());
  // Add and remove buttons act even when user is false; other names then return here, before the
  // notices below are cleared. The size test keeps a bare "Rm", which names no row, from counting.
  const bool structural = name == "MAdd" || name == "RAdd" || (name.size() >= 3 && ends_with(name, "Rm"));
  if (e < 0 || p > layer_count() || !(user || structural)) return;
  for (std::string& t : dial_in_use_) t.clear();
  if (not_read_yet_) refresh_song(true);
  qvsound::LayerSound sound = panel_sound(e);
  const qvspec::Effect& fx = build_.effect(e);
  const qvsound::Dials& dials = build_.dials_of(e);
  const auto moves = static_cast<int>(sound.moves.size());
  const auto reactions = static_cast<int>(sound.reactions.size());

  if (name == "MAdd") {
    if (moves >= static_cast<int>(qvsound::kMaxMoves)) return;
    EditBlock block(this, "Add move");
    sound.moves.push_back(qvsound::next_move(sound.moves));
    write_panel(p, sound, e, true);
    // The count was taken before push_back, so it is the new move's index: with two moves present,
    // the new one is at 2.
    set_live_target(p, 'm', moves);
    return;
  }
  if (name == "RAdd") {
    if (reactions >= static_cast<int>(qvsound::kMaxReactions)) return;
    const int d = qvsound::free_dial(fx, dials, sound.reactions);
    if (d < 0) return;
    EditBlock block(this, "Add reaction");
    const qvspec::Control& c = fx.controls[dials[d].control];
    sound.reactions.push_back(qvsound::new_reaction(c, base_of(p, e, c.key)));
    write_panel(p, sound, e, true);
    // write_panel leaves the layer's on switch alone, so it is turned on here; otherwise a
    // reaction added to a switched-off layer would stay silent.
    Param on = fetch(snd_id(p, "On"));
    if (!on.boolean()) on.set_number(1);
    set_live_target(p, 'r', reactions);
    return;
  }
  if (name == "Start") {
    // Entry 0 is the resting entry; entries 1 to 4 replace the whole list of moves, so an earlier
    // live index could point at a different move.
    const int k = get_choice("sndStart", 5);
    if (k != 0) {
      EditBlock block(this, "Apply sound starter");
      sound.moves = qvsound::starter(k);
      write_panel(p, sound, e, true);
      clear_live_target();
    }
    // Back at rest, the same starter can be picked again. If this write is reported back, k is 0
    // and nothing more is written.
    set_choice("sndStart", 0);
    return;
  }
  // A single digit is read as the row, and the text after it as the parameter: "M1Sig" gives d = 1
  // and rest = "Sig".
  if (name.size() < 2 || (name[0] != 'M' && name[0] != 'R') || name[1] < '0' || name[1] > '9') return;
  const int d = name[1] - '0';
  const std::string rest = name.substr(2);

  if (name[0] == 'M') {
    if (d >= moves) return;
    if (rest == "Rm") {
      EditBlock block(this, "Remove move");
      sound.moves.erase(sound.moves.begin() + d);
      write_panel(p, sound, e, true);
      // The moves after the erased one slide down an index, so the old target would name the wrong
      // one.
      clear_live_target();
      return;
    }
    set_live_target(p, 'm', d);
    if (rest == "Sig") {
      // The menu already holds the new signal, and panel_sound has read it into v. The former one
      // is known only from shown_move_sigs_, which refresh_sound fills. It is put back first so
      // that listen gets the move as it was, with the new signal beside it. A stored -1 means no
      // former signal is known, and the move stays as read.
      const int old = shown_move_sigs_[d];
      qvsound::Move& v = sound.moves[d];
      const int now_sig = v.sig;
      if (old >= 0 && old != now_sig) {
        EditBlock block(this, "Change move signal");
        v.sig = old;
        qvsound::listen(v, now_sig);
        write_panel(p, sound, e, true);
      }
    }
    return;
  }

  if (d >= reactions) return;
  qvsound::Reaction& r = sound.reactions[d];
  if (rest == "Rm") {
    EditBlock block(this, "Remove reaction");
    sound.reactions.erase(sound.reactions.begin() + d);
    write_panel(p, sound, e, true);
    clear_live_target();
    return;
  }
  set_live_target(p, 'r', d);
  if (rest == "Dial") {
    const int n = std::max(static_cast<int>(dials.size()), 1);
    const int t = get_choice(rx_id(d, "Dial"), n);
    const int cur = qvsound::dial_index(fx, dials, r.key);
    // With no dials at all, t is 0 and the size is 0, so this also guards the index below.
    if (t >= static_cast<int>(dials.size()) || t == cur) return;
    const qvspec::Control& c = fx.controls[dials[t].control];
    const int k = qvsound::dial_taken_by(sound.reactions, c.key, d);
    if (k < 0) {
      EditBlock block(this, "Change reaction dial");
      qvsound::bind_dial(r, c, base_of(p, e, c.key));
      write_panel(p, sound, e, true);
    } else {
      // The choice is refused: the notice is kept for show_reaction to display, and the menu
      // returns to the reaction's own dial.
      dial_in_use_[d] = "Reaction " + std::to_string(k + 1) + " moves " + dials[t].label;
      if (cur >= 0) set_choice(rx_id(d, "Dial"), cur);
    }
    return;
  }
  if (rest == "Sig") {
    const int old = shown_reaction_sigs_[d];
    const int now_sig = r.sig;
    if (old >= 0 && old != now_sig) {
      EditBlock block(this, "Change reaction signal");
      r.sig = old;
      qvsound::retune(r, now_sig);
      write_panel(p, sound, e, true);
    }
    return;
  }
  if (rest == "Resp") {
    const int k = get_choice(rx_id(d, "Resp"), 5);
    if (k == 0) return;
    EditBlock block(this, "Apply reaction preset");
    // Entry 0 means that no preset matches, so the presets start at entry 1: entry 3 applies
    // kPresets[2].
    const qvsound::Preset& preset = qvsound::kPresets[k - 1];
    r.mode = preset.mode;
    r.curve = preset.curve;
    r.atk = preset.attack_ms;
    r.rel = preset.release_ms;
    r.gate = preset.gate_pct;
    // preset_entry accepts a match only without bounce, so any left over would send the menu back
    // to entry 0.
    r.bounce = 0;
    write_panel(p, sound, e, true);
    return;
  }
  if (rest == "To") {
    const double lo = std::min(r.lo, r.hi), hi = std::max(r.lo, r.hi);
    const double s = r.step > 0 ? r.step : 0.01;
    const double def = qvsound::snap(qvsound::default_binding_target(base_of(p, e, r.key), lo, hi), s, lo, hi);
    const double to = std::clamp(r.to, lo, hi);
    // A target equal to the default counts as not set, and show_reaction then keeps it following
    // the default. The tolerance grows with the default: 1e-9 for 0.5, but 2.5e-7 for 250.
    r.toSet = std::fabs(to - def) > 1e-9 * std::max(1.0, std::fabs(def));
    write_panel(p, sound, e, true);
  }
}

// Reactions are matched to the new effect by control key and keep their order; those without a
// matching dial go, and a negative new_effect drops them all. Moves are carried over unchanged.
void Quorvel::rebind_reactions(int n, int old_effect, int new_effect) {
  qvsound::LayerSound sound = sound_of(n, old_effect);
  if (sound.reactions.empty()) return;
  std::vector<qvsound::Reaction> kept;
  if (new_effect >= 0) {
    const qvspec::Effect& fx = build_.effect(new_effect);
    const qvsound::Dials& dials = build_.dials_of(new_effect);
    for (const qvsound::Reaction& r : sound.reactions) {
      const int d = qvsound::dial_index(fx, dials, r.key);
      if (d < 0) continue;
      qvsound::Reaction copy = r;
      qvsound::bind_dial(copy, fx.controls[dials[d].control], base_of(n, new_effect, r.key));
      kept.push_back(copy);
    }
  }
  const size_t dropped = sound.reactions.size() - kept.size();
  if (dropped > 0) {
    log_line("layer %d: %d of its reactions moved controls the new effect does not have, so they went", n,
             static_cast<int>(dropped));
  }
  sound.reactions = kept;
  write_sound(n, sound, new_effect);
  // Dropped reactions shift the indexes of those after them, so a reaction target is cleared while
  // a move target stays. Test and reset share one hold of the lock; clear_live_target takes the
  // same lock itself and can't be called here.
  std::lock_guard<std::mutex> lock(state_lock);
  if (live_layer_ == n && live_kind_ == 'r') {
    live_layer_ = 0;
    live_kind_ = 0;
    live_index_ = -1;
  }
}

}  // namespace qvofx
