#include "render/fx/glitch/glitch.h"

#include <string>

#include <nlohmann/json.hpp>

#include "glitch_shaders.h"
#include "render/defaults/defaults.h"
#include "render/fx/glitch/params.h"
#include "render/node/frame.h"
#include "render/shared/signal/program.h"

namespace qv::fx::glitch {

namespace {

constexpr std::string_view program_path = "fx/glitch/glitch.wgsl";

Effect make_program(Gpu& gpu) {
  return signal::fragment_program(gpu, shaders::glitch::find(program_path), program_path, "qvstudio.fx.glitch",
                                  "fs_glitch");
}

class Glitch final : public FramedNode {
 public:
  explicit Glitch(Gpu& gpu)
      : FramedNode(effect_id, key_names),
        program_(make_program(gpu)),
        defaults_(defaults(effect_id).value_or(nullptr)) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const Animated a = animated_glitch(params, defaults_, clock.doc_loop_on, start.time_s, clock.doc_loop_s);
    blocks::GlitchParams b = pack_params(params, source.size, a);
    b.needsEdge = start.moves.head.z;
    return draw_full_frame(program_, frame, source, output, uniform("params", b), uniform("moves", start.moves));
  }

 private:
  Effect program_;
  nlohmann::json defaults_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Glitch>(gpu); }

}  // namespace qv::fx::glitch
