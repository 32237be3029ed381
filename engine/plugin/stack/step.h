// One runnable step of a slot's stack: the effect node that draws it, its
// look state, its effective parameters and everything the frame path reads
// of it, plus the caches the frame path keeps from frame to frame.
//
// `set_stack` (stack.h) builds steps; the node, the look state and the
// caches carry over to a later set when the step keeps its id and position.
// A step owns everything it holds; nothing else refers to its node or look
// state. Movable, not copyable; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/graph/look/look.h"
#include "render/graph/passes/passes.h"
#include "render/node/node.h"
#include "render/params/params.h"
#include "sound/bindings/bindings.h"
#include "sound/bindings/player.h"
#include "sound/moves/moves.h"
#include "sound/moves/replay.h"

namespace qv {

// A player with the song key it was made for.
template <class Player>
struct KeyedPlayer {
  Player player;
  std::string key;
};

struct Step {
  std::string id;                              // the effect id
  std::unique_ptr<Node> node;                  // never null in a built step
  std::unique_ptr<look::LookRuntime> look;     // never null in a built step
  nlohmann::json params;                       // effective parameters, merged over the render defaults
  std::span<const std::string_view> extra_names;  // engine-supplied names the node's keys lack (static)
  params::KeyList key_table;                   // the node's keys, then `extra_names` (static)
  std::vector<qvsound::Move> moves;            // the quick moves the layer hears
  std::vector<qvsound::Binding> reactions;     // from "bindings"
  nlohmann::json reaction_base;                // null, or {"params", "mix"} when there are reactions
  std::optional<qvsound::LayerSound> sound;    // from the step's "sound" object
  bool enabled = true;
  std::optional<MixSettings> mix;              // absent: the identity mix

  // Caches of the frame path; empty in a new step.
  std::optional<KeyedPlayer<qvsound::MovesPlayer>> moves_player;
  std::optional<KeyedPlayer<qvsound::BindingPlayer>> reaction_player;
  // The glyph-atlas request last served (which may itself be none); nothing
  // until one was served.
  std::optional<std::optional<nlohmann::json>> last_atlas_request;
  // The host-picture requests last served; nothing until they were.
  std::optional<std::vector<nlohmann::json>> last_host_requests;

  Step() = default;
  Step(Step&&) noexcept = default;
  Step& operator=(Step&&) noexcept = default;
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
};

}  // namespace qv
