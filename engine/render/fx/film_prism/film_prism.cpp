#include "render/fx/film_prism/film_prism.h"

#include <optional>
#include <string>
#include <utility>

#include "film_prism_shaders.h"
#include "render/defaults/defaults.h"
#include "render/fx/film_prism/params.h"
#include "render/graph/look/look.h"
#include "render/node/frame.h"
#include "render/node/program.h"

namespace qv::fx::film_prism {

namespace {

constexpr std::string_view path = "fx/film_prism/filmPrism.wgsl";

// `entry` of the bundle into one target of `format`, grading its source
// reads as `grade` says; the display values and the grade tables are read
// without a sampler.
Effect program(Gpu& gpu, std::string label, std::string entry, WGPUTextureFormat format,
               look::ReadGrade grade = look::ReadGrade::none) {
  const ShaderSource& s = compiled_in(shaders::film_prism::find(path), label, path);
  return entry_program(gpu, ShaderSource{path, look::graded_text(s.wgsl, grade), s.layout}, std::move(label),
                       std::move(entry), format, {"display_tex", "lookTable"});
}

class FilmPrism final : public FramedNode, public look::GradeReader {
 public:
  explicit FilmPrism(Gpu& gpu)
      : FramedNode(effect_id, key_names),
        program_(program(gpu, "qvstudio.fx.filmPrism", "fs_film", WGPUTextureFormat_RGBA16Float)),
        none_(gpu.texture({1, 1}, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.filmPrism.none")),
        defaults_(defaults(effect_id).value_or(nullptr)) {
    (void)display(gpu, look::ReadGrade::none);
  }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    auto block = pack_film_params(params, defaults_, source.size, start.loop);
    block.needsEdge = start.moves.head.z;
    // The source as display values once (graded where each texel is read),
    // for the trail, aberration and halation taps. A frame whose display
    // program is not ready records no draw (the wait notes the miss); an
    // fs_film not ready leaves out its own draw.
    const look::GradeOnRead* grade = grade_on_read();
    Effect& display_program = display(gpu, look::grade_of(grade));
    if (!display_program.built_for_blocks(start.moves, {})) return {};
    if (!display_target_ || display_target_->size != source.size)
      display_target_ = gpu.texture(source.size, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.filmPrism.display");
    QV_TRY(write_blocks(display_program, uniform("params", block), uniform("moves", start.moves)));
    const WGPUTextureView table = grade ? grade->table.view.get() : none_.view.get();
    const Named<WGPUTextureView> plain[] = {
        {"src", source.view.get()}, {"display_tex", none_.view.get()}, {"lookTable", table}};
    display_program.draw_into(frame, display_target_->view.get(), false, Resources{plain, {}, {}});
    QV_TRY(write_blocks(program_, uniform("params", block), uniform("moves", start.moves)));
    const Named<WGPUTextureView> in[] = {{"src", source.view.get()},
                                         {"display_tex", display_target_->view.get()},
                                         {"lookTable", none_.view.get()}};
    program_.draw_into(frame, output.view.get(), false, Resources{in, {}, {}});
    return {};
  }

 private:
  // The display program grading as `grade`, built when first asked for.
  Effect& display(Gpu& gpu, look::ReadGrade grade) {
    return built_once(displays_[static_cast<size_t>(grade)], [&] {
      return program(gpu, "qvstudio.fx.filmPrism.display" + std::string(look::grade_suffix(grade)), "fs_filmDisplay",
                     WGPUTextureFormat_RGBA32Float, grade);
    });
  }

  Effect program_;
  std::optional<Effect> displays_[3];  // by look::ReadGrade
  Target none_;
  nlohmann::json defaults_;
  std::optional<Target> display_target_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<FilmPrism>(gpu); }

}  // namespace qv::fx::film_prism
