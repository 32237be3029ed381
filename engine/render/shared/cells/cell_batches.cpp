/*
 * Works out how many cell records fit one storage buffer, makes that buffer, the grid and one
 * effect per batch, and draws a batch's records on request. size_for comes first, as the cell
 * ranges and prepare rest on the capacity, total and programs it sets. The batches share one
 * buffer and one grid, so each prepare overwrites the records before it, and the draws that read
 * those must already be recorded.
 */
#include "render/shared/cells/cell_batches.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qv::shared {

BatchSizing batch_sizing(uint64_t total, uint64_t stride, uint64_t limit_bytes, uint64_t current, bool have_buffer) {
  if (stride == 0) fault("cell batches: a cell record of 0 bytes");
  const uint64_t limit = std::min(limit_bytes, CellBatches::max_buffer_bytes) / stride;
  if (limit < 1) fault("cell batches: a cell record (" + std::to_string(stride) + " bytes) above the buffer limit");
  // Smallest power of two holding the cells; 2^64 and above do not fit.
  const uint64_t k = static_cast<uint64_t>(std::bit_width(std::max<uint64_t>(total, 1) - 1));
  // A shift by 64 is undefined, so 0 stands for "does not fit" and becomes the limit below. For
  // 1000 cells, 999 is 10 bits wide and the result is 1024.
  uint64_t want = k < 64 ? uint64_t{1} << k : 0;
  // The limit need not be a power of two: 4800 bytes at 48 a record cap the capacity at 100.
  want = std::min(want, limit);
  if (want == 0) want = limit;
  BatchSizing s;
  s.new_buffer = !have_buffer || current < want;
  s.capacity = s.new_buffer ? want : current;
  // Rounding up by the remainder avoids the overflow that total + capacity - 1 would meet near
  // 2^64.
  s.batches = total / s.capacity + (total % s.capacity != 0 ? 1 : 0);
  return s;
}

uint64_t batch_limit_bytes(const Gpu& gpu, uint64_t limit_bytes) {
  return std::min<uint64_t>(gpu.limits().maxBufferSize, limit_bytes);
}

void CellBatches::size_for(Gpu& gpu, uint64_t total) {
  BatchSizing s =
      batch_sizing(total, stride_, batch_limit_bytes(gpu, limit_bytes_), capacity_, static_cast<bool>(buffer_));
  if (s.new_buffer) {
    const std::string label = name_ + ".cells";
    WGPUBufferDescriptor d{};
    d.label = {label.c_str(), WGPU_STRLEN};
    d.usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
    d.size = stride_ * s.capacity;
    d.mappedAtCreation = false;
    buffer_ = wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu.device(), &d));
    capacity_ = s.capacity;
    ++buffer_creations_;
  }
  // The height follows the capacity, not the total, so the grid stays as long as the buffer does;
  // 1024 cells give 4 rows.
  const Size grid{grid_width, static_cast<uint32_t>((capacity_ + grid_width - 1) / grid_width)};
  if (!grid_ || grid_->size != grid) grid_ = gpu.texture(grid, WGPUTextureFormat_R8Unorm, name_ + ".grid");
  total_ = total;
  batches_ = s.batches;
  // Each batch needs its own effect because write fills the blocks of every batch before the first
  // is drawn; a shared one would keep just the last range.
  while (programs_.size() < batches_) {
    EffectDesc desc;
    desc.label = name_ + ".cells." + std::to_string(programs_.size());
    desc.targets = {ColorTarget{WGPUTextureFormat_R8Unorm, std::nullopt, WGPUColorWriteMask_All}};
    programs_.push_back(
        Effect::make(gpu, wgsl_, layout_, std::move(desc), std::nullopt, 1, unfilterable_, keep_moves_));
  }
}

uint64_t CellBatches::batch_cells(uint64_t batch) const {
  const uint64_t first = batch * capacity_;
  // Guards the unsigned subtraction below. With 10 cells at 4 a batch, batch 2 starts at 8 and has
  // 2, while batch 3 would start at 12 and gets 0.
  if (first >= total_) return 0;
  return std::min(capacity_, total_ - first);
}

blocks::Vec2U32 CellBatches::range_block(uint64_t batch) const {
  blocks::Vec2U32 r;
  r.value = {static_cast<double>(batch * capacity_), static_cast<double>(batch_cells(batch))};
  return r;
}

void CellBatches::prepare(Frame& frame, uint64_t batch, const Resources& resources) {
  if (!grid_) fault("set before prepare");
  if (!buffer_) fault("set before use");
  if (batch >= programs_.size()) fault("cell batch " + std::to_string(batch) + " was never sized");
  std::vector<Named<WGPUBuffer>> buffers(resources.buffers.begin(), resources.buffers.end());
  buffers.push_back({"cells", buffer_.get()});
  Resources with_cells{resources.textures, resources.samplers, buffers};
  programs_[batch].draw_into(frame, grid_->view.get(), false, with_cells);
}

void CellBatches::release() {
  buffer_ = {};
  grid_.reset();
  capacity_ = 0;
  total_ = 0;
  batches_ = 0;
}

std::vector<std::array<double, 2>> sample_offsets(double s) {
  int n = 1;
  // NaN fails the comparison and keeps one sample, a scale of 0 gives infinity and is clamped to
  // 4, and 0.3 gives ceil(3.33) = 4.
  if (s < 1) n = static_cast<int>(std::clamp(std::ceil(1 / s), 1.0, 4.0));
  std::vector<std::array<double, 2>> out;
  for (int row = 0; row < n; ++row)
    for (int column = 0; column < n; ++column) out.push_back({(column + 0.5) / n - 0.5, (row + 0.5) / n - 0.5});
  return out;
}

}  // namespace qv::shared
