/*
 * Turns loosely typed settings into the numbers of the outline shaders' blocks and into the
 * analysis grid. The cell size is the shared root: `cell_size_key` reads it, `CellScale` rounds it
 * in output or canvas pixels, and the grid, the cells block, the draw block and the star reach are
 * derived from that edge. Values that can't be read fall back to a default and most numbers are
 * clamped, so a caller gets a usable block from any settings.
 */
#include "render/fx/outline/params.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/grey_or.h"
#include "render/shared/reading/reading.h"
#include "render/uniform/members_of.h"

namespace qv::fx::outline {

namespace {

using reading::number_or;

using reading::unit_or;

// "subject" has no entry: it gets 0 just as an unknown name or a value that is not text does.
double mask_mode(const params::Get& params) {
  const nlohmann::json* v = params.at(key("maskMode"));
  if (!v || !v->is_string()) return 0;
  constexpr std::array<std::string_view, 6> names{"none", "highlights", "shadows", "midtones", "colorful", "edges"};
  // Paired with `names` by index, so an entry has to be added to or removed from both at the same
  // place.
  constexpr std::array<double, 6> codes{-1, 1, 2, 3, 4, 5};
  const auto& s = v->get_ref<const std::string&>();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) return codes[i];
  return 0;
}

// The code is the name's place plus 1, so "circle" is 1 and "hexagon" 4, and 0 stands for anything
// else. A name put in the middle would shift the codes after it.
double shape_code(const params::Get& params) {
  const nlohmann::json* v = params.at(key("shape"));
  if (!v || !v->is_string()) return 0;
  constexpr std::array<std::string_view, 4> names{"circle", "diamond", "triangle", "hexagon"};
  const auto& s = v->get_ref<const std::string&>();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) return static_cast<double>(i + 1);
  return 0;
}

// Keeps a cell at 48 steps or fewer a side, whatever its size: 48 pixels give stride 1, 100 give
// 3.
double stride_of(double cell) { return std::max(1.0, std::ceil(cell / 48)); }

}  // namespace

double cell_size_key(const params::Get& params) {
  const double c = js::number(params.at(key("cellSize")));
  return std::isfinite(c) && c > 0 ? c : 18;
}

CellScale CellScale::of(const params::Get& params) { return {cell_size_key(params), motion::pixel_scale_of(params)}; }

// The division undoes the render scale: 7 output pixels at scale 0.5 are 14 canvas pixels. The
// quotient is checked again because it can overflow or reach 0 even when the key itself is good.
CellScale CellScale::picture(const params::Get& params) {
  const double c = cell_size_key(params) / motion::pixel_scale_of(params);
  return {std::isfinite(c) && c > 0 ? c : 18, 1};
}

// Both scales round the same quotient, which keeps their grids together: a cell of 9 at scale 2 is
// 4.5 canvas pixels, rounded up to 5, and 5 units of 2 give an edge of 10 output pixels.
double CellScale::edge() const { return std::max(4 * unit, std::floor(cell / unit + 0.5) * unit); }

blocks::ProbeParams pack_probe(Size picture) {
  blocks::ProbeParams p;
  const double w = picture.width, h = picture.height;
  p.resolution = {w, h};
  // 4% of the shorter side, rounded: 43 for 1920 x 1080. The floor of 2 matters to the split path,
  // which makes a texture this many texels wide.
  p.band = std::max(2.0, std::floor(std::min(w, h) * 0.04 + 0.5));
  p.reserved = 0;
  return p;
}

blocks::CellParams pack_cells(const params::Get& params, Size picture, const CellScale& scale, uint32_t lanes) {
  blocks::CellParams c;
  const double w = picture.width, h = picture.height, cell = scale.edge();
  c.resolution = {w, h};
  // Rounding up gives a partial cell at the right or bottom edge its own place: 250 x 90 with
  // cells of 100 is 3 x 1.
  c.grid = {std::max(std::ceil(w / cell), 1.0), std::max(std::ceil(h / cell), 1.0)};
  c.cellSize = cell;
  c.maskMode = mask_mode(params);
  c.maskThreshold = number_or(params, key("maskThreshold"), 0.12);
  c.maskInvert = js::truthy(params.at(key("maskInvert"))) ? 1 : 0;
  c.paperAlpha = unit_or(params, key("backgroundOpacity"), 1);
  c.stride = stride_of(cell);
  c.lanes = lanes;
  // The split path sets the real count on its own copy when it draws.
  c.slices = 0;
  return c;
}

blocks::CellParamsOutlineCells single_cells(const blocks::CellParams& c) {
  return QV_MEMBERS_OF(blocks::CellParamsOutlineCells, QV_CELL_PARAMS_OUTLINE_CELLS, c);
}

