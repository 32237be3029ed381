// The frame most effects record: the step's finite time and loop clock, the
// sound-moves block and the field-motion block, then the effect's own blocks
// and passes. An effect derives from `FramedNode` and writes `draw_frame`; one
// that needs a frame of its own implements `apply_typed` instead.
#pragma once

#include <string_view>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/node.h"
#include "render/node/step_clock.h"
#include "render/params/params.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/shared.h"

namespace qv {

// What every frame starts from.
struct FrameStart {
  double time_s = 0;           // the frame's time; a time that is not finite reads 0
  motion::LoopClock loop;      // the step's loop clock at `time_s`
  blocks::MovesParams moves;   // the sound moves of `clock`
  blocks::FieldParams field;   // the field motion at `time_s`
};

// The moves block first (its refusal is the frame's), then the rest.
Result<FrameStart> start_frame(const params::Params& params, const StepClock& clock, std::string_view effect_id,
                               double time_s);

class FramedNode : public Node {
 public:
  // `id` and `keys` are static data of the effect.
  FramedNode(std::string_view id, params::KeyList keys) : id_(id), keys_(keys) {}

  std::string_view id() const final { return id_; }
  std::optional<params::KeyList> keys() const final { return keys_; }

  Result<void> apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) final;

 protected:
  // Packs the effect's own blocks beside `start` and records its passes.
  virtual Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                                  const params::Params& params, const StepClock& clock, const FrameStart& start) = 0;

 private:
  std::string_view id_;
  params::KeyList keys_;
};

// A uniform block of a program, by the name its shader gives it.
template <class Block>
struct UniformBlock {
  std::string_view name;
  const Block& value;
};

template <class Block>
UniformBlock<Block> uniform(std::string_view name, const Block& value) {
  return {name, value};
}

// Writes `blocks` in order; the first refusal is the answer.
template <class... Block>
Result<void> write_blocks(Effect& program, const UniformBlock<Block>&... blocks) {
  Result<void> written;
  ((written = written.ok() ? program.write(blocks.name, blocks.value) : written), ...);
  return written;
}

// Writes `blocks`, then draws one full-frame pass of `program` reading
// `source` as "src" into `output`. A refused block is the answer and nothing
// is drawn.
template <class... Block>
Result<void> draw_full_frame(Effect& program, Frame& frame, const Target& source, const Target& output,
                             const UniformBlock<Block>&... blocks) {
  QV_TRY(write_blocks(program, blocks...));
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

// As above, with the layer's `picture` bound as "picture" beside "src".
template <class... Block>
Result<void> draw_full_frame(Effect& program, Frame& frame, const Target& source, const Target& picture,
                             const Target& output, const UniformBlock<Block>&... blocks) {
  QV_TRY(write_blocks(program, blocks...));
  const Named<WGPUTextureView> textures[] = {{"src", source.view.get()}, {"picture", picture.view.get()}};
  program.draw_into(frame, output.view.get(), false, Resources{textures, {}, {}});
  return {};
}

}  // namespace qv
