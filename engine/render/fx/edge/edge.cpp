/*
 * Connects the edge effect to the node framework: each frame, draw_frame gathers parameters, field
 * and moves into one block and hands it to the passes built once in the constructor. Nothing is
 * carried from one frame to the next.
 */
#include "render/fx/edge/edge.h"

#include <cmath>
#include <string>

#include "render/defaults/defaults.h"
#include "render/fx/edge/params.h"
#include "render/fx/edge/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::edge {

namespace {

// The ink and paper of the render defaults, kept with the node.
struct OwnedColors {
  // Fallback inks, read once when the node is built; edge_params receives them each frame for use
  // when a colour parameter gives none.
  std::string foreground = default_text(effect_id, "foreground", "#f7f4ed");
  std::string background = default_text(effect_id, "background", "#000000");
};

class Edge final : public FramedNode {
 public:
  explicit Edge(Gpu& gpu) : FramedNode(effect_id, key_names), passes_(gpu) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const double t = start.time_s;
    Blocks b;
    // The last argument, the z of the moves head, becomes needsEdge, which decides whether the
    // moves need an edge measure of the picture.
    b.params = edge_params(params, Colors{colors_.foreground, colors_.background}, clock.doc_loop_on, t,
                           clock.doc_loop_s, output.size, start.moves.head.z);
    b.field = start.field;
    b.moves = start.moves;
    return passes_.draw(gpu, frame, source, output, b);
  }

 private:
  Passes passes_;
  OwnedColors colors_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Edge>(gpu); }

}  // namespace qv::fx::edge
