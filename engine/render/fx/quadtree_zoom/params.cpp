/*
 * Turns loosely typed parameters into the numbers the shader reads. Sizes are bounded in output
 * pixels with the pixel scale, the drift is fitted to the loop, and named choices become numeric
 * codes.
 */
#include "render/fx/quadtree_zoom/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/grey_or.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::quadtree_zoom {

namespace {

using reading::clamped_or;
using reading::number_or;

using reading::linear_or_hex;

}  // namespace

// The code is the place in the list plus one, so "shadows" gives 3; reordering the names would
// change what the shader is told. Matching is case-sensitive.
double target_code(const nlohmann::json* value) {
  constexpr std::array<std::string_view, 4> names{"edges", "highlights", "shadows", "midtones"};
  for (size_t i = 0; i < names.size(); ++i)
    if (reading::is_text(value, names[i])) return static_cast<double>(i + 1);
  return 0;
}

blocks::QuadtreeZoomParams pack_params(const params::Get& params, Size output, bool doc_loop_on, double time_s,
                                       double doc_loop_s) {
  const double s = motion::pixel_scale_of(params);
  const double t = std::isfinite(time_s) ? time_s : 0;
  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, t, doc_loop_s);
  const double speed = js::number(params.at(key("driftSpeed")));
  // Drift cycles per second: a fifth of the speed, never below 0.01. A speed that is not finite
  // counts as 1.
  const double rate = std::isfinite(speed) ? std::max(0.05, speed) / 5 : 0.2;
  const bool transparent = js::truthy(params.at(key("transparent")));
  const nlohmann::json* theme = params.at(key("colorTheme"));
  // The lower bounds are 2 and 8 canvas pixels, so they grow with the scale: at scale 2 the
  // smallest box is 4 output pixels.
  const double min_box = std::max(2 * s, number_or(params, key("minBoxSize"), 16));
  const double max_box = std::max(8 * s, number_or(params, key("maxBoxSize"), 128));

  blocks::QuadtreeZoomParams p;
  p.common0 = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
               number_or(params, key("gamma"), 1), transparent ? 1.0 : 0.0};
  p.common1 = {static_cast<double>(output.width), static_cast<double>(output.height), 0, 0};
  p.tree0 = {clamped_or(params, key("maxDepth"), 1, max_depth, 4), target_code(params.at(key("subdivisionTarget"))),
             clamped_or(params, key("threshold"), 0.01, 0.8, 0.18), std::max(1.0, number_or(params, key("zoomScale"), 2))};
  p.tree1 = {std::max(0.0, number_or(params, key("boxContrast"), 1.5)), clamped_or(params, key("boxBrightness"), -1, 1, 0),
             reading::is_true(params.at(key("backgroundImage"))) ? 1.0 : 0.0,
             clamped_or(params, key("bgBrightness"), 0, 1, 0.35)};
  p.tree2 = {std::max(0.0, number_or(params, key("borderWidth"), 1)),
             reading::is_text(theme, "original") ? 1.0 : reading::is_text(theme, "tinted") ? 2.0 : 0.0,
             clamped_or(params, key("colorMix"), 0, 1, 0), min_box};
  // The last lane is a whole number of drift cycles per loop, at least one, so that the drift ends
  // where it began. Speed 1 over 8 seconds gives 1.6, rounded to 2.
  p.tree3 = {max_box, clamped_or(params, key("drift"), 0, 1.5, 0), clock.progress,
             std::max(1.0, std::floor(rate * clock.loop + 0.5))};
  p.fg = linear_or_hex(params, key("foreground"), "#ffffff", 1);
  // An explicit opacity wins; only its fallback depends on the transparent switch.
  p.bg = linear_or_hex(params, key("background"), "#000000",
                   clamped_or(params, key("backgroundOpacity"), 0, 1, transparent ? 0 : 1));
  p.border = linear_or_hex(params, key("borderColor"), "#ffffff", 1);
  // The box sizes are repeated without the pixel scale; the table code uses these when the source
  // and the output differ in size.
  p.hdr = {std::max(0.0, number_or(params, key("emissiveGain"), 1)), s, max_box / s, min_box / s};
  return p;
}

}  // namespace qv::fx::quadtree_zoom
