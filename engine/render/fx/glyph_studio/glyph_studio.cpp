#include "render/fx/glyph_studio/glyph_studio.h"

#include <cmath>

#include "render/fx/glyph_studio/params.h"
#include "render/fx/glyph_studio/pass.h"
#include "render/host/host.h"
#include "render/node/frame.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::glyph_studio {

namespace {

// The picture in slot `index`, or the failure text naming it.
Result<const HostPicture*> held(const Held& held, size_t index, std::string_view name) {
  return held_picture(held, index, std::string(effect_id) + ": " + std::string(name));
}

class GlyphStudio final : public FramedNode {
 public:
  explicit GlyphStudio(Gpu& gpu) : FramedNode(effect_id, key_names), passes_(gpu) {}

  std::span<const std::string_view> host_kinds() const override { return glyph_studio::host_kinds; }

  std::vector<nlohmann::json> host_requests(const params::Get& params, Size, Size) const override {
    return glyph_studio::host_requests(params);
  }

  void use_host_picture(size_t slot, HostPicture picture) override { held_.put(slot, std::move(picture)); }

  void use_host_buffer(size_t slot, wgpu::Buffer buffer) override { held_.put(slot, std::move(buffer)); }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    auto tiles = held(held_, 0, "the tiles");
    if (!tiles.ok()) return tiles.error();
    auto boxes = held(held_, 1, "the ink boxes");
    if (!boxes.ok()) return boxes.error();
    const double t = start.time_s;
    const Geometry g = geometry(params, output.size, clock, t);
    const std::optional<SoftField> s = soft(params, g);
    const blocks::GsParams gs =
        pack(params, g, s, (*tiles)->num("count", 1), (*tiles)->num("accentCount", 0));
    Inputs in;
    in.source = &source;
    in.tiles = (*tiles)->view.get();
    in.boxes = (*boxes)->view.get();
    return passes_.draw(gpu, frame, in, output, g, s, gs, start.moves);
  }

 private:
  Passes passes_;
  Held held_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<GlyphStudio>(gpu); }

}  // namespace qv::fx::glyph_studio
