/*
 * Turns one frame's parameters and clock into a crosshatch block and hands it to the program for
 * the frame's size and pixel scale. Matching source and output sizes take the raster path;
 * differing sizes take the canvas path, which packs against the output and passes the source size
 * separately. Both node constructors share this class and differ in one flag given to the
 * programs.
 */
#include "render/fx/crosshatch/crosshatch.h"

#include <cmath>

#include "render/fx/crosshatch/params.h"
#include "render/fx/crosshatch/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::crosshatch {

namespace {

class Crosshatch final : public FramedNode {
 public:
  Crosshatch(Gpu& gpu, bool table) : FramedNode(effect_id, key_names), programs_(gpu, table) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const double t = start.time_s;
    const double s = motion::pixel_scale_of(params);
    const bool canvas = source.size.width != output.size.width || source.size.height != output.size.height;
    // Tells the shader whether the moves need edge strength, so the neighbour reads can be skipped
    // otherwise. It is stored in `style.w` after packing on both paths.
    const double needs_edge = start.moves.head.z > 0.5 ? 1 : 0;
    if (!canvas) {
      blocks::CrosshatchParams p = pack_params(params, source.size, clock.doc_loop_on, false, t, clock.doc_loop_s);
      p.style.w = needs_edge;
      return programs_.draw_raster(gpu, slot_for(canvas, s), frame, source, output, p, start.moves);
    }
    Effect& program = programs_.at(gpu, slot_for(canvas, s));
    blocks::CrosshatchParams p =
        pack_params(params, output.size, clock.doc_loop_on, true, t, clock.doc_loop_s);
    // Canvas strokes sample in source pixels, so the shader needs these bounds besides the output
    // resolution.
    p.src = {static_cast<double>(source.size.width), static_cast<double>(source.size.height), 0, 0};
    p.style.w = needs_edge;
    return draw(program, frame, source, output, p, start.moves);
  }

 private:
  Programs programs_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Crosshatch>(gpu, true); }

std::unique_ptr<Node> node_in_place(Gpu& gpu) { return std::make_unique<Crosshatch>(gpu, false); }

}  // namespace qv::fx::crosshatch
