/*
 * Turns an effect's loosely typed key values into the numeric lanes that the mosaic shaders read.
 * The pixel scale and the loop clock are worked out first, because the block size, the streak
 * width and the cycle count are built on them. The lanes are then filled group by group, with a
 * fallback or clamp applied as each value is read.
 */
#include "render/fx/block_mosaic/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/grey_or.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::block_mosaic {

namespace {

using reading::clamped_or;
using reading::number_or;

using reading::linear_or_hex;

using reading::flag;

}  // namespace

blocks::BlockMosaicParams pack_params(const params::Get& params, Size output, Size picture, bool doc_loop_on,
                                      double time_s, double doc_loop_s) {
  const double s = motion::pixel_scale_of(params);
  // A time that is not finite is read as 0, so NaN never reaches the loop clock.
  const double t = std::isfinite(time_s) ? time_s : 0;
  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, t, doc_loop_s);
  const double speed = js::number(params.at(key("driftSpeed")));
  const double rate = std::isfinite(speed) ? std::max(speed, 0.05) / 5 : 0.2;
  // Rounds to a whole number of cycles per loop, at least one, so motion driven by the loop's
  // progress ends where it began. Speed 2.4 over 5 s gives 0.48 * 5 = 2.4, hence 2 cycles.
  const double cycles = rate <= 0.0001 ? 0 : std::max(1.0, std::floor(rate * clock.loop + 0.5));
  // The floor of 2 * s keeps a block at least two canvas pixels wide, whatever the pixel scale.
  const double block = std::max(2 * s, number_or(params, key("blockSize"), 26));
  const bool same = picture == output;
  const nlohmann::json* subdivide = params.at(key("subdivide"));

  blocks::BlockMosaicParams p;
  p.size = {static_cast<double>(output.width), static_cast<double>(output.height), clock.progress,
            flag(params, key("transparent"))};
  p.grid = {block, subdivide && subdivide->is_boolean() && !subdivide->get<bool>() ? 0.0 : 1.0,
            number_or(params, key("detailThreshold"), 0.22), number_or(params, key("paperThreshold"), 0.74)};
  p.color = {number_or(params, key("accentAmount"), 0.18), number_or(params, key("colorFollow"), 0.45),
             flag(params, key("invert")), number_or(params, key("seed"), 7)};
  p.streak = {number_or(params, key("streakAmount"), 0.12), std::max(2 * s, number_or(params, key("streakWidth"), 4)),
              number_or(params, key("streakBreak"), 0.45), 0};
  p.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
            number_or(params, key("gamma"), 1), clamped_or(params, key("sourceColor"), 0, 1, 0)};
  p.inkColor = linear_or_hex(params, key("inkColor"), "#1a1a1a", 1);
  p.accent1 = linear_or_hex(params, key("accent1"), "#e8472b", 1);
  p.accent2 = linear_or_hex(params, key("accent2"), "#4f7fc4", 1);
  p.accent3 = linear_or_hex(params, key("accent3"), "#f2c037", 1);
  p.paperColor = linear_or_hex(params, key("paperColor"), "#efe9dc", 1);
  p.streakColor = linear_or_hex(params, key("streakColor"), "#3f9a52", 1);
  p.anim = {clamped_or(params, key("drift"), 0, 1.5, 0), clock.progress, cycles, cycles};
  p.hdr = {std::max(number_or(params, key("emissiveGain"), 1), 0.0), 2, 0, 0};
  // src.z is the block side measured in the picture's own pixels. A block of 20 at pixel scale 2
  // covers 10 pixels of a canvas picture, while a same-size picture keeps 20.
  p.src = {static_cast<double>(picture.width), static_cast<double>(picture.height), same ? block : block / s, 0};
  return p;
}

}  // namespace qv::fx::block_mosaic
