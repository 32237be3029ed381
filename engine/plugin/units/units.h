// The engine's scoped GPU work units: each runs its body under the protocol
// of scope.h on the calling thread and gives the body's value or a failure
// text. Everything a unit touches but its scopes and its one frame is
// borrowed from the caller (context, pool, I/O state, buffers, pictures).
//
// Frame units record into one `Frame` and hold the caller's submission lock
// (the context's mutex every engine shares) only while they finish and
// submit it; they never wait for the GPU to run what they submitted. A
// drawing body that fails submits nothing. The readback copy unit lives with
// the read-back in plugin/io/transfer.h.
//
// The drawing operations of the frame composition reach the units as
// callables the caller binds to its engine (steps, document, passes, time).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "plugin/io/io.h"
#include "plugin/io/transfer.h"
#include "plugin/units/scope.h"
#include "render/graph/look/look.h"
#include "render/graph/media/media.h"
#include "render/graph/passes/passes.h"
#include "render/graph/pool/pool.h"
#include "render/node/node.h"

namespace qv::units {

// ---- creation units: one constructor call, nothing recorded ----

// How the node unit makes a node: the registry's `node` (render/node/registry.h)
// in the engine, passed in so that this module does not link every effect.
using NodeMaker = std::unique_ptr<Node> (*)(Gpu& gpu, std::string_view id);

// `make(gpu, id)`; a null node (and no failure) for an id the registry does
// not hold.
Result<std::unique_ptr<Node>> node_unit(Gpu& gpu, std::string_view id, NodeMaker make);
Result<look::LookRuntime> look_unit(Gpu& gpu);
Result<Passes> passes_unit(Gpu& gpu);
Result<Media> media_unit(Gpu& gpu);
Result<IoPipelines> io_pipelines_unit(Gpu& gpu);

// ---- the drawing operations the frame units call ----

// `draw_from_picture_to_buffer` over `picture` (tone map and write back).
using LastLeg = std::function<Result<void>(Frame& frame, const Target& picture)>;
// `draw_steps_and_composite` from `picture` at `time_s`: the pooled output's index.
using WalkDraw = std::function<Result<size_t>(Frame& frame, const Target& picture, double time_s)>;
// `draw_rgba8` from `picture` at `time_s` into `output`.
using PreviewDraw = std::function<Result<void>(Frame& frame, const Target& picture, double time_s, const Target& output)>;

// ---- frame units ----

// One step of a stack as the take-back unit sees it.
struct WalkingStep {
  bool enabled = false;
  std::string_view id;
  const nlohmann::json* params = nullptr;  // the step's effective parameters
  Node* node = nullptr;
};

// A parameter object whose "enabled" is the JSON value false: the step does
// not draw (missing counts as enabled).
bool switched_off(const nlohmann::json& params);

// Enabled, exactly "kineticTrace", and not switched off.
bool walks(const WalkingStep& step);

// The take-back unit's two outcomes: the outer result is the GPU failure,
// the inner one the steps' combined answer or the first failing step's text.
using TakeBack = Result<Result<bool>>;

// Calls `take_back` on every walking step in order (answers combined with
// AND; the first failure ends the calls) and submits the frame in every
// case, an empty one included.
TakeBack take_back_unit(Gpu& gpu, std::mutex& submit_lock, std::span<const WalkingStep> steps);

// The staging copy (when the buffers stage), then the read pass from
// `source` into `target`; submitted.
Result<void> picture_read_unit(Gpu& gpu, std::mutex& submit_lock, IoGpu& io, const FrameBuffers& buffers,
                               const BufferRange& source, const Target& target, const IoParams& read);

// A frame without a walk: staging copy, read pass into a pooled target of
// the read size (key variant 1), `last_leg` over it, the output copy,
// submitted; the pool frame is begun and ended here.
Result<void> one_shot_frame_unit(Gpu& gpu, std::mutex& submit_lock, IoGpu& io, pool::Pool<Target>& pool,
                                 const FrameBuffers& buffers, const IoParams& read, const LastLeg& last_leg);

// One walk step from the borrowed `picture` at `time_s`; its output goes back
// to the pool at once.
Result<void> float_walk_step_unit(Gpu& gpu, std::mutex& submit_lock, pool::Pool<Target>& pool, const Target& picture,
                                  double time_s, const WalkDraw& draw);
// The same for walk step `index` of a still picture, at index / 30 seconds.
Result<void> float_walk_step_unit(Gpu& gpu, std::mutex& submit_lock, pool::Pool<Target>& pool, const Target& picture,
                                  uint64_t index, const WalkDraw& draw);

// The frame asked for, from the borrowed `picture`, then the output copy.
Result<void> float_final_unit(Gpu& gpu, std::mutex& submit_lock, pool::Pool<Target>& pool,
                              const FrameBuffers& buffers, const Target& picture, const LastLeg& last_leg);

// Preview frames: `draw` (which begins the pool frame itself) into `output`
// ("plugin.rebuild" for a walk step, "plugin.view" for the final frame); the
// pool frame is ended in both outcomes.
Result<void> preview_walk_step_unit(Gpu& gpu, std::mutex& submit_lock, pool::Pool<Target>& pool,
                                    const Target& picture, double time_s, const Target& output,
                                    const PreviewDraw& draw);
Result<void> preview_walk_step_unit(Gpu& gpu, std::mutex& submit_lock, pool::Pool<Target>& pool,
                                    const Target& picture, uint64_t index, const Target& output,
                                    const PreviewDraw& draw);
Result<void> preview_final_unit(Gpu& gpu, std::mutex& submit_lock, pool::Pool<Target>& pool, const Target& picture,
                                double time_s, const Target& output, const PreviewDraw& draw);

// The time of walk step `index`: index / 30 seconds.
inline double walk_step_time(uint64_t index) { return static_cast<double>(index) / 30.0; }

}  // namespace qv::units
