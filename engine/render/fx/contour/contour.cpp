/*
 * Draws one contour frame by packing the parameters, copying the field and moves blocks prepared
 * for the frame, and handing all three to the program variant that fits the sizes and scale.
 */
#include "render/fx/contour/contour.h"

#include <cmath>
#include <string>

#include "render/defaults/defaults.h"
#include "render/fx/contour/params.h"
#include "render/fx/contour/pass.h"
#include "render/js/js.h"
#include "render/node/frame.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::contour {

namespace {

// The ink and paper of the render defaults, kept with the node.
struct OwnedColors {
  // The literal is the second argument of the default lookup; the node keeps the resulting strings
  // and passes them to every pack call.
  std::string foreground = default_text(effect_id, "foreground", "#171717");
  std::string background = default_text(effect_id, "background", "#fbf8ef");
};

class Contour final : public FramedNode {
 public:
  explicit Contour(Gpu&) : FramedNode(effect_id, key_names) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const double t = start.time_s;
    Blocks b;
    // The parameters are packed before the draw call because the variant depends on the packed
    // pixelScale, not on the raw parameter.
    b.params = pack(params, Colors{colors_.foreground, colors_.background}, output.size, clock.doc_loop_on, t,
                    clock.doc_loop_s, start.moves.head.z);
    b.field = start.field;
    b.moves = start.moves;
    return programs_.draw(gpu, variant_for(source.size, output.size, b.params.pixelScale), frame, source, output, b);
  }

 private:
  Programs programs_;
  OwnedColors colors_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Contour>(gpu); }

}  // namespace qv::fx::contour
