// The symbol matrix node: the marks machinery in symbol mode, always on a
// loop. Its sway cycle is "loopDuration" fitted to the loop clock, and the
// clock it hands on names a loop of the step's, "motionLoop"'s or the sway
// cycle's length.
#include <cmath>

#include "render/defaults/defaults.h"
#include "render/fx/glyph_matrix/glyph_matrix.h"
#include "render/fx/glyph_matrix/matrix_marks.h"
#include "render/fx/glyph_matrix/params.h"
#include "render/shared/motion/motion.h"

namespace qv::fx::glyph_matrix {

namespace {

double default_loop_duration() {
  const auto d = qv::defaults("symbolMatrix");
  if (d && d->is_object()) {
    auto it = d->find("loopDuration");
    if (it != d->end() && it->is_number()) return it->get<double>();
  }
  return 4;
}

class SymbolMatrix final : public Node {
 public:
  explicit SymbolMatrix(Gpu& gpu) : marks_(gpu, symbol_matrix_spec()), default_loop_s_(default_loop_duration()) {}

  std::string_view id() const override { return "symbolMatrix"; }
  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }

  Result<void> apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) override {
    const motion::LoopClock loop = motion::loop_clock(params, clock.doc_loop_on, time_s, clock.doc_loop_s);
    const double sway = symbol_matrix_sway_loop(params, loop, default_loop_s_);
    StepClock looped = clock;
    looped.doc_loop_on = true;
    looped.doc_loop_s = symbol_matrix_loop_seconds(params, clock, sway);
    return marks_.apply_marks(gpu, frame, source, output, time_s, sway, params, looped, true);
  }

  std::optional<Target> look_glow_input() const override { return marks_.look_glow_input(); }

 private:
  MatrixMarks marks_;
  double default_loop_s_;
};

}  // namespace

std::unique_ptr<Node> symbol_node(Gpu& gpu) { return std::make_unique<SymbolMatrix>(gpu); }

}  // namespace qv::fx::glyph_matrix
