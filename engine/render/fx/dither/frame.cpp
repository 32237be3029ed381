/*
 * Builds the blocks in the order their inputs become known: a palette's count and peak luminance
 * shape the extension block, whose mode then decides the diffusion lanes. The one failure passed
 * on comes from the moves block, before anything else is packed.
 */
#include "render/fx/dither/frame.h"

#include <cmath>

#include "render/fx/dither/params.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::dither {

Result<Blocks> frame_blocks(const params::Params& params, const StepClock& clock, Size output, Size source,
                            double time_s) {
  auto moves = motion::moves_block(params, clock, effect_id);
  if (!moves.ok()) return moves.error();
  const double t = std::isfinite(time_s) ? time_s : 0;
  Blocks b;
  b.moves = *moves;
  b.params = pack_params(params, output, clock.doc_loop_on, source, t, clock.doc_loop_s);
  b.params.hdr.y = moves->head.z;
  b.dm = dither_motion_block(params, clock.doc_loop_on, t, clock.doc_loop_s);
  const double mix = mix_code(params);
  b.palette = palette_block(params.at(key("palette")), mix);
  std::optional<PaletteSummary> summary;
  if (b.palette) {
    summary = PaletteSummary{static_cast<double>(b.palette->count), b.palette->brightest};
    // A block exists only for a present text value, so the pointer and the string read hold here.
    b.palette_key = palette_key(params.at(key("palette"))->get<std::string>(), mix);
  }
  b.ext = pack_ext(params, output, source, summary);
  // No diffusion with a palette; after a cell pass it runs over the decision grid.
  if (b.params.diffusion.x >= 0.5) {
    if (b.ext.mode.x > 1.5) {
      b.params.diffusion.x = 0;
    } else if (b.ext.mode.x > 0.5) {
      // At 20 by 8 pixels with wide cells of 4, the 5 by 2 grid becomes 3 by 2.
      b.params.diffusion.y = b.ext.read.z;
      b.params.diffusion.z = b.ext.read.w;
    }
  }
  b.displace = motion::displacement_block(params, clock.doc_loop_on, t, clock.doc_loop_s);
  b.moving = b.moves.head.x > 0 || motion::has_displacement(params);
  return b;
}

}  // namespace qv::fx::dither
