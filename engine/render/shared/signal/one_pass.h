// The node of a light or signal effect that draws one program in one
// full-frame pass: its "params" block packed from the step, its render
// defaults and the source size, and the step's sound moves ("moves"), the
// block's needsEdge taken from the moves block. Owned by the registry's
// caller; one thread at a time.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "render/defaults/defaults.h"
#include "render/effect/effect.h"
#include "render/node/frame.h"

namespace qv::signal {

// `pack(params, defaults, source size, loop clock, step clock)` answers the
// effect's "params" block.
template <class Pack>
class OnePassNode final : public FramedNode {
 public:
  OnePassNode(std::string_view id, params::KeyList keys, Effect program, Pack pack)
      : FramedNode(id, keys),
        program_(std::move(program)),
        pack_(std::move(pack)),
        defaults_(defaults(id).value_or(nullptr)) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    auto block = pack_(params, defaults_, source.size, start, clock);
    block.needsEdge = start.moves.head.z;
    return draw_full_frame(program_, frame, source, output, uniform("params", block), uniform("moves", start.moves));
  }

 private:
  Effect program_;
  Pack pack_;
  nlohmann::json defaults_;
};

template <class Pack>
std::unique_ptr<Node> one_pass_node(std::string_view id, params::KeyList keys, Effect program, Pack pack) {
  return std::make_unique<OnePassNode<Pack>>(id, keys, std::move(program), std::move(pack));
}

}  // namespace qv::signal
