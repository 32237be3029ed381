/*
 * Carries host pixels from CPU memory to the GPU and back, and turns a composited picture into
 * host output. `prepare_frame_buffers` chooses between shared buffers and separate staging
 * buffers, and the handles it fills in decide whether the two record functions copy anything. The
 * host rows are written and unmapped first, then the staging copy, the passes and the output copy
 * are recorded in that order, and the readback is mapped after the submit. Buffers and targets
 * live in slots owned by the caller and are reused while they fit.
 */
#include "plugin/io/transfer.h"

#include "render/gpu/readback.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "plugin/units/scope.h"

namespace qv {

// A larger buffer is kept for a smaller request, so the result may be bigger than `size` and
// callers must pass their own byte count along. The usage has to match exactly. The slot keeps
// ownership: a later call that replaces the buffer drops the slot's reference to the old one, and
// the contents are not carried over.
WGPUBuffer ensure_buffer(BufferSlot& slot, Gpu& gpu, uint64_t size, WGPUBufferUsage usage, std::string_view label) {
  if (slot.buffer && slot.size >= size && slot.usage == usage) return slot.buffer.get();
  WGPUBufferDescriptor d{};
  d.label = wgpu_text(label);
  d.size = size;
  d.usage = usage;
  d.mappedAtCreation = 0;
  slot.buffer = wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu.device(), &d));
  slot.size = size;
  slot.usage = usage;
  return slot.buffer.get();
}

// Unlike a buffer, a target is reused only at the exact size and format, because passes cover the
// whole texture. The reference points into the slot, so after a replacement it shows the new
// target.
const Target& ensure_target(std::optional<Target>& slot, Gpu& gpu, Size size, WGPUTextureFormat format,
                            std::string_view label) {
  if (!slot || slot->size != size || slot->format != format) slot = gpu.texture(size, format, label);
  return *slot;
}

// Core WebGPU forbids map usages together with Storage; this feature lifts that rule, and the
// choice of buffer layout depends on it.
bool maps_storage_buffers(const Gpu& gpu) { return gpu.has_feature(WGPUFeatureName_BufferMapExtendedUsages); }

namespace {

// Shared by the frame path and `read_target_cached`, so both ask for the same usage on a given GPU
// and a common slot is not rebuilt each time they alternate.
WGPUBufferUsage readback_usage(bool shared) {
  WGPUBufferUsage u = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
  if (shared) u |= WGPUBufferUsage_Storage;
  return u;
}

}  // namespace

FrameBuffers prepare_frame_buffers(Gpu& gpu, TransferSlots& slots, uint64_t bytes) {
  FrameBuffers f;
  f.bytes = bytes;
  if (maps_storage_buffers(gpu)) {
    f.upload = ensure_buffer(slots.upload, gpu, bytes, WGPUBufferUsage_MapWrite | WGPUBufferUsage_Storage,
                             "plugin.upload.shared");
    // The CPU writes straight into the buffer that the read pass binds. `staging` and
    // `out_storage` are not set on this path, which turns both record functions into no-ops.
    f.host_rows = f.upload;
    f.readback = ensure_buffer(slots.readback, gpu, bytes, readback_usage(true), "plugin.readback");
    return f;
  }
  // Without the feature, data takes an extra hop each way: staging to upload before the read pass,
  // and out_storage to readback after the write pass.
  f.staging = ensure_buffer(slots.staging, gpu, bytes, WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc,
                            "plugin.upload.staging");
  f.host_rows = f.staging;
  f.upload = ensure_buffer(slots.upload, gpu, bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst, "plugin.upload");
  f.readback = ensure_buffer(slots.readback, gpu, bytes, readback_usage(false), "plugin.readback");
  f.out_storage = ensure_buffer(slots.out_storage, gpu, bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc,
                                "plugin.out_storage");
  return f;
}

// Must be recorded before the pass that reads `upload`, and outside any open pass. The copy covers
// `bytes`, not the buffer's full size, which may be larger.
void record_staging_copy(Frame& frame, const FrameBuffers& b) {
  if (b.staging) wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), b.staging, 0, b.upload, 0, b.bytes);
}

// Belongs after the pass that fills `out_storage`, since commands take effect in the order they
// are recorded.
void record_output_copy(Frame& frame, const FrameBuffers& b) {
  if (b.out_storage) wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), b.out_storage, 0, b.readback, 0, b.bytes);
}

