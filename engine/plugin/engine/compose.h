// One frame of a slot: every enabled step drawn in stack order from the
// picture the frame starts with, each with its reactions, pictures, look,
// effect and mix, then the chain composited over the document background.
//
// Records into the caller's frame only; the caller submits. Runs on the
// engine's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "plugin/slot/slot.h"
#include "plugin/stack/step.h"
#include "render/gpu/gpu.h"
#include "render/graph/passes/passes.h"
#include "render/graph/pool/pool.h"

namespace qv {

using TargetPool = pool::Pool<Target>;

// Pool key code of the working format (rgba16float).
inline constexpr uint32_t working_format_code = 1;

// The CPU-drawn pictures steps ask for (glyph atlases and host pictures),
// as their byte forms. A missing service fails the step that asks.
struct PictureService {
  std::function<Result<std::string>(const nlohmann::json& request)> atlas;
  std::function<Result<std::string>(const nlohmann::json& request)> host;
};

// Assets a step's host picture was drawn without (its head's "missing"
// names: an "own-" font, a user image glyph's asset id), and its head's
// "note" (what the picture left out of the user's text, say).
struct MissingAssets {
  std::string effect;
  std::vector<std::string> names;
  std::string note;
};

// A picture the frame holds: pooled (released when done) or borrowed.
struct FramePicture {
  Target target;
  std::optional<size_t> pooled;
};

// What a step of an 8-bit preview frame waits for a pipeline still being
// built, per draw, before the frame goes on without the step: about one
// frame of interactive playback.
inline constexpr std::chrono::milliseconds preview_step_wait{40};

struct ComposeInput {
  Gpu& gpu;
  Frame& frame;
  Passes& passes;
  TargetPool& pool;
  std::vector<Step>& steps;
  const Doc& doc;
  double time_s = 0;
  Size size;
  const PictureService* pictures = nullptr;
  // When set, a step whose pipelines are not built within this wait per
  // draw is left out of the frame (the chain goes on from its input), and
  // its id is added to `left_out` when that is set.
  std::optional<std::chrono::milliseconds> step_wait;
  std::vector<std::string>* left_out = nullptr;
  // When set, every host picture handed to a step that names missing assets
  // adds an entry here (pictures are asked for only when a step's requests
  // change, so a picture kept from an earlier frame adds nothing).
  std::vector<MissingAssets>* missing = nullptr;
  // When set, nothing reads the final picture (a walk step): the last
  // enabled step is told its output goes unread, and the background and
  // the composite are left out (the final picture is handed back undrawn).
  bool unread = false;
};

// Draws the steps from `source` (handed over: a pooled source is released
// by this call in every case) and gives the pool index of the final picture,
// which the caller releases.
Result<size_t> draw_steps_and_composite(const ComposeInput& in, FramePicture source);

// Acquires a working picture of `size` from the pool.
FramePicture pooled_picture(Gpu& gpu, TargetPool& pool, Size size);
// Gives a pooled picture back; a borrowed one is just dropped.
void release_picture(TargetPool& pool, FramePicture& picture);

// Whether some step walks: enabled, id "kineticTrace", and its parameter
// "enabled" is not the JSON value false.
bool stack_walks(const std::vector<Step>& steps);

}  // namespace qv
