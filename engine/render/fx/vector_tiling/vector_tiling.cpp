#include "render/fx/vector_tiling/vector_tiling.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/fault.h"
#include "render/fx/vector_tiling/motif_cache.h"
#include "render/fx/vector_tiling/params.h"
#include "render/fx/vector_tiling/pass.h"
#include "render/node/frame.h"

namespace qv::fx::vector_tiling {

namespace {

std::vector<std::string> library() {
  auto markups = motif_markups();
  if (!markups.ok()) fault(markups.message());
  return std::move(*markups);
}

Passes passes(Gpu& gpu) {
  auto made = Passes::create(gpu);
  if (!made.ok()) fault("vectorTiling: " + made.message());
  return std::move(*made);
}

class VectorTiling final : public FramedNode {
 public:
  explicit VectorTiling(Gpu& gpu) : FramedNode(effect_id, key_names), markups_(library()), passes_(passes(gpu)) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    auto sources = slot_sources(params);
    if (!sources.ok()) return sources.error();
    std::array<Slot, slot_count> slots;
    Draw d;
    for (int s = 0; s < slot_count; ++s) {
      const bool built_in = std::holds_alternative<int>((*sources)[s]);
      const std::string_view markup = markup_of((*sources)[s], markups_);
      const auto& motif = cache_.get(markup, built_in, [&](const Field& field) -> std::optional<Target> {
        auto up = gpu.upload({field.width, field.height}, WGPUTextureFormat_RG8Unorm,
                             std::as_bytes(std::span(field.texels)), "qvstudio.fx.vectorTiling.motif");
        if (!up.ok()) return std::nullopt;
        return std::move(*up);
      }, [&](const std::string& note) {
        std::fprintf(stderr, "vectorTiling: custom motif %d is drawn blank: it holds %s\n", s + 1, note.c_str());
      });
      if (motif.slot) slots[s] = *motif.slot;
      d.motifs[s] = motif.texture ? motif.texture->view.get() : passes_.blank();
    }
    const Size2 out{output.size.width, output.size.height};
    Blocks b;
    b.plate = plate_block(pack_plate(params, out));
    b.tiles = tile_block(pack_tiles(params, out, slots, clock.doc_loop_on, start.time_s, clock.doc_loop_s));
    b.field = start.field;
    b.moves = start.moves;
    d.instances = instance_count(params, out);
    d.moves_live = moves_live(start.moves);
    d.pixel_scale = pixel_scale_of(params);
    return passes_.draw(gpu, frame, source, output, b, d);
  }

 private:
  std::vector<std::string> markups_;
  Passes passes_;
  MotifCache<Target> cache_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<VectorTiling>(gpu); }

}  // namespace qv::fx::vector_tiling
