// Writes the plug-in's effect tables (effect_tables.h) from the engine's
// effects spec: gen_tables <effects.json> <out.cpp>.
//
// Effects are ordered by family (the spec's "families" order), then by id.
// Each spec fold becomes a fold with container 0..7 in order, then the
// effect's own motion group (with its loop controls and its card choosers);
// the shared motion groups go to folds 22 ("field"), 21 ("dither") and 20
// ("displace"). A control takes the first free slot of its kind in its
// fold's container, else in the fold's groups in sub order (the group is
// named after its first control), else at the top of the layer. A control
// that finds no slot stops the build.
//
// The Spark Field plug-in's tables hold its one effect on slots of its own
// (see spark_from) and the other effects as the single-effect plug-in's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// The shared slot layout: per container its fold, sub and slot kinds.
struct LayoutRow {
  int fold;
  int sub;
  const char* kinds;
};

const LayoutRow kLayout[] = {
    {-1, -1, "0 0 1 1 0 0 0 0 4 3 3 4 1 3 1 2 2 0 0 0 2 1 0"},
    {0, -1, "1 4 2 1 0 0 0 1 1 0 0 0 2 3"},
    {0, 0, "1 1 0 2 1 0 0 0 0 0 0 0 2 2"},
    {0, 1, "0 0"},
    {0, 2, "0 0"},
    {1, -1, "1 4 2 0 0 0 1 3 1 0 3 2 4 0 4 4 1 0"},
    {1, 0, "2 0 4 1 4 3 0 1 1 2 0 0"},
    {1, 1, "2 1 0 0 0 0 1 0 2"},
    {1, 2, "0 0 0 2 2"},
    {1, 3, "2 2"},
    {2, -1, "0 1 1 0 0 0 2 0 0 0 2 2 2 3 3"},
    {2, 0, "1 1 2 0 0 0 0 2 3 0 2 3 3 4 0 0 0"},
    {2, 1, "3 3 3 2 3 1 0 0 0 3"},
    {2, 2, "0 1 3 2"},
    {2, 3, "2 0"},
    {3, -1, "1 1 3 0 2 3 1 0 0 2 0"},
    {3, 0, "0 2 0 0 1 1 3 4 4 4 4"},
    {3, 1, "2 0 0 0 0 1 3 3 3"},
    {3, 2, "0 0 3"},
    {4, -1, "1 2 1 0 0 0 0 0 0 2"},
    {4, 0, "2 0 0 0 2 3"},
    {4, 1, "1 0 3 0 0 0"},
    {4, 2, "3 2 0 3 3 3 0 0"},
    {5, -1, "1 1 0 0 1 2 0 3 0 2 2 2 2 2 2 3"},
    {5, 0, "2 0 0 0 1 0 0 1 2 4 4"},
    {5, 1, "0 0 0 4 3"},
    {5, 2, "0 0 0"},
    {6, -1, "1 1 0 0 2 0 0 1"},
    {6, 0, "0 0 2 0 0 2"},
    {6, 1, "0 0 0 0"},
    {6, 2, "0 0"},
    {6, 3, "0 0"},
    {6, 4, "2 0"},
    {7, -1, "1 1 0 0"},
    {7, 0, "2 0 0"},
    {20, -1, "0 0 0 0 0 0"},
    {21, -1, "1 0 0 0 0"},
    {21, 0, "0 0 0 0 0"},
    {22, -1, "1 1 0 0 0"},
    {22, 0, "0 1"},
    {22, 1, "0 0 0 0"},
    {22, 2, "0 0"},
    {22, 3, "0 0"},
    {22, 4, "1 0"},
};

struct Slot {
  int kind;
  int container;
};

struct Container {
  std::string name;
  int fold;
  int sub;
};

struct Ctl {
  std::string key;
  int kind = 0;
  std::string label, hint;
  double display_min = 0, display_max = 1, min = 0, max = 1, step = 0;
  int digits = 2;
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::pair<std::string, std::vector<std::string>>> conditions;
  std::vector<std::string> gates;
  int fold = -1, group = -1;
  int slot = -1;
  const json* spec = nullptr;  // null for a card chooser
};

struct CardOut {
  std::string id;
  std::vector<int> controls;
  std::vector<double> values;
  std::vector<std::string> texts;  // "" for none
  std::vector<int> text_set;
  std::vector<int> match;
};

struct CardSetOut {
  int control = -1;
  std::vector<CardOut> cards;
  int keeps = 0;
};

