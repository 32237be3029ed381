// What a layer shows: its slots relabelled for the chosen effect, shown or
// hidden by the effect's visibility rules, its folds and groups titled and
// shown when something in them shows, and its mix and buttons.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "plugin/quorvel.h"
#include "plugin/writes.h"

namespace qvofx {
namespace {

// Gives the first control with this key, or -1, which callers must test before using it as an
// index.
int control_index(const qvspec::Effect& fx, const char* key) {
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    if (std::strcmp(fx.controls[i].key, key) == 0) return static_cast<int>(i);
  }
  return -1;
}

// The literal is in JSON form: true, false, a quoted option value or a number. "true" accepts any
// value but 0, NaN included. A quoted text matches only a choice control whose current option has
// that value.
bool value_matches(const qvspec::Control& ref, const std::string& literal, double num) {
  if (literal == "true") return num != 0 || std::isnan(num);
  if (literal == "false") return num == 0;
  if (literal.size() >= 2 && literal.front() == '"' && literal.back() == '"') {
    if (ref.kind != qvspec::kChoice || std::isnan(num)) return false;
    // The number is cut to a whole index before the range test, so 2.7 selects option 2 and
    // anything outside the list matches nothing.
    double t = std::trunc(num);
    if (t < 0 || t >= static_cast<double>(ref.optionCount)) return false;
    return literal.substr(1, literal.size() - 2) == ref.options[static_cast<size_t>(t)].value;
  }
  char* end = nullptr;
  double v = std::strtod(literal.c_str(), &end);
  return end != literal.c_str() && v == num;
}

// Gives the visibility rules the layer's current parameter values. It keeps references to the
// instance and the effect, so it must not outlive either; refresh_layer uses it as a local.
class LiveValues : public ValueOf {
 public:
  LiveValues(const Quorvel& q, int n, const qvspec::Effect& fx) : q_(q), n_(n), fx_(fx) {}
  // Colours and texts have no single number to compare, so rules that refer to them are passed
  // over.
  bool has(int i) const override {
    int k = fx_.controls[i].kind;
    return k != qvspec::kColour && k != qvspec::kText;
  }
  double num(int i) const override { return q_.slot_param(n_, fx_.slot[i]).number(); }

 private:
  const Quorvel& q_;
  int n_;
  const qvspec::Effect& fx_;
};

}  // namespace

// All conditions must hold, and one holds when any of its values matches: a control that needs "a"
// or "b" of one menu and true of a check shows only with both satisfied. Gates come on top: a gate
// at 0 hides the control. A rule that refers to an unknown or numberless control is ignored.
bool shown(const qvspec::Effect& fx, int i, const ValueOf& values) {
  const qvspec::Control& c = fx.controls[i];
  for (uint64_t k = 0; k < c.conditionCount; ++k) {
    const qvspec::Condition& cond = c.conditions[k];
    int ref = control_index(fx, cond.key);
    if (ref < 0 || !values.has(ref)) continue;
    // A condition with no values can never be met, so the control stays hidden.
    if (cond.valueCount == 0) return false;
    double num = values.num(ref);
    bool holds = false;
    for (uint64_t v = 0; v < cond.valueCount && !holds; ++v) {
      holds = value_matches(fx.controls[ref], cond.values[v], num);
    }
    if (!holds) return false;
  }
  for (int32_t g = 0; g < c.gateCount; ++g) {
    int ref = control_index(fx, c.gates[g]);
    if (ref >= 0 && values.has(ref) && values.num(ref) == 0) return false;
  }
  return true;
}

// The same slot can serve a different control under each effect, so k must come from the slot
// table of the layer's current effect.
Param Quorvel::slot_param(int n, int k) const { return fetch(slot_id(build_, n, k)); }

// Does nothing if the layer already carries this effect's labels. Host calls run without the lock;
// labelled_effect is set only after they are all done, because base_look relies on it to tell
// whose look index is remembered.
void Quorvel::relabel_layer(int n, int e) {
  if (e < 0) return;
  {
    std::lock_guard<std::mutex> lock(state_lock);
    if (labelled_effect[n] == e) return;
  }
  const qvspec::Effect& fx = build_.effect(e);
  std::vector<std::string> looks;
  for (uint64_t l = 0; l < fx.lookCount; ++l) looks.emplace_back(fx.looks[l].label);
  // "Custom" comes after the real looks, so its index equals lookCount: with 8 looks it is entry
  // 8. Other methods recognise it by being out of range.
  looks.emplace_back("Custom");
  set_options(fetch(L(n, "look")), looks);
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    const qvspec::Control& c = fx.controls[i];
    Param p = slot_param(n, fx.slot[i]);
    set_label(p, c.label);
    set_hint(p, c.hint ? c.hint : "");
    if (c.kind == qvspec::kChoice) {
      std::vector<std::string> options;
      for (uint64_t o = 0; o < c.optionCount; ++o) options.emplace_back(c.options[o].label);
      set_options(p, options);
    } else if (c.kind == qvspec::kNumber) {
      set_double_prop(p, kOfxParamPropMin, c.min);
      set_double_prop(p, kOfxParamPropMax, c.max);
      set_double_prop(p, kOfxParamPropDisplayMin, c.displayMin);
      set_double_prop(p, kOfxParamPropDisplayMax, c.displayMax);
      if (c.step > 0) set_double_prop(p, kOfxParamPropIncrement, c.step);
      set_int_prop(p, kOfxParamPropDigits, c.digits);
    }
  }
  for (uint64_t f = 0; f < fx.foldCount; ++f) {
    // A sub of -1 asks for the fold's own container, while groups pass their gsub. A negative row
    // means there is no container to title.
    int row = build_.container_row(fx.folds[f].container, -1);
    if (row >= 0) set_label(fetch(cont_id(build_, n, row)), fx.folds[f].label);
  }
  for (uint64_t g = 0; g < fx.groupCount; ++g) {
    int row = build_.container_row(fx.folds[fx.groups[g].fold].container, fx.gsub[g]);
    if (row >= 0) set_label(fetch(cont_id(build_, n, row)), fx.groups[g].label);
  }
  std::lock_guard<std::mutex> lock(state_lock);
  labelled_effect[n] = e;
}

