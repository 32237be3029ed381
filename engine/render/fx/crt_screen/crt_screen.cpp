#include "render/fx/crt_screen/crt_screen.h"

#include <string>

#include <nlohmann/json.hpp>

#include "crt_screen_shaders.h"
#include "render/defaults/defaults.h"
#include "render/fx/crt_screen/params.h"
#include "render/node/frame.h"
#include "render/shared/signal/program.h"

namespace qv::fx::crt_screen {

namespace {

constexpr std::string_view program_path = "fx/crt_screen/crtScreen.wgsl";

Effect make_program(Gpu& gpu) {
  return signal::fragment_program(gpu, shaders::crt_screen::find(program_path), program_path, "qvstudio.fx.crtScreen",
                                  "fs_crt");
}

class CrtScreen final : public FramedNode {
 public:
  explicit CrtScreen(Gpu& gpu)
      : FramedNode(effect_id, key_names),
        program_(make_program(gpu)),
        defaults_(defaults(effect_id).value_or(nullptr)) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    blocks::CrtParams b = pack_params(params, defaults_, source.size, resolve_powered_on(params, start.loop));
    b.needsEdge = start.moves.head.z;
    return draw_full_frame(program_, frame, source, output, uniform("params", b), uniform("moves", start.moves));
  }

 private:
  Effect program_;
  nlohmann::json defaults_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<CrtScreen>(gpu); }

}  // namespace qv::fx::crt_screen
