/*
 * Builds a slot's runnable steps from its JSON array, with the key tables, mix values and identity
 * text that go with them. set_stack checks the array, moves the present steps into slots, and has
 * build_step make the new list index by index, claiming the old step where the id matches.
 * build_step settles the parameters in a fixed order: given or resolved values, heard moves,
 * render defaults, and then the reaction base that copies the result. The new list replaces the
 * caller's after the last step is built, so a half-built stack is never handed over.
 */
#include "plugin/stack/stack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "plugin/song/song.h"
#include "plugin/stack/reactions.h"
#include "plugin/stack/step_params.h"
#include "render/defaults/defaults.h"
#include "render/js/js.h"

namespace qv {

namespace {

using nlohmann::json;

// Order matters here: table_for walks this list, so a step's extra names follow it.
constexpr std::array<std::string_view, 9> supplied = {"lookFrameWidth", "__pixelScale", "motionPoints",
                                                      "motionAmountKey", "motionLoop",  "motionRepeats",
                                                      "loopDuration",   "motionPhase",  "motionSeed"};

// Gives null for a missing key and also for a value that is no object, so lookups need no type
// check first. A key holding JSON null is present and gives a non-null pointer. The pointer leads
// into `object` and may not be used after a change to it.
const json* member(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Opacity, blend and tonal range of a mix value by the step's rules.
MixSettings read_step_mix(const json& mix) {
  MixSettings m = read_mix(mix);
  // The finite test comes first because std::clamp hands NaN back unchanged. Thus 1.5 becomes 1,
  // -2 becomes 0, and NaN or infinity becomes 1.
  m.opacity = std::isfinite(m.opacity) ? std::clamp(m.opacity, 0.0, 1.0) : 1.0;
  if (!std::isfinite(m.softness)) m.softness = 0.25;
  return m;
}

Result<std::unique_ptr<Node>> make_node(Gpu& gpu, std::span<const RegistryEntry> registry, const std::string& id) {
  auto made = gpu.scoped([&]() -> Result<std::unique_ptr<Node>> { return node_in(registry, gpu, id); });
  if (!made.ok()) return made.error();
  // A success holding a null node means the registry has no port for the id; it becomes an error
  // here so that a built step has a node.
  if (!*made) return make_error(ErrorKind::not_found, no_port_text(id));
  return made;
}

Result<std::unique_ptr<look::LookRuntime>> make_look(Gpu& gpu) {
  return gpu.scoped(
      [&]() -> Result<std::unique_ptr<look::LookRuntime>> { return std::make_unique<look::LookRuntime>(gpu); });
}

// One entry of "steps" at `index`, reusing `old[index]` when it has the same id.
Result<Step> build_step(Gpu& gpu, std::span<const RegistryEntry> registry, const json& entry, size_t index,
                        std::vector<std::optional<Step>>& old) {
  const json* id_value = member(entry, "id");
  if (id_value == nullptr || !id_value->is_string()) return make_error(ErrorKind::invalid, "a step has no id");
  const std::string& id = id_value->get_ref<const std::string&>();

  Step step;
  if (index < old.size() && old[index] && old[index]->id == id) {
    // Moving the whole step brings its node, look state and frame caches along. The code below
    // assigns the rest anew, so a field added to Step survives a set unless it is assigned there
    // too.
    step = std::move(*old[index]);
    old[index].reset();
  } else {
    step.id = id;
    auto node = make_node(gpu, registry, id);
    if (!node.ok()) return node.error();
    step.node = std::move(*node);
    auto look = make_look(gpu);
    if (!look.ok()) return look.error();
    step.look = std::move(*look);
  }

  const std::optional<params::KeyList> keys = step.node->keys();
  if (!keys) return make_error(ErrorKind::invalid, id + ": its port reads JSON params, which the plugin does not run");

  json parameters;
  if (const json* given = member(entry, "params")) {
    parameters = *given;
  } else {
    const json* look = member(entry, "look");
    const std::string look_id = look != nullptr && look->is_string() ? look->get<std::string>() : "house";
    auto resolved = step_params(id, look_id, member(entry, "values"));
    if (!resolved.ok()) return resolved.error();
    parameters = std::move(*resolved);
  }

  const json* sound = member(entry, "sound");
  const json* moves_value = member(entry, "moves");
  // Presence decides, not content: an empty "moves" on the entry still wins over the parameters'
  // list. The pointer may lead into `parameters`, so the list has to be read before the block
  // below erases or rewrites it.
  if (moves_value == nullptr) moves_value = member(parameters, "moves");
  std::vector<qvsound::Move> heard;
  if (moves_value != nullptr) {
    bool on = true;
    double amount = 1;
    if (sound != nullptr && sound->is_object()) {
      const json* o = member(*sound, "on");
      on = !(o != nullptr && o->is_boolean() && !o->get<bool>());
      const json* a = member(*sound, "amount");
      if (a != nullptr && a->is_number()) amount = a->get<double>();
    }
    heard = qvsound::heard_layer_moves(qvsound::normalize_moves(*moves_value), on, amount);
  }
  if (parameters.is_object()) {
    if (heard.empty()) {
      // Erased before the merge, so the render defaults' own "moves", if there are any, show
      // through.
      parameters.erase("moves");
    } else {
      json list = json::array();
      for (const qvsound::Move& move : heard) list.push_back(move.to_json());
      parameters["moves"] = std::move(list);
    }
  }
  step.moves = std::move(heard);

  const std::optional<json> render_defaults = defaults(id);
  step.params = js::merge(render_defaults ? *render_defaults : json(nullptr), parameters);

  const json* bindings = member(entry, "bindings");
  step.reactions = qvsound::Binding::list_from_json(bindings ? *bindings : json(nullptr));
  const json* uid = member(entry, "uid");
  const std::optional<std::string> step_uid =
      uid != nullptr && uid->is_string() ? std::optional<std::string>(uid->get<std::string>()) : std::nullopt;
  QV_TRY(check_reactions(id, step.reactions, step_uid));

  const json* mix = member(entry, "mix");
  // Taken after the merge, so the base holds the effective parameters. A step without reactions
  // keeps null and is spared the copy.
  step.reaction_base =
      step.reactions.empty() ? json(nullptr) : json{{"params", step.params}, {"mix", base_mix(mix)}};
  step.sound = qvsound::LayerSound::from_json(sound);

  const KeyTable& table = table_for(id, *keys);
  step.extra_names = table.extra;
  step.key_table = table.all;

  const json* enabled = member(entry, "enabled");
  step.enabled = !(enabled != nullptr && enabled->is_boolean() && !enabled->get<bool>());
  step.mix = mix ? step_mix(*mix) : std::nullopt;
  return step;
}

}  // namespace

std::string no_port_text(std::string_view id) { return "no native port of " + std::string(id); }

std::span<const std::string_view> supplied_names() { return supplied; }

const KeyTable& table_for(std::string_view effect_id, params::KeyList keys) {
  // Allocated and never freed, so the tables remain usable while other statics are destroyed at
  // exit.
  static std::mutex* mutex = new std::mutex();
  static auto* tables = new std::map<std::string, std::unique_ptr<KeyTable>, std::less<>>();  // for the process
  std::lock_guard lock(*mutex);
  if (auto it = tables->find(effect_id); it != tables->end()) return *it->second;
  auto table = std::make_unique<KeyTable>();
  for (std::string_view name : supplied) {
    if (std::find(keys.begin(), keys.end(), name) == keys.end()) table->extra.push_back(name);
  }
  // Copies the views, not the characters: the key texts of the first call must live as long as the
  // process.
  table->all.assign(keys.begin(), keys.end());
  table->all.insert(table->all.end(), table->extra.begin(), table->extra.end());
  return *tables->emplace(std::string(effect_id), std::move(table)).first->second;
}

std::optional<MixSettings> step_mix(const json& mix) {
  MixSettings m = read_step_mix(mix);
  if (m.identity()) return std::nullopt;
  return m;
}

json base_mix(const json* mix) {
  MixSettings m = read_step_mix(mix ? *mix : json(nullptr));
  return json{{"opacity", m.opacity},
              {"blend", std::string(blend_names[m.mode])},
              {"appears", std::string(tonal_range_names[m.appears])},
              {"softness", std::clamp(m.softness, 0.0, 1.0)}};
}

std::string walk_steps_text(std::span<const Step> steps) {
  std::string out = "[";
  for (const Step& s : steps) {
    if (out.size() > 1) out += ", ";
    // The id is dumped as JSON, so quotes in it are escaped and cannot run into the next part. One
    // enabled step without a mix reads [("dither", true, {"size":1}, None)].
    out += "(" + json(s.id).dump() + ", " + (s.enabled ? "true" : "false") + ", " + s.params.dump() + ", ";
    if (s.mix) {
      out += "Some(" + shortest(s.mix->opacity) + ", " + std::to_string(s.mix->mode) + ", " +
             shortest(s.mix->softness) + ", " + std::to_string(s.mix->appears) + ")";
    } else {
      out += "None";
    }
    out += ")";
  }
  return out + "]";
}

Result<void> set_stack(Gpu& gpu, std::vector<Step>& steps, const json& steps_json) {
  return set_stack(gpu, steps, steps_json, registry());
}

Result<void> set_stack(Gpu& gpu, std::vector<Step>& steps, const json& steps_json,
                       std::span<const RegistryEntry> registry) {
  if (!steps_json.is_array()) return make_error(ErrorKind::invalid, "the stack is not an array");
  if (steps_json.size() > max_stack_steps) {
    return make_error(ErrorKind::invalid, "the stack has " + std::to_string(steps_json.size()) + " steps, at most " +
                                              std::to_string(max_stack_steps));
  }

  std::vector<std::optional<Step>> old;
  old.reserve(steps.size());
  // The caller's steps are given up from here on, after both refusals above. Steps left unclaimed
  // in `old` live until the return, so their nodes are released after the new ones exist.
  for (Step& s : steps) old.emplace_back(std::move(s));
  steps.clear();

  std::vector<Step> built;
  built.reserve(steps_json.size());
  for (size_t i = 0; i < steps_json.size(); ++i) {
    auto step = build_step(gpu, registry, steps_json[i], i, old);
    if (!step.ok()) return step.error();  // `old` and `built` go with the call
    built.push_back(std::move(*step));
  }
  steps = std::move(built);
  return {};
}

}  // namespace qv
