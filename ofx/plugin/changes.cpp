// Parameter changes of the layer controls: a change the user makes applies
// effects, looks and cards and runs the layer buttons; a change the host
// makes (undo, the plug-in's own writes, time) only brings the page in line.
#include <cstdlib>
#include <cstring>

#include "plugin/quorvel.h"
#include "plugin/writes.h"
#include "plugin/services/services_api.h"

namespace qvofx {
namespace {

// "L<n>_<rest>": the layer number and the rest, or 0.
int layer_of(const std::string& name, std::string* rest) {
  // Four characters leave at least one for the rest. On 0 the rest is not written, so callers
  // check the number first.
  if (name.size() < 4 || name[0] != 'L' || name[1] < '1' || name[1] > '4' || name[2] != '_') return 0;
  *rest = name.substr(3);
  return name[1] - '0';
}

// Uses the steady clock, so setting the system time neither stretches nor cuts short a deadline
// such as interactive_until_ms_.
long long steady_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Marks the instance busy for a scope, so that an early return or an exception clears the flag
// too. The destructor clears it outright instead of restoring the old value, so two guards must
// not be nested on one instance.
class Busy {
 public:
  explicit Busy(Quorvel& q) : q_(q) { q_.busy = true; }
  ~Busy() { q_.busy = false; }

