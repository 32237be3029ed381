/*
 * Turns look states into layers and stacks into look states, and builds the link that opens a
 * stack in the web studio. Reading starts at `effects_of`, which picks the effect objects;
 * `look_of`, `values_of` and `mix` then fill one layer per effect, and `layers_text` writes the
 * layers out. Writing goes from `state_from_stack` through `base64url` in `link_for`, and the
 * exported `qv_looks_link` wraps that path for C callers. The spec document decides which effects,
 * controls, looks and mix names are known.
 */
#include "plugin/services/look_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/json_read.h"
#include "plugin/services/service_config.h"
#include "plugin/services/services_api.h"
#include "plugin/services/text_out.h"
#include "plugin/stack/step_params.h"

namespace qv::looks {
namespace {

using nlohmann::json;
using services::member;

// Null means "no such key"; a key that is present with a JSON null gives a non-null pointer.
// Callers rely on that difference, for example for "steps" and "look". The pointer refers into
// `object` and lives no longer than it.
const json* find(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A finite number clamped to 0..1, else `fallback`; always floating.
json unit_number(const json& value, double fallback) {
  double v = fallback;
  if (value.is_number()) {
    const double d = value.get<double>();
    // An infinite value takes the fallback and is not clamped to the nearer end.
    if (std::isfinite(d)) v = d;
  }
  v = v < 0 ? 0.0 : (v > 1 ? 1.0 : v);
  if (v == 0) v = 0.0;  // no "-0.0"
  return json(v);
}

// Compares whole strings byte by byte, so "Screen" does not match a listed "screen".
std::string listed_or(const json& value, const json& list, const char* fallback) {
  if (value.is_string() && list.is_array()) {
    for (const json& entry : list)
      if (entry.is_string() && entry.get_ref<const std::string&>() == value.get_ref<const std::string&>())
        return value.get<std::string>();
  }
  return fallback;
}

// JSON equality where an integer never equals a floating number.
bool same(const json& a, const json& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() || b.is_number_float()) {
      return a.is_number_float() && b.is_number_float() && a.get<double>() == b.get<double>();
    }
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<uint64_t>() == b.get<uint64_t>();
    if (!a.is_number_unsigned() && !b.is_number_unsigned()) return a.get<int64_t>() == b.get<int64_t>();
    // Parsed text stores 2 as unsigned while a C++ int 2 is stored as signed, so the two kinds
    // must be able to match. The sign is checked before the cast, or -1 would equal the largest
    // unsigned value.
    const json& s = a.is_number_unsigned() ? b : a;
    const json& u = a.is_number_unsigned() ? a : b;
    const int64_t sv = s.get<int64_t>();
    return sv >= 0 && static_cast<uint64_t>(sv) == u.get<uint64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // With equal sizes, finding each key of `a` in `b` proves that both hold the same keys.
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !same(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

// The default is the worst possible score: a candidate without an object of parameters loses to
// one that has an object.
struct Score {
  size_t mismatches = std::numeric_limits<size_t>::max();
  size_t matches = 0;
};

// Fewer mismatches come first, then more matches. An exact tie is not better, which makes
// `look_of` keep the earlier candidate.
bool better(const Score& a, const Score& b) {
  return a.mismatches < b.mismatches || (a.mismatches == b.mismatches && a.matches > b.matches);
}

// How well candidate parameters `q` agree with `p` on the keys that are not
// controls.
Score score(const json& p, const json& q, const json& controls) {
  if (!q.is_object()) return {};
  Score s{0, 0};
  for (auto it = q.begin(); it != q.end(); ++it) {
    // Control values are carried in the layer's own `values`, so a changed control must not pull
    // the choice towards another look.
    if (controls.is_object() && controls.contains(it.key())) continue;
    const auto there = p.find(it.key());
    // A key that `p` lacks counts neither for nor against the candidate.
    if (there == p.end()) continue;
    if (same(*there, *it))
      ++s.matches;
    else
      ++s.mismatches;
  }
  return s;
}

// The house is the first candidate and the looks follow in spec order. With p = {"gain": 2}, a
// house gain of 1 scores one mismatch and a look gain of 2 scores one match, so the look is
// chosen.
std::string look_of(const json& p, const json& effect, const json& controls) {
  std::string chosen = "house";
  Score best = score(p, member(effect, "house"), controls);
  const json& looks = member(effect, "looks");
  if (!looks.is_array()) return chosen;
  for (const json& look : looks) {
    const Score s = score(p, member(look, "params"), controls);
    if (!better(s, best)) continue;
    best = s;
    const json& id = member(look, "id");
    // A winning look without a text id is reported as the house, yet its score stays the one that
    // later looks have to beat.
    chosen = id.is_string() ? id.get<std::string>() : "house";
  }
  return chosen;
}

// Rounded half away from zero, saturated to the 64-bit range (NaN gives 0).
std::string repeats_text(const json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    return std::to_string(u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u));
  }
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  // 2.5 gives 3 and -2.5 gives -3.
  const double r = std::round(value.get<double>());
  if (std::isnan(r)) return "0";
  // Casting a double outside the 64-bit range is undefined, so NaN and both ends are handled
  // before the cast. The bound is 2^63, because INT64_MAX itself has no exact double.
  if (r >= 9223372036854775808.0) return std::to_string(INT64_MAX);
  if (r <= -9223372036854775808.0) return std::to_string(INT64_MIN);
  return std::to_string(static_cast<int64_t>(r));
}

bool is_curve_card(const json& effect, const json& preset) {
  if (!preset.is_string()) return false;
  const json& curve = member(member(member(effect, "motion"), "cards"), "curve");
  if (!curve.is_array()) return false;
  for (const json& card : curve) {
    const json& id = member(card, "id");
    if (id.is_string() && id.get_ref<const std::string&>() == preset.get_ref<const std::string&>()) return true;
  }
  return false;
}

// Walks the controls, so a parameter that is no control is dropped and a control missing from `p`
// gets no entry.
std::map<std::string, json> values_of(const json& p, const json& controls) {
  std::map<std::string, json> values;
  if (!controls.is_object()) return values;
  for (auto it = controls.begin(); it != controls.end(); ++it) {
    const auto there = p.find(it.key());
    if (there == p.end()) continue;
    const json& v = *there;
    if (v.is_string() || v.is_number() || v.is_boolean() || v.is_null()) {
      values[it.key()] = v;
    } else if (v.is_array() && member(*it, "kind") == "colorList") {
      // A colour list becomes one text, such as "#ff0000, #00ff00", and an empty list becomes an
      // empty text. One entry that is not a string drops the whole value. Objects and arrays of
      // other kinds are skipped as well.
      std::string list;
      bool strings = true;
      for (size_t i = 0; i < v.size() && strings; ++i) {
        strings = v[i].is_string();
        if (!strings) break;
        if (i > 0) list += ", ";
        list += v[i].get_ref<const std::string&>();
      }
      if (strings) values[it.key()] = list;
    }
  }
  return values;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

// The effect objects of a state, in stack order.
std::vector<const json*> effects_of(const json& state) {
  // The pointers refer into `state`, which must outlive the list.
  std::vector<const json*> out;
  const json& qv = member(state, "qv");
  // `find` is used so that a "look" that is present but null still selects this form.
  const json* look = find(qv, "look");
  // A floating 2.0 is not the format version.
  if (look != nullptr && services::int_equals(member(qv, "v"), 2)) {
    // Effects of the layers come before those of the sheet; this order decides which ones get the
    // few places in `layers_from_state`.
    const json& layers = member(*look, "layers");
    if (layers.is_array()) {
      for (const json& layer : layers) {
        const json& fx = member(layer, "fx");
        if (fx.is_array())
          for (const json& e : fx) out.push_back(&e);
      }
    }
    const json& sheet = member(member(*look, "sheet"), "fx");
    if (sheet.is_array())
      for (const json& e : sheet) out.push_back(&e);
    // Returns even when nothing was found: the single "effect" form is read just when version 2
    // with a "look" does not apply.
    return out;
  }
  const json& effect = member(qv, "effect");
  if (effect.is_object()) out.push_back(&effect);
  return out;
}

}  // namespace

json mix(const json& value, const json& spec_document) {
  return {{"opacity", unit_number(member(value, "opacity"), 1.0)},
          {"blend", listed_or(member(value, "blend"), member(spec_document, "blendModes"), "normal")},
          {"appears", listed_or(member(value, "appears"), member(spec_document, "appears"), "all")},
          {"softness", unit_number(member(value, "softness"), 0.25)}};
}

std::string name_of(std::string_view id, const json& spec_document) {
  const json* effect = find_effect(spec_document, id);
  if (effect != nullptr) {
    const json& name = member(*effect, "name");
    if (name.is_string()) return name.get<std::string>();
  }
  return std::string(id);
}

std::string text_of(const json& value) {
  // Compact JSON escapes control characters inside its strings itself, so this text holds no raw
  // tab or line feed either.
  if (!value.is_string()) return services::compact(value);
  std::string out;
  for (const char c : value.get_ref<const std::string&>()) {
    // The result becomes a field of a tab-separated line, so a raw tab or LF would split it. The
    // backslash is doubled to keep the escapes reversible: a real tab becomes \t, while a
    // backslash followed by "t" becomes \\t.
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

Result<json> state_from_stack(const json& stack, const json& spec_document) {
  const json* steps = find(stack, "steps");
  // A bare array has no "steps" and is taken as the list itself. A "steps" that is present but
  // null is kept and fails the next check.
  if (steps == nullptr) steps = &stack;
  if (!steps->is_array()) return make_error(ErrorKind::invalid, not_a_list_text);
  json fx = json::array();
  for (const json& step : *steps) {
    const json& id = member(step, "id");
    if (!id.is_string()) return make_error(ErrorKind::invalid, no_id_text);
    const std::string& effect_id = id.get_ref<const std::string&>();
    json params;
    if (const json* given = find(step, "params")) {
      // Given parameters are copied unchecked, null included; the effect id is not looked up in
      // the spec on this path.
      params = *given;
    } else {
      const json& look = member(step, "look");
      const std::string look_id = look.is_string() ? look.get<std::string>() : "house";
      auto resolved = step_params_in(spec_document, effect_id, look_id, find(step, "values"));
      // The first step that fails ends the whole conversion; no partial state is returned.
      if (!resolved.ok()) return resolved.error();
      params = std::move(resolved).value();
    }
    fx.push_back({{"id", effect_id},
                  {"params", std::move(params)},
                  {"enabled", member(step, "enabled") != json(false)},
                  {"mix", mix(member(step, "mix"), spec_document)}});
  }
  if (fx.empty()) return make_error(ErrorKind::invalid, no_effect_text);
  // All steps go into the sheet's "fx", in stack order, and "layers" stays empty. `effects_of`
  // reads them back from there.
  json look = {{"scope", "all"},
               {"layers", json::array()},
               {"background", {{"fx", json::array()}}},
               {"sheet", {{"fx", std::move(fx)}}},
               {"motion", json::array()}};
  // The version has to be an integer, since `effects_of` does not accept a floating 2.0.
  return json{{"effectStack", json::array()},
              {"qv", {{"v", 2}, {"look", std::move(look)}}},
              {"selectedLayerUid", nullptr}};
}

LayersAndNotes layers_from_state(const json& state, const json& spec_document) {
  LayersAndNotes out;
  size_t left_out = 0;
  std::vector<std::string> no_room;
  std::vector<std::string> no_curve;
  static const json empty_object = json::object();

  for (const json* object : effects_of(state)) {
    const json& id_value = member(*object, "id");
    const std::string id = id_value.is_string() ? id_value.get<std::string>() : std::string();
    const json* effect = find_effect(spec_document, id);
    if (effect == nullptr) {
      // Counted before the check for room, so an unknown effect behind the fourth layer still
      // counts as unknown and is not named as lacking room.
      ++left_out;
      continue;
    }
    if (out.layers.size() == max_layers) {
      no_room.push_back(name_of(id, spec_document));
      continue;
    }
    const json& given = member(*object, "params");
    // Parameters that are no object are read as an empty set, so the effect still becomes a layer,
    // with look "house" and no values.
    const json& p = given.is_object() ? given : empty_object;
    const json& controls = member(*effect, "controls");

    std::map<std::string, json> values = values_of(p, controls);
    // The repeats value is handed on as text: 4 becomes "4" and anything that is not a number
    // becomes "auto".
    if (auto r = values.find("motionRepeats"); r != values.end())
      r->second = r->second.is_number() ? json(repeats_text(r->second)) : json("auto");
    // For these two controls null means not set, so the entry is removed; other controls keep
    // their null.
    for (const char* key : {"motionSeed", "motionPhase"})
      if (auto v = values.find(key); v != values.end() && v->second.is_null()) values.erase(v);

    const json* points = find(p, "motionPoints");
    if (const json* preset = find(p, "motionPresetId");
        preset != nullptr && points != nullptr && !points->is_null() && !is_curve_card(*effect, *preset)) {
      // The preset is dropped just when the state carries curve points and the effect's curve
      // cards do not include the preset. Without points the name stays unchecked. The effect's
      // name is noted once per layer, so two such layers of one effect list it twice.
      no_curve.push_back(name_of(id, spec_document));
      values.erase("motionPresetId");
    }

    Layer layer;
    layer.id = id;
    layer.look = look_of(p, *effect, controls);
    layer.mix = mix(member(*object, "mix"), spec_document);
    layer.values = std::move(values);
    layer.enabled = member(*object, "enabled") != json(false);
    out.layers.push_back(std::move(layer));
  }

  // The notes have a fixed order: unknown effects, no room, curves. An effect without room never
  // reaches the curve check and so gives no curve note.
  if (left_out == 1) {
    out.notes.push_back("One of its effects is not in Quorvel for DaVinci Resolve yet, so it is left out.");
  } else if (left_out > 1) {
    out.notes.push_back(std::to_string(left_out) +
                        " of its effects are not in Quorvel for DaVinci Resolve yet, so they are left out.");
  }
  if (!no_room.empty()) {
    // `max_layers` goes into the text, so the wording follows the constant.
    out.notes.push_back("Only " + std::to_string(max_layers) + " layers fit here, so " + joined(no_room) +
                        (no_room.size() == 1 ? " is" : " are") + " left out.");
  }
  if (!no_curve.empty()) {
    out.notes.push_back("The motion curve on " + joined(no_curve) +
                        " is not one of the Curve menu's, so it is left out.");
  }
  return out;
}

std::string layers_text(const std::vector<Layer>& layers, const std::vector<std::string>& notes) {
  std::string out;
  // Text fields fall back to a word, whereas a missing "opacity" or "softness" is written as null.
  const auto text_or = [](const json& v, const char* fallback) {
    return v.is_string() ? v.get<std::string>() : std::string(fallback);
  };
  for (const Layer& layer : layers) {
    out += "L\t" + layer.id + "\t" + layer.look + "\t" + (layer.enabled ? "1" : "0") + "\t" +
           text_or(member(layer.mix, "blend"), "normal") + "\t" + services::compact(member(layer.mix, "opacity")) +
           "\t" + text_or(member(layer.mix, "appears"), "all") + "\t" +
           services::compact(member(layer.mix, "softness")) + "\n";
    // `values` is an ordered map, which gives the "V" lines their stable key order.
    for (const auto& [key, value] : layer.values) out += "V\t" + key + "\t" + text_of(value) + "\n";
  }
  for (const std::string& note : notes) out += "N\t" + note + "\n";
  return out;
}

std::string base64url(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // This is the exact length without padding: 1, 2 and 3 bytes give 2, 3 and 4 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  // The step through unsigned char keeps bytes from 0x80 up positive; a sign-extended one would
  // spill ones into its neighbours' bits.
  const auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, read as four 6-bit indexes. "foo" gives 25, 38, 61 and 47, which
    // is "Zm9v".
    const uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int shift : {18, 12, 6, 0}) out += alphabet[(n >> shift) & 63];
  }
  if (bytes.size() - i == 1) {
    // One byte left fills two characters, the last four bits being zero: "f" gives 25 and 32,
    // "Zg".
    const uint32_t n = at(i) << 16;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    // Two bytes left fill three characters, the last two bits being zero: "fo" gives "Zm8".
    const uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
  }
  return out;
}

Result<std::string> link_for(std::string_view web_app_address, const json& stack, const json& spec_document) {
  auto state = state_from_stack(stack, spec_document);
  if (!state.ok()) return state.error();
  std::string_view base = web_app_address;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + "/?preset=" + base64url(services::compact(state.value()));
}

void install_conversion() {
  Conversion c;
  // The wrapper is needed because a `std::function` carries no default argument; the call in it
  // supplies the compiled-in spec.
  c.layers_from_state = [](const json& state) { return layers_from_state(state); };
  c.layers_text = [](const std::vector<Layer>& layers, const std::vector<std::string>& notes) {
    return layers_text(layers, notes);
  };
  set_conversion(std::move(c));
}

namespace {

// Returns 0 with the link in `buf`, or 1 with a message for the user there.
int32_t link_or_message(const char* stack_text, char* buf, size_t cap) {
  const std::string text = services::utf8_from_c(stack_text);
  std::string message;
  {
    auto read = read_json(text);
    if (!read.ok()) {
      message = unreadable_layers_text;
    } else {
      const json stack = std::move(*read);
      std::string base;
      // The configuration or its account access may be absent; the address then stays empty and
      // the default one is taken.
      if (const auto config = services::config(); config && config->access) base = config->access->web_app_address();
      if (base.empty()) base = default_web_app_address;
      auto link = link_for(base, stack);
      if (!link.ok()) {
        // Strictly less, because the closing NUL needs a byte: a link of 100 bytes needs a `cap`
        // of at least 101.
        message = link.message();
      } else if (link->size() < cap) {
        // A null buffer still reports success when the link would fit in `cap`.
        if (buf != nullptr) {
          std::memcpy(buf, link->data(), link->size());
          buf[link->size()] = '\0';
        }
        return 0;
      } else {
        // A cut link would carry a broken state, so a link that does not fit is replaced by a
        // message; only messages may be cut.
        message = too_large_text;
      }
    }
  }
  services::copy_out(buf, cap, message);
  return 1;
}

}  // namespace

}  // namespace qv::looks

extern "C" int32_t qv_looks_link(const char* stack, char* buf, size_t cap) {
  try {
    return qv::looks::link_or_message(stack, buf, cap);
  } catch (...) {
    // No exception may leave through the C interface. Writing the message could throw as well, so
    // it has its own guard and the result is 1 either way.
    try {
      qv::services::copy_out(buf, cap, qv::looks::unreadable_layers_text);
    } catch (...) {
    }
    return 1;
  }
}
