/*
 * Turns parameters and clock into one recorded frame: it checks the atlas, picks the cell grid,
 * refuses a grid too large for a texture, packs the blocks and passes them to the pass code.
 * Whether source and output have the same size decides the grid, the composite and whether the
 * analysis may be split. Programs are built once with the node, and the targets live beside them
 * so that later frames can reuse them.
 */
#include "render/fx/pixel_code/pixel_code.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base/js_number_text.h"
#include "render/fx/pixel_code/params.h"
#include "render/fx/pixel_code/pass.h"
#include "render/node/held_node.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::pixel_code {

namespace {

class PixelCode final : public GlyphAtlasNode {
 public:
  explicit PixelCode(Gpu& gpu)
      : GlyphAtlasNode(gpu, effect_id, key_names), programs_(make_programs(gpu)) {}

  std::optional<nlohmann::json> atlas_request(const nlohmann::json& parameters) const override {
    return pixel_code::atlas_request(parameters);
  }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    QV_TRY(atlas_ready());
    // The composite picks tiles by index, so an atlas made for other glyphs would show the wrong
    // ones; a mismatch ends the frame before anything is recorded.
    if (atlas().glyphs != glyphs_of(params) || atlas().weight != 700 || atlas().layout != "center" ||
        atlas().tile_size != 96)
      return make_error(ErrorKind::invalid,
                        "pixelCode: the host's atlas is for other glyphs, weight, layout or tile size");
    // Empty sizes become 1, which keeps later divisions by a size away from zero.
    const Size src{std::max(source.size.width, 1u), std::max(source.size.height, 1u)};
    const Size out{std::max(output.size.width, 1u), std::max(output.size.height, 1u)};
    const bool same = src == out;
    const double t = start.time_s;
    const Grid grid = same ? grid_of(params, out.width, out.height) : canvas_grid_of(params, src.width, src.height);
    // Cells far below a pixel (a tiny pixel scale) ask for more cells than
    // a texture holds, or than a u32 counts.
    const WGPULimits& limits = gpu.limits();
    // The negated test also rejects NaN. It has to precede the casts to uint32_t below, since
    // converting an out-of-range double is undefined.
    if (!(grid.columns <= limits.maxTextureDimension2D && grid.rows <= limits.maxTextureDimension2D))
      return make_error(ErrorKind::invalid, "pixelCode: the cell grid (" + js_number_string(grid.columns) + "x" +
                                                js_number_string(grid.rows) + ") is larger than the GPU's pictures (" +
                                                std::to_string(limits.maxTextureDimension2D) +
                                                "); raise the cell size");

    Blocks b;
    b.analysis = pack_analysis(params, grid, src.width, src.height);
    // Reads the stride from band.y, so the analysis block must be packed first.
    const uint32_t slices =
        same ? 1
             : slices_for(static_cast<double>(src.width) * src.height, static_cast<double>(out.width) * out.height,
                          grid.cell, b.analysis.band.y, grid.rows);
    // Packed with the output's size, while the analysis block above uses the source's.
    b.pc = pack_params(params, out.width, out.height, grid_of(atlas()), clock.doc_loop_on, clock.doc_loop_s,
                       grid.columns, grid.rows, t, start.moves.head.z);
    b.field = start.field;
    b.moves = start.moves;
    Inputs in;
    in.source = &source;
    in.atlas = atlas_view();
    in.sampler = sampler();
    in.same_size = same;
    const Size cells{static_cast<uint32_t>(grid.columns), static_cast<uint32_t>(grid.rows)};
    return draw(gpu, programs_, targets_, frame, in, output, cells, slices, b);
  }

 private:
  Programs programs_;
  Targets targets_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<PixelCode>(gpu); }

}  // namespace qv::fx::pixel_code