 private:
  Quorvel& q_;
};

}  // namespace

void Quorvel::browse() {
  // With a draw at 500 and a render at 400 the overlay counts as live and gets two interactive
  // seconds. With the draw at 300, or none at all, the hint is shown instead.
  const long long drew = last_overlay_draw_ms_.load(), rendered = last_render_ms_.load();
  // An overlay that drew since the last render is the one the user browses with.
  if (drew > 0 && drew >= rendered) interactive_until_ms_.store(steady_now_ms() + 2000);
  set_number_if(fetch("preview"), -1);
  set_number_if(fetch("browsing"), 1);
  set_label(fetch("browse"), "Done browsing");
  show_overlay_hint(drew <= 0 || drew < rendered);
}

void Quorvel::show_overlay_hint(bool show) {
  if (show == overlay_hint_shown_) return;
  overlay_hint_shown_ = show;
  Param hint = fetch("overlayHint");
  set_hidden(hint, !show);
  if (show && !clip_rate().first) set_label(hint, "Turn on: Open FX Overlay in the View menu");
}

// Sorts a change by name, from plug-in-wide controls to those of one layer. The order matters:
// layer_of runs last, and names it does not know end there. Changes caused by the writes made in
// here come back while busy is set and return at once.
void Quorvel::changed(const std::string& name, const std::string& reason, double time) {
  if (busy || constructing) return;
  Busy guard(*this);
  const bool user = reason == kOfxChangeUserEdited;
  // Clears user_edit_ however the function is left, as nearly every branch below returns on its
  // own.
  struct UserEdit {
    bool& flag;
    ~UserEdit() { flag = false; }
  } user_edit{user_edit_};
  user_edit_ = user;
  song_catch_up();
  if (name.compare(0, 4, "song") == 0) {
    song_changed(name, user, time);
    return;
  }
  if (!fetch("songPath").text().empty()) show_start();
  if (name == "addLayer") {
    if (user) add_layer();
    refresh_all();
    return;
  }
  if (name == "layerCount") {
    refresh_all();
    return;
  }
  if (name == "browse") {
    browse();
    return;
  }
  if (name == "family") {
    interactive_until_ms_.store(steady_now_ms() + 2000);
    return;
  }
  if (name == "updateLooks") {
    looks_message_ = "Updating...";
    qv_looks_refresh();
    refresh_looks();
    return;
  }
  if (name == "designer") {
    if (user) open_designer(time);
    return;
  }
  if (name == "editInQuorvel") {
    edit_in_quorvel();
    return;
  }
  if (name == "myLooks") {
    const int entry = fetch("myLooks").integer();
    if (user && entry >= 1) pick_look(entry);
    return;
  }
  if (name.compare(0, 3, "snd") == 0) {
    if (name == "sndLayer") {
      if (user) show_layer(menu_layer());
    } else {
      sound_changed(name.substr(3), user);
      const int shown = panel_of();
      // Brings the menu to the panel's layer after an edit there. Menu entries count from 0, so
      // layer 2 is entry 1.
      if (user && layer_count() >= 2 && menu_layer() != shown && shown <= layer_count()) {
        set_choice("sndLayer", shown - 1);
      }
    }
    refresh_sound();
    return;
  }
  std::string rest;
  const int n = layer_of(name, &rest);
  // Drops names that are not layer controls (n is 0) and layers beyond this build's limit.
  if (n < 1 || n > build_.layers()) return;
  if (rest.compare(0, 3, "snd") == 0) {
    refresh_sound();
    return;
  }
  if (user) clear_live_target();
  if (rest == "earlier" || rest == "later" || rest == "remove") {
    // Spark Field's one layer always holds its effect: nothing to move or clear.
    if (!user || build_.spark_field()) return;
    if (rest == "remove") {
      remove_layer(n);
    } else if (rest == "earlier" && n > 1) {
      swap_layers(n - 1, n);
    } else if (rest == "later" && n < layer_count()) {
      swap_layers(n, n + 1);
    }
    refresh_all();
    return;
  }
  // The parameter already holds the new choice here, so for "fx" this is the new effect. The
  // previous one has to come from labelled_effect, read before apply_effect runs.
  const int e = effect_of(n, now());
  if (rest == "fx") {
    if (user) {
      int old_effect;
      {
        std::lock_guard<std::mutex> lock(state_lock);
        old_effect = labelled_effect[n];
      }
      EditBlock block(this, "Change effect");
      apply_effect(n, e);
      rebind_reactions(n, old_effect, e);
    }
    refresh_layer(n, true);
    return;
  }
  if (rest == "look") {
    if (user && e >= 0) {
      int look = fetch(L(n, "look")).integer();
      // The entry after the last look stands for custom values: with 5 looks, entries 0 to 4 apply
      // one, and 5 leaves the controls alone and just writes the ids.
      if (look >= 0 && static_cast<uint64_t>(look) < build_.effect(e).lookCount) {
        apply_look(n, e, look);
      } else {
        write_ids(n);
      }
    }
    refresh_layer(n, false);
    return;
  }
  if (rest == "on") {
    relabel(n);
    return;
  }
  if (rest == "appears") {
    set_hidden(fetch(L(n, "softness")), fetch(L(n, "appears")).integer() == 0);
    return;
  }
  // The digit test keeps "softness" and "strength" from being taken for slot names such as "s12".
  if (rest.size() > 1 && rest[0] == 's' && rest[1] >= '0' && rest[1] <= '9') {
    const int k = std::atoi(rest.c_str() + 1);
    if (e < 0 || k < 0 || static_cast<size_t>(k) >= build_.tables().slotCount) return;
    // A slot parameter serves different controls depending on the effect; a negative entry means
    // this effect does not use the slot.
    const int control = build_.slot_controls(e)[k];
    if (control < 0) return;
    const qvspec::Effect& fx = build_.effect(e);
    if (user) {
      // A control that selects cards applies its card in each set it drives. Any other control
      // marks the layer as custom.
      bool chooser = false;
      for (uint64_t s = 0; s < fx.cardSetCount; ++s) {
        if (fx.cards[s].control != control) continue;
        chooser = true;
        apply_card(n, e, static_cast<int>(s), slot_param(n, k).integer());
      }
      if (!chooser) {
        EditBlock block(this, "Change control");
        mark_custom(n, e, control);
        write_ids(n);
      }
      if (build_.control_in_card(e, control)) show_cards(n, e);
      write_ids(n);
    }
    // Runs for host changes as well, so that undoing a value also brings back which controls are
    // visible.
    if (build_.control_affects_visibility(e, control)) refresh_layer(n, false);
    relabel(n);
  }
}

}  // namespace qvofx