// Builds the title of the layer's group. With several layers an empty second one reads "Layer 2:
// None"; a single layer uses the build's own first title instead of a number.
void Quorvel::relabel(int n) {
  int e = effect_of(n, now());
  int look = fetch(L(n, "look")).integer();
  bool on = fetch(L(n, "on")).boolean();
  std::string text;
  std::string what;
  if (e >= 0) {
    const qvspec::Effect& fx = build_.effect(e);
    what = std::string(fx.label) + ", " +
           (look >= 0 && static_cast<uint64_t>(look) < fx.lookCount ? fx.looks[look].label : "Custom") +
           (on ? "" : " (off)");
  }
  if (layer_count() > 1) {
    text = "Layer " + std::to_string(n) + ": " + (e < 0 ? std::string("None") : what);
  } else {
    text = e < 0 ? build_.texts().first_group : build_.texts().first_group + ": " + what;
  }
  set_label(fetch(L(n, "group")), text);
}

// Brings one layer's parameters in line with its effect. Labels and defaults come first, then slot
// visibility, and then the containers, whose visibility follows from the slots found to be shown.
void Quorvel::refresh_layer(int n, bool with_sound) {
  const int count = layer_count();
  const int e = effect_of(n, now());
  relabel_layer(n, e);
  set_hidden(fetch(L(n, "look")), e < 0);
  set_hidden(fetch(L(n, "on")), e < 0 && !build_.spark_field());
  const auto& t = build_.tables();
  // One flag per container, raised when a control inside it is shown.
  std::vector<bool> flags(t.containerCount, false);
  if (e >= 0) {
    const qvspec::Effect& fx = build_.effect(e);
    set_defaults(n, e, base_look(n, e));
    LiveValues values(*this, n, fx);
    auto consider = [&](int k, int control) {
      Param p = slot_param(n, k);
      bool show = control >= 0 && shown(fx, control, values);
      set_hidden(p, !show);
      if (!show) return;
      if (fx.controls[control].kind == qvspec::kNumber) set_int_prop(p, kOfxParamPropDigits, fx.controls[control].digits);
      flags[t.slots[k].container] = true;
    };
    // If the effect hasn't changed since the last pass, slots it doesn't use are already hidden,
    // and only its own controls need a look. After a change every slot is visited, and a negative
    // entry in the row means the effect leaves that slot unused.
    if (shown_effect[n] == e) {
      for (uint64_t i = 0; i < fx.controlCount; ++i) consider(fx.slot[i], static_cast<int>(i));
    } else {
      const int32_t* row = build_.slot_controls(e);
      for (size_t k = 0; k < t.slotCount; ++k) consider(static_cast<int>(k), row[k]);
    }
    // A group lies inside a fold, so a shown group must also open its fold, or it would stay out
    // of sight.
    for (size_t j = 0; j < t.containerCount; ++j) {
      if (flags[j] && t.containers[j].sub >= 0) {
        int fold = build_.container_row(t.containers[j].fold, -1);
        if (fold >= 0) flags[fold] = true;
      }
    }
  } else if (shown_effect[n] != -1) {
    // With no effect every slot is hidden, but only once: after that shown_effect is -1 and the
    // loop is skipped.
    for (size_t k = 0; k < t.slotCount; ++k) set_hidden(slot_param(n, static_cast<int>(k)), true);
  }
  shown_effect[n] = e;
  // Starts at 1, so container 0 is not touched here.
  for (size_t j = 1; j < t.containerCount; ++j) set_hidden(fetch(cont_id(build_, n, static_cast<int>(j))), !flags[j]);
  set_hidden(fetch(L(n, "mix")), e < 0);
  // Softness has no use with the first "appears" entry.
  set_hidden(fetch(L(n, "softness")), fetch(L(n, "appears")).integer() == 0);
  set_hidden(fetch(L(n, "earlier")), n == 1 || count < 2);
  set_hidden(fetch(L(n, "later")), count < 2 || n >= count);
  Param remove = fetch(L(n, "remove"));
  // A single layer without an effect has nothing to clear.
  set_hidden(remove, count == 1 && e < 0);
  if (count < 2) {
    set_label(remove, "Clear");
    set_hint(remove, "Clears this layer's effect and resets its mix.");
  } else {
    set_label(remove, "Remove layer");
    set_hint(remove, "Removes this layer and shifts upper layers down.");
  }
  relabel(n);
  // refresh_sound covers all layers at once, so refresh_all passes false here and calls it a
  // single time at the end.
  if (with_sound) refresh_sound();
}

