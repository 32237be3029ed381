#include "render/fx/grid_glyph/grid_glyph.h"

#include <cmath>

#include "render/fx/grid_glyph/params.h"
#include "render/fx/grid_glyph/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::grid_glyph {

namespace {

class GridGlyph final : public FramedNode {
 public:
  explicit GridGlyph(Gpu& gpu) : FramedNode(effect_id, key_names), programs_(make_programs(gpu)) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    const double t = start.time_s;
    Blocks b;
    b.gg = pack(params, output.size, t, start.moves.head.z);
    b.moves = start.moves;
    b.field = start.field;
    return draw(programs_, frame, source, output, b);
  }

 private:
  Programs programs_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<GridGlyph>(gpu); }

}  // namespace qv::fx::grid_glyph
