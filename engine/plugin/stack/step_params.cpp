/*
 * Works out a step's parameters from the spec document and, for a given time, width and scale, the
 * values they resolve to. step_params_in starts from the house set or a look, lays the edited
 * values over it, adds the motion preset's patch and then drops some motion entries the base
 * lacks. `base` stays untouched throughout because the later stages ask what it held. resolve_step
 * works on a built Step and relies on its key table.
 */
#include "plugin/stack/step_params.h"

#include <charconv>
#include <cmath>
#include <string>

#include "plugin/slot/slot.h"
#include "plugin/spec/spec.h"
#include "render/graph/resolve/resolve.h"
#include "render/keys/keys.h"

namespace qv {

namespace {

using nlohmann::json;

const json* member(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

bool has(const json& object, std::string_view name) { return member(object, name) != nullptr; }

// A decimal number text as a whole, without white space around it; nothing
// when it is not one or not finite.
std::optional<double> decimal(const std::string& text) {
  std::string_view s = text;
  // std::from_chars takes no leading plus, so one is removed: "+1.5" reads 1.5. "+-5" and "++5"
  // keep theirs and fail.
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end test refuses trailing text such as "2x"; the finite test is needed because from_chars
  // also reads "inf" and "nan".
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Gives the first match as a pointer into the spec, or null when a level on the way is missing.
const json* curve_card(const json& effect, const std::string& id) {
  const json* motion = member(effect, "motion");
  const json* cards = motion ? member(*motion, "cards") : nullptr;
  const json* curve = cards ? member(*cards, "curve") : nullptr;
  if (curve == nullptr || !curve->is_array()) return nullptr;
  for (const json& card : *curve) {
    const json* cid = member(card, "id");
    if (cid != nullptr && cid->is_string() && cid->get_ref<const std::string&>() == id) return &card;
  }
  return nullptr;
}

}  // namespace

Result<json> step_params(std::string_view effect_id, std::string_view look_id, const json* values) {
  return step_params_in(spec(), effect_id, look_id, values);
}

Result<json> step_params_in(const json& spec_document, std::string_view effect_id, std::string_view look_id,
                            const json* values) {
  const json* effect = find_effect(spec_document, effect_id);
  if (effect == nullptr) return make_error(ErrorKind::not_found, std::string(effect_id) + " is not a plugin effect");

  json base = nullptr;
  if (look_id == "house") {
    if (const json* house = member(*effect, "house")) base = *house;
  } else {
    const json* found = nullptr;
    if (const json* looks = member(*effect, "looks"); looks != nullptr && looks->is_array()) {
      for (const json& look : *looks) {
        const json* id = member(look, "id");
        if (id != nullptr && id->is_string() && id->get_ref<const std::string&>() == look_id) {
          found = &look;
          break;
        }
      }
    }
    if (found == nullptr)
      return make_error(ErrorKind::not_found,
                        std::string(effect_id) + " has no Look " + std::string(look_id));
    if (const json* p = member(*found, "params")) base = *p;
  }

  json result = base;
  // Without an object as base there is nothing to lay values over; a null base comes back as null.
  if (!base.is_object() || values == nullptr || !values->is_object()) return result;

  const json* controls = member(*effect, "controls");
  const bool controls_object = controls != nullptr && controls->is_object();
  for (const auto& [key, value] : values->items()) {
    const json* control = controls_object ? member(*controls, key) : nullptr;
    if (control == nullptr) continue;
    const json* kind = member(*control, "kind");
    if (kind != nullptr && *kind == "colorList" && value.is_string()) {
      // The text is split where the setting is a list: the base's value decides, or the control's
      // own value if the base lacks the key. Otherwise the text goes in as it is.
      const json* shape = has(base, key) ? member(base, key) : member(*control, "value");
      if (shape != nullptr && shape->is_array()) {
        json list = json::array();
        for (std::string& piece : split_colour_list(value.get_ref<const std::string&>())) list.push_back(piece);
        result[key] = std::move(list);
        continue;
      }
    }
    result[key] = value;
  }

  if (const json* repeats = member(result, "motionRepeats"); repeats != nullptr && repeats->is_string()) {
    auto v = decimal(repeats->get_ref<const std::string&>());
    // "3" becomes 3.0; text that is no number becomes null, which is erased further down if the
    // base has no "motionRepeats".
    result["motionRepeats"] = v ? json(*v) : json(nullptr);
  }

  // Read after the values are laid over, so a preset chosen there counts, and copied, since the
  // patch may rewrite `result`.
  std::optional<std::string> preset;
  if (const json* p = member(result, "motionPresetId"); p != nullptr && p->is_string()) preset = p->get<std::string>();
  if (preset) {
    if (const json* card = curve_card(*effect, *preset)) {
      if (const json* patch = member(*card, "patch"); patch != nullptr && patch->is_object()) {
        for (const auto& [key, value] : patch->items()) {
          // The patch fills keys without a control, so it cannot overwrite an entry taken from
          // `values`.
          if (!controls_object || !controls->contains(key)) result[key] = value;
        }
      }
    }
  }

  if (!has(base, "motionRepeats")) {
    if (const json* r = member(result, "motionRepeats"); r != nullptr && r->is_null()) result.erase("motionRepeats");
  }
  // A zero phase or seed is dropped if the base lacks the key; one that the base has stays,
  // whatever its value.
  for (const char* key : {"motionPhase", "motionSeed"}) {
    if (has(base, key)) continue;
    if (const json* v = member(result, key); v != nullptr && v->is_number() && v->get<double>() == 0)
      result.erase(key);
  }

  // With neither a preset nor points in the base, choosing "still" removes the four keys together.
  if (preset == "still" && !has(base, "motionPresetId")) {
    const json* points = member(base, "motionPoints");
    if (points == nullptr || points->is_null()) {
      for (const char* key : {"motionPresetId", "motionPoints", "motionLoop", "motionAmountKey"}) result.erase(key);
    }
  }
  return result;
}

ResolvedStep resolve_step(const Step& step, const json& parameters, uint32_t frame_width, double loop_seconds,
                          double render_scale, double time_s) {
  ResolvedStep out;
  out.params = params::Params::from_json(step.key_table, parameters);
  resolve::resolve_params(out.params, keys::pixel_keys(step.id), render_scale, time_s, loop_seconds, frame_width);
  // Starts from the full object, so entries outside the key table survive; the resolved values
  // then replace their own keys.
  out.resolved = parameters;
  if (out.resolved.is_object()) {
    json written = out.params.to_json();
    if (written.is_object()) {
      for (auto& [key, value] : written.items()) out.resolved[key] = std::move(value);
    }
  }
  return out;
}

}  // namespace qv
