/*
 * Tests a lattice's size against the device's limits and grows the record buffer and the grid to
 * hold it. size_for checks no limit itself, so fits has to hold for the same counts first.
 */
#include "render/shared/cells/cell_table.h"

#include <algorithm>

namespace qv::shared {

bool CellTable::fits(Gpu& gpu, double columns, double rows) const {
  const WGPULimits& limits = gpu.limits();
  const double side = limits.maxTextureDimension2D;
  // Written as a negated "all hold" so that NaN, which fails every comparison, is refused too.
  if (!(columns >= 1 && rows >= 1 && columns <= side && rows <= side)) return false;
  const double cells = columns * rows;
  return cells <= static_cast<double>(max_cells) &&
         cells * static_cast<double>(record_bytes_) <= static_cast<double>(limits.maxStorageBufferBindingSize);
}

void CellTable::size_for(Gpu& gpu, uint32_t columns, uint32_t rows) {
  const uint64_t cells = uint64_t{columns} * rows;
  if (!buffer_ || capacity_ < cells) {
    buffer_ = gpu.buffer(cells * record_bytes_, WGPUBufferUsage_Storage, label_);
    capacity_ = cells;
  }
  if (!grid_ || grid_->size.width < columns || grid_->size.height < rows) {
    // Each side keeps its larger value: a 300 x 100 grid asked for 200 x 150 becomes 300 x 150,
    // and then serves both shapes.
    const Size size = grid_ ? Size{std::max(grid_->size.width, columns), std::max(grid_->size.height, rows)}
                            : Size{columns, rows};
    grid_ = gpu.texture(size, WGPUTextureFormat_R8Unorm, label_ + ".grid");
  }
}

}  // namespace qv::shared
