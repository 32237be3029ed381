/*
 * Reads loosely typed parameters into one block and derives the cell record and the lattice size
 * from that finished block. `pack_params` settles the cell size first, since the drift is measured
 * in cells and wrapped into one. Offset, seed and boil leave their resting values only under
 * `animate`, and the motion then follows the loop clock's progress, so no state is held between
 * frames.
 */
#include "render/fx/pattern/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/grey_or.h"
#include "render/shared/reading/reading.h"
#include "render/uniform/members_of.h"

namespace qv::fx::pattern {

namespace {

using reading::number_or;

using reading::unit_or;

bool truthy(const params::Get& params, params::Key k) { return js::truthy(params.at(k)); }

using reading::linear_or_grey;

using reading::finite_or;

// Into [0, size) by the remainder of truncated division, as the shaders read it.
double wrap(double v, double size) { return std::fmod(size + std::fmod(v, size), size); }

}  // namespace

blocks::PatternParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock) {
  const double s = motion::pixel_scale_of(params);
  // Never below one output pixel: a hostile pixel scale could otherwise ask
  // the moving path for more cells than any buffer holds.
  const double cell = std::max({number_or(params, key("cellSize"), 32), 8 * s, 1.0});
  double variety = unit_or(params, key("variety"), 0.85);
  double seed = 11;
  double ox = 0, oy = 0;
  double boil_amount = 0, boil_ticks = 1;

  if (truthy(params, key("animate"))) {
    const double speed = std::max(number_or(params, key("animSpeed"), 1), 0.05);
    const double amount = std::clamp(number_or(params, key("animAmount"), 0.5), 0.0, 1.5);
    const auto w = motion::loop_wander(clock, speed, 19);
    // The wander shifts variety around the value already read, so the sum needs its own clamp:
    // 0.95 plus a shift of 0.1 would leave the unit range.
    variety = std::clamp(variety + (0.05 * w[3] + 0.1 * w[0]) * amount, 0.0, 1.0);
    // A whole number of ticks per loop, at least one: a 5 s loop at speed 1 gives floor(11.5) =
    // 11.
    const double ticks = std::max(1.0, std::floor(2.2 * speed * clock.loop + 0.5));
    // The inner remainder can be negative, as `std::fmod` keeps the sign, hence the added `ticks`
    // and the second remainder. With 11 ticks, -2 becomes 9 and the seed 20.
    seed = 11 + std::fmod(std::fmod(std::floor(clock.progress * ticks + 3 * w[2]), ticks) + ticks, ticks);
    // Zero at progress 0 and 1 and largest, at period x speed, halfway, so the drift comes back to
    // its start as the loop closes.
    const double d = clock.period * speed * 0.5 * (1 - std::cos(2 * std::numbers::pi * clock.progress));
    ox = amount * (d * cell * 0.12 + w[0] * cell * 0.18);
    oy = amount * (w[1] * cell * 0.18 + d * cell * 0.09);
    if (amount > 0.001) {
      const double rate = std::max(number_or(params, key("animSpeed"), 1), 0.1) * 0.9;
      boil_amount = std::min(amount, 1.0);
      boil_ticks = std::max(1.0, std::floor(clock.loop * rate + 0.5));
    }
  }

  const double opacity = truthy(params, key("transparent")) ? 0 : unit_or(params, key("backgroundOpacity"), 1);
  const motion::FieldMotion field = motion::read_field_motion(params);

  blocks::PatternParams p;
  p.fg = linear_or_grey(params, key("foreground"), 0, 1);
  p.bg = linear_or_grey(params, key("background"), 1, opacity);
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  p.offset = {finite_or(wrap(ox, cell), 0), finite_or(wrap(oy, cell), 0)};
  p.cellSize = cell;
  p.variety = variety;
  p.seed = seed;
  p.invert = truthy(params, key("invert")) ? 1 : 0;
  p.brightness = number_or(params, key("brightness"), 0);
  p.contrast = number_or(params, key("contrast"), 0);
  p.gamma = number_or(params, key("gamma"), 1);
  p.colorMode = reading::colour_mode(params.at(key("colorMode")));
  p.edgeGlow = unit_or(params, key("edgeGlow"), 0);
  p.emissiveGain = std::max(number_or(params, key("emissiveGain"), 1), 0.0);
  p.time = clock.progress;
  p.forward = motion::has_displacement(params) || field.scatter > 0.001 || field.settle > 0.001 ? 1 : 0;
  p.needsEdge = 0;
  p.boilAmount = boil_amount;
  p.boilTicks = boil_ticks;
  p.loops = {4, 2, 0, 0};
  return p;
}

blocks::PatternParamsPatternCells cells_params(const blocks::PatternParams& p) {
  return QV_MEMBERS_OF(blocks::PatternParamsPatternCells, QV_PATTERN_PARAMS_PATTERN_CELLS, p);
}

CellCount cell_count(const blocks::PatternParams& p, Size output) {
  // The shaders read the block's f32 values.
  const float cell = static_cast<float>(p.cellSize);
  const float ox = static_cast<float>(p.offset.x), oy = static_cast<float>(p.offset.y);
  if (!(cell > 0) || !std::isfinite(cell)) return {};
  auto count = [&](uint32_t extent, float offset) -> uint64_t {
    // An unusable quotient is turned into 0 before the cast, because converting NaN or an infinity
    // to an integer is undefined. For an extent of 100, offset 5 and cell 10: ceil(9.5) + 1 = 11.
    const double n = std::ceil((static_cast<float>(extent) - offset) / cell) + 1;
    return std::isfinite(n) && n > 0 ? static_cast<uint64_t>(n) : 0;
  };
  return {count(output.width, ox), count(output.height, oy)};
}

}  // namespace qv::fx::pattern
