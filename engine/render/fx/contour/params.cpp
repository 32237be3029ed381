/*
 * Turns one frame's loosely typed step values into the number block the contour shaders read. The
 * clock and the pixel scale come first because later fields depend on them: the tide needs the
 * loop length, and the line width has a floor relative to the scale. Nothing is kept between
 * calls, so the same arguments give the same block.
 */
#include "render/fx/contour/params.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/motion.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::contour {

namespace {

using reading::number_or;

}  // namespace

blocks::ContourParams pack(const params::Get& params, const Colors& colors, Size output, bool doc_loop_on,
                           double time_s, double doc_loop_s, double needs_edge) {
  const double ps = js::number(params.at(key("__pixelScale")));
  const double pixel_scale = (ps == 0 || std::isnan(ps)) ? 1 : ps;
  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, time_s, doc_loop_s);
  const double speed = std::max(number_or(params, key("driftSpeed"), 1), 0.05);
  // An absent or null lineSmoothing falls through to lineSoftness; a present 0 does not.
  const nlohmann::json* smoothing = params.at(key("lineSmoothing"));
  if (!smoothing || smoothing->is_null()) smoothing = params.at(key("lineSoftness"));
  const double smooth_v = js::number(smoothing);
  const double levels = js::number(params.at(key("levels")));
  const double width = std::max(number_or(params, key("lineWidth"), 1.2), 0.05 * pixel_scale);

  blocks::ContourParams p;
  p.fg = glyphs::ink_or(params, key("foreground"), colors.foreground, 1);
  p.bg = glyphs::ink_or(params, key("background"), colors.background,
                        std::clamp(number_or(params, key("backgroundOpacity"), 1), 0.0, 1.0));
  // The second lane is a whole number, at least 1: speed 1 over a loop of 8 gives 1.6, which
  // rounds to 2.
  p.tide = {std::clamp(number_or(params, key("drift"), 0), 0.0, 1.5),
            std::max(1.0, std::floor(speed / 5 * clock.loop + 0.5)), clock.loop, clock.progress};
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  // Halves round up, so 2.5 becomes 3, and a non-finite value gives 11.
  p.levels = std::isfinite(levels) ? std::max(2.0, std::floor(levels + 0.5)) : 11;
  // std::max returns its first argument when that is NaN, so a NaN width survives the floor above
  // and is replaced here.
  p.lineWidth = std::isnan(width) ? pixel_scale : width;
  p.lineSmoothing = std::isfinite(smooth_v) ? std::max(smooth_v, 0.0) : 0.8;
  p.filled = js::truthy(params.at(key("filled"))) ? 1 : 0;
  p.invert = js::truthy(params.at(key("invert"))) ? 1 : 0;
  p.brightness = number_or(params, key("brightness"), 0);
  p.contrast = number_or(params, key("contrast"), 0);
  p.gamma = reading::gamma_or(params, key("gamma"));
  p.colorMode = reading::colour_mode(params.at(key("colorMode")));
  p.emissiveGain = std::max(number_or(params, key("emissiveGain"), 1), 0.0);
  p.needsEdge = needs_edge;
  p.pixelScale = pixel_scale;
  return p;
}

}  // namespace qv::fx::contour
