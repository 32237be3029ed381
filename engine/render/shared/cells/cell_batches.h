// Per-cell records of the forward (moving-cells) path, filled on the GPU
// without compute shaders: a "cells" fragment program is drawn over a dummy
// r8unorm grid of 256 texels per row, one texel per cell, and each fragment
// writes its cell's record into the storage buffer "cells". A buffer binding
// has a size limit, so cells go in batches of at most `capacity()`; batch i
// is prepared, then drawn by the effect, before batch i + 1 is prepared.
//
// The cells program's contract: the fragment at texel (x, y) has local index
// y * 256 + x; an index at or beyond range.y writes nothing; otherwise it
// writes the record of global cell range.x + index at position index.
//
// Owned by one effect instance; one thread at a time. The buffer only grows
// (to the next power of two of cells, at most 6 MiB); `release` drops it and
// the grid but keeps the programs. Call-order defects are faults.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/shared.h"

namespace qv::shared {

class CellBatches {
 public:
  static constexpr uint32_t grid_width = 256;
  static constexpr uint64_t max_buffer_bytes = 6 * 1024 * 1024;

  // `name` is the label stem ("qvstudio.pattern"); `stride` the bytes of one
  // cell record; `wgsl` and `layout_json` the effect's cells program;
  // `limit_bytes` caps one batch's buffer below `max_buffer_bytes`;
  // `keep_moves` false adds a program variant with the sound moves compiled
  // out, drawn while the "moves" block is all zero; `unfilterable` names the
  // program's float textures that are not filterable (32-bit formats).
  CellBatches(std::string name, uint64_t stride, std::string wgsl, std::string layout_json,
              uint64_t limit_bytes = max_buffer_bytes, bool keep_moves = true,
              std::vector<std::string> unfilterable = {})
      : name_(std::move(name)),
        stride_(stride),
        wgsl_(std::move(wgsl)),
        layout_(std::move(layout_json)),
        limit_bytes_(limit_bytes),
        keep_moves_(keep_moves),
        unfilterable_(std::move(unfilterable)) {}

  // Sizes buffer, grid and program list for `total` cells.
  void size_for(Gpu& gpu, uint64_t total);

  // Each batch's blocks: the effect's block under "params", then "displace",
  // "field", "moves" and "range" = (first cell, cells in the batch). Sizes
  // first; the first failing write is returned.
  template <class Params>
  Result<void> write(Gpu& gpu, uint64_t total, const Params& params, const blocks::DisplaceParams& displace,
                     const blocks::FieldParams& field, const blocks::MovesParams& moves) {
    size_for(gpu, total);
    for (uint64_t i = 0; i < batches_; ++i) {
      Effect& program = programs_[i];
      QV_TRY(program.write("params", params));
      QV_TRY(program.write("displace", displace));
      QV_TRY(program.write("field", field));
      QV_TRY(program.write("moves", moves));
      QV_TRY(program.write("range", range_block(i)));
    }
    return {};
  }

  // Draws batch i's program into the grid with the caller's bindings and the
  // storage binding "cells".
  void prepare(Frame& frame, uint64_t batch, const Resources& resources);

  // Prepares the only batch once for every sample of a frame; with several
  // batches `draw_batches` prepares each before drawing it.
  void prepare_single(Frame& frame, const Resources& resources) {
    if (batches_ == 1) prepare(frame, 0, resources);
  }

  // Records one pass `label` a batch into `views` (and `depth`): the first
  // clears them, the others load; with no cells one pass only clears. With
  // several batches each is prepared with `resources` first. For a batch,
  // `bind(cells)` makes the bind groups of its programs from the storage
  // binding `cells`, then `record(pass, groups, count)` draws its `count`
  // cells.
  template <class Bind, class Record>
  void draw_batches(Frame& frame, std::string_view label, std::span<const WGPUTextureView> views,
                    std::optional<WGPUTextureView> depth, const Resources& resources, Bind&& bind, Record&& record) {
    for (uint64_t i = 0; i < batches_; ++i) {
      if (batches_ > 1) prepare(frame, i, resources);
      const Named<WGPUBuffer> cells[] = {{"cells", buffer_.get()}};
      auto groups = bind(std::span<const Named<WGPUBuffer>>(cells));
      const auto count = static_cast<uint32_t>(batch_cells(i));
      frame.pass_attachments(label, views, depth, i > 0,
                             [&](WGPURenderPassEncoder pass) { record(pass, groups, count); });
    }
    if (batches_ == 0) frame.pass_attachments(label, views, depth, false, [](WGPURenderPassEncoder) {});
  }

  // Back to no buffer, no grid and counts of 0; the programs stay.
  void release();

  uint64_t capacity() const { return capacity_; }
  uint64_t total() const { return total_; }
  uint64_t batches() const { return batches_; }
  // Cells in batch i: min(capacity, total - i x capacity).
  uint64_t batch_cells(uint64_t batch) const;
  uint64_t buffer_creations() const { return buffer_creations_; }
  Size grid_size() const { return grid_ ? grid_->size : Size{}; }
  WGPUBuffer buffer() const { return buffer_.get(); }
  Effect& program(uint64_t batch) { return programs_.at(batch); }
  size_t program_count() const { return programs_.size(); }
  // The "range" block of batch i: (first cell, cells in the batch).
  blocks::Vec2U32 range_block(uint64_t batch) const;

 private:
  std::string name_;
  uint64_t stride_ = 0;
  std::string wgsl_;
  std::string layout_;
  uint64_t limit_bytes_ = max_buffer_bytes;
  bool keep_moves_ = true;
  std::vector<std::string> unfilterable_;
  std::vector<Effect> programs_;
  std::optional<Target> grid_;
  wgpu::Buffer buffer_;
  uint64_t capacity_ = 0;
  uint64_t total_ = 0;
  uint64_t batches_ = 0;
  uint64_t buffer_creations_ = 0;
};

// The capacity and batch count `size_for` settles on: the smallest power of
// two of cells that holds `total` (1 for 0 cells), at most `limit_bytes` /
// stride; never below `current` while a buffer exists. A stride of 0 or
// above the limit is a fault.
struct BatchSizing {
  uint64_t capacity = 0;
  uint64_t batches = 0;
  bool new_buffer = false;
};
BatchSizing batch_sizing(uint64_t total, uint64_t stride, uint64_t limit_bytes, uint64_t current, bool have_buffer);
// The limit `size_for` passes to batch_sizing: `limit_bytes` or the
// device's largest buffer, the smaller.
uint64_t batch_limit_bytes(const Gpu& gpu, uint64_t limit_bytes);

// The sub-sample offsets of a forward path at pixel scale `s`: n x n with
// n = 1 at a scale of 1 or more (or NaN), else ceil(1 / s) kept to 1..4 (a
// negative scale draws one sample); rows outer, columns inner.
std::vector<std::array<double, 2>> sample_offsets(double s);

}  // namespace qv::shared
