/*
 * Wraps the data hatching passes as a node that takes its marks from an atlas supplied by the
 * host. A frame first checks that the atlas is present and fits the current parameters, then packs
 * the blocks, works out the grid and hands everything to draw(). The programs are built once with
 * the node, while the targets are kept from frame to frame.
 */
#include "render/fx/data_hatch/data_hatch.h"

#include <cmath>
#include <optional>

#include "render/fx/data_hatch/params.h"
#include "render/fx/data_hatch/pass.h"
#include "render/node/held_node.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::data_hatch {

namespace {

class DataHatch final : public GlyphAtlasNode {
 public:
  explicit DataHatch(Gpu& gpu)
      : GlyphAtlasNode(gpu, effect_id, key_names), programs_(make_programs(gpu)) {}

  std::optional<nlohmann::json> atlas_request(const nlohmann::json& parameters) const override {
    return data_hatch::atlas_request(params::Get(parameters));
  }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    QV_TRY(atlas_ready());
    // The tile size follows the parameters, so an atlas accepted for one frame can be refused in
    // the next when the grid size changes.
    bool same = atlas().glyphs.size() == atlas_glyphs.size() && atlas().weight == 700 &&
                atlas().layout == "center" && atlas().tile_size == tile_of(params);
    // The sizes were compared first, so the index stays inside both glyph lists; order counts,
    // because the marks are picked by index.
    for (size_t i = 0; same && i < atlas_glyphs.size(); ++i) same = atlas().glyphs[i] == atlas_glyphs[i];
    if (!same)
      return make_error(ErrorKind::invalid, "dataHatch: the host's atlas is for other glyphs, weight, layout or tile size");
    const motion::LoopClock& loop = start.loop;
    Blocks b;
    b.hatch = pack_params(params, output.size, loop, atlas().cols, atlas().rows,
                          static_cast<double>(atlas().glyphs.size()), source.size, start.moves.head.z > 0.5);
    b.field = start.field;
    b.moves = start.moves;
    const Grid grid = grid_of(params, output.size, source.size);
    return draw(gpu, programs_, targets_, frame, source, output, {grid.columns, grid.rows}, b,
                atlas_view(), sampler());
  }

 private:
  Programs programs_;
  Targets targets_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<DataHatch>(gpu); }

}  // namespace qv::fx::data_hatch
