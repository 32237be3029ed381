#include "render/fx/film_prism/film_prism.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "film_prism_shaders.h"
#include "render/compiled_out/compiled_out.h"
#include "render/defaults/defaults.h"
#include "render/fx/film_prism/params.h"
#include "render/graph/look/look.h"
#include "render/node/frame.h"
#include "render/node/program.h"

namespace qv::fx::film_prism {

namespace {

constexpr std::string_view path = "fx/film_prism/filmPrism.wgsl";

// Bytes of display values a frame of `size` takes (one vec4f a texel).
uint64_t display_bytes(Size size) { return uint64_t{size.width} * size.height * 16; }

// `entry` of the bundle into one target of `format`, grading its source
// reads as `grade` says and keeping the display values in the buffer or
// the texture as `buffered` says; the display values and the grade tables
// are read without a sampler.
Effect program(Gpu& gpu, std::string label, std::string entry, WGPUTextureFormat format, bool buffered,
               look::ReadGrade grade = look::ReadGrade::none) {
  const ShaderSource& s = compiled_in(shaders::film_prism::find(path), label, path);
  std::string text = look::graded_text(s.wgsl, grade);
  if (!buffered) {
    std::string textured = set_flag(text, "FILM_DISPLAY_BUFFERED", true, false);
    if (textured == text) fault("filmPrism: the program has no FILM_DISPLAY_BUFFERED flag to set");
    text = std::move(textured);
  }
  return entry_program(gpu, ShaderSource{path, text, s.layout}, std::move(label), std::move(entry), format,
                       {"display_tex", "lookTable"});
}

// Display values are drawn into the buffer by a program whose colour
// target is only there to rasterise (one byte a texel), or into a texture.
WGPUTextureFormat display_format(bool buffered) {
  return buffered ? WGPUTextureFormat_R8Unorm : WGPUTextureFormat_RGBA32Float;
}

// The labels of the programs that keep the display values in a texture
// end in ".texture".
std::string texture_suffix(bool buffered) { return buffered ? "" : ".texture"; }

class FilmPrism final : public FramedNode, public look::GradeReader {
 public:
  // `most_buffered` caps the display bytes kept in a buffer (the device's
  // binding limit); larger frames read them from a texture.
  FilmPrism(Gpu& gpu, uint64_t most_buffered)
      : FramedNode(effect_id, key_names),
        most_buffered_(most_buffered),
        none_(gpu.texture({1, 1}, WGPUTextureFormat_RGBA32Float, "qvstudio.fx.filmPrism.none")),
        none_values_(gpu.buffer(16, WGPUBufferUsage_Storage, "qvstudio.fx.filmPrism.noneValues")),
        defaults_(defaults(effect_id).value_or(nullptr)) {
    (void)film(gpu, true);
    (void)display(gpu, true, look::ReadGrade::none);
  }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    auto block = pack_film_params(params, defaults_, source.size, start.loop);
    block.needsEdge = start.moves.head.z;
    // The source as display values once (graded where each texel is read),
    // for the trail, aberration and halation taps. A frame whose display
    // program is not ready records no draw (the wait notes the miss); an
    // fs_film not ready leaves out its own draw.
    const bool buffered = display_bytes(source.size) <= most_buffered_;
    const look::GradeOnRead* grade = grade_on_read();
    Effect& display_program = display(gpu, buffered, look::grade_of(grade));
    // The main program is asked for before the display program is waited
    // for, so a way's two builds start together on its first frame (the
    // texture way serves frames too large for one storage binding, such as
    // 4096 x 2160 under a 128 MiB limit).
    Effect& film_program = film(gpu, buffered);
    if (!display_program.built_for_blocks(start.moves, {})) return {};
    const WGPUTextureFormat format = display_format(buffered);
    if (!display_target_ || display_target_->size != source.size || display_target_->format != format)
      display_target_ = gpu.texture(source.size, format, "qvstudio.fx.filmPrism.display");
    if (!buffered) {
      values_ = {};
    } else if (!values_ || values_size_ != source.size) {
      values_ = gpu.buffer(std::max<uint64_t>(display_bytes(source.size), 16), WGPUBufferUsage_Storage,
                           "qvstudio.fx.filmPrism.values");
      values_size_ = source.size;
    }
    const WGPUBuffer values = buffered ? values_.get() : none_values_.get();
    const Named<WGPUBuffer> buffers[] = {{"display_values", values}};
    QV_TRY(write_blocks(display_program, uniform("params", block), uniform("moves", start.moves)));
    const WGPUTextureView table = grade ? grade->table.view.get() : none_.view.get();
    const Named<WGPUTextureView> plain[] = {
        {"src", source.view.get()}, {"display_tex", none_.view.get()}, {"lookTable", table}};
    display_program.draw_into(frame, display_target_->view.get(), false, Resources{plain, {}, buffers});
    QV_TRY(write_blocks(film_program, uniform("params", block), uniform("moves", start.moves)));
    const WGPUTextureView shown = buffered ? none_.view.get() : display_target_->view.get();
    const Named<WGPUTextureView> in[] = {
        {"src", source.view.get()}, {"display_tex", shown}, {"lookTable", none_.view.get()}};
    film_program.draw_into(frame, output.view.get(), false, Resources{in, {}, buffers});
    return {};
  }

 private:
  // The main program reading the buffer or the texture, built when first
  // asked for.
  Effect& film(Gpu& gpu, bool buffered) {
    return built_once(films_[buffered], [&] {
      return program(gpu, "qvstudio.fx.filmPrism" + texture_suffix(buffered), "fs_film", WGPUTextureFormat_RGBA16Float,
                     buffered);
    });
  }

  // The display program grading as `grade`, built when first asked for.
  Effect& display(Gpu& gpu, bool buffered, look::ReadGrade grade) {
    return built_once(displays_[buffered][static_cast<size_t>(grade)], [&] {
      const std::string label =
          "qvstudio.fx.filmPrism.display" + std::string(look::grade_suffix(grade)) + texture_suffix(buffered);
      return program(gpu, label, "fs_filmDisplay", display_format(buffered), buffered, grade);
    });
  }

  uint64_t most_buffered_;
  std::optional<Effect> films_[2];        // by buffered
  std::optional<Effect> displays_[2][3];  // by buffered, look::ReadGrade
  Target none_;
  wgpu::Buffer none_values_;
  nlohmann::json defaults_;
  std::optional<Target> display_target_;
  wgpu::Buffer values_;
  Size values_size_{};
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<FilmPrism>(gpu, storage_binding_limit(gpu)); }

std::unique_ptr<Node> texture_read_node(Gpu& gpu) { return std::make_unique<FilmPrism>(gpu, 0); }

}  // namespace qv::fx::film_prism
