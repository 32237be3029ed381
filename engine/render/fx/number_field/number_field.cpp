/*
 * Turns parameters and atlases into one drawn frame. The host answers the node's atlas request
 * through use_glyph_atlas, and draw_frame refuses to go on until the three weights have arrived in
 * the expected form. It then resolves the parameters into dials, the dials into a layout, and
 * copies the layout into the frame shape and the uniform blocks that the passes take. The size
 * limits are checked before the passes run, so a frame that is too large ends in a message.
 */
#include "render/fx/number_field/number_field.h"

#include <cmath>
#include <optional>
#include <string>

#include "render/defaults/defaults.h"
#include "render/fx/number_field/params.h"
#include "render/fx/number_field/pass.h"
#include "render/node/frame.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::number_field {

namespace {

// The glyph order counts as much as the set: the CPU twin takes digit d from tile d, so the same
// ten glyphs shuffled are refused.
bool digit_atlas(const std::optional<GlyphAtlas>& a) {
  if (!a || a->layout != "center" || a->tile_size != atlas_tile_size || a->glyphs.size() != digit_glyphs.size())
    return false;
  for (size_t i = 0; i < digit_glyphs.size(); ++i)
    if (a->glyphs[i] != digit_glyphs[i]) return false;
  return true;
}

class NumberField final : public FramedNode {
 public:
  explicit NumberField(Gpu& gpu)
      : FramedNode(effect_id, key_names),
        programs_(make_programs(gpu)),
        sampler_(linear_sampler(gpu)),
        defaults_(qv::defaults(effect_id).value_or(nlohmann::json())) {}

  std::optional<nlohmann::json> atlas_request(const nlohmann::json& parameters) const override {
    return number_field::atlas_request(params::Get(parameters), defaults_);
  }

  void use_glyph_atlas(GlyphAtlas&& atlas) override {
    // Another weight, such as 500, matches no branch and is dropped. A later atlas of the same
    // weight replaces the earlier one, even when digit_atlas will refuse it at the next frame.
    if (atlas.weight == 400) light_ = std::move(atlas);
    else if (atlas.weight == 600) medium_ = std::move(atlas);
    else if (atlas.weight == 700) heavy_ = std::move(atlas);
  }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    if (!digit_atlas(light_) || !digit_atlas(medium_) || !digit_atlas(heavy_))
      return make_error(ErrorKind::invalid,
                        "numberField: the host handed fewer than its three digit atlases (weights 400, 600, 700) "
                        "for these glyphs");
    const bool canvas_mode = !(source.size == output.size);
    const Size canvas{std::max(source.size.width, 1u), std::max(source.size.height, 1u)};
    const Dials dials = dials_of(params, canvas_mode, canvas);
    const Layout layout = layout_of(params, dials, canvas);

    FrameShape shape;
    shape.numbers = shown(params, key("showNumbers"));
    shape.show_lines = shown(params, key("showLines"));
    shape.grid = {layout.columns, layout.rows};
    shape.lines = layout.lines;
    shape.steps = layout.steps;
    shape.points = layout.points;
    shape.digits = layout.digits;
    if (shape.show_lines) {
      // The limit is looked up just for frames that show lines, so 5000 lines pass while showLines
      // is off.
      const WGPULimits& limits = gpu.limits();
      const uint32_t most = line_limit(limits.maxTextureDimension2D);
      if (layout.lines > most)
        return make_error(ErrorKind::invalid, "numberField: the line count (" + std::to_string(layout.lines) +
                                                  ") is above the most this device walks (" + std::to_string(most) +
                                                  ")");
    }
    // The first factor is widened so the product is formed in 64 bits; 65536 x 65536 x 1 would
    // wrap to 0 in 32 bits and slip through.
    if (shape.numbers && uint64_t{layout.columns} * layout.rows * layout.digits > 0xffffffffull)
      return make_error(ErrorKind::invalid, "numberField: the grid (" + std::to_string(layout.columns) + "x" +
                                                std::to_string(layout.rows) + ") has more cells than a frame draws");

    const motion::LoopClock& loop = start.loop;
    Blocks b;
    b.nf = pack(params, dials, layout, canvas,
                {static_cast<double>(light_->cols), static_cast<double>(light_->rows),
                 static_cast<double>(light_->glyphs.size())},
                loop.progress, defaults_);
    b.view = view_of(canvas, output.size);
    b.moves = start.moves;
    b.field = start.field;
    // Written after the copy of start.field, which would otherwise overwrite the layout's scale.
    b.field.f4.y = layout.scale;
    // Borrowed handles: the node's members own the textures and the sampler and outlive this call.
    Atlases atlases{light_->texture.view.get(), medium_->texture.view.get(), heavy_->texture.view.get(),
                    sampler_.get()};
    return draw(gpu, programs_, targets_, buffers_, frame, source, output, b, shape, atlases);
  }

 private:
  Programs programs_;
  Targets targets_;
  Buffers buffers_;
  wgpu::Sampler sampler_;
  nlohmann::json defaults_;
  std::optional<GlyphAtlas> light_;
  std::optional<GlyphAtlas> medium_;
  std::optional<GlyphAtlas> heavy_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<NumberField>(gpu); }

}  // namespace qv::fx::number_field