void Quorvel::refresh_all() {
  const int count = layer_count();
  for (int n = 1; n <= build_.layers(); ++n) {
    set_hidden(fetch(L(n, "group")), n > count);
    refresh_layer(n, false);
  }
  // No more layers can be added once the count has reached the build's limit.
  set_hidden(fetch("addLayer"), count > build_.layers() - 1);
  set_hidden(fetch("designer"), false);
  set_hidden(fetch("edit"), false);
  set_hidden(fetch("browse"), true);
  refresh_sound();
  refresh_looks();
}

// Makes the look's values the defaults of the layer's parameters, so that resetting one in the
// host returns it to the look. An index outside the looks, such as Custom's, leaves the defaults
// alone.
void Quorvel::set_defaults(int n, int e, int look) {
  const qvspec::Effect& fx = build_.effect(e);
  if (look < 0 || static_cast<uint64_t>(look) >= fx.lookCount) return;
  // Effect and look are packed into one number to skip repeated work: effect 3 with look 12 gives
  // 3012. This stays unique as long as an effect has fewer than 1000 looks.
  const int32_t key = e * 1000 + look;
  if (defaults_key[n] == key) return;
  const qvspec::Look& l = fx.looks[look];
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    Props p = slot_param(n, fx.slot[i]).props();
    double v = l.values[i];
    switch (fx.controls[i].kind) {
      case qvspec::kNumber:
        p.set(kOfxParamPropDefault, v);
        break;
      case qvspec::kChoice:
        p.set(kOfxParamPropDefault, static_cast<int>(v));
        break;
      case qvspec::kCheck:
        p.set(kOfxParamPropDefault, v != 0 ? 1 : 0);
        break;
      case qvspec::kColour: {
        // The colour is unpacked from one number, red first, into the three channel defaults, each
        // from 0 to 1.
        auto c = static_cast<long long>(v);
        p.set(kOfxParamPropDefault, ((c >> 16) & 255) / 255.0, 0);
        p.set(kOfxParamPropDefault, ((c >> 8) & 255) / 255.0, 1);
        p.set(kOfxParamPropDefault, (c & 255) / 255.0, 2);
        break;
      }
      default:
        p.set(kOfxParamPropDefault, l.texts[i] ? l.texts[i] : "");
        break;
    }
  }
  defaults_key[n] = key;
}

// Finds the look that the layer's record names by id and remembers its index. If no id matches,
// the first look is used but not remembered, so the next call searches again.
int Quorvel::base_look(int n, int e) {
  const qvspec::Effect& fx = build_.effect(e);
  {
    std::lock_guard<std::mutex> lock(state_lock);
    int b = base_look_index[n];
    // The index counts within one effect's looks, so it is trusted only while the layer is
    // labelled for that same effect.
    if (b >= 0 && static_cast<uint64_t>(b) < fx.lookCount && labelled_effect[n] == e) return b;
  }
  std::string id = ids_of(n).get("look");
  for (uint64_t l = 0; l < fx.lookCount; ++l) {
    if (id == fx.looks[l].id) {
      std::lock_guard<std::mutex> lock(state_lock);
      base_look_index[n] = static_cast<int32_t>(l);
      return static_cast<int>(l);
    }
  }
  return 0;
}

const qvspec::Look& Quorvel::selected_look(int n, int e, double time) {
  const qvspec::Effect& fx = build_.effect(e);
  int look = fetch(L(n, "look")).integer_at(time);
  // Custom has no values of its own, so the layer's base look takes its place; the result is
  // therefore a real look in every case.
  if (look < 0 || static_cast<uint64_t>(look) >= fx.lookCount) look = base_look(n, e);
  return fx.looks[look];
}

Ids Quorvel::ids_of(int n) const { return Ids::parse(fetch(L(n, "ids")).text()); }

// Gives the control's own current value, from which the sweep's default target and a new reaction
// are worked out. No effect, an unknown key, or a control that is neither number nor check gives
// 0.
double Quorvel::base_of(int n, int e, const std::string& key) const {
  if (e < 0) return 0;
  const qvspec::Effect& fx = build_.effect(e);
  int i = control_index(fx, key.c_str());
  if (i < 0) return 0;
  int kind = fx.controls[i].kind;
  if (kind != qvspec::kNumber && kind != qvspec::kCheck) return 0;
  return slot_param(n, fx.slot[i]).number();
}

}  // namespace qvofx
