/*
 * Turns the effect's raw parameter values into a glyph cell grid and the numbers its shaders read.
 * The counts from grid_of go into pack, which writes the same cols and rows to all four blocks, so
 * the passes agree on the cell layout. Call grid_of first with the same params and sizes. Each
 * value is defaulted, then clamped or rounded where it has a range, before it enters a block.
 */
#include "render/fx/contour_type/params.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/js/js.h"
#include "render/shared/contour_cells/contour_cells.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::contour_type {

namespace {

using reading::number_or;

// A count of cells: within 1e-9 of a whole number it is that number, else
// the floor; at least 2.
uint32_t cells_across(double v) {
  // A quotient of 9.9999999999 counts as 10 here, where a plain floor would lose a column to
  // rounding error.
  const double r = std::round(v);
  const double n = std::fabs(v - r) <= 1e-9 ? r : std::floor(v);
  // Written as a negated test so that NaN also gives 2.
  if (!(n >= 2)) return 2;
  // The cap comes before the cast because converting a double too large for uint32_t is undefined.
  return n >= 8192 ? 8192 : static_cast<uint32_t>(n);  // the largest texture side
}

}  // namespace

Grid grid_of(const params::Get& params, Size output, Size source) {
  const double ps = motion::pixel_scale_of(params);
  const double cell = js::number(params.at(key("cell")));
  Grid g;
  g.cell_height = std::isnan(cell) ? 4 * ps : std::max(4 * ps, cell);
  g.cell_width = 0.62 * g.cell_height;
  // The count floors before cells_across, so the 1e-9 tolerance plays no part in this branch: 640
  // / 7.44 = 86.02 gives 86.
  if (source.width == output.width && source.height == output.height) {
    g.cols = cells_across(std::floor(output.width / g.cell_width));
    g.rows = cells_across(std::floor(output.height / g.cell_height));
  } else {
    constexpr double tiny = 0x1p-52;
    // With "cell" 12 and pixel scale 2 the cell is 7.44 / 2 = 3.72 source pixels wide, and a
    // source 100 wide gives 26.88, so 26 columns. The tiny lower bound keeps the divisor above
    // zero.
    g.cols = cells_across(source.width / std::max(g.cell_width / ps, tiny));
    g.rows = cells_across(source.height / std::max(g.cell_height / ps, tiny));
  }
  return g;
}

Blocks pack(const params::Get& params, Size output, Size source, const Grid& grid, double atlas_cols,
            double atlas_rows, bool doc_loop_on, double time_s, double doc_loop_s) {
  const double W = output.width, H = output.height;
  const double cols = grid.cols, rows = grid.rows;
  const double threshold = number_or(params, key("threshold"), 0.1);
  const double contrast = number_or(params, key("contrast"), 1.3);
  const double lines = number_or(params, key("lines"), 0.65);
  const double texture = number_or(params, key("texture"), 0.35);
  // Rounds halves upward for both signs: 3.5 gives 4 and -2.5 gives -2, where std::round would
  // give -3.
  const double seed = std::floor(number_or(params, key("seed"), 7) + 0.5);
  const double drift = std::clamp(number_or(params, key("drift"), 0), 0.0, 1.5);
  const double speed = number_or(params, key("driftSpeed"), 1);
  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, time_s, doc_loop_s);
  const double rate = std::max(0.05, speed) / 5;
  // A whole number of sweeps, at least one, lets motion that repeats once per sweep meet itself at
  // the loop's end. A speed of 0.01 is raised to 0.05, a rate of 0.01, and over 10 seconds that
  // rounds to 0, so it becomes 1.
  const double sweeps = std::max(1.0, std::floor(rate * clock.loop + 0.5));
  const glyphs::LinearRgba ink = glyphs::ink_color_or(params.at(key("foreground")), "#e8e6df");
  const glyphs::LinearRgba paper = glyphs::ink_color_or(params.at(key("background")), "#0a0a0b");
  const double opacity = std::clamp(number_or(params, key("backgroundOpacity"), 1), 0.0, 1.0);
  const double gain = std::max(number_or(params, key("emissiveGain"), 1), 0.0);

  Blocks b;
  b.cells = shared::contour_cell_params(source, grid.cols, grid.rows);
  b.gradients.grid = {cols, rows, contrast, 0};
  b.marks.size = {W, H, grid.cell_width, grid.cell_height};
  // Contrast goes into this block and the gradients block alike; a change to one must reach the
  // other.
  b.marks.grid = {cols, rows, threshold, contrast};
  b.marks.style = {lines, texture, seed, drift};
  b.marks.carve = {clock.progress, sweeps, 0, 0};
  b.type.size = {W, H, grid.cell_width, grid.cell_height};
  b.type.grid = {cols, rows, atlas_cols, atlas_rows};
  b.type.fg = {ink[0], ink[1], ink[2], 1};
  b.type.bg = {paper[0], paper[1], paper[2], opacity};
  b.type.ink = {gain, 2, 2, 1};
  return b;
}

}  // namespace qv::fx::contour_type
