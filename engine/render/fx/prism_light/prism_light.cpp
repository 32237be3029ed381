/*
 * Adapts the effect to the node interface: a frame's parameters are normalised against the render
 * defaults and the source's size, then handed to the passes, which keep their GPU objects from one
 * frame to the next.
 */
#include "render/fx/prism_light/prism_light.h"

#include <nlohmann/json.hpp>

#include "render/defaults/defaults.h"
#include "render/fx/prism_light/geometry.h"
#include "render/fx/prism_light/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::prism_light {

namespace {

class PrismLight final : public FramedNode {
 public:
  explicit PrismLight(Gpu& gpu)
      : FramedNode(effect_id, key_names), defaults_(defaults(effect_id).value_or(nlohmann::json())), passes_(gpu) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    // Tested before the passes are called, so a refused frame records nothing here and leaves
    // their cached segments as they were.
    if (motion::has_moves(params))
      return make_error(ErrorKind::invalid, std::string(effect_id) + ": sound moves are not ported");
    const PrismSettings s = normalize(params, defaults_, source.size.width, source.size.height, clock, start.time_s);
    return passes_.draw(gpu, frame, source, output, s);
  }

 private:
  nlohmann::json defaults_;
  Passes passes_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<PrismLight>(gpu); }

}  // namespace qv::fx::prism_light
