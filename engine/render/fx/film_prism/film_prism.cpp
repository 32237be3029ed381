#include "render/fx/film_prism/film_prism.h"

#include <string>

#include <nlohmann/json.hpp>

#include "film_prism_shaders.h"
#include "render/defaults/defaults.h"
#include "render/fx/film_prism/params.h"
#include "render/node/frame.h"
#include "render/shared/signal/program.h"

namespace qv::fx::film_prism {

namespace {

constexpr std::string_view program_path = "fx/film_prism/filmPrism.wgsl";

Effect make_program(Gpu& gpu) {
  return signal::fragment_program(gpu, shaders::film_prism::find(program_path), program_path, "qvstudio.fx.filmPrism",
                                  "fs_film");
}

class FilmPrism final : public FramedNode {
 public:
  explicit FilmPrism(Gpu& gpu)
      : FramedNode(effect_id, key_names),
        program_(make_program(gpu)),
        defaults_(defaults(effect_id).value_or(nullptr)) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    blocks::FilmPrismParams b = pack_film_params(params, defaults_, source.size, start.loop);
    b.needsEdge = start.moves.head.z;
    return draw_full_frame(program_, frame, source, output, uniform("params", b), uniform("moves", start.moves));
  }

 private:
  Effect program_;
  nlohmann::json defaults_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<FilmPrism>(gpu); }

}  // namespace qv::fx::film_prism
