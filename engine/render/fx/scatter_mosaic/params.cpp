/*
 * Turns the loosely typed parameters of the mosaic into numbers the shaders can use: colours, a
 * cell grid and one uniform block. canvas_grid comes first and yields a grid when picture and
 * output differ in size; layout_of takes that grid or counts its own, and pack writes the layout
 * into the block with the tone, placement and drift values. Ranges are enforced here, so later
 * stages can rely on at least 4 columns and rows.
 */
#include "render/fx/scatter_mosaic/params.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::scatter_mosaic {

namespace {

using reading::number_or;

double cell_px(const params::Get& params) {
  const double c = number_or(params, key("cell"), 5);
  return std::max(c, 2 * motion::pixel_scale_of(params));
}

}  // namespace

std::array<double, 3> ink(const nlohmann::json* value, std::string_view fallback) {
  if (value && value->is_string()) {
    // A text that cannot be decoded falls out of the if chain to the fallback below.
    if (auto c = js::hex_to_linear(value)) return *c;
  } else if (value && value->is_array() && value->size() >= 3) {
    return {js::number(&(*value)[0]), js::number(&(*value)[1]), js::number(&(*value)[2])};
  }
  // Each fallback is decoded once and kept for the process.
  static const nlohmann::json ink_text = "#ef282d", paper_text = "#d3d1cc";
  // The unchecked dereference holds because both constants are valid hex colours; changing one to
  // a malformed text would break it.
  static const std::array<double, 3> ink_fb = *js::hex_to_linear(&ink_text);
  static const std::array<double, 3> paper_fb = *js::hex_to_linear(&paper_text);
  // A fallback text other than the paper's selects the ink colour; the text itself is not decoded.
  return fallback == "#d3d1cc" ? paper_fb : ink_fb;
}

std::optional<std::array<uint32_t, 2>> canvas_grid(const params::Get& params, Size picture, Size output) {
  if (picture == output) return std::nullopt;
  // Dividing by the pixel scale takes the preview scaling back out of the cell. With cell 2.5,
  // scale 0.5, q 1 and a picture 1000 wide, the cell is 5 and the grid has 200 columns, as many as
  // an output 500 wide gets from 500 / 2.5.
  const double c = number_or(params, key("cell"), 5) / motion::pixel_scale_of(params);
  const double w = std::max<double>(picture.width, 1), h = std::max<double>(picture.height, 1);
  const double q = glyphs::canvas_pixel_scale(params, w);
  double cell = std::max(2 * q, q * c);
  if (std::isnan(cell)) cell = 2 * q;
  return std::array<uint32_t, 2>{static_cast<uint32_t>(std::max(4.0, std::floor(w / cell))),
                                 static_cast<uint32_t>(std::max(4.0, std::floor(h / cell)))};
}

Layout layout_of(const params::Get& params, std::optional<std::array<uint32_t, 2>> grid, uint32_t width,
                 uint32_t height) {
  Layout l;
  l.cell = cell_px(params);
  if (grid) {
    l.cols = (*grid)[0];
    l.rows = (*grid)[1];
  } else {
    l.cols = static_cast<uint32_t>(std::max(4.0, std::floor(width / l.cell)));
    l.rows = static_cast<uint32_t>(std::max(4.0, std::floor(height / l.cell)));
  }
  // The counts were rounded down, so the cell is stretched to fill the output exactly: width 103
  // with cell 5 gives 20 columns of 5.15 pixels.
  l.cell_w = static_cast<double>(width) / l.cols;
  l.cell_h = static_cast<double>(height) / l.rows;
  // Chunks start on every second cell, rounded up so an odd last column has one: 5 columns give 3
  // starts, at 0, 2 and 4.
  l.chunk_cols = (l.cols + 1) / 2;
  l.chunk_rows = (l.rows + 1) / 2;
  return l;
}

blocks::SmParams pack(const params::Get& params, Size output, const Layout& l, const motion::LoopClock& loop,
                      std::optional<std::array<double, 2>> ratio, double seam) {
  const double seed = js::number(params.at(key("seed")));
  // Seed 7 gives 7 * 7919 + 99 = 55532, so a seed that is not finite draws like seed 7.
  const double seed_base = std::isfinite(seed) ? std::floor(seed + 0.5) * 7919 + 99 : 55532;
  const double drift = std::clamp(number_or(params, key("drift"), 0), 0.0, 1.5);
  const double speed = js::number(params.at(key("driftSpeed")));
  // A whole number of at least 1, so the chunk flips close with the loop: speed 1 gives 3 ticks,
  // and 0.05 rounds to 0 and is raised to 1.
  const double ticks = std::isfinite(speed) ? std::max(1.0, std::floor(std::max(speed, 0.05) * 3 + 0.5)) : 3;
  const nlohmann::json* transparent = params.at(key("transparent"));
  // A real boolean true is required; the number 1 or a text leaves the paper opaque.
  const double clear = transparent && transparent->is_boolean() && transparent->get<bool>() ? 1 : 0;
  const std::array<double, 3> fg = ink(params.at(key("foreground")), "#ef282d");
  const std::array<double, 3> bg = ink(params.at(key("background")), "#d3d1cc");

  blocks::SmParams p;
  p.size = {static_cast<double>(output.width), static_cast<double>(output.height), static_cast<double>(l.cols),
            static_cast<double>(l.rows)};
  p.cell = {l.cell, l.cell_w, l.cell_h, seed_base};
  p.tone = {number_or(params, key("contrast"), 1.4), number_or(params, key("threshold"), 0.5) - 0.5,
            std::max(number_or(params, key("dither"), 1), 0.0),
            std::clamp(number_or(params, key("colorMix"), 0), 0.0, 1.0)};
  p.place = {std::max(number_or(params, key("chunk"), 0.45), 0.0), std::max(number_or(params, key("scatter"), 0.5), 0.0),
             std::max(number_or(params, key("floaters"), 0.5), 0.0), std::max(number_or(params, key("melt"), 0.45), 0.0)};
  // Without drift the loop position is written as 0, so this block stays the same from frame to
  // frame.
  p.drift = {drift, drift > 0 ? loop.progress : 0, ticks, 0};
  p.fg = {fg[0], fg[1], fg[2], clear};
  p.bg = {bg[0], bg[1], bg[2], 1 - clear};
  // A ratio of 0 in the last two slots means that picture and output have the same size.
  p.hdr = {std::clamp(number_or(params, key("emissiveGain"), 1), 0.0, 64.0), seam, ratio ? (*ratio)[0] : 0,
           ratio ? (*ratio)[1] : 0};
  return p;
}

}  // namespace qv::fx::scatter_mosaic
