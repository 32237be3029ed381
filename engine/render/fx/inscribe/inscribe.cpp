/*
 * Draws the inscribe effect as a node on top of the shared glyph atlas machinery. The node states
 * which atlas its parameters need, and each frame checks that the atlas it holds still fits them,
 * packs the uniform blocks, picks a program slot and records one pass. Only the programs and the
 * default foreground outlive a frame.
 */
#include "render/fx/inscribe/inscribe.h"

#include <cmath>
#include <optional>

#include "render/defaults/defaults.h"
#include "render/fx/inscribe/params.h"
#include "render/fx/inscribe/pass.h"
#include "render/node/held_node.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::inscribe {

namespace {

// Empty when the defaults lack the effect or its foreground; `draw_frame` then hands `pack` a null
// pointer.
std::optional<nlohmann::json> foreground_default() {
  const std::optional<nlohmann::json> d = qv::defaults(effect_id);
  if (!d || !d->is_object() || !d->contains("foreground")) return std::nullopt;
  return d->at("foreground");
}

class Inscribe final : public GlyphAtlasNode {
 public:
  explicit Inscribe(Gpu& gpu)
      : GlyphAtlasNode(gpu, effect_id, key_names), foreground_(foreground_default()) {}

  std::optional<nlohmann::json> atlas_request(const nlohmann::json& parameters) const override {
    return inscribe::atlas_request(params::Get(parameters));
  }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    // Must come first, because the checks below already read `atlas()`.
    QV_TRY(atlas_ready());
    // Glyph indices and tile positions are computed from this atlas, so one made for other
    // parameters would print wrong glyphs; the frame is refused instead.
    if (atlas().glyphs != glyphs_of(params) || atlas().weight != atlas_weight(params) ||
        atlas().layout != "center" || atlas().tile_size != atlas_tile)
      return make_error(ErrorKind::invalid, "inscribe: the host's atlas is for other glyphs, weight, layout or tile size");
    const double t = start.time_s;
    const AtlasGrid grid = grid_of(atlas());
    Blocks b;
    b.inscribe = pack(params, output.size, grid, foreground_ ? &*foreground_ : nullptr, t, start.moves.head.z);
    b.field = start.field;
    b.moves = start.moves;
    // The slot depends on a lane that `pack` has just written, so packing has to precede this.
    const int slot = slot_of(b.inscribe.hdr.y, source.size, output.size);
    Textures tex;
    tex.source = source.view.get();
    tex.atlas = atlas_view();
    tex.sampler = sampler();
    tex.picture = clock.picture ? clock.picture->view.get() : source.view.get();
    return draw(gpu, programs_, slot, frame, output.view.get(), tex, b);
  }

 private:
  Programs programs_;
  std::optional<nlohmann::json> foreground_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Inscribe>(gpu); }

}  // namespace qv::fx::inscribe
