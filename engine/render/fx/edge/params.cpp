/*
 * Turns the raw parameters into the numeric block used by the shader and the CPU model. Missing or
 * unreadable values fall back to defaults, ranges are clamped, and the pixel scale is settled
 * first because the stride depends on it.
 */
#include "render/fx/edge/params.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/motion.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::edge {

namespace {

using reading::number_or;

}  // namespace

double sobel_stride(double line_width, double pixel_scale) {
  // Rounds the width to whole pixel scales, halves up, and never below one: 7.25 at scale 1 gives
  // 7, and 0 gives 1.
  const double stride = std::max(pixel_scale, std::floor(line_width / pixel_scale + 0.5) * pixel_scale);
  return std::isnan(stride) ? pixel_scale : stride;
}

blocks::EdgeParams edge_params(const params::Get& params, const Colors& colors, bool doc_loop_on, double time_s,
                               double doc_loop_s, Size output, double needs_edge) {
  const double ps = js::number(params.at(key("__pixelScale")));
  // sobel_stride divides by the pixel scale, so 0 and NaN become 1.
  const double pixel_scale = (ps == 0 || std::isnan(ps)) ? 1 : ps;
  const double drift = std::clamp(number_or(params, key("drift"), 0), 0.0, 1.5);
  const double speed = std::max(number_or(params, key("driftSpeed"), 1), 0.05);
  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, time_s, doc_loop_s);

  blocks::EdgeParams p;
  p.fg = glyphs::ink_or(params, key("foreground"), colors.foreground, 1);
  p.bg = glyphs::ink_or(params, key("background"), colors.background,
                        std::clamp(number_or(params, key("backgroundOpacity"), 1), 0.0, 1.0));
  // Turns and ticks per loop are rounded to whole numbers of at least 1, so the wobble ends a loop
  // at the phase where it began. Speed 1 with a loop of 10 gives 2 turns and 16 ticks.
  p.crawl = {drift, std::max(1.0, std::floor(speed / 5 * clock.loop + 0.5)),
             std::max(1.0, std::floor(speed * 8 / 5 * clock.loop + 0.5)), clock.progress};
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  p.threshold = number_or(params, key("threshold"), 0.26);
  p.lineWidth = sobel_stride(number_or(params, key("lineWidth"), 1), pixel_scale);
  p.invert = js::truthy(params.at(key("invert"))) ? 1 : 0;
  p.brightness = number_or(params, key("brightness"), 0);
  p.contrast = number_or(params, key("contrast"), 0);
  p.gamma = reading::gamma_or(params, key("gamma"));
  p.emissiveGain = std::max(number_or(params, key("emissiveGain"), 1), 0.0);
  p.needsEdge = needs_edge;
  p.pixelScale = pixel_scale;
  p.loops = {8, 4, 0, 0};
  return p;
}

}  // namespace qv::fx::edge
