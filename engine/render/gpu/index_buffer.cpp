#include "render/gpu/index_buffer.h"

#include <vector>

namespace qv {

wgpu::Buffer index_buffer(Gpu& gpu, std::span<const uint16_t> indices, std::string_view label) {
  std::vector<uint8_t> bytes((indices.size() * 2 + 3) / 4 * 4, 0);
  for (size_t i = 0; i < indices.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(indices[i] & 0xff);
    bytes[2 * i + 1] = static_cast<uint8_t>(indices[i] >> 8);
  }
  wgpu::Buffer buffer = gpu.buffer(bytes.size(), WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst, label);
  wgpuQueueWriteBuffer(gpu.queue(), buffer.get(), 0, bytes.data(), bytes.size());
  return buffer;
}

}  // namespace qv
