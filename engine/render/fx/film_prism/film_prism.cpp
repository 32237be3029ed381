#include "render/fx/film_prism/film_prism.h"

#include "film_prism_shaders.h"
#include "render/fx/film_prism/params.h"
#include "render/shared/signal/one_pass.h"
#include "render/shared/signal/program.h"

namespace qv::fx::film_prism {

std::unique_ptr<Node> node(Gpu& gpu) {
  constexpr std::string_view path = "fx/film_prism/filmPrism.wgsl";
  return signal::one_pass_node(
      effect_id, key_names,
      signal::fragment_program(gpu, shaders::film_prism::find(path), path, "qvstudio.fx.filmPrism", "fs_film"),
      [](const params::Params& params, const nlohmann::json& defaults, Size source, const FrameStart& start,
         const StepClock&) { return pack_film_params(params, defaults, source, start.loop); });
}

}  // namespace qv::fx::film_prism
