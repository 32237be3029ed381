// The engine's reusable transfer buffers and pictures, the copy of host rows
// into a mappable buffer, the read-back of a picture, and the last leg of a
// frame (draw, tone-map, write back).
//
// Slots belong to one engine and are used by its rendering thread. A slot
// keeps its buffer while it is large enough and of exactly the usage asked
// for; a larger buffer is kept for smaller frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "plugin/io/io.h"
#include "render/graph/passes/passes.h"
#include "render/graph/pool/pool.h"

namespace qv {

// An optional buffer with the size and usage it was made with.
struct BufferSlot {
  wgpu::Buffer buffer;
  uint64_t size = 0;
  WGPUBufferUsage usage = WGPUBufferUsage_None;
  explicit operator bool() const { return static_cast<bool>(buffer); }
};

// The buffer in `slot`, made first (exactly `size` bytes, not mapped) when the
// slot is empty, too small or of another usage.
WGPUBuffer ensure_buffer(BufferSlot& slot, Gpu& gpu, uint64_t size, WGPUBufferUsage usage, std::string_view label);

// The picture in `slot`, made with `Gpu::texture` when the slot is empty or
// holds another size or format.
const Target& ensure_target(std::optional<Target>& slot, Gpu& gpu, Size size, WGPUTextureFormat format,
                            std::string_view label);

// Whether the device lets storage buffers be mapped (re-read every frame).
bool maps_storage_buffers(const Gpu& gpu);

// The four transfer buffers of an engine.
struct TransferSlots {
  BufferSlot staging;      // "plugin.upload.staging"
  BufferSlot upload;       // "plugin.upload" or "plugin.upload.shared"
  BufferSlot readback;     // "plugin.readback"
  BufferSlot out_storage;  // "plugin.out_storage"
};

// One float frame's buffers, made ready for `bytes` bytes.
struct FrameBuffers {
  uint64_t bytes = 0;
  WGPUBuffer host_rows = nullptr;  // where the CPU writes the host rows
  WGPUBuffer staging = nullptr;    // null when the rows go straight into `upload`
  WGPUBuffer upload = nullptr;     // bound to the read pass
  WGPUBuffer readback = nullptr;   // mapped for reading at the end
  WGPUBuffer out_storage = nullptr;  // null when the write pass fills `readback` itself

  BufferRange source() const { return {upload, 0, bytes}; }
  BufferRange output() const { return {out_storage ? out_storage : readback, 0, bytes}; }
};

// With mappable storage buffers: "plugin.upload.shared" (map write, storage)
// and "plugin.readback" (map read, copy destination, storage). Otherwise:
// "plugin.upload.staging" (map write, copy source), "plugin.upload"
// (storage, copy destination), "plugin.readback" (map read, copy destination)
// and "plugin.out_storage" (storage, copy source).
FrameBuffers prepare_frame_buffers(Gpu& gpu, TransferSlots& slots, uint64_t bytes);

// Records the copy staging -> upload when the frame stages its rows.
void record_staging_copy(Frame& frame, const FrameBuffers& buffers);
// Records the copy out_storage -> readback when the write pass does not fill
// the read-back buffer itself.
void record_output_copy(Frame& frame, const FrameBuffers& buffers);

// Copies `rows` rows of `row_len` words, `source_stride` words apart in
// `source`, to the start of the mappable `buffer`, back to back. Fails with
// "upload map: <cause>" when mapping fails, and without touching the buffer
// when `source` or the buffer is too short.
Result<void> write_mapped_rows(Gpu& gpu, WGPUBuffer buffer, std::span<const float> source, uint64_t source_stride,
                               uint64_t row_len, uint64_t rows);

// The readback copy unit: one unlabelled encoder with a copy of the whole of
// `target` into `readback` at offset 0 with `padded_row` bytes per row,
// finished and submitted under `submit_lock`, inside the unit error scopes.
Result<void> readback_copy_unit(Gpu& gpu, std::mutex& submit_lock, const Target& target, WGPUBuffer readback,
                                uint32_t padded_row);

// The pixels of `target`, rows in order without padding. Uses the read-back
// slot (made with the float path's usage) and the readback copy unit.
// "unsupported target format" for formats without a single copy size.
Result<std::vector<std::byte>> read_target_cached(Gpu& gpu, std::mutex& submit_lock, BufferSlot& readback,
                                                  const Target& target);

// Maps [offset, offset + size) of `buffer` for reading and copies it out;
// "readback: <cause>" when the mapping fails or is never answered.
Result<std::vector<std::byte>> map_read(Gpu& gpu, WGPUBuffer buffer, uint64_t offset, uint64_t size);

// What the frame composition gives the last leg: the index of the composited
// pool picture (live; the last leg releases it) or a failure text.
using Composite = std::function<Result<size_t>(Frame& frame)>;

// The last leg of a frame: `composite` draws the steps; transfer 2 writes the
// composite straight into `destination`; the other transfers tone-map it into
// `view` (failing with "missing SDR tonemap view target" without one) and
// write that. The composite goes back to the pool in every case.
Result<void> draw_from_picture_to_buffer(Gpu& gpu, Frame& frame, Passes& passes, IoGpu& io,
                                         pool::Pool<Target>& pool, const Composite& composite, Transfer transfer,
                                         const Target* view, const ToneSettings& tone, const BufferRange& destination,
                                         const IoParams& write_params);

}  // namespace qv