// Packs the rows tightly into the buffer. `source_stride` and `row_len` count floats, not bytes.
// The size checks come before the map, so input they reject leaves the buffer unmapped and
// untouched.
Result<void> write_mapped_rows(Gpu& gpu, WGPUBuffer buffer, std::span<const float> source, uint64_t source_stride,
                               uint64_t row_len, uint64_t rows) {
  const uint64_t words = row_len * rows;
  const uint64_t bytes = words * 4;
  // Unsigned products wrap silently, so each is divided back: 2^32 rows of 2^32 floats would give
  // 0 words, and 0 / 2^32 is not the row count.
  if (row_len != 0 && (words / row_len != rows || bytes / 4 != words))
    return make_error(ErrorKind::invalid, "upload of " + std::to_string(rows) + " rows overflows");
  const uint64_t buffer_size = wgpuBufferGetSize(buffer);
  if (bytes > buffer_size)
    return make_error(ErrorKind::invalid, "upload of " + std::to_string(bytes) + " bytes exceeds its buffer (" +
                                              std::to_string(buffer_size) + " bytes)");
  // The rows the copy reads: (rows - 1) x stride + row length words.
  const uint64_t need = rows == 0 ? 0 : (rows - 1) * source_stride + row_len;
  // The last row needs no padding after it: 3 rows of 4 floats at stride 6 need 2 * 6 + 4 = 16,
  // not 18. Dividing back, (16 - 4) / 6 = 2, shows that the product did not wrap.
  if (rows != 0 && (source_stride < row_len || need < row_len || (need - row_len) / source_stride != rows - 1))
    return make_error(ErrorKind::invalid, "upload source stride (" + std::to_string(source_stride) +
                                              ") is smaller than its row (" + std::to_string(row_len) + ")");
  if (need > source.size())
    return make_error(ErrorKind::invalid, "upload source holds " + std::to_string(source.size()) + " floats (need " +
                                              std::to_string(need) + ")");
  if (bytes == 0) return {};
  if (auto cause = map_buffer(gpu, buffer, WGPUMapMode_Write, 0, bytes))
    return make_error(ErrorKind::gpu, "upload map: " + *cause);
  void* mapped = wgpuBufferGetMappedRange(buffer, 0, static_cast<size_t>(bytes));
  // The map itself has succeeded by now, so the buffer must be unmapped before leaving or a later
  // submit could not use it.
  if (!mapped) {
    wgpuBufferUnmap(buffer);
    return make_error(ErrorKind::gpu, "upload map: the mapped range could not be taken");
  }
  auto* out = static_cast<std::byte*>(mapped);
  // Rows without gaps go over in one copy; otherwise each row is copied alone and the source
  // padding is left out.
  if (source_stride == row_len) {
    std::memcpy(out, source.data(), static_cast<size_t>(bytes));
  } else {
    for (uint64_t r = 0; r < rows; ++r)
      std::memcpy(out + r * row_len * 4, source.data() + r * source_stride, static_cast<size_t>(row_len * 4));
  }
  // WebGPU rejects a submit that uses a mapped buffer, so this has to come before the frame is
  // submitted.
  wgpuBufferUnmap(buffer);
  return {};
}

Result<std::vector<std::byte>> map_read(Gpu& gpu, WGPUBuffer buffer, uint64_t offset, uint64_t size) {
  return read_buffer(gpu, buffer, offset, size);
}

// Submits the copy without waiting for it; the caller maps `readback` afterwards. `padded_row`
// must be a multiple of 256, as WebGPU requires for texture to buffer copies.
Result<void> readback_copy_unit(Gpu& gpu, std::mutex& submit_lock, const Target& target, WGPUBuffer readback,
                                uint32_t padded_row) {
  return run_scoped(gpu, [&]() {
    auto encoder = wgpu::CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(gpu.device(), nullptr));
    WGPUTexelCopyTextureInfo src{};
    src.texture = target.texture.get();
    src.mipLevel = 0;
    src.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferInfo dst{};
    dst.buffer = readback;
    dst.layout = {0, padded_row, target.size.height};
    WGPUExtent3D extent{target.size.width, target.size.height, 1};
    wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &src, &dst, &extent);
    // Taken after recording, so the lock covers just finishing and submitting, and other threads
    // are not held up while the copy is encoded.
    std::lock_guard lock(submit_lock);
    auto commands = wgpu::CommandBuffer::adopt(wgpuCommandEncoderFinish(encoder.get(), nullptr));
    WGPUCommandBuffer raw = commands.get();
    wgpuQueueSubmit(gpu.queue(), 1, &raw);
  });
}