uint32_t split_slices(Size picture, Size output, double cell, double stride, uint32_t rows) {
  const double out = std::max(1.0, static_cast<double>(output.width) * output.height);
  // The cast comes before the product, so large pictures don't overflow 32 bits.
  const double u = static_cast<double>(picture.width) * picture.height / out;
  if (!(u > 1.5)) return 0;
  // The first bound keeps rows x slices within 8192 texels of height: 2250 rows allow 3 bands. The
  // last keeps a band from being thinner than one strided row.
  const double s = std::min({std::floor(8192.0 / std::max<uint32_t>(rows, 1)), std::min(16.0, std::floor(u + 0.5)),
                             std::max(1.0, std::floor(cell / stride))});
  return static_cast<uint32_t>(std::max(1.0, s));
}

Grid grid_of(const params::Get& params, Size picture, Size output, uint32_t lanes) {
  Grid g;
  // At equal sizes the cell is already in picture pixels but is still rounded in units of the
  // render scale. Otherwise it is converted to canvas pixels.
  g.scale = picture == output ? CellScale::of(params) : CellScale::picture(params);
  g.cell = g.scale.edge();
  // Has to match the `grid` of `pack_cells`, since the cell texture is sized from these counts.
  g.cols = static_cast<uint32_t>(std::max(1.0, std::ceil(picture.width / g.cell)));
  g.rows = static_cast<uint32_t>(std::max(1.0, std::ceil(picture.height / g.cell)));
  g.lanes = lanes;
  g.slices = split_slices(picture, output, g.cell, stride_of(g.cell), g.rows);
  // One band would be the whole cell, so 1 becomes 0 and any other value means the split path.
  if (g.slices < 2) g.slices = 0;
  return g;
}

double star_reach(double cell, double pitch) {
  // Narrowed first, so that a pitch too small for a float counts as 0 here and is not divided by.
  const float step = static_cast<float>(pitch);
  if (!(step > 0)) return 0;
  const double r = std::ceil((7 * std::max(cell, 4.0) + 2) / step) + 2;
  return r < (1 << 22) ? r : INFINITY;
}

blocks::OutlineParams pack_params(const params::Get& params, Size output, const motion::LoopClock& loop,
                                  uint32_t cols, uint32_t rows, uint32_t lanes) {
  const CellScale scale = CellScale::of(params);
  const double s = scale.unit;

  std::array<double, 3> fg = reading::rgb_or_grey(params, key("foreground"), 1);
  if (reading::is_text(params.at(key("colorMode")), "multi"))
    for (double& x : fg) x = x + (1 - x) * 0.32;
  const std::array<double, 3> bg = reading::rgb_or_grey(params, key("background"), 0);

  const double speed = std::max(number_or(params, key("speed"), 1), 0.0);
  double rate = 0;
  if (js::truthy(params.at(key("animate")))) {
    const double flow = std::max(number_or(params, key("blockFlow"), 0), 0.0);
    rate = std::max(speed * flow, 0.0);
  }
  // A whole number of cycles per loop makes the churn end where it began. A rate of 1.5 over 5
  // seconds gives 7.5, rounded to 8, and a slow rate above 0.0001 still gets one cycle.
  const double cycles = rate <= 0.0001 ? 0 : std::max(1.0, std::floor(rate * loop.loop + 0.5));
  const double density = std::clamp(number_or(params, key("starDensity"), 0), 0.0, 0.2);

  blocks::OutlineParams p;
  p.fg = {fg[0], fg[1], fg[2], unit_or(params, key("sourceColor"), 0)};
  p.bg = {bg[0], bg[1], bg[2], unit_or(params, key("backgroundOpacity"), 1)};
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  p.grid = {static_cast<double>(cols), static_cast<double>(rows)};
  p.cellSize = scale.edge();
  p.shape = shape_code(params);
  p.strokeWidth = std::max(0.4 * s, number_or(params, key("strokeWidth"), 1.2));
  p.fillOpacity = unit_or(params, key("fillOpacity"), 0);
  p.variety = unit_or(params, key("blockVariety"), 0);
  p.maxBlock = std::clamp(std::floor(number_or(params, key("maxBlockSize"), 4) + 0.5), 1.0, 5.0);
  p.blockCycles = cycles;
  // A density of 0.2, the highest, gives a pitch of 15.8 units and 0.02 gives 50. Pitch 0 means no
  // stars and avoids dividing by 0.
  p.starPitch = density > 0 ? std::sqrt(50 / density) * s : 0;
  p.starSize = std::max(0.5 * s, number_or(params, key("starSize"), 1.5));
  p.starOpacity = unit_or(params, key("starOpacity"), 0);
  p.emissiveGain = std::max(number_or(params, key("emissiveGain"), 1), 0.0);
  p.loopPhase = loop.progress;
  p.needsEdge = 0;
  p.pixelScale = s;
  p.toneLane = lanes > 1 ? 1 : 0;
  // Reads `cellSize` and `starPitch` back from the block, so both must be set before this line.
  p.loops = {1, 1, star_reach(p.cellSize, p.starPitch), 0};
  return p;
}

}  // namespace qv::fx::outline
