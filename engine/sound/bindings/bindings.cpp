/*
 * Reads the JSON of reactions and layer sound into plain structs and computes the aim of a binding
 * that names none. The from_json readers look keys up through member and pass them to small
 * helpers that differ in strictness: most numbers go through the script's ToNumber, while min, max
 * and amount accept only JSON numbers. A key that is missing or unreadable falls back to its
 * default, so one bad value does not disturb the others. Nothing is kept between calls.
 */
#include "sound/bindings/bindings.h"

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "sound/bindings/js_value.h"
#include "sound/jsmath/script.h"

namespace qvsound {

namespace {

using nlohmann::json;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

const json* member(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An empty string counts as absent, so {"src": ""} keeps the default source instead of blanking
// it.
std::optional<std::string> non_empty_text(const json& object, const char* key) {
  const json* v = member(object, key);
  if (v == nullptr || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
  return v->get<std::string>();
}

// ToNumber of a key, kept when finite.
std::optional<double> finite_number(const json& object, const char* key) {
  // member gives a null pointer for a missing key and js_number turns that into NaN, so absent and
  // unreadable values both end as none. A JSON null is different: it converts to 0, so {"high":
  // null} reads as 0 and not as the default 1.
  double v = js_number(member(object, key));
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// Only a JSON number, kept when finite.
std::optional<double> plain_number(const json& object, const char* key) {
  const json* v = member(object, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  double d = js_number(v);
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// Negative values become 0 and do not take the fallback: for atk, -5 gives 0 but "fast" gives 30.
double time_constant(const json& object, const char* key, double fallback) {
  std::optional<double> v = finite_number(object, key);
  if (!v) return fallback;
  return *v <= 0.0 ? 0.0 : *v;
}

// Names that a plain script object inherits. Looking one up finds an inherited member and not a
// missing key, so read_mark answers NaN for them where an unknown word gives 2.
constexpr std::array<std::string_view, 12> inherited_names{
    "valueOf",          "toString",         "__proto__",        "constructor",
    "isPrototypeOf",    "hasOwnProperty",   "toLocaleString",   "__defineGetter__",
    "__defineSetter__", "__lookupGetter__", "__lookupSetter__", "propertyIsEnumerable",
};

// The studio looks marks up in a plain script object of codes.
double read_mark(const json* v) {
  if (v == nullptr) return 2.0;
  if (v->is_number()) {
    double d = js_number(v);
    // A finite number is taken as it stands, even outside the named codes: 7 stays 7.
    return std::isfinite(d) ? d : 2.0;
  }
  if (!v->is_string()) return 2.0;
  const std::string& s = v->get_ref<const std::string&>();
  // The bounds are the lengths of the shortest and longest names compared below, "cut" with 3 and
  // "propertyIsEnumerable" with 20. A new name outside them would need the bounds widened.
  if (s.size() < 3 || s.size() > 20) return 2.0;
  if (s == "lift") return 1.0;
  if (s == "shift") return 3.0;
  if (s == "cut") return 4.0;
  for (std::string_view name : inherited_names) {
    if (s == name) return nan_value;
  }
  return 2.0;
}

bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same_number(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same_number(*a, *b);
}

}  // namespace

std::optional<Target> Target::from_json(const json& value) {
  if (!value.is_object()) return std::nullopt;
  Target t;
  if (auto scope = non_empty_text(value, "scope")) t.scope = *scope;
  t.layerUid = non_empty_text(value, "layerUid");
  t.nodeUid = non_empty_text(value, "nodeUid");
  const json* path = member(value, "path");
  if (path != nullptr && path->is_string() && !path->get_ref<const std::string&>().empty()) {
    const std::string& s = path->get_ref<const std::string&>();
    std::size_t start = 0;
    while (true) {
      std::size_t dot = s.find('.', start);
      // Empty pieces are kept: "a..b" gives "a", "" and "b", and a trailing dot gives an empty
      // last piece.
      t.path.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
  } else if (path != nullptr && path->is_array()) {
    // Elements are not split at dots, so ["a.b"] is one piece, the way to name a key that holds a
    // dot.
    for (const json& e : *path) t.path.push_back(e.is_null() ? "null" : js_string(e));
  }
  return t;
}

Binding Binding::from_json(const json& value) {
  Binding b;
  if (!value.is_object()) return b;
  if (auto v = non_empty_text(value, "uid")) b.uid = *v;
  if (const json* t = member(value, "target")) b.target = Target::from_json(*t);
  if (auto v = non_empty_text(value, "src")) b.src = *v;
  if (auto v = non_empty_text(value, "mode")) b.mode = *v;
  if (auto v = non_empty_text(value, "curve")) b.curve = *v;
  // These fallbacks repeat the member initializers of Binding. A non-object element takes the
  // initializers and an object with missing keys takes these, so the two sets must change
  // together.
  b.low = finite_number(value, "low").value_or(0.0);
  b.high = finite_number(value, "high").value_or(1.0);
  b.atk = time_constant(value, "atk", 30.0);
  b.rel = time_constant(value, "rel", 260.0);
  b.gate = finite_number(value, "gate").value_or(0.1);
  b.bounce = finite_number(value, "bounce").value_or(0.0);
  b.rate = finite_number(value, "rate").value_or(4.0);
  b.quantize = finite_number(value, "quantize").value_or(0.0);
  b.trigLevel = finite_number(value, "trigLevel").value_or(0.6);
  std::optional<double> steps = finite_number(value, "steps");
  // The sign is tested before rounding: 0.4 passes and rounds to 0, while 0 itself takes the
  // default 4.
  b.steps = (steps && *steps > 0.0) ? js::round(*steps) : 4.0;
  // Null is sorted out first because ToNumber would make it 0, and the binding would then aim at 0
  // instead of having no aim.
  if (const json* to = member(value, "to"); to != nullptr && !to->is_null()) {
    double v = js_number(to);
    if (std::isfinite(v)) b.to = v;
  }
  b.min = plain_number(value, "min");
  b.max = plain_number(value, "max");
  b.amount = plain_number(value, "amount").value_or(1.0);
  b.mark = read_mark(member(value, "mark"));
  const json* type = member(value, "type");
  b.check = type != nullptr && type->is_string() && type->get_ref<const std::string&>() == "check";
  const json* style = member(value, "style");
  b.placement = style != nullptr && style->is_string() && style->get_ref<const std::string&>() == "placement";
  const json* enabled = member(value, "enabled");
  b.enabled = !(enabled != nullptr && enabled->is_boolean() && !enabled->get<bool>());
  return b;
}

std::vector<Binding> Binding::list_from_json(const json& value) {
  std::vector<Binding> out;
  if (!value.is_array()) return out;
  out.reserve(value.size());
  // Unreadable elements still add a default Binding, so positions in the result match those in the
  // array.
  for (const json& e : value) out.push_back(from_json(e));
  return out;
}

// Written by hand because a defaulted comparison would make a binding with a NaN mark differ from
// itself. A new field has to be added here too.
bool operator==(const Binding& a, const Binding& b) {
  return a.uid == b.uid && a.target == b.target && a.src == b.src && a.mode == b.mode && a.curve == b.curve &&
         same_number(a.low, b.low) && same_number(a.high, b.high) && same_number(a.atk, b.atk) &&
         same_number(a.rel, b.rel) && same_number(a.gate, b.gate) && same_number(a.bounce, b.bounce) &&
         same_number(a.rate, b.rate) && same_number(a.quantize, b.quantize) &&
         same_number(a.trigLevel, b.trigLevel) && same_number(a.steps, b.steps) && same_number(a.to, b.to) &&
         same_number(a.min, b.min) && same_number(a.max, b.max) && same_number(a.amount, b.amount) &&
         same_number(a.mark, b.mark) && a.check == b.check && a.placement == b.placement &&
         a.enabled == b.enabled;
}

std::optional<LayerSound> LayerSound::from_json(const json* value) {
  if (value == nullptr || !value->is_object()) return std::nullopt;
  LayerSound s;
  const json* on = member(*value, "on");
  s.on = !(on != nullptr && on->is_boolean() && !on->get<bool>());
  double amount = js_number(member(*value, "amount"));
  // Infinity is replaced before the clamp, so it gives 1 and not 2. A null amount converts to 0
  // and stays 0.
  if (!std::isfinite(amount)) amount = 1.0;
  s.amount = js::max(0.0, js::min(2.0, amount));
  return s;
}

double default_binding_target(double v, double a, double b) {
  // Checked first because std::min and std::max give results that depend on argument order when
  // one is NaN.
  if (std::isnan(a) || std::isnan(b)) return nan_value;
  const double lo = std::min(a, b);
  const double hi = std::max(a, b);
  double x = (std::isnan(v) || v == 0.0) ? 0.0 : v;
  x = std::min(std::max(x, lo), hi);
  if (hi - lo > 0.0) {
    const double h = (hi - lo) * 0.5;
    // The tie goes up: in 0 to 10, a value of 5 aims at 10. In 0 to 1, 0.8 has only 0.2 above it
    // and moves down by 0.5 to about 0.3.
    if (hi - x >= x - lo) {
      x += h;
    } else {
      x -= h;
    }
    // With finite bounds, half a range toward the farther end can pass that end only by rounding,
    // which this takes back.
    x = std::min(std::max(x, lo), hi);
  }
  return x;
}

}  // namespace qvsound
