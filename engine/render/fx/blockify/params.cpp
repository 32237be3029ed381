/*
 * Packs the blockify keys into its uniform block, taking scale and loop clock first since block
 * size and heartbeat are derived from them. The full block serves both kinds of picture, and
 * raster_block derives the raster programs' own block from it.
 */
#include "render/fx/blockify/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"
#include "render/uniform/members_of.h"

namespace qv::fx::blockify {

using reading::clamped_or;
using reading::number_or;

blocks::BlockifyParams pack_params(const params::Get& params, Size output, Size source, bool doc_loop_on,
                                   double time_s, double doc_loop_s) {
  const double s = motion::pixel_scale_of(params);
  const double t = std::isfinite(time_s) ? time_s : 0;
  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, t, doc_loop_s);
  const std::array<double, 3> fg = reading::colour_or(params.at(key("foreground")), "#ffffff");
  const std::array<double, 3> bg = reading::colour_or(params.at(key("background")), "#000000");
  // Snaps the side to whole canvas pixels, at least 3, so block / s below is a whole number. Size
  // 9 at scale 2 gives floor(4.5 + 0.5) * 2 = 10.
  const double block = std::max(3 * s, std::floor(number_or(params, key("blockSize"), 9) / s + 0.5) * s);
  const nlohmann::json* mode = params.at(key("colorMode"));
  const bool same = source == output;

  blocks::BlockifyParams p;
  p.fg = {fg[0], fg[1], fg[2], 1};
  p.bg = {bg[0], bg[1], bg[2], clamped_or(params, key("backgroundOpacity"), 0, 1, 1)};
  p.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
            number_or(params, key("gamma"), 1), 0};
  // Whole beats per loop, at least one, keep the heartbeat continuous when progress wraps: speed
  // 2.4 gives 2, and 0.2 gives 1.
  p.beat = {clamped_or(params, key("drift"), 0, 1.5, 0),
            std::max(1.0, std::floor(std::max(0.05, number_or(params, key("driftSpeed"), 1)) + 0.5)), clock.progress, 0};
  // The second lane is filled later by frame_blocks; the third carries the pixel scale, from which
  // the variant is chosen.
  p.hdr = {std::max(0.0, number_or(params, key("emissiveGain"), 1)), 0, s, 0};
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  p.grid = {block, std::max(0.0, number_or(params, key("borderWidth"), 0.6))};
  // JavaScript truthiness applies, so the text "false" counts as on.
  p.style = {js::truthy(params.at(key("preserveColor"))) ? 1.0 : 0.0,
             reading::colour_mode(mode)};
  p.reserved = {0, 0};
  // Equal sizes leave these lanes zero, so code for that case must take the block side from grid.
  p.src = same ? blocks::V4{} : blocks::V4{static_cast<double>(source.width), static_cast<double>(source.height), block / s, 0};
  return p;
}

blocks::BlockifyParamsBlockify raster_block(const blocks::BlockifyParams& p) {
  return QV_MEMBERS_OF(blocks::BlockifyParamsBlockify, QV_BLOCKIFY_PARAMS_BLOCKIFY, p);
}

}  // namespace qv::fx::blockify
