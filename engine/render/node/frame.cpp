/*
 * Computes the blocks a frame starts from and hands them to the node's draw_frame. A refused moves
 * block returns its error before draw_frame runs.
 */
#include "render/node/frame.h"

#include <cmath>

#include "render/shared/motion/packing.h"

namespace qv {

Result<FrameStart> start_frame(const params::Params& params, const StepClock& clock, std::string_view effect_id,
                               double time_s) {
  auto moves = motion::moves_block(params, clock, effect_id);
  if (!moves.ok()) return moves.error();
  FrameStart s;
  // A NaN or infinite time becomes 0 here, before the loop clock and the field motion read
  // s.time_s, so both work from the same finite time.
  s.time_s = std::isfinite(time_s) ? time_s : 0;
  s.loop = motion::loop_clock(params, clock.doc_loop_on, s.time_s, clock.doc_loop_s);
  s.moves = *moves;
  s.field = motion::field_motion_block(params, clock.doc_loop_on, s.time_s, clock.doc_loop_s);
  return s;
}

Result<void> FramedNode::apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                                     double time_s, const params::Params& params, const StepClock& clock) {
  auto start = start_frame(params, clock, id(), time_s);
  if (!start.ok()) return start.error();
  return draw_frame(gpu, frame, source, output, params, clock, *start);
}

}  // namespace qv
