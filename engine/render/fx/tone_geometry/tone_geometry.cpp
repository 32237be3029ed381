#include "render/fx/tone_geometry/tone_geometry.h"

#include <cmath>

#include "render/fx/tone_geometry/params.h"
#include "render/fx/tone_geometry/pass.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::tone_geometry {

namespace {

class ToneGeometry final : public Node {
 public:
  explicit ToneGeometry(Gpu& gpu) : programs_(gpu) {}

  std::string_view id() const override { return effect_id; }

  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }

  Result<void> apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) override {
    auto moves = motion::moves_block(params, clock, effect_id);
    if (!moves.ok()) return moves.error();
    const double t = std::isfinite(time_s) ? time_s : 0;
    const double ps = motion::pixel_scale_of(params);
    blocks::ToneGeometryParams p = pack_params(params, output.size, t, clock);
    p.flags1 = {moves->head.z, ps};
    const bool same_size = source.size.width == output.size.width && source.size.height == output.size.height;
    p.source = same_size ? blocks::V2{p.grid.x, 1} : blocks::V2{p.grid.x / ps, 1 / ps};
    const blocks::FieldParams field = motion::field_motion_block(params, clock.doc_loop_on, t, clock.doc_loop_s);
    Effect& program = programs_.pick(gpu, same_size, !single_sample(ps));
    if (same_size) return draw(program, frame, source, output, scale1_block(p), *moves, field);
    return draw(program, frame, source, output, p, *moves, field);
  }

 private:
  Programs programs_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<ToneGeometry>(gpu); }

}  // namespace qv::fx::tone_geometry
