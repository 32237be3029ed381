/*
 * Packs the node's parameters, clocks and moves into Blocks each frame and hands them to Passes,
 * which records the GPU work. The host reads atlas_request, draws the star glyph and delivers it
 * through use_glyph_atlas; until a matching atlas has arrived, draw_frame returns an error and
 * records nothing. A grade goes either to the reduce pass as a table or into a graded copy,
 * depending on whether it mixes channels.
 */
#include "render/fx/pixel_dither/pixel_dither.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "render/fx/pixel_dither/params.h"
#include "render/fx/pixel_dither/pass.h"
#include "render/graph/look/look.h"
#include "render/node/frame.h"
#include "render/shared/cells/cell_batches.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::pixel_dither {

namespace {

// U+2726, four-pointed star.
constexpr std::string_view star = "\xe2\x9c\xa6";

// A live move of the block shifts its marks (mark code 3).
bool shift_live(const blocks::MovesParams& m) {
  // Written as a negated greater-than, so a NaN amount also counts as no move.
  if (!(m.head.y > 0.001)) return false;
  const int count = static_cast<int>(std::clamp(std::floor(m.head.x + 0.5), 0.0, 8.0));
  for (int i = 0; i < count; ++i) {
    // A move takes two rows, and its mark code is the z of the first: move 3 is read at index 6.
    // The code is a float, so a band around 3 is accepted.
    const double mark = m.moves[static_cast<size_t>(2 * i)].z;
    if (mark > 2.5 && mark < 3.5) return true;
  }
  return false;
}

class PixelDither final : public FramedNode, public look::GradeReader {
 public:
  PixelDither(Gpu& gpu, uint64_t batch_limit_bytes, ProgramEdit resolve_edit = {})
      : FramedNode(effect_id, key_names), passes_(gpu, batch_limit_bytes, std::move(resolve_edit)) {}

  std::optional<nlohmann::json> atlas_request(const nlohmann::json&) const override {
    return nlohmann::json{{"fontFamily", "JetBrains Mono, SFMono-Regular, Consolas, monospace"},
                          {"glyphs", nlohmann::json::array({std::string(star)})},
                          {"layout", "center"},
                          {"tileSize", 64},
                          {"weight", 700}};
  }

  void use_glyph_atlas(GlyphAtlas&& atlas) override { atlas_ = std::move(atlas); }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    if (!atlas_) return make_error(ErrorKind::invalid, "pixelDither: no glyph atlas (the host draws it)");
    // The glyph count is tested first, so glyphs[0] is not read from an empty list.
    if (atlas_->glyphs.size() != 1 || atlas_->glyphs[0] != star || atlas_->weight != 700 ||
        atlas_->layout != "center")
      return make_error(ErrorKind::invalid, "pixelDither: the host's atlas is for other glyphs, weight or layout");
    const double t = start.time_s;
    const Grid g = grid(params, output.size);
    const motion::LoopClock& loop = start.loop;

    Blocks b;
    b.reduce = pack_reduce(params, g, source.size, output.size);
    const AtlasInfo info{static_cast<double>(atlas_->cols), static_cast<double>(atlas_->rows),
                         static_cast<double>(atlas_->glyphs.size())};
    b.params = pack_params(params, g, output.size, loop, info, t);
    // Must follow pack_params, whose block it overwrites in this one value.
    b.params.hdr.y = start.moves.head.z;
    b.displace = motion::displacement_block(params, clock.doc_loop_on, t, clock.doc_loop_s);
    b.field = start.field;
    b.moves = start.moves;
    // A block that leaves its cell can lie over a cell without coverage, so the plate must then be
    // laid without asking whether the cell under the pixel is covered.
    b.coverage_check = !(shift_live(start.moves) || motion::has_displacement(params) ||
                         motion::read_field_motion(params).scatter > 0.001);
    // A grade that keeps the channels apart is read through its table; one
    // that mixes them gives the graded copy.
    const look::GradeOnRead* grade = grade_on_read();
    if (grade && grade->mixed) {
      // The copy is already graded, so draw is called without the grade; passing it as well would
      // apply it twice.
      const Target graded = grade->picture();
      return passes_.draw(gpu, frame, graded, output, b, *atlas_);
    }
    return passes_.draw(gpu, frame, source, output, b, *atlas_, grade);
  }

 private:
  Passes passes_;
  std::optional<GlyphAtlas> atlas_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) {
  return std::make_unique<PixelDither>(gpu, shared::CellBatches::max_buffer_bytes);
}

std::unique_ptr<Node> node_with_batch_limit(Gpu& gpu, uint64_t batch_limit_bytes) {
  return std::make_unique<PixelDither>(gpu, std::max<uint64_t>(batch_limit_bytes, cell_bytes));
}

std::unique_ptr<Node> node_with_resolve_edit(Gpu& gpu, const ProgramEdit& edit) {
  return std::make_unique<PixelDither>(gpu, shared::CellBatches::max_buffer_bytes, edit);
}

}  // namespace qv::fx::pixel_dither