struct LookOut {
  std::string id, label;
  std::vector<double> values;
  std::vector<std::string> texts;
  std::vector<int> has_text;
};

struct FoldOut {
  std::string label;
  int container;
};

struct GroupOut {
  std::string label;
  int fold;
  int sub;
};

struct EffectOut {
  std::string key, label, family, sym;
  std::vector<Ctl> controls;
  std::vector<FoldOut> folds;
  std::vector<GroupOut> groups;
  std::vector<LookOut> looks;
  std::vector<CardSetOut> sets;
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "gen_tables: %s\n", why.c_str());
  std::exit(1);
}

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\%03o", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string num(double v) {
  if (std::isnan(v)) return "__builtin_nan(\"\")";
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", v);
  std::string s = b;
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

int kind_of(const std::string& spec_kind) {
  if (spec_kind == "slider") return 0;
  if (spec_kind == "select") return 1;
  if (spec_kind == "checkbox") return 2;
  if (spec_kind == "color") return 3;
  if (spec_kind == "palette" || spec_kind == "text") return 4;
  return -1;
}

int digits_of(double step) {
  if (!(step > 0)) return 2;
  for (int d = 0; d <= 6; ++d) {
    double scaled = step * std::pow(10.0, d);
    if (std::fabs(scaled - std::round(scaled)) < 1e-9) return d;
  }
  return 6;
}

double colour_of(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return 0;
  return static_cast<double>(std::stoul(text.substr(1), nullptr, 16));
}

std::string text_of(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_array()) {
    std::string out;
    for (const auto& e : v) {
      if (!out.empty()) out += ",";
      out += e.is_string() ? e.get<std::string>() : e.dump();
    }
    return out;
  }
  return v.is_null() ? std::string() : v.dump();
}

// A spec value encoded for the control's kind.
double encode(const Ctl& c, const json& v) {
  switch (c.kind) {
    case 0:
      if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
      return v.is_number() ? v.get<double>() : 0;
    case 1:
      for (size_t i = 0; i < c.options.size(); ++i) {
        if ((v.is_string() && c.options[i].first == v.get<std::string>()) ||
            (!v.is_string() && c.options[i].first == v.dump())) {
          return static_cast<double>(i);
        }
      }
      return 0;
    case 2:
      if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
      return v.is_number() && v.get<double>() != 0 ? 1 : 0;
    case 3:
      return v.is_string() ? colour_of(v.get<std::string>()) : 0;
    default:
      return 0;
  }
}

std::string snake(const std::string& id) {
  std::string out;
  for (char c : id) {
    if (c >= 'A' && c <= 'Z') {
      out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    } else {
      out += '_';
    }
  }
  return out;
}

