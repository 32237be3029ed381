/*
 * Runs GPU work through `run_scoped`, so that errors raised by a unit become that unit's result.
 * The creation units build one object each; the frame units record into a fresh `Frame` and submit
 * it under the caller's lock. The one-shot, float and preview units share `drawing_unit`, which
 * puts the pool frame around the recording, while the take-back and picture-read units use no pool
 * and submit directly. The index overloads and the preview's final unit only forward to a unit
 * that takes a time.
 */
#include "plugin/units/units.h"

namespace qv::units {

// The node is made inside the scopes, so a GPU error raised while it is built fails the unit and
// destroys the node. A null node without such an error is an ordinary value and comes back as
// success.
Result<std::unique_ptr<Node>> node_unit(Gpu& gpu, std::string_view id, NodeMaker make) {
  return run_scoped(gpu, [&] { return make(gpu, id); });
}

Result<look::LookRuntime> look_unit(Gpu& gpu) {
  return run_scoped(gpu, [&] { return look::LookRuntime(gpu); });
}

Result<Passes> passes_unit(Gpu& gpu) {
  return run_scoped(gpu, [&] { return Passes::create(gpu); });
}

Result<Media> media_unit(Gpu& gpu) {
  return run_scoped(gpu, [&] { return Media::create(gpu); });
}

Result<IoPipelines> io_pipelines_unit(Gpu& gpu) {
  return run_scoped(gpu, [&] { return IoPipelines::create(gpu); });
}

bool switched_off(const nlohmann::json& params) {
  if (!params.is_object()) return false;
  auto it = params.find("enabled");
  // The type test has to precede `get<bool>()`, which throws on a value that is not a boolean. So
  // 0 and the text "false" both leave the step on.
  return it != params.end() && it->is_boolean() && !it->get<bool>();
}

// A null `params` counts as switched on, and the pointer is followed only after that test. `node`
// is not looked at here; the take-back unit tests it separately.
bool walks(const WalkingStep& step) {
  return step.enabled && step.id == "kineticTrace" && (step.params == nullptr || !switched_off(*step.params));
}

namespace {

// The caller must not already hold the lock: a `std::mutex` cannot be locked twice by one thread.
void submit(Frame& frame, std::mutex& submit_lock) {
  std::lock_guard lock(submit_lock);
  frame.submit();
}

// The shape every drawing unit shares: `record` fails (nothing submitted,
// the pool frame ended) or succeeds (closing copy, submit, pool frame ended).
template <class Record, class Close>
Result<void> drawing_unit(Gpu& gpu, std::mutex& submit_lock, pool::Pool<Target>& pool, bool begins_pool_frame,
                          Record&& record, Close&& close) {
  return run_scoped(gpu, [&]() -> Result<void> {
    Frame frame = gpu.frame();
    // False for the preview units, whose `draw` begins the pool frame itself; the end is called
    // here for both kinds.
    if (begins_pool_frame) pool.begin_frame();
    Result<void> drawn = record(frame);
    if (!drawn) {
      // Returning drops `frame` without a submit, so the recorded commands never run. The pool
      // frame still has to end, since that is when idle targets nobody asked for are freed.
      pool.end_frame();
      return drawn;
    }
    close(frame);
    submit(frame, submit_lock);
    pool.end_frame();
    // Not yet the unit's final answer: the scopes close after this body, so a captured GPU error
    // can still turn it into a failure once the frame is submitted.
    return {};
  });
}

}  // namespace

TakeBack take_back_unit(Gpu& gpu, std::mutex& submit_lock, std::span<const WalkingStep> steps) {
  // Wraps the answer so that `run_scoped` does not see a `Result` as the body's type. Returned
  // bare, the steps' failure and a GPU failure would end up in one and the same result.
  struct Inner {
    Result<bool> answer;
  };
  auto outcome = run_scoped(gpu, [&]() -> Inner {
    Frame frame = gpu.frame();
    Inner inner{true};
    bool all = true;
    for (const WalkingStep& step : steps) {
      if (!walks(step) || step.node == nullptr) continue;
      Result<bool> r = step.node->take_back(frame);
      if (!r) {
        inner.answer = r.error();
        break;
      }
      // The call above has already been made, so a false answer never skips a later step: answers
      // true, false, true give false after three calls.
      all = all && *r;
    }
    // Still true here unless a step failed; a stored failure must not be overwritten by the
    // combined answer.
    if (inner.answer) inner.answer = all;
    submit(frame, submit_lock);
    return inner;
  });
  if (!outcome) return outcome.error();
  return TakeBack(std::move(outcome->answer));
}

Result<void> picture_read_unit(Gpu& gpu, std::mutex& submit_lock, IoGpu& io, const FrameBuffers& buffers,
                               const BufferRange& source, const Target& target, const IoParams& read) {
  return run_scoped(gpu, [&] {
    Frame frame = gpu.frame();
    // Recorded ahead of the read pass, which may take its rows from the buffer this copy fills.
    record_staging_copy(frame, buffers);
    io.encode_read(gpu, frame, source, target, read);
    submit(frame, submit_lock);
  });
}

Result<void> one_shot_frame_unit(Gpu& gpu, std::mutex& submit_lock, IoGpu& io, pool::Pool<Target>& pool,
                                 const FrameBuffers& buffers, const IoParams& read, const LastLeg& last_leg) {
  return drawing_unit(
      gpu, submit_lock, pool, true,
      [&](Frame& frame) -> Result<void> {
        record_staging_copy(frame, buffers);
        const pool::Key key{{blocks::to_uint32(read.width), blocks::to_uint32(read.height)}, 1};
        const size_t index = pool.acquire(key, [&](const pool::Key& k) { return pool::make_pooled_target(gpu, k); });
        auto picture = pool.at(index);
        if (!picture) return picture.error();
        // Taken by value, so the drawing does not depend on the pool's entry staying in place
        // while `last_leg` runs.
        const Target target = **picture;
        io.encode_read(gpu, frame, buffers.source(), target, read);
        Result<void> drawn = last_leg(frame, target);
        // Handed over: back to the pool whatever the drawing did with it.
        Result<void> released = pool.release(index);
        // The release above has run by now, so a failed drawing does not keep the target held. If
        // both failed, the drawing's text is the one reported.
        if (!drawn) return drawn;
        return released;
      },
      [&](Frame& frame) { record_output_copy(frame, buffers); });
}

Result<void> float_walk_step_unit(Gpu& gpu, std::mutex& submit_lock, pool::Pool<Target>& pool, const Target& picture,
                                  double time_s, const WalkDraw& draw) {
  return drawing_unit(
      gpu, submit_lock, pool, true,
      [&](Frame& frame) -> Result<void> {
        auto index = draw(frame, picture, time_s);
        if (!index) return index.error();
        return pool.release(*index);
      },
      [](Frame&) {});
}

// The integer type alone selects this overload: index 45 means 1.5 seconds, while a double of 45
// means 45 seconds.
Result<void> float_walk_step_unit(Gpu& gpu, std::mutex& submit_lock, pool::Pool<Target>& pool, const Target& picture,
                                  uint64_t index, const WalkDraw& draw) {
  return float_walk_step_unit(gpu, submit_lock, pool, picture, walk_step_time(index), draw);
}

Result<void> float_final_unit(Gpu& gpu, std::mutex& submit_lock, pool::Pool<Target>& pool,
                              const FrameBuffers& buffers, const Target& picture, const LastLeg& last_leg) {
  // `picture` belongs to the caller, so unlike a walk step there is no pooled index to release.
  return drawing_unit(
      gpu, submit_lock, pool, true, [&](Frame& frame) { return last_leg(frame, picture); },
      [&](Frame& frame) { record_output_copy(frame, buffers); });
}

Result<void> preview_walk_step_unit(Gpu& gpu, std::mutex& submit_lock, pool::Pool<Target>& pool,
                                    const Target& picture, double time_s, const Target& output,
                                    const PreviewDraw& draw) {
  return drawing_unit(
      gpu, submit_lock, pool, false, [&](Frame& frame) { return draw(frame, picture, time_s, output); },
      [](Frame&) {});
}

Result<void> preview_walk_step_unit(Gpu& gpu, std::mutex& submit_lock, pool::Pool<Target>& pool,
                                    const Target& picture, uint64_t index, const Target& output,
                                    const PreviewDraw& draw) {
  return preview_walk_step_unit(gpu, submit_lock, pool, picture, walk_step_time(index), output, draw);
}

Result<void> preview_final_unit(Gpu& gpu, std::mutex& submit_lock, pool::Pool<Target>& pool, const Target& picture,
                                double time_s, const Target& output, const PreviewDraw& draw) {
  return preview_walk_step_unit(gpu, submit_lock, pool, picture, time_s, output, draw);
}

}  // namespace qv::units
