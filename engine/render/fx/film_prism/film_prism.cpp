#include "render/fx/film_prism/film_prism.h"

#include <optional>
#include <string>

#include "film_prism_shaders.h"
#include "render/defaults/defaults.h"
#include "render/fx/film_prism/params.h"
#include "render/node/frame.h"
#include "render/node/program.h"

namespace qv::fx::film_prism {

namespace {

constexpr std::string_view path = "fx/film_prism/filmPrism.wgsl";

// `entry` of the bundle into one target of `format`; the display values are
// read without a sampler.
Effect program(Gpu& gpu, std::string label, std::string entry, WGPUTextureFormat format) {
  const ShaderSource& s = compiled_in(shaders::film_prism::find(path), label, path);
  return entry_program(gpu, s, std::move(label), std::move(entry), format, {"display_tex"});
}

class FilmPrism final : public FramedNode {
 public:
  explicit FilmPrism(Gpu& gpu)
      : FramedNode(effect_id, key_names),
        program_(program(gpu, "qvstudio.fx.filmPrism", "fs_film", WGPUTextureFormat_RGBA16Float)),
        display_(program(gpu, "qvstudio.fx.filmPrism.display", "fs_filmDisplay", WGPUTextureFormat_RGBA32Float)),
        none_(gpu.texture({1, 1}, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.filmPrism.none")),
        defaults_(defaults(effect_id).value_or(nullptr)) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    auto block = pack_film_params(params, defaults_, source.size, start.loop);
    block.needsEdge = start.moves.head.z;
    // The source as display values once, for the trail, aberration and
    // halation taps; a frame whose programs are not both ready records no
    // draw (the wait notes the miss).
    if (!display_.built_for_blocks(start.moves, {})) return {};
    if (!display_target_ || display_target_->size != source.size)
      display_target_ = gpu.texture(source.size, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.filmPrism.display");
    QV_TRY(write_blocks(display_, uniform("params", block), uniform("moves", start.moves)));
    const Named<WGPUTextureView> plain[] = {{"src", source.view.get()}, {"display_tex", none_.view.get()}};
    display_.draw_into(frame, display_target_->view.get(), false, Resources{plain, {}, {}});
    QV_TRY(write_blocks(program_, uniform("params", block), uniform("moves", start.moves)));
    const Named<WGPUTextureView> in[] = {{"src", source.view.get()}, {"display_tex", display_target_->view.get()}};
    program_.draw_into(frame, output.view.get(), false, Resources{in, {}, {}});
    return {};
  }

 private:
  Effect program_, display_;
  Target none_;
  nlohmann::json defaults_;
  std::optional<Target> display_target_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<FilmPrism>(gpu); }

}  // namespace qv::fx::film_prism
