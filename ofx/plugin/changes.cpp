// Parameter changes of the layer controls: a change the user makes applies
// effects, looks and cards and runs the layer buttons; a change the host
// makes (undo, the plug-in's own writes, time) only brings the page in line.
#include <cstdlib>
#include <cstring>

#include "plugin/quorvel.h"
#include "plugin/services/services_api.h"

namespace qvofx {
namespace {

// "L<n>_<rest>": the layer number and the rest, or 0.
int layer_of(const std::string& name, std::string* rest) {
  if (name.size() < 4 || name[0] != 'L' || name[1] < '1' || name[1] > '4' || name[2] != '_') return 0;
  *rest = name.substr(3);
  return name[1] - '0';
}

class Busy {
 public:
  explicit Busy(Quorvel& q) : q_(q) { q_.busy = true; }
  ~Busy() { q_.busy = false; }

 private:
  Quorvel& q_;
};

}  // namespace

void Quorvel::changed(const std::string& name, const std::string& reason, double time) {
  if (busy || constructing) return;
  Busy guard(*this);
  const bool user = reason == kOfxChangeUserEdited;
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
  std::string rest;
  const int n = layer_of(name, &rest);
  if (n < 1 || n > build_.layers()) return;
  if (rest == "earlier" || rest == "later" || rest == "remove") {
    if (!user) return;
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
  const int e = effect_of(n, now());
  if (rest == "fx") {
    if (user) apply_effect(n, e);
    refresh_layer(n, true);
    return;
  }
  if (rest == "look") {
    if (user && e >= 0) {
      int look = fetch(L(n, "look")).integer();
      if (look >= 0 && static_cast<uint64_t>(look) < build_.effect(e).lookCount) apply_look(n, e, look);
    }
    refresh_layer(n, false);
    return;
  }
  if (rest == "on" || rest == "appears") {
    refresh_layer(n, false);
    return;
  }
  if (rest.size() > 1 && rest[0] == 's' && rest[1] >= '0' && rest[1] <= '9') {
    const int k = std::atoi(rest.c_str() + 1);
    if (e < 0 || k < 0 || static_cast<size_t>(k) >= build_.tables().slotCount) return;
    const int control = build_.slot_controls(e)[k];
    if (control < 0) return;
    const qvspec::Effect& fx = build_.effect(e);
    if (user) {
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
    if (build_.control_affects_visibility(e, control)) refresh_layer(n, false);
    relabel(n);
  }
}

}  // namespace qvofx