namespace {

bool is_depth_or_stencil(WGPUTextureFormat f) {
  switch (f) {
    case WGPUTextureFormat_Stencil8: case WGPUTextureFormat_Depth16Unorm: case WGPUTextureFormat_Depth24Plus:
    case WGPUTextureFormat_Depth24PlusStencil8: case WGPUTextureFormat_Depth32Float:
    case WGPUTextureFormat_Depth32FloatStencil8:
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<std::vector<std::byte>> read_target_cached(Gpu& gpu, std::mutex& submit_lock, BufferSlot& readback,
                                                  const Target& target) {
  const uint32_t texel = is_depth_or_stencil(target.format) ? 0 : texel_copy_size(target.format);
  if (texel == 0) return make_error(ErrorKind::invalid, "unsupported target format");
  const uint64_t row = uint64_t{texel} * target.size.width;
  // Rounds up to the next multiple of 256: a row of 100 texels at 8 bytes is 800 bytes and pads to
  // 1024.
  const uint64_t padded = (row + 255) / 256 * 256;
  const uint64_t bytes = padded * target.size.height;
  // The copy takes its row pitch as 32 bits, so a longer row has to be refused before the cast
  // below.
  if (padded > UINT32_MAX) return make_error(ErrorKind::invalid, "target rows (" + std::to_string(row) + " bytes) are too long");
  if (bytes == 0) return std::vector<std::byte>{};
  WGPUBuffer buffer = ensure_buffer(readback, gpu, bytes, readback_usage(maps_storage_buffers(gpu)), "plugin.readback");
  QV_TRY(readback_copy_unit(gpu, submit_lock, target, buffer, static_cast<uint32_t>(padded)));
  // Maps just the bytes of this copy, since the cached buffer may be left over from a larger
  // target.
  auto mapped = map_read(gpu, buffer, 0, bytes);
  if (!mapped) return mapped.error();
  // The result is tightly packed: the loop drops the padding at the end of each row.
  std::vector<std::byte> out(static_cast<size_t>(row * target.size.height));
  for (uint32_t y = 0; y < target.size.height; ++y)
    std::memcpy(out.data() + y * row, mapped->data() + y * padded, static_cast<size_t>(row));
  return out;
}

// `composite` returns the index of a pool slot holding the picture, and this function must give
// that slot back. If `composite` fails there is no index and nothing to release.
Result<void> draw_from_picture_to_buffer(Gpu& gpu, Frame& frame, Passes& passes, IoGpu& io,
                                         pool::Pool<Target>& pool, const Composite& composite, Transfer transfer,
                                         const Target* view, const ToneSettings& tone, const BufferRange& destination,
                                         const IoParams& write_params) {
  auto drawn = composite(frame);
  if (!drawn) return drawn.error();
  const size_t index = *drawn;
  // Wrapped in a lambda so that its early returns still lead to the release below.
  auto finish = [&]() -> Result<void> {
    auto picture = pool.at(index);
    if (!picture) return picture.error();
    // HDR pictures go to the host buffer directly. Other modes are tone mapped into `view` first
    // and written from there, so `view` may be null only for HDR.
    if (transfer.mode == Transfer::hdr) {
      io.encode_write(gpu, frame, **picture, destination, write_params);
      return {};
    }
    if (view == nullptr) return make_error(ErrorKind::internal, "missing SDR tonemap view target");
    QV_TRY(passes.tonemap(gpu, frame, **picture, *view, tone));
    io.encode_write(gpu, frame, *view, destination, write_params);
    return {};
  };
  Result<void> result = finish();
  // Releasing before the submit works because the passes are already recorded; a later pass in
  // this frame that reuses the slot runs after them.
  Result<void> released = pool.release(index);
  // An error from the drawing takes precedence over one from the release.
  if (!result) return result;
  return released;
}

}  // namespace qv
