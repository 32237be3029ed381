// Whole-layer operations: swapping two layers (every parameter with its
// keyframes), removing one (the layers above move down) and clearing one.
// None refreshes the page; callers run refresh_all afterwards.
#include "plugin/quorvel.h"
#include "plugin/writes.h"

namespace qvofx {
namespace {

struct LayerParam {
  std::string suffix;
  ParamKind kind;
};

// Slot kinds not named here are carried as text.
ParamKind kind_of_slot(int32_t kind) {
  switch (kind) {
    case qvspec::kNumber:
      return ParamKind::kDouble;
    case qvspec::kChoice:
      return ParamKind::kChoice;
    case qvspec::kCheck:
      return ParamKind::kBoolean;
    case qvspec::kColour:
      return ParamKind::kRgb;
    default:
      return ParamKind::kString;
  }
}

// The parameters swap_layers moves for a layer, as suffixes for L(). "fx" is absent because the
// swap writes it separately. A layer parameter missing from this list would stay behind when its
// layer moves.
std::vector<LayerParam> layer_params(const Build& b) {
  std::vector<LayerParam> list = {{"on", ParamKind::kBoolean},      {"look", ParamKind::kChoice},
                                  {"ids", ParamKind::kString},      {"blend", ParamKind::kChoice},
                                  {"strength", ParamKind::kDouble}, {"appears", ParamKind::kChoice},
                                  {"softness", ParamKind::kDouble}};
  for (size_t k = 0; k < b.tables().slotCount; ++k) {
    list.push_back({b.tables().slots[k].id, kind_of_slot(b.tables().slots[k].kind)});
  }
  list.push_back({"sndOn", ParamKind::kBoolean});
  list.push_back({"sndAmount", ParamKind::kDouble});
  list.push_back({"sndIds", ParamKind::kString});
  return list;
}

// A host that does not report the property counts as not animating, so no key calls are made for
// that parameter.
bool animatable(const Param& p) { return p.props().integer_or(kOfxParamPropAnimates, 0) != 0; }

// Plain numbers travel in the first component, so Snap needs one value type for numbers and
// colours; put() reads them back from there.
Rgb value_at(const Param& p, ParamKind kind, double t) {
  if (kind == ParamKind::kRgb) return p.rgb_at(t);
  return {p.number_at(t), 0, 0};
}

}  // namespace


// Reads a parameter into a Snap that put() can write to another layer. A key is kept as its time
// and value, nothing more.
Snap Quorvel::snap(const std::string& name, ParamKind kind) const {
  Snap s;
  Param p = param_of(name, kind);
  if (kind == ParamKind::kString) {
    s.text = p.text();
    return s;
  }
  if (animatable(p)) {
    unsigned keys = p.key_count();
    for (unsigned i = 0; i < keys; ++i) {
      double t = p.key_time(i);
      s.keys.emplace_back(t, value_at(p, kind, t));
    }
  }
  // put() uses this value only when there are no keys.
  s.value = value_at(p, kind, now());
  return s;
}

void Quorvel::put(const std::string& name, ParamKind kind, const Snap& s) {
  Param p = param_of(name, kind);
  if (kind == ParamKind::kString) {
    p.set_text(s.text);
    return;
  }
  // The target's own keys must go first, or they would mix with the ones written below.
  if (animatable(p) && p.key_count() > 0) p.delete_all_keys();
  if (s.keys.empty()) {
    if (kind == ParamKind::kRgb) {
      p.set_rgb(s.value);
    } else {
      p.set_number(s.value[0]);
    }
    return;
  }
  for (const auto& [t, v] : s.keys) {
    if (kind == ParamKind::kRgb) {
      p.set_rgb_at(t, v);
    } else {
      p.set_number_at(t, v[0]);
    }
  }
}

// Both layers are read completely before either is written, because writing one overwrites what
// the other still needs.
void Quorvel::swap_layers(int a, int b) {
  EditBlock block(this, "Move layer");
  const auto list = layer_params(build_);
  std::vector<Snap> from_a, from_b;
  for (const auto& lp : list) {
    from_a.push_back(snap(L(a, lp.suffix), lp.kind));
    from_b.push_back(snap(L(b, lp.suffix), lp.kind));
  }
  // Effects count from 0 with -1 for none, while entry 0 of the "fx" menu is none. Hence the + 1
  // in `fill`: effect 2 is entry 3, and -1 is entry 0.
  const int ea = effect_of(a, now()), eb = effect_of(b, now());
  int base_a, base_b;
  {
    // The lock covers only the copy of the two indices and is not held while parameters are
    // written; `fill` takes it again for its own store.
    std::lock_guard<std::mutex> lock(state_lock);
    base_a = base_look_index[a];
    base_b = base_look_index[b];
  }
  auto fill = [&](int n, int effect, const std::vector<Snap>& snaps, int base) {
    fetch(L(n, "fx")).set_number(effect + 1);
    relabel_layer(n, effect);
    for (size_t i = 0; i < list.size(); ++i) put(L(n, list[i].suffix), list[i].kind, snaps[i]);
    std::lock_guard<std::mutex> lock(state_lock);
    base_look_index[n] = base;
  };
  fill(a, eb, from_b, base_b);
  fill(b, ea, from_a, base_a);
  // -2 is neither an effect index nor the -1 of an empty layer, so it cannot equal the layer's
  // real effect.
  shown_effect[a] = -2;
  shown_effect[b] = -2;
  int panel = panel_of();
  // The sound panel follows its layer. If it showed layer 2 in a swap of 2 and 3, its record now
  // names 3 and "sndLayer", which counts from 0, becomes 2.
  if (panel == a || panel == b) {
    int other = panel == a ? b : a;
    Param record = fetch("sndIds");
    Ids ids = Ids::parse(record.text());
    ids.set_first("of", std::to_string(other));
    set_text_if(record, ids.text());
    set_number_if(fetch("sndLayer"), other - 1);
  }
  clear_live_target();
}

// Empties the effect and puts the mix and sound back to their starting values. It opens no edit
// block itself; remove_layer and add_layer do so before calling it.
void Quorvel::clear_layer(int n) {
  fetch(L(n, "fx")).set_number(0);
  apply_effect(n, -1);
  {
    std::lock_guard<std::mutex> lock(state_lock);
    labelled_effect[n] = -1;
    base_look_index[n] = -1;
  }
  defaults_key[n] = -1;
  shown_effect[n] = -2;
  fetch(L(n, "on")).set_number(1);
  fetch(L(n, "blend")).set_number(0);
  // Keyframes are deleted before the plain values are set, so the layer ends up with constants and
  // no leftover animation.
  for (const char* name : {"strength", "softness"}) {
    Param p = fetch(L(n, name));
    if (p.key_count() > 0) p.delete_all_keys();
  }
  fetch(L(n, "strength")).set_number(100);
  fetch(L(n, "appears")).set_number(0);
  fetch(L(n, "softness")).set_number(25);
  fetch(snd_id(n, "On")).set_number(1);
  Param amount = fetch(snd_id(n, "Amount"));
  if (amount.key_count() > 0) amount.delete_all_keys();
  amount.set_number(100);
  // An empty sound: on, amount 100, no moves, no reactions.
  write_sound(n, qvsound::LayerSound{}, -1);
}

// Swaps the layer upward until it is last, then clears it there. Removing 2 of 4 swaps 2 with 3
// and 3 with 4, which leaves the old layers 1, 3 and 4 in order. A sole layer is cleared and the
// count stays at 1. Numbers outside the layers in use do nothing.
void Quorvel::remove_layer(int n) {
  const int count = layer_count();
  if (n < 1 || n > count) return;
  EditBlock block(this, count > 1 ? "Remove layer" : "Clear layer");
  if (count == 1) {
    clear_layer(1);
  } else {
    for (int i = n; i < count; ++i) swap_layers(i, i + 1);
    clear_layer(count);
    fetch("layerCount").set_number(count - 1);
    // Read after the swaps, since they move the panel along with its layer. If the panel ends on
    // the cleared last layer, it turns to the layer now at `n`, or to the new last one: removing 4
    // of 4 shows 3.
    int panel = panel_of();
    if (panel < count) {
      set_number_if(fetch("sndLayer"), panel - 1);
    } else {
      int shows = std::min(count - 1, n);
      show_layer(shows);
      set_number_if(fetch("sndLayer"), shows - 1);
    }
  }
  clear_live_target();
}

// Does nothing once the build's layers are all in use. The new layer is cleared before it is
// counted because it can hold old settings: put_layers, for one, empties only the effect of the
// layers it leaves over.
void Quorvel::add_layer() {
  const int count = layer_count();
  if (count >= build_.layers()) return;
  EditBlock block(this, "Add layer");
  clear_layer(count + 1);
  fetch("layerCount").set_number(count + 1);
}

}  // namespace qvofx
