/*
 * Brings GPU data back to the CPU and blocks until it arrives. The functions stack: read_pixels
 * submits a texture-to-buffer copy, then goes through read_buffer and read_mapped to map_buffer,
 * whose failure text travels back up as an error.
 */
#include "render/gpu/readback.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qv {

// On success the buffer is left mapped, so the caller has to unmap it.
std::optional<std::string> map_buffer(Gpu& gpu, WGPUBuffer buffer, WGPUMapMode mode, uint64_t offset, uint64_t size) {
  struct Reply {
    bool answered = false;
    bool ok = false;
    std::string message;
  } reply;
  WGPUBufferMapCallbackInfo cb{};
  // In this mode the callback runs only inside a wait on its future, so gpu.wait below is what
  // fills `reply`.
  cb.mode = WGPUCallbackMode_WaitAnyOnly;
  cb.callback = [](WGPUMapAsyncStatus status, WGPUStringView message, void* ud, void*) {
    auto* r = static_cast<Reply*>(ud);
    r->answered = true;
    r->ok = status == WGPUMapAsyncStatus_Success;
    // Copied because the library's text is only valid during the callback.
    r->message = std::string(wgpu_text(message));
  };
  cb.userdata1 = &reply;
  gpu.wait(wgpuBufferMapAsync(buffer, mode, static_cast<size_t>(offset), static_cast<size_t>(size), cb));
  if (!reply.answered) return std::string("the mapping was never answered");
  if (!reply.ok) return reply.message.empty() ? std::string("the mapping failed") : reply.message;
  return std::nullopt;
}

Result<void> read_mapped(Gpu& gpu, WGPUBuffer buffer, uint64_t offset, uint64_t size,
                         const std::function<void(std::span<const std::byte>)>& use) {
  if (auto cause = map_buffer(gpu, buffer, WGPUMapMode_Read, offset, size))
    return make_error(ErrorKind::gpu, "readback: " + *cause);
  const void* mapped = wgpuBufferGetConstMappedRange(buffer, static_cast<size_t>(offset), static_cast<size_t>(size));
  if (!mapped) {
    wgpuBufferUnmap(buffer);
    return make_error(ErrorKind::gpu, "readback: the mapped range could not be taken");
  }
  // The span points into the mapping and dies at the unmap below, so `use` must copy whatever it
  // keeps.
  use(std::span<const std::byte>(static_cast<const std::byte*>(mapped), static_cast<size_t>(size)));
  wgpuBufferUnmap(buffer);
  return {};
}

Result<std::vector<std::byte>> read_buffer(Gpu& gpu, WGPUBuffer buffer, uint64_t offset, uint64_t size) {
  std::vector<std::byte> out;
  QV_TRY(read_mapped(gpu, buffer, offset, size, [&](std::span<const std::byte> bytes) {
    out.assign(bytes.begin(), bytes.end());
  }));
  return out;
}

Result<std::vector<std::byte>> read_pixels(Gpu& gpu, const Target& target) {
  uint32_t texel = texel_copy_size(target.format);
  if (texel == 0) return make_error(ErrorKind::invalid, "format (" + std::to_string(target.format) + ") cannot be read back");
  uint32_t width = std::max(target.size.width, 1u);
  uint32_t height = std::max(target.size.height, 1u);
  const uint64_t row = uint64_t{width} * texel;
  // WebGPU wants copied rows at multiples of 256 bytes: 100 texels of 4 bytes give a `row` of 400
  // but a `padded` of 512.
  const uint64_t padded = copy_row_bytes(target.format, width);
  WGPUBufferDescriptor desc{};
  desc.label = wgpu_text("readback");
  desc.usage = WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead;
  desc.size = padded * height;
  auto buffer = wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu.device(), &desc));

  Frame frame = gpu.frame();
  copy_to_buffer(frame, target, buffer.get());
  // The copy must be submitted before the map request, which then waits for it to finish.
  frame.submit();

  auto bytes = read_buffer(gpu, buffer.get(), 0, desc.size);
  if (!bytes.ok()) return bytes.error();
  std::vector<std::byte> out(static_cast<size_t>(row * height));
  // Drops the padding: with 400 and 512, row 2 moves from byte 1024 to byte 800.
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + y * row, bytes->data() + y * padded, static_cast<size_t>(row));
  return out;
}

}  // namespace qv
