/*
 * Decides which sound reactions a step may carry and plays the accepted ones frame by frame.
 * `check_reactions` looks at the targets when a stack is set and turns the first bad one into an
 * error. `react` then maps the host time to a song block, keeps a player on the step between
 * frames and writes the player's values into copies of the step's params and mix.
 * `mix_from_written` turns such a written mix back into settings for the frame.
 */
#include "plugin/stack/reactions.h"

#include <cmath>
#include <limits>

#include "sound/bindings/overlay.h"

namespace qv {

namespace {

using nlohmann::json;

std::string joined(const std::vector<std::string>& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) out += '.';
    out += path[i];
  }
  return out;
}

constexpr std::string_view another_step = "it targets another step";
constexpr std::string_view quick_moves = "it moves the step's quick moves, which the plugin reads once per stack";
constexpr std::string_view params_and_mix = "the plugin plays reactions on a step's params and mix only";
constexpr std::string_view outside = "it moves something outside the effect, which the plugin does not carry";

// The reason a reaction is refused; nothing when it is accepted.
std::optional<std::string_view> refusal(const qvsound::Target& target, const std::optional<std::string>& step_uid) {
  // `path` must not be empty, since its first element is read below; `check_reactions` skips empty
  // paths before calling.
  const std::string& scope = target.scope;
  const std::vector<std::string>& path = target.path;
  if (scope == "fx") {
    if (target.layerUid && (*target.layerUid == "background" || *target.layerUid == "sheet")) return another_step;
    // Compared only when both uids are known, so a step without a uid accepts a reaction aimed at
    // any node.
    if (step_uid && target.nodeUid && *target.nodeUid != *step_uid) return another_step;
    if (path[0] == "mix") return std::nullopt;
    if (path[0] == "params") {
      if (path.size() > 1 && path[1] == "moves") return quick_moves;
      return std::nullopt;
    }
    return params_and_mix;
  }
  if (scope == "post" || scope == "layer" || scope == "camera" || scope == "lighting" || scope == "generator")
    return outside;
  if (scope == "canvas") {
    if (path[0] == "width" || path[0] == "height") return std::nullopt;
    return outside;
  }
  // An unknown scope is accepted here, but `react` still fails if a write's path starts with
  // neither "mix" nor "params".
  return std::nullopt;
}

}  // namespace

// Only builds the message. Without a target, the scope and path are left blank.
std::string check_reaction(std::string_view step_id, const qvsound::Binding& binding, std::string_view reason) {
  const std::string scope = binding.target ? binding.target->scope : std::string();
  const std::string path = binding.target ? joined(binding.target->path) : std::string();
  return std::string(step_id) + ": the reaction " + binding.uid + " on " + scope + " " + path + ": " +
         std::string(reason);
}

Result<void> check_reactions(std::string_view step_id, const std::vector<qvsound::Binding>& reactions,
                             const std::optional<std::string>& step_uid) {
  for (const qvsound::Binding& binding : reactions) {
    if (!binding.target || !binding.enabled || binding.target->path.empty()) continue;
    if (auto reason = refusal(*binding.target, step_uid))
      return make_error(ErrorKind::invalid, check_reaction(step_id, binding, *reason));
  }
  return {};
}

std::optional<uint64_t> song_block(const Sound& sound, double time_s) {
  const double b = std::round((time_s - sound.origin) * sound.fps);
  // Written as a negation so that NaN, which fails every comparison, also gives nothing. A time
  // just before the origin can round to -0.0, which passes and becomes block 0.
  if (!(b >= 0)) return std::nullopt;
  // The bound is 2^64. Converting a double that large to `uint64_t` is undefined, so it is clamped
  // first.
  if (b >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(b);
}

std::optional<MixSettings> mix_from_written(const json& mix) {
  MixSettings m = read_mix(mix);
  // Non-finite numbers are replaced before the identity test, so that test sees the values the
  // frame would use.
  if (!std::isfinite(m.opacity)) m.opacity = 1;
  if (!std::isfinite(m.softness)) m.softness = 0.25;
  if (m.identity()) return std::nullopt;
  return m;
}

Result<Reacted> react(Step& step, const Doc& doc, double time_s) {
  if (step.reactions.empty()) {
    step.reaction_player.reset();
    return Reacted{};
  }
  if (!doc.sound || !doc.sound->song) return Reacted{};
  const Sound& sound = *doc.sound;
  const std::optional<uint64_t> block = song_block(sound, time_s);
  if (!block) return Reacted{};

  // The player is kept between frames and rebuilt only when the song's key or the step's reactions
  // differ from those it was made with.
  if (!step.reaction_player || step.reaction_player->key != sound.key ||
      !(step.reaction_player->player.bindings() == step.reactions)) {
    step.reaction_player.reset();
    step.reaction_player.emplace(
        KeyedPlayer<qvsound::BindingPlayer>{qvsound::BindingPlayer(step.reactions, sound.fps), sound.key});
  }
  // Values are worked out from `reaction_base` but written into a copy of `params`, so a key held
  // only by the base fails further down.
  const qvsound::Overlay overlay =
      step.reaction_player->player.overlay_at(*sound.song, *block, step.reaction_base, step.sound);

  Reacted out;
  if (overlay.writes.empty()) return out;
  out.params = step.params;
  for (const qvsound::Overlay::Write& write : overlay.writes) {
    json value;
    if (const bool* b = std::get_if<bool>(&write.value)) {
      value = *b;
    } else {
      const double v = std::get<double>(write.value);
      // NaN and infinity have no JSON form, so null is stored instead.
      value = std::isfinite(v) ? json(v) : json(nullptr);
    }
    json* target = nullptr;
    if (!write.path.empty() && write.path[0] == "mix") {
      // Copied at the first mix write only; later writes land in the same copy and keep the
      // earlier ones.
      if (!out.mix) {
        const json* base_mix = step.reaction_base.is_object() && step.reaction_base.contains("mix")
                                   ? &step.reaction_base.at("mix")
                                   : nullptr;
        out.mix = base_mix ? *base_mix : json(nullptr);
      }
      target = &*out.mix;
    } else if (!write.path.empty() && write.path[0] == "params") {
      target = &*out.params;
    } else {
      return make_error(ErrorKind::invalid,
                        step.id + ": a reaction wrote " + joined(write.path) + ", which the plugin does not carry");
    }
    // Drops the leading "params" or "mix", which chose the target: params.size leaves "size".
    const std::string pointer =
        reaction_pointer(std::span<const std::string>(write.path).subspan(1));
    bool held = false;
    try {
      const json::json_pointer ptr(pointer);
      // `contains` is asked first because indexing a mutable value by pointer would create a
      // missing key. An empty pointer replaces the whole object.
      if (pointer.empty() || target->contains(ptr)) {
        (*target)[ptr] = std::move(value);
        held = true;
      }
    } catch (const json::exception&) {
      held = false;
    }
    if (!held)
      return make_error(ErrorKind::invalid,
                        step.id + ": a reaction wrote " + joined(write.path) + ", which the step does not hold");
  }
  return out;
}

}  // namespace qv
