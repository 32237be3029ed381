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
  std::string foreground = "#f7f4ed", background = "#000000";
};

OwnedColors default_colors() {
  OwnedColors c;
  if (auto d = defaults(effect_id)) {
    if (auto fg = d->find("foreground"); fg != d->end() && fg->is_string()) c.foreground = fg->get<std::string>();
    if (auto bg = d->find("background"); bg != d->end() && bg->is_string()) c.background = bg->get<std::string>();
  }
  return c;
}

class Edge final : public FramedNode {
 public:
  explicit Edge(Gpu& gpu) : program_(make_program(gpu)), colors_(default_colors()) {}

  std::string_view id() const override { return effect_id; }

  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const double t = start.time_s;
    Blocks b;
    b.params = edge_params(params, Colors{colors_.foreground, colors_.background}, clock.doc_loop_on, t,
                           clock.doc_loop_s, output.size, start.moves.head.z);
    b.field = start.field;
    b.moves = start.moves;
    return draw(program_, frame, source, output, b);
  }

 private:
  Effect program_;
  OwnedColors colors_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Edge>(gpu); }

}  // namespace qv::fx::edge
