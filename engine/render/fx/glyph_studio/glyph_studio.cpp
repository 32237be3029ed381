/*
 * Turns one step of the effect into a frame: two host pictures, the tiles in slot 0 and the ink
 * boxes in slot 1, are fetched, the params become geometry, an optional soft field and a packed
 * block, and the passes draw from all of these. If either picture is not ready, its error is
 * returned before anything is drawn.
 */
#include "render/fx/glyph_studio/glyph_studio.h"

#include <cmath>

#include "render/fx/glyph_studio/params.h"
#include "render/fx/glyph_studio/pass.h"
#include "render/host/host.h"
#include "render/node/held_node.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::glyph_studio {

namespace {

class GlyphStudio final : public HostPictureNode {
 public:
  explicit GlyphStudio(Gpu& gpu) : HostPictureNode(effect_id, key_names, glyph_studio::host_kinds), passes_(gpu) {}

  std::vector<nlohmann::json> host_requests(const params::Get& params, Size, Size) const override {
    return glyph_studio::host_requests(params);
  }

  void use_host_buffer(size_t slot, wgpu::Buffer buffer) override { hold_buffer(slot, std::move(buffer)); }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    auto tiles = picture(0, "the tiles");
    if (!tiles.ok()) return tiles.error();
    auto boxes = picture(1, "the ink boxes");
    if (!boxes.ok()) return boxes.error();
    const double t = start.time_s;
    // Geometry comes first because the soft field and the packed block are both derived from it.
    const Geometry g = geometry(params, output.size, clock, t);
    const std::optional<SoftField> s = soft(params, g);
    const blocks::GsParams gs =
        pack(params, g, s, (*tiles)->num("count", 1), (*tiles)->num("accentCount", 0));
    // Inputs borrows the source and both views through pointers and raw handles, so the pictures
    // must outlive the draw call.
    Inputs in;
    in.source = &source;
    in.tiles = (*tiles)->view.get();
    in.boxes = (*boxes)->view.get();
    return passes_.draw(gpu, frame, in, output, g, s, gs, start.moves);
  }

 private:
  Passes passes_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<GlyphStudio>(gpu); }

}  // namespace qv::fx::glyph_studio
