// A step's reactions (sound bindings): the check that refuses, when a stack
// is set, the reactions the engine cannot play, and the frame's writes of
// the reactions' values into copies of the step's parameters and mix.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "plugin/slot/slot.h"
#include "plugin/stack/step.h"
#include "sound/bindings/bindings.h"

namespace qv {

// The refusal text of a reaction: "<id>: the reaction <uid> on <scope>
// <path>: <reason>", the path joined with ".".
std::string check_reaction(std::string_view step_id, const qvsound::Binding& binding, std::string_view reason);

// Refuses the first enabled reaction with a non-empty target path that
// writes outside the step's params and mix, into its quick moves, into
// another step, or outside the effect. `step_uid` is the step's "uid" when a
// text.
Result<void> check_reactions(std::string_view step_id, const std::vector<qvsound::Binding>& reactions,
                             const std::optional<std::string>& step_uid);

// What the reactions wrote for one frame: copies of the step's params and
// of its reaction base's "mix", each present only when written.
struct Reacted {
  std::optional<nlohmann::json> params;
  std::optional<nlohmann::json> mix;
};

// Advances the step's reaction player to the frame's song block and writes
// its values. A step without reactions drops its player; without a song, or
// before the song's origin, nothing is written. The step's own params and
// reaction base never change. Fails with "<id>: a reaction wrote <path>,
// which the plugin does not carry" or "..., which the step does not hold".
Result<Reacted> react(Step& step, const Doc& doc, double time_s);

// The song block of host time t: round((t - origin) * fps), halves away
// from 0; nothing before block 0 (or for a NaN time).
std::optional<uint64_t> song_block(const Sound& sound, double time_s);

// A frame's mix read again from a reaction-written mix object: opacity a
// number else 1, blend and appears names else "normal" and "all", softness a
// number else 0.25; nothing for the identity mix.
std::optional<MixSettings> mix_from_written(const nlohmann::json& mix);

}  // namespace qv