std::string blend_label(const std::string& key) {
  if (key == "all") return "Whole layer";
  std::string out = key;
  std::replace(out.begin(), out.end(), '-', ' ');
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

Ctl control_from(const std::string& key, const json& c) {
  Ctl out;
  out.key = key;
  out.spec = &c;
  out.kind = kind_of(c.value("kind", ""));
  out.label = c.value("label", key);
  out.hint = c.value("help", "");
  if (out.kind == 0) {
    out.display_min = c.value("min", 0.0);
    out.display_max = c.value("max", 1.0);
    out.min = c.value("hardMin", out.display_min);
    out.max = c.value("hardMax", out.display_max);
    out.step = c.value("step", 0.0);
    out.digits = digits_of(out.step);
  } else {
    out.display_min = out.min = 0;
    out.display_max = out.max = 1;
    out.digits = 0;
  }
  if (c.contains("options") && c["options"].is_array()) {
    for (const auto& o : c["options"]) {
      out.options.emplace_back(text_of(o.value("value", json())), o.value("label", text_of(o.value("value", json()))));
    }
  }
  if (c.contains("only") && c["only"].is_object()) {
    for (const auto& [k, vals] : c["only"].items()) {
      std::vector<std::string> lits;
      if (vals.is_array()) {
        for (const auto& v : vals) lits.push_back(v.dump());
      } else {
        lits.push_back(vals.dump());
      }
      out.conditions.emplace_back(k, lits);
    }
  }
  return out;
}

class Placer {
 public:
  explicit Placer(const std::vector<Slot>& slots, const std::vector<Container>& containers)
      : slots_(slots), containers_(containers), used_(slots.size(), false) {}

  // The first free slot of `kind` in the container (fold, sub); -1 for none.
  int take(int fold, int sub, int kind) {
    int row = container_row(fold, sub);
    if (row < 0) return -1;
    for (size_t s = 0; s < slots_.size(); ++s) {
      if (!used_[s] && slots_[s].container == row && slots_[s].kind == kind) {
        used_[s] = true;
        return static_cast<int>(s);
      }
    }
    return -1;
  }
  int container_row(int fold, int sub) const {
    for (size_t i = 0; i < containers_.size(); ++i) {
      if (containers_[i].fold == fold && containers_[i].sub == sub) return static_cast<int>(i);
    }
    return -1;
  }
  int max_sub(int fold) const {
    int m = -1;
    for (const auto& c : containers_) {
      if (c.fold == fold) m = std::max(m, c.sub);
    }
    return m;
  }

 private:
  const std::vector<Slot>& slots_;
  const std::vector<Container>& containers_;
  std::vector<bool> used_;
};

// Places every control of `e` (fold assignments already set) on a slot.
void place(EffectOut& e, const std::vector<Slot>& slots, const std::vector<Container>& containers) {
  Placer placer(slots, containers);
  std::map<std::pair<int, int>, int> groups;  // (fold index, sub) -> group index
  for (auto& c : e.controls) {
    if (c.fold >= 0) {
      int number = e.folds[c.fold].container;
      int s = placer.take(number, -1, c.kind);
      if (s >= 0) {
        c.slot = s;
        continue;
      }
      for (int sub = 0; sub <= placer.max_sub(number) && c.slot < 0; ++sub) {
        s = placer.take(number, sub, c.kind);
        if (s < 0) continue;
        c.slot = s;
        auto key = std::make_pair(c.fold, sub);
        auto it = groups.find(key);
        if (it == groups.end()) {
          e.groups.push_back({c.label, c.fold, sub});
          it = groups.emplace(key, static_cast<int>(e.groups.size()) - 1).first;
        }
        c.group = it->second;
      }
      if (c.slot >= 0) continue;
      c.fold = -1;  // no room in its fold: pinned at the top
    }
    c.slot = placer.take(-1, -1, c.kind);
    if (c.slot < 0) fail("no free slot of kind " + std::to_string(c.kind) + " for " + e.key + "." + c.key);
  }
}

std::string dbl_array(const std::vector<double>& v) {
  std::string out = "{";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + num(v[i]);
  return out + "}";
}

int control_row(const EffectOut& out, const std::string& key) {
  for (size_t i = 0; i < out.controls.size(); ++i) {
    if (out.controls[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

// A card of the spec: its patch's values on the effect's controls, each
// matched back when the card set reflects the values.
CardOut card_from(const EffectOut& out, const json& card, bool match) {
  CardOut co;
  co.id = card.value("id", "");
  if (!card.contains("patch")) return co;
  for (const auto& [k, v] : card["patch"].items()) {
    const int i = control_row(out, k);
    if (i < 0) continue;
    co.controls.push_back(i);
    co.values.push_back(encode(out.controls[i], v));
    const bool text = out.controls[i].kind == 4;
    co.texts.push_back(text ? text_of(v) : "");
    co.text_set.push_back(text);
    co.match.push_back(match ? 1 : 0);
  }
  return co;
}

// The "curve" cards of the effect's motion: a card set on "motionPresetId"
// whose cards are applied on request and never matched back.
void add_curve_cards(EffectOut& out, const json& cards) {
  if (cards.contains("curve") && !cards["curve"].empty()) {
    int i = control_row(out, "motionPresetId");
    if (i >= 0) {
      CardSetOut s;
      s.control = i;
      s.keeps = 1;
      for (const auto& card : cards["curve"]) s.cards.push_back(card_from(out, card, false));
      out.sets.push_back(s);
    }
  }
}

// Looks: "house" first, then the spec's in order; a look's value for a
// control it does not set is the house value, else the control's own.
void add_looks(EffectOut& out, const json& e) {
  const json& house = e.contains("house") ? e["house"] : json::object();
  auto look_from = [&](const std::string& id, const std::string& label, const json& params) {
    LookOut l;
    l.id = id;
    l.label = label;
    for (const auto& c : out.controls) {
      const json* v = nullptr;
      if (params.contains(c.key)) {
        v = &params[c.key];
      } else if (house.contains(c.key)) {
        v = &house[c.key];
      } else if (c.spec && c.spec->contains("value")) {
        v = &(*c.spec)["value"];
      }
      l.values.push_back(v ? encode(c, *v) : 0);
      l.texts.push_back(v && c.kind == 4 ? text_of(*v) : "");
      l.has_text.push_back(c.kind == 4);
    }
    return l;
  };
  out.looks.push_back(look_from("house", "Default look", house));
  if (e.contains("looks")) {
    for (const auto& l : e["looks"]) {
      out.looks.push_back(look_from(l.value("id", ""), l.value("name", ""), l.contains("params") ? l["params"] : json::object()));
    }
  }
  // A reflected chooser's value in a look: the first card its values match.
  for (auto& l : out.looks) {
    for (const auto& s : out.sets) {
      if (s.keeps) continue;
      double pick = static_cast<double>(s.cards.size());
      for (size_t k = 0; k < s.cards.size(); ++k) {
        bool ok = true;
        for (size_t i = 0; i < s.cards[k].controls.size() && ok; ++i) {
          int c = s.cards[k].controls[i];
          ok = std::fabs(l.values[c] - s.cards[k].values[i]) <= 1e-4 * std::max(1.0, std::fabs(s.cards[k].values[i]));
        }
        if (ok) {
          pick = static_cast<double>(k);
          break;
        }
      }
      l.values[s.control] = pick;
    }
  }
}

// An effect's key, label, family and table symbol.
EffectOut named(const json& e) {
  EffectOut out;
  out.key = e.value("id", "");
  out.label = e.value("name", out.key);
  out.family = e.value("family", "");
  out.sym = snake(out.key);
  return out;
}

EffectOut effect_from(const json& e, const std::vector<Slot>& slots, const std::vector<Container>& containers) {
  EffectOut out = named(e);
  const json& controls = e.contains("controls") ? e["controls"] : json::object();
  const json& motion = e.contains("motion") ? e["motion"] : json::object();

  auto add = [&](const std::string& key, int fold) {
    if (!controls.contains(key)) return;
    for (const auto& c : out.controls) {
      if (c.key == key) return;
    }
    Ctl c = control_from(key, controls[key]);
    if (c.kind < 0) return;
    c.fold = fold;
    out.controls.push_back(c);
  };

  int ordinary = 0;
  if (e.contains("pins")) {
    for (const auto& k : e["pins"]) add(k.get<std::string>(), -1);
  }
  if (e.contains("folds")) {
    for (const auto& f : e["folds"]) {
      if (ordinary > 7) fail(out.key + " has more than eight folds");
      out.folds.push_back({f.value("title", ""), ordinary++});
      for (const auto& k : f["keys"]) add(k.get<std::string>(), static_cast<int>(out.folds.size()) - 1);
    }
  }
  // The effect's own motion fold holds its loop controls and card choosers.
  int own = -1;
  auto own_fold = [&](const std::string& title) {
    if (own >= 0) return own;
    if (ordinary > 7) fail(out.key + " has no fold left for its own motion");
    out.folds.push_back({title, ordinary++});
    own = static_cast<int>(out.folds.size()) - 1;
    return own;
  };
  std::map<std::string, int> shared = {{"displace", 20}, {"dither", 21}, {"field", 22}};
  const json cards = motion.contains("cards") ? motion["cards"] : json::object();
  struct Chooser {
    std::string set, key, label;
  };
  const Chooser choosers[] = {{"field", "__fieldCard", "Field preset"}, {"dither", "__ditherCard", "Dither preset"}};
  if (motion.contains("groups")) {
    for (const auto& g : motion["groups"]) {
      std::string id = g.value("id", "");
      if (id == "own") {
        int f = own_fold(g.value("title", "Motion"));
        for (const auto& k : g["keys"]) add(k.get<std::string>(), f);
      } else if (shared.count(id)) {
        out.folds.push_back({g.value("title", id), shared[id]});
        int f = static_cast<int>(out.folds.size()) - 1;
        for (const auto& k : g["keys"]) add(k.get<std::string>(), f);
      }
    }
  }
  bool any_cards = false;
  for (const auto& ch : choosers) any_cards |= cards.contains(ch.set) && !cards[ch.set].empty();
  if ((motion.contains("loop") && !motion["loop"].empty()) || any_cards) own_fold("Motion");
  if (motion.contains("loop")) {
    for (const auto& k : motion["loop"]) add(k.get<std::string>(), own);
  }
  // Anything left goes at the top.
  for (const auto& [k, c] : controls.items()) add(k, -1);

  // Card choosers: a choice of the cards and "custom".
  std::vector<std::pair<std::string, int>> chooser_of;  // set id -> control index
  for (const auto& ch : choosers) {
    if (!cards.contains(ch.set) || cards[ch.set].empty()) continue;
    Ctl c;
    c.key = ch.key;
    c.kind = 1;
    c.label = ch.label;
    c.hint = "";
    c.display_min = c.min = 0;
    c.display_max = c.max = 1;
    c.digits = 0;
    for (const auto& card : cards[ch.set]) c.options.emplace_back(card.value("id", ""), card.value("name", ""));
    c.options.emplace_back("custom", "Custom");
    c.fold = own;
    out.controls.push_back(c);
    chooser_of.emplace_back(ch.set, static_cast<int>(out.controls.size()) - 1);
  }
  for (const auto& [set, control] : chooser_of) {
    CardSetOut s;
    s.control = control;
    for (const auto& card : cards[set]) s.cards.push_back(card_from(out, card, true));
    out.sets.push_back(s);
  }
  add_curve_cards(out, cards);
  add_looks(out, e);

  place(out, slots, containers);
  return out;
}

// The Spark Field plug-in's one effect. Its controls (all but "moves") come
// in the order of their containers: the "layer" fold's on the layer group,
// then each other fold, then the motion fold: first the controls that are
// in no fold or motion group, then each motion group's. Labels, hints,
// visibility rules and gates come from the effect's "names" ("e", else
// "m"); a control without one keeps its own label, and its hint is the
// document's "loopWords" entry, else its own. Control i has slot i.
// `order` lists the effect's control keys in the document's order.
EffectOut spark_from(const json& e, const json& spec, const std::vector<std::string>& order) {
  EffectOut out = named(e);
  const json& controls = e.contains("controls") ? e["controls"] : json::object();
  const json& names = e.contains("names") ? e["names"] : json::object();
  const json& loop_words = spec.contains("loopWords") ? spec["loopWords"] : json::object();
  const json& motion = e.contains("motion") ? e["motion"] : json::object();

  auto name_entry = [&](const std::string& key) -> const json* {
    for (const char* part : {"e", "m"}) {
      if (names.contains(part) && names[part].contains(key)) return &names[part][key];
    }
    return nullptr;
  };
  auto add = [&](const std::string& key, int fold, int group) {
    if (key == "moves" || !controls.contains(key) || control_row(out, key) >= 0) return;
    Ctl c = control_from(key, controls[key]);
    if (c.kind < 0 || c.kind == 4) fail("sparkField." + key + " is of a kind its plug-in has no slot for");
    c.conditions.clear();
    if (const json* n = name_entry(key)) {
      c.label = n->value("n", c.label);
      c.hint = n->value("h", c.hint);
      if (n->contains("y")) {
        for (const auto& [k, vals] : (*n)["y"].items()) {
          std::vector<std::string> lits;
          for (const auto& v : vals) lits.push_back(v.is_string() ? v.get<std::string>() : v.dump());
          c.conditions.emplace_back(k, lits);
        }
      }
      if (n->contains("g")) {
        for (const auto& g : (*n)["g"]) c.gates.push_back(g.get<std::string>());
      }
    } else if (loop_words.contains(key) && loop_words[key].contains("h")) {
      c.hint = loop_words[key]["h"].get<std::string>();
    }
    c.fold = fold;
    c.group = group;
    c.slot = static_cast<int>(out.controls.size());
    out.controls.push_back(c);
  };

  std::vector<std::string> placed;
  auto note = [&](const json& keys) {
    for (const auto& k : keys) placed.push_back(k.get<std::string>());
  };
  if (e.contains("folds")) {
    for (const auto& f : e["folds"]) {
      note(f["keys"]);
      if (f.value("id", "") == "layer") {
        for (const auto& k : f["keys"]) add(k.get<std::string>(), -1, -1);
        continue;
      }
      out.folds.push_back({f.value("title", ""), static_cast<int>(out.folds.size())});
      for (const auto& k : f["keys"]) add(k.get<std::string>(), static_cast<int>(out.folds.size()) - 1, -1);
    }
  }
  const json groups = motion.contains("groups") ? motion["groups"] : json::array();
  for (const auto& g : groups) note(g["keys"]);
  out.folds.push_back({"Motion", static_cast<int>(out.folds.size())});
  const int motion_fold = static_cast<int>(out.folds.size()) - 1;
  for (const std::string& k : order) {
    if (std::find(placed.begin(), placed.end(), k) == placed.end()) add(k, motion_fold, -1);
  }
  for (const auto& g : groups) {
    out.groups.push_back({g.value("title", ""), motion_fold, static_cast<int>(out.groups.size())});
    for (const auto& k : g["keys"]) add(k.get<std::string>(), motion_fold, static_cast<int>(out.groups.size()) - 1);
  }
  add_curve_cards(out, motion.contains("cards") ? motion["cards"] : json::object());
  add_looks(out, e);
  return out;
}

void write_effect(std::ostringstream& o, const std::string& ns, const EffectOut& e) {
  const std::string p = "k_" + e.sym;
  for (const auto& c : e.controls) {
    std::string cs = p + "_" + snake(c.key);
    if (!c.options.empty()) {
      o << "const Option " << cs << "_o[] = {";
      for (const auto& [v, l] : c.options) o << "{" << quote(v) << ", " << quote(l) << "}, ";
      o << "};\n";
    }
    for (size_t y = 0; y < c.conditions.size(); ++y) {
      o << "const char* const " << cs << "_y" << y << "[] = {";
      for (const auto& v : c.conditions[y].second) o << quote(v) << ", ";
      o << "};\n";
    }
    if (!c.gates.empty()) {
      o << "const char* const " << cs << "_g[] = {";
      for (const auto& g : c.gates) o << quote(g) << ", ";
      o << "};\n";
    }
    if (!c.conditions.empty()) {
      o << "const Condition " << cs << "_y[] = {";
      for (size_t y = 0; y < c.conditions.size(); ++y) {
        o << "{" << quote(c.conditions[y].first) << ", " << cs << "_y" << y << ", " << c.conditions[y].second.size()
          << "}, ";
      }
      o << "};\n";
    }
  }
  o << "const Control " << p << "_controls[] = {\n";
  const LookOut& house = e.looks[0];
  for (size_t i = 0; i < e.controls.size(); ++i) {
    const Ctl& c = e.controls[i];
    std::string cs = p + "_" + snake(c.key);
    o << "  {" << quote(c.key) << ", " << c.kind << ", " << quote(c.label) << ", " << quote(c.hint) << ", "
      << num(c.display_min) << ", " << num(c.display_max) << ", " << num(c.min) << ", " << num(c.max) << ", "
      << num(c.step) << ", " << c.digits << ", " << (c.options.empty() ? "nullptr" : cs + "_o") << ", "
      << c.options.size() << ", " << (c.conditions.empty() ? "nullptr" : cs + "_y") << ", " << c.conditions.size()
      << ", " << (c.gates.empty() ? "nullptr" : cs + "_g") << ", " << c.gates.size() << ", " << c.fold << ", "
      << c.group << ", " << num(house.values[i]) << ", "
      << (c.kind == 4 ? quote(house.texts[i]) : "nullptr") << "},\n";
  }
  o << "};\n";
  o << "const Fold " << p << "_folds[] = {";
  for (const auto& f : e.folds) o << "{" << quote(f.label) << ", " << f.container << "}, ";
  o << "};\n";
  if (!e.groups.empty()) {
    o << "const Group " << p << "_groups[] = {";
    for (const auto& g : e.groups) o << "{" << quote(g.label) << ", " << g.fold << "}, ";
    o << "};\n";
    o << "const int32_t " << p << "_gsub[] = {";
    for (const auto& g : e.groups) o << g.sub << ", ";
    o << "};\n";
  }
  o << "const int32_t " << p << "_slot[] = {";
  for (const auto& c : e.controls) o << c.slot << ", ";
  o << "};\n";
  for (size_t l = 0; l < e.looks.size(); ++l) {
    o << "const double " << p << "_l" << l << "_v[] = " << dbl_array(e.looks[l].values) << ";\n";
    o << "const char* const " << p << "_l" << l << "_t[] = {";
    for (size_t i = 0; i < e.looks[l].texts.size(); ++i) {
      o << (e.looks[l].has_text[i] ? quote(e.looks[l].texts[i]) : "nullptr") << ", ";
    }
    o << "};\n";
  }
  o << "const Look " << p << "_looks[] = {";
  for (size_t l = 0; l < e.looks.size(); ++l) {
    o << "{" << quote(e.looks[l].id) << ", " << quote(e.looks[l].label) << ", " << p << "_l" << l << "_v, " << p
      << "_l" << l << "_t}, ";
  }
  o << "};\n";
  for (size_t s = 0; s < e.sets.size(); ++s) {
    const auto& set = e.sets[s];
    for (size_t k = 0; k < set.cards.size(); ++k) {
      const auto& c = set.cards[k];
      if (c.controls.empty()) continue;
      std::string cs = p + "_c" + std::to_string(s) + "_" + std::to_string(k);
      o << "const int32_t " << cs << "_k[] = {";
      for (int v : c.controls) o << v << ", ";
      o << "};\nconst double " << cs << "_v[] = " << dbl_array(c.values) << ";\n";
      o << "const char* const " << cs << "_t[] = {";
      for (size_t i = 0; i < c.texts.size(); ++i) o << (c.text_set[i] ? quote(c.texts[i]) : "nullptr") << ", ";
      o << "};\nconst uint8_t " << cs << "_m[] = {";
      for (int v : c.match) o << v << ", ";
      o << "};\n";
    }
    o << "const Card " << p << "_c" << s << "[] = {";
    for (size_t k = 0; k < set.cards.size(); ++k) {
      const auto& c = set.cards[k];
      std::string cs = p + "_c" + std::to_string(s) + "_" + std::to_string(k);
      if (c.controls.empty()) {
        o << "{" << quote(c.id) << ", nullptr, nullptr, nullptr, nullptr, 0}, ";
      } else {
        o << "{" << quote(c.id) << ", " << cs << "_k, " << cs << "_v, " << cs << "_t, " << cs << "_m, "
          << c.controls.size() << "}, ";
      }
    }
    o << "};\n";
  }
  if (!e.sets.empty()) {
    o << "const CardSet " << p << "_cards[] = {";
    for (size_t s = 0; s < e.sets.size(); ++s) {
      o << "{" << e.sets[s].control << ", " << p << "_c" << s << ", " << e.sets[s].cards.size() << ", "
        << e.sets[s].keeps << "}, ";
    }
    o << "};\n";
  }
  (void)ns;
}

std::string effect_row(const EffectOut& e) {
  const std::string p = "k_" + e.sym;
  std::ostringstream o;
  o << "{" << quote(e.key) << ", " << quote(e.label) << ", " << p << "_controls, " << e.controls.size() << ", " << p
    << "_folds, " << e.folds.size() << ", " << (e.groups.empty() ? "nullptr" : p + "_groups") << ", "
    << e.groups.size() << ", " << p << "_looks, " << e.looks.size() << ", " << p << "_slot, "
    << (e.groups.empty() ? "nullptr" : p + "_gsub") << ", " << quote(e.family) << ", "
    << (e.sets.empty() ? "nullptr" : p + "_cards") << ", " << e.sets.size() << "}";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: gen_tables <effects.json> <out.cpp>");
  std::ifstream in(argv[1]);
  if (!in) fail(std::string("cannot read ") + argv[1]);
  json spec = json::parse(in, nullptr, false);
  if (spec.is_discarded() || !spec.contains("effects")) fail(std::string(argv[1]) + " is not an effects spec");

  std::vector<Slot> slots;
  std::vector<Container> containers;
  for (const auto& row : kLayout) {
    Container c;
    c.fold = row.fold;
    c.sub = row.sub;
    c.name = row.fold < 0 ? "P" : "F" + std::to_string(row.fold) + (row.sub < 0 ? "" : "S" + std::to_string(row.sub));
    std::istringstream kinds(row.kinds);
    int k;
    while (kinds >> k) slots.push_back({k, static_cast<int>(containers.size())});
    containers.push_back(c);
  }

  std::vector<std::string> families;
  if (spec.contains("families")) {
    for (const auto& f : spec["families"]) families.push_back(f.get<std::string>());
  }
  auto family_rank = [&](const std::string& f) {
    auto it = std::find(families.begin(), families.end(), f);
    return static_cast<int>(it - families.begin());
  };
  std::vector<const json*> offered;
  const json* spark = nullptr;
  for (const auto& e : spec["effects"]) {
    if (e.value("id", "") == "sparkField") {
      spark = &e;
    } else {
      offered.push_back(&e);
    }
  }
  std::stable_sort(offered.begin(), offered.end(), [&](const json* a, const json* b) {
    int fa = family_rank(a->value("family", "")), fb = family_rank(b->value("family", ""));
    if (fa != fb) return fa < fb;
    return a->value("id", "") < b->value("id", "");
  });

  std::ostringstream o;
  o << "// Generated by gen_tables from the effects spec; do not edit.\n#include \"tables/effect_tables.h\"\n\n"
       "namespace qvspec {\nnamespace {\n\n";
  o << "const SlotRow kSlots[] = {\n";
  for (size_t s = 0; s < slots.size(); ++s) {
    o << "  {\"s" << s << "\", " << slots[s].kind << ", " << slots[s].container << "},\n";
  }
  o << "};\nconst Container kContainers[] = {\n";
  for (const auto& c : containers) o << "  {" << quote(c.name) << ", " << c.fold << ", " << c.sub << "},\n";
  o << "};\nconst Blend kBlend[] = {";
  for (const auto& b : spec["blendModes"]) o << "{" << quote(b.get<std::string>()) << ", " << quote(blend_label(b.get<std::string>())) << "}, ";
  o << "};\nconst Appears kAppears[] = {";
  for (const auto& a : spec["appears"]) o << "{" << quote(a.get<std::string>()) << ", " << quote(blend_label(a.get<std::string>())) << "}, ";
  o << "};\n\n";

  std::vector<EffectOut> effects;
  for (const json* e : offered) effects.push_back(effect_from(*e, slots, containers));
  for (const auto& e : effects) write_effect(o, "qvspec", e);
  if (effects.empty()) {
    o << "constexpr const Effect* kEffects = nullptr;\n";
  } else {
    o << "const Effect kEffects[] = {\n";
    for (const auto& e : effects) o << "  " << effect_row(e) << ",\n";
    o << "};\n";
  }

  // Spark Field: a container per fold and motion group, a slot per control.
  if (!spark) fail(std::string(argv[1]) + " has no sparkField effect for its plug-in");
  // The document's order of its controls, which the parsed spec's objects
  // do not keep.
  std::vector<std::string> order;
  {
    std::ifstream again(argv[1]);
    const auto ordered = nlohmann::ordered_json::parse(again, nullptr, false);
    if (!ordered.is_discarded()) {
      for (const auto& e : ordered["effects"]) {
        if (e.value("id", "") != "sparkField" || !e.contains("controls")) continue;
        for (const auto& [k, c] : e["controls"].items()) order.push_back(k);
      }
    }
  }
  const EffectOut sf = spark_from(*spark, spec, order);
  write_effect(o, "qvspec", sf);
  std::vector<Container> spark_containers{{"P", -1, -1}};
  for (size_t f = 0; f < sf.folds.size(); ++f) {
    spark_containers.push_back({"F" + std::to_string(f), static_cast<int>(f), -1});
  }
  for (const auto& g : sf.groups) {
    spark_containers.push_back({"F" + std::to_string(g.fold) + "S" + std::to_string(g.sub), g.fold, g.sub});
  }
  auto spark_container = [&](const Ctl& c) {
    const int fold = c.fold, sub = c.group < 0 ? -1 : sf.groups[c.group].sub;
    for (size_t j = 0; j < spark_containers.size(); ++j) {
      if (spark_containers[j].fold == fold && spark_containers[j].sub == sub) return static_cast<int>(j);
    }
    fail("sparkField." + c.key + " has no container");
  };
  o << "\nconst Container kSparkContainers[] = {\n";
  for (const auto& c : spark_containers) o << "  {" << quote(c.name) << ", " << c.fold << ", " << c.sub << "},\n";
  o << "};\nconst SlotRow kSparkSlots[] = {\n";
  for (size_t i = 0; i < sf.controls.size(); ++i) {
    o << "  {\"s" << i << "\", " << sf.controls[i].kind << ", " << spark_container(sf.controls[i]) << "},\n";
  }
  o << "};\nconst Effect kSparkEffects[] = {\n  " << effect_row(sf) << ",\n};\n";
  // Where the single-effect plug-in's effects are, for the Spark Field
  // plug-in's saved looks.
  o << "const Elsewhere kElsewhere[] = {\n";
  for (const auto& e : effects) o << "  {" << quote(e.key) << ", " << quote(e.label) << ", \"Quorvel\"},\n";
  o << "};\n";
  o << "\n}  // namespace\n\n";
  o << "const Tables& layer_tables() {\n  static const Tables t = {kEffects, " << effects.size()
    << ", kSlots, " << slots.size() << ", kContainers, " << containers.size() << ", kBlend, "
    << spec["blendModes"].size() << ", kAppears, " << spec["appears"].size() << ", nullptr, 0};\n  return t;\n}\n\n";
  o << "const Tables& spark_field_tables() {\n  static const Tables t = {kSparkEffects, 1, kSparkSlots, "
    << sf.controls.size() << ", kSparkContainers, " << spark_containers.size() << ", kBlend, "
    << spec["blendModes"].size() << ", kAppears, " << spec["appears"].size() << ", kElsewhere, " << effects.size()
    << "};\n  return t;\n}\n\n}  // namespace qvspec\n";

  std::ofstream out(argv[2]);
  out << o.str();
  if (!out) fail(std::string("cannot write ") + argv[2]);
  return 0;
}
