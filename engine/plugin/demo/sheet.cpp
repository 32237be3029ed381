/*
 * Computes the contact sheet's grid, paints the sample picture and writes the JSON stack for a
 * tile. place() reads the columns and sizes that layout_sheet fills in.
 */
#include "plugin/demo/sheet.h"

#include <cmath>

namespace qv::demo {

TilePlace SheetLayout::place(size_t index) const {
  // Tiles run left to right, then down. With 240x150 tiles in 3 columns, index 7 is column 1, row
  // 2: x = 8 + 248 = 256, y = 8 + 2 * 178 = 364.
  const uint32_t col = uint32_t(index % columns), row = uint32_t(index / columns);
  return {.x = margin + col * (tile_width + margin), .y = margin + row * (tile_height + label_height + margin)};
}

SheetLayout layout_sheet(size_t count, uint32_t tile_width, uint32_t tile_height) {
  SheetLayout l;
  l.tile_width = tile_width;
  l.tile_height = tile_height;
  // At least one column even for no tiles, as the row count and place() divide by it. Five tiles
  // give 3 columns and (5 + 2) / 3 = 2 rows.
  l.columns = count == 0 ? 1 : uint32_t(std::ceil(std::sqrt(double(count))));
  if (l.columns > 6) l.columns = 6;
  l.rows = uint32_t((count + l.columns - 1) / l.columns);
  l.width = l.margin + l.columns * (tile_width + l.margin);
  l.height = l.margin + l.rows * (tile_height + l.label_height + l.margin);
  return l;
}


std::vector<uint8_t> sample_picture(uint32_t w, uint32_t h) {
  std::vector<uint8_t> p(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      double u = (x + 0.5) / w, v = (y + 0.5) / h;
      double disc = std::exp(-((u - 0.62) * (u - 0.62) + (v - 0.4) * (v - 0.4)) * 18.0);
      double light = 0.45 + 0.5 * u + 0.18 * std::sin(v * 9.0 + u * 4.0) + 0.3 * disc;
      double r = 0.1 + 0.9 * light, g = 0.08 + 0.8 * light * (1.1 - v * 0.4), b = 0.15 + 0.7 * light * (0.6 + v * 0.4);
      const bool square = u > 0.12 && u < 0.32 && v > 0.55 && v < 0.85;
      const bool ring = std::fabs(std::hypot((u - 0.3) * 1.6, v - 0.3) - 0.14) < 0.025;
      if (square) r = 0.95, g = 0.85, b = 0.3;
      if (ring) r = 0.15, g = 0.2, b = 0.6;
      uint8_t* px = &p[(size_t{y} * w + x) * 4];
      // The bright side passes 1: light 1.1 makes r 1.09, and 278 would wrap to 22 in a byte.
      px[0] = uint8_t(std::lround(255 * std::fmin(r, 1.0)));
      px[1] = uint8_t(std::lround(255 * std::fmin(g, 1.0)));
      px[2] = uint8_t(std::lround(255 * std::fmin(b, 1.0)));
      px[3] = 255;
    }
  return p;
}

std::string tile_stack(std::string_view id, std::string_view params) {
  std::string step = R"({"id": ")" + std::string(id) + "\"";
  if (!params.empty()) step += R"(, "params": )" + std::string(params);
  const std::string steps = id.empty() ? "[]" : "[" + step + "}]";
  return R"({"doc": {"background": "#101014"}, "steps": )" + steps + "}";
}

}  // namespace qv::demo
