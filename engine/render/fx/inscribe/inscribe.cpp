#include "render/fx/inscribe/inscribe.h"

#include <cmath>
#include <optional>

#include "render/defaults/defaults.h"
#include "render/fx/inscribe/params.h"
#include "render/fx/inscribe/pass.h"
#include "render/node/frame.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::inscribe {

namespace {

std::optional<nlohmann::json> foreground_default() {
  const std::optional<nlohmann::json> d = qv::defaults(effect_id);
  if (!d || !d->is_object() || !d->contains("foreground")) return std::nullopt;
  return d->at("foreground");
}

class Inscribe final : public FramedNode {
 public:
  explicit Inscribe(Gpu& gpu)
      : FramedNode(effect_id, key_names), foreground_(foreground_default()), sampler_(linear_sampler(gpu)) {}

  std::optional<nlohmann::json> atlas_request(const nlohmann::json& parameters) const override {
    return inscribe::atlas_request(params::Get(parameters));
  }

  void use_glyph_atlas(GlyphAtlas&& atlas) override { atlas_ = std::move(atlas); }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    if (!atlas_) return make_error(ErrorKind::invalid, "inscribe: no glyph atlas (the host draws it)");
    if (atlas_->glyphs != glyphs_of(params) || atlas_->weight != atlas_weight(params) ||
        atlas_->layout != "center" || atlas_->tile_size != atlas_tile)
      return make_error(ErrorKind::invalid, "inscribe: the host's atlas is for other glyphs, weight, layout or tile size");
    const double t = start.time_s;
    const AtlasGrid grid{static_cast<double>(atlas_->cols), static_cast<double>(atlas_->rows),
                         static_cast<double>(atlas_->glyphs.size())};
    Blocks b;
    b.inscribe = pack(params, output.size, grid, foreground_ ? &*foreground_ : nullptr, t, start.moves.head.z);
    b.field = start.field;
    b.moves = start.moves;
    const int slot = slot_of(b.inscribe.hdr.y, source.size, output.size);
    Textures tex;
    tex.source = source.view.get();
    tex.atlas = atlas_->texture.view.get();
    tex.sampler = sampler_.get();
    tex.picture = clock.picture ? clock.picture->view.get() : source.view.get();
    return draw(gpu, programs_, slot, frame, output.view.get(), tex, b);
  }

 private:
  Programs programs_;
  std::optional<GlyphAtlas> atlas_;
  std::optional<nlohmann::json> foreground_;
  wgpu::Sampler sampler_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Inscribe>(gpu); }

}  // namespace qv::fx::inscribe
