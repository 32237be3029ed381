/*
 * Draws the crystal effect in one full-frame pass: each frame packs the settings for the source
 * size and loop, then binds them with the field and moves blocks that FramedNode hands over in the
 * frame start.
 */
#include "render/fx/crystal/crystal.h"

#include "crystal_shaders.h"
#include "render/fx/crystal/params.h"
#include "render/node/frame.h"
#include "render/shared/signal/program.h"

namespace qv::fx::crystal {

namespace {

class Crystal final : public FramedNode {
 public:
  explicit Crystal(Gpu& gpu)
      : FramedNode(effect_id, key_names),
        program_(signal::fragment_program(gpu, shaders::crystal::find(path), path, "qvstudio.fx.crystal",
                                          "fs_crystal")) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    blocks::CrystalParams block = pack_params(params, source.size, start.loop);
    // Whether edges are needed is known from the moves block, not the settings, so it is filled in
    // after packing and before the block is bound.
    block.needsEdge = start.moves.head.z;
    return draw_full_frame(program_, frame, source, output, uniform("params", block), uniform("field", start.field),
                           uniform("moves", start.moves));
  }

 private:
  static constexpr std::string_view path = "fx/crystal/crystal.wgsl";
  Effect program_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Crystal>(gpu); }

}  // namespace qv::fx::crystal
