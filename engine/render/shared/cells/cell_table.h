// A table of one record per lattice cell at rest: a cells program drawn over
// an r8unorm grid target, one texel per cell, writes each cell's record into
// the storage buffer, row by row over columns x rows; the pixel program then
// reads the records instead of working every cell out again for each pixel
// that looks at it.
//
// Owned by one effect instance; one thread at a time. The buffer and the grid
// only grow; texels of the grid beyond the frame's columns and rows must
// write nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "render/gpu/gpu.h"

namespace qv::shared {

class CellTable {
 public:
  // The most records a table holds.
  static constexpr uint64_t max_cells = uint64_t{1} << 20;

  // `label` names the buffer and, with ".grid", the grid target;
  // `record_bytes` is the size of one record.
  CellTable(std::string label, uint64_t record_bytes) : label_(std::move(label)), record_bytes_(record_bytes) {}

  // Whether a table of `columns` x `rows` records fits: finite counts of at
  // least 1, each within the device's texture side, at most `max_cells`
  // records within one storage binding.
  bool fits(Gpu& gpu, double columns, double rows) const;

  // Makes the buffer hold `columns` x `rows` records and the grid at least
  // that many texels each way.
  void size_for(Gpu& gpu, uint32_t columns, uint32_t rows);

  WGPUBuffer buffer() const { return buffer_.get(); }
  WGPUTextureView grid() const { return grid_->view.get(); }

 private:
  std::string label_;
  uint64_t record_bytes_;
  wgpu::Buffer buffer_;
  uint64_t capacity_ = 0;
  std::optional<Target> grid_;
};

}  // namespace qv::shared
