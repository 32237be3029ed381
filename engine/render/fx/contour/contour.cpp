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

struct OwnedColors {
  std::string foreground = "#171717", background = "#fbf8ef";
};

OwnedColors default_colors() {
  OwnedColors c;
  if (auto d = defaults(effect_id)) {
    if (auto fg = d->find("foreground"); fg != d->end() && fg->is_string()) c.foreground = fg->get<std::string>();
    if (auto bg = d->find("background"); bg != d->end() && bg->is_string()) c.background = bg->get<std::string>();
  }
  return c;
}

class Contour final : public FramedNode {
 public:
  explicit Contour(Gpu& gpu) : programs_(gpu), colors_(default_colors()) {}

  std::string_view id() const override { return effect_id; }

  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const double t = start.time_s;
    Blocks b;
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
