/*
 * Turns loosely typed parameters into the bounded numbers that the instance counts and the uniform
 * block share. The helpers replace values that are not finite and apply the limits;
 * pack_map_params then takes the grid, levels and smoothing from them instead of reading those
 * keys again. The instance counts use the same grid and levels, so the number of quads fits the
 * block. Nothing is kept between calls.
 */
#include "render/fx/contour_map/params.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::contour_map {

namespace {

using reading::number_or;

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
double rounded(double v) { return std::floor(v + 0.5); }

// The limit is the largest 32-bit unsigned value. Infinity becomes that limit, but NaN passes
// through std::clamp, so instances tests for it afterwards.
double bounded(double count) { return std::clamp(count, 0.0, 4294967295.0); }

}  // namespace

Grid grid(const params::Get& params, Size output, Size source) {
  const double ps = motion::pixel_scale_of(params);
  Grid g;
  g.cell = std::max(2 * ps, number_or(params, key("detail"), 6));
  // The cell is kept in output pixels. A source of another size is measured in document pixels, so
  // the divisor is scaled: a cell of 4 at pixel scale 2 spans 2 of them.
  const double c = output == source ? g.cell : g.cell / ps;
  g.cols = std::max(8.0, rounded(source.width / c));
  g.rows = std::max(8.0, rounded(source.height / c));
  // std::max(8.0, NaN) already gives 8, so these two checks are for infinity.
  if (!std::isfinite(g.cols)) g.cols = 8;
  if (!std::isfinite(g.rows)) g.rows = 8;
  g.glyph = std::max(5 * ps, number_or(params, key("glyphSize"), 13));
  return g;
}

std::array<double, 2> levels(const params::Get& params) {
  const double b = js::number(params.at(key("bands"))), m = js::number(params.at(key("multi")));
  // The finite test has to come before the clamp, which would let NaN through and turn infinity
  // into the upper limit. So 1e300 gives 10 bands but infinity gives 4.
  return {std::isfinite(b) ? std::clamp(rounded(b), 1.0, max_bands) : 4.0,
          std::isfinite(m) ? std::clamp(rounded(m), 1.0, max_lines_per_band) : 3.0};
}

double smoothing(const params::Get& params) {
  const double s = js::number(params.at(key("smooth")));
  return std::isfinite(s) ? std::max(rounded(s), 1.0) : 4.0;
}

Instances instances(const params::Get& params, Size output) {
  const double ps = motion::pixel_scale_of(params);
  // The glyph does not depend on the source size, so the output can stand in for it.
  const double g = grid(params, output, output).glyph;
  const auto [b, m] = levels(params);
  const double n = std::max(1.0, b * m);
  // This must stay the same formula as mapMarks.y in pack_map_params, or the count no longer fits
  // the pitch in the block. At 1920 x 1080 a pitch of 91 gives 22 x 12 tiles, and with 12 levels
  // and 4 quads each that makes 12672 marks.
  const double p = std::max(2 * ps, number_or(params, key("spacing"), 7) * g);
  const double q = std::max(2 * ps, 1.6 * g);
  const double w = output.width, h = output.height;
  Instances out;
  out.marks = bounded(std::ceil(w / p) * std::ceil(h / p) * n * 4);
  out.ticks = bounded(std::ceil(w / q) * std::ceil(h / q) * n);
  if (!std::isfinite(out.marks)) out.marks = 0;
  if (!std::isfinite(out.ticks)) out.ticks = 0;
  return out;
}

blocks::MapParams pack_map_params(const params::Get& params, Size output, bool doc_loop_on, double doc_loop_s,
                                  double atlas_cols, double atlas_rows, Size source, double time_s) {
  const double ps = motion::pixel_scale_of(params);
  const Grid g = grid(params, output, source);
  const double speed = std::max(0.05, number_or(params, key("driftSpeed"), 1));
  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, time_s, doc_loop_s);
  // Cycles per loop are whole and at least 1, so the motion ends where it began. Speed 2 over a 5
  // s loop gives 2 marches and 4 ticks.
  const double march = speed / 5 > 0.0001 ? std::max(1.0, rounded(speed / 5 * clock.loop)) : 0;
  const double tick = 2 * speed / 5 > 0.0001 ? std::max(1.0, rounded(2 * speed / 5 * clock.loop)) : 0;
  const glyphs::LinearRgba fg = glyphs::ink_color_or(params.at(key("foreground")), "#c9c7c0");
  const glyphs::LinearRgba bg = glyphs::ink_color_or(params.at(key("background")), "#1c1c1e");
  const glyphs::LinearRgba accent = glyphs::ink_color_or(params.at(key("accent")), "#ef282d");
  const double opacity = std::clamp(number_or(params, key("backgroundOpacity"), 1), 0.0, 1.0);
  const nlohmann::json* set = params.at(key("charset"));
  // Reading a string from another JSON type would throw, hence the type check. Other types,
  // unknown names and names in another letter case end up as code 0.
  const std::string name = set && set->is_string() ? set->get<std::string>() : std::string();
  const double code = name == "arrows" ? 1 : name == "symbols" ? 2 : name == "mixed" ? 3 : 0;
  const auto [bands, multi] = levels(params);

  blocks::MapParams p;
  p.size = {static_cast<double>(output.width), static_cast<double>(output.height), 0, 0};
  p.grid = {g.cell, g.cell, g.cols, g.rows};
  p.mapLevels = {bands, multi, number_or(params, key("tight"), 1.4) * 0.01,
                 std::max(0.5 * ps, number_or(params, key("lineWidth"), 1))};
  p.mapMarks = {number_or(params, key("lineAlpha"), 0.5),
                std::max(2 * ps, number_or(params, key("spacing"), 7) * g.glyph), number_or(params, key("boxes"), 0.3),
                number_or(params, key("labels"), 0)};
  p.mapExtras = {number_or(params, key("ticks"), 0), number_or(params, key("heroes"), 0),
                 number_or(params, key("glow"), 0) * 14 * ps, number_or(params, key("boxSize"), 1)};
  p.flags = {code, rounded(number_or(params, key("seed"), 7)), 0, 0};
  p.fg = {fg[0], fg[1], fg[2], 1};
  p.bg = {bg[0], bg[1], bg[2], opacity};
  p.accent = {accent[0], accent[1], accent[2], 1};
  p.atlas = {atlas_cols, atlas_rows, 0, g.glyph};
  p.misc = {ps, smoothing(params), std::clamp(number_or(params, key("drift"), 0), 0.0, 1.5), speed};
  p.spare = {std::max(0.0, number_or(params, key("emissiveGain"), 1)), clock.progress, march, tick};
  return p;
}

}  // namespace qv::fx::contour_map
