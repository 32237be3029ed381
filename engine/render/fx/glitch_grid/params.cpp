/*
 * Turns the effect's named values and the loop clock into the uniform block. Sizes are limited in
 * relation to the pixel scale, names become list positions, and the time-driven values are filled
 * in only when the effect is animated. The slot for edge features is left at 0 for the caller to
 * set.
 */
#include "render/fx/glitch_grid/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/grey_or.h"
#include "render/shared/reading/reading.h"
#include "render/shared/signal/signal.h"

namespace qv::fx::glitch_grid {

namespace {

using reading::number_or;

// The position of a name in these lists is the number the drawing code branches on, so reordering
// a list changes what is drawn.
constexpr std::array<std::string_view, 2> colour_modes{"original", "mono"};
constexpr std::array<std::string_view, 4> themes{"neon", "original", "vibrant", "mono"};
constexpr std::array<std::string_view, 4> patterns{"mixed", "triangles", "stripes", "blocks"};

double truthy(const params::Get& params, params::Key k) { return js::truthy(params.at(k)) ? 1 : 0; }

}  // namespace

blocks::GlitchGridParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock) {
  constexpr double two_pi = 2 * std::numbers::pi;
  const double s = motion::pixel_scale_of(params);
  const bool animated = js::truthy(params.at(key("animated")));
  // A cell is never smaller than 4 pixel scales: at scale 2 a size of 5 becomes 8.
  const double c = std::max(number_or(params, key("cellSize"), 9), 4 * s);
  blocks::GlitchGridParams b;
  b.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  b.clock = {animated ? clock.progress : 0, 0};
  b.grid0 = {c, std::max(number_or(params, key("strokeWidth"), 2), 0.5 * s),
             std::max(0.0, number_or(params, key("spacing"), 0)),
             std::clamp(number_or(params, key("density"), 1), 0.0, 1.0)};
  const double mode = signal::name_code(params.at(key("colorMode")), colour_modes, -1);
  // The colour mode wins over the theme: "original" and "mono" map to the themes of the same name,
  // at 1 and 3. Any other mode leaves the choice to the theme key, which falls back to neon.
  const double theme = mode == 0   ? 1
                       : mode == 1 ? 3
                                   : signal::name_code(params.at(key("colorTheme")), themes, 0);
  b.grid1 = {std::clamp(number_or(params, key("glitchAmount"), 0.68), 0.0, 1.0),
             std::clamp(number_or(params, key("vibrancy"), 0.8), 0.0, 1.0),
             signal::name_code(params.at(key("patternMode")), patterns, 0),
             theme};
  b.grid2 = {truthy(params, key("invert")), truthy(params, key("transparent")),
             std::max(0.0, number_or(params, key("emissiveGain"), 1)), s};
  // The last value is the cell size in source pixels, used when the source has its own size.
  b.mask0 = {signal::mask_code(params.at(key("maskMode")), -1), number_or(params, key("maskThreshold"), 0.25),
             truthy(params, key("maskInvert")), c / s};
  b.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
            number_or(params, key("gamma"), 1), 0};
  b.fg = reading::linear_or_grey(params, key("foreground"), 1, 1);
  const double bg_alpha = std::clamp(number_or(params, key("backgroundOpacity"), 1), 0.0, 1.0);
  b.bg = reading::linear_or_grey(params, key("background"), 0, bg_alpha);
  if (animated) {
    const double d = clock.loop, phi = clock.progress;
    // Rounds a speed in radians per second to whole turns per loop, at least one, so the waves
    // meet at the seam. With a loop of 5, a speed of 3.5 is 2.79 turns and becomes 3, while 1.8 is
    // 1.43 and becomes 1.
    const auto turns = [&](double r) { return two_pi * phi * std::max(1.0, std::floor(r * d / two_pi + 0.5)); };
    b.motion = {turns(3.5), turns(1.8), 0.05 * clock.local, 10 * std::sin(turns(1))};
  }
  return b;
}

}  // namespace qv::fx::glitch_grid
