// The step clock: what the engine hands every effect's `apply_typed` beside
// the time and the parameters, built per step and frame by the engine and
// passed through unchanged. Effects read it only through the shared motion
// helpers and their own frame code; they may copy it and change the loop
// fields before handing the copy on.
#pragma once

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "render/gpu/gpu.h"

namespace qv {

struct StepClock {
  // Whether the document sets a loop for every step, and its length.
  bool doc_loop_on = false;
  double doc_loop_s = 0;
  // The step's sound-moves block for this frame, present when the step has
  // sound moves: 4 head values (count, enabled amount, needs-edge, -), then 16
  // rows of 4 (the `MovesParams` layout).
  std::optional<std::array<float, 68>> moves;
  // The layer's picture at the raster's own size, when the graph has one;
  // some effects bind it in place of the step's source.
  std::optional<Target> picture;
  // The step's sound frame (mix levels, hits, frames), when it has a song.
  std::optional<nlohmann::json> sound;
  // Whether the engine reads the node's `look_glow_input` after the step.
  bool reads_look_glow = true;
  // Stateful effects: a backward jump restarts the clock but keeps the
  // memory (the engine keeps it clear), and this render may advance the
  // state (the engine keeps it set).
  bool keep_memory = false;
  bool advance = true;
  // Whether anything reads the step's output this frame: a walk step's last
  // step is drawn for its state alone, and may leave its output undrawn.
  bool output_read = true;
};

}  // namespace qv
