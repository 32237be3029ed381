/*
 * Connects the mosaic to the node framework: for each frame it works out the grid, packs the
 * parameter block, adds the moves and field blocks from the frame start and hands them to the
 * passes.
 */
#include "render/fx/scatter_mosaic/scatter_mosaic.h"

#include "render/fx/scatter_mosaic/params.h"
#include "render/fx/scatter_mosaic/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::scatter_mosaic {

namespace {

class ScatterMosaic final : public FramedNode {
 public:
  explicit ScatterMosaic(Gpu& gpu) : FramedNode(effect_id, key_names), passes_(gpu) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    const auto grid = canvas_grid(params, source.size, output.size);
    const Layout layout = layout_of(params, grid, output.size.width, output.size.height);
    std::optional<std::array<double, 2>> ratio;
    double seam = 0.5;
    // The same size test as in canvas_grid, so grid and ratio are either both present or both
    // absent.
    if (!(source.size == output.size)) {
      // The lower bound of 1 avoids a division by zero for an empty picture.
      ratio = std::array<double, 2>{static_cast<double>(output.size.width) / std::max(source.size.width, 1u),
                                    static_cast<double>(output.size.height) / std::max(source.size.height, 1u)};
      // Half a picture pixel, measured in output pixels: a picture 1600 wide drawn 800 wide has
      // ratio 0.5 and seam 0.25.
      seam = (*ratio)[0] / 2;
    }
    Passes::Blocks b;
    b.sm = pack(params, output.size, layout, start.loop, ratio, seam);
    b.moves = start.moves;
    b.field = start.field;
    return passes_.draw(gpu, frame, source, output, layout, motion::pixel_scale_of(params), b);
  }

 private:
  Passes passes_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<ScatterMosaic>(gpu); }

}  // namespace qv::fx::scatter_mosaic
