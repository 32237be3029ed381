#include "plugin/demo/sheet.h"

#include <cmath>

namespace qv::demo {

TilePlace SheetLayout::place(size_t index) const {
  const uint32_t col = uint32_t(index % columns), row = uint32_t(index / columns);
  return {.x = margin + col * (tile_width + margin), .y = margin + row * (tile_height + label_height + margin)};
}

SheetLayout layout_sheet(size_t count, uint32_t tile_width, uint32_t tile_height) {
  SheetLayout l;
  l.tile_width = tile_width;
  l.tile_height = tile_height;
  l.columns = count == 0 ? 1 : uint32_t(std::ceil(std::sqrt(double(count))));
  if (l.columns > 6) l.columns = 6;
  l.rows = uint32_t((count + l.columns - 1) / l.columns);
  l.width = l.margin + l.columns * (tile_width + l.margin);
  l.height = l.margin + l.rows * (tile_height + l.label_height + l.margin);
  return l;
}

}  // namespace qv::demo
