#include "render/fx/crt_screen/crt_screen.h"

#include "crt_screen_shaders.h"
#include "render/fx/crt_screen/params.h"
#include "render/shared/signal/one_pass.h"
#include "render/shared/signal/program.h"

namespace qv::fx::crt_screen {

std::unique_ptr<Node> node(Gpu& gpu) {
  constexpr std::string_view path = "fx/crt_screen/crtScreen.wgsl";
  return signal::one_pass_node(
      effect_id, key_names,
      signal::fragment_program(gpu, shaders::crt_screen::find(path), path, "qvstudio.fx.crtScreen", "fs_crt"),
      [](const params::Params& params, const nlohmann::json& defaults, Size source, const FrameStart& start,
         const StepClock&) {
        return pack_params(params, defaults, source, resolve_powered_on(params, start.loop));
      });
}

}  // namespace qv::fx::crt_screen
