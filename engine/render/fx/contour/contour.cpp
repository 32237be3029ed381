#include "render/fx/contour/contour.h"

#include <cmath>
#include <string>

#include "render/defaults/defaults.h"
#include "render/fx/contour/params.h"
#include "render/fx/contour/pass.h"
#include "render/js/js.h"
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

class Contour final : public Node {
 public:
  explicit Contour(Gpu& gpu) : programs_(gpu), colors_(default_colors()) {}

  std::string_view id() const override { return effect_id; }

  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }

  Result<void> apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) override {
    auto moves = motion::moves_block(params, clock, effect_id);
    if (!moves.ok()) return moves.error();
    const double t = std::isfinite(time_s) ? time_s : 0;
    Blocks b;
    b.params = pack(params, Colors{colors_.foreground, colors_.background}, output.size, clock.doc_loop_on, t,
                    clock.doc_loop_s, moves->head.z);
    b.field = motion::field_motion_block(params, clock.doc_loop_on, t, clock.doc_loop_s);
    b.moves = *moves;
    return programs_.draw(gpu, variant_for(source.size, output.size, b.params.pixelScale), frame, source, output, b);
  }

 private:
  Programs programs_;
  OwnedColors colors_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Contour>(gpu); }

}  // namespace qv::fx::contour
