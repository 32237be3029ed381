/*
 * Packs 16-bit indices into bytes for upload to a new GPU buffer, and builds the index lists that
 * draw runs of quads.
 */
#include "render/gpu/index_buffer.h"

#include <vector>

namespace qv {

wgpu::Buffer index_buffer(Gpu& gpu, std::span<const uint16_t> indices, std::string_view label) {
  // Rounds the byte count up to a multiple of four: 3 indices need 6 bytes and get 8, the last two
  // staying zero.
  std::vector<uint8_t> bytes((indices.size() * 2 + 3) / 4 * 4, 0);
  for (size_t i = 0; i < indices.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(indices[i] & 0xff);
    bytes[2 * i + 1] = static_cast<uint8_t>(indices[i] >> 8);
  }
  wgpu::Buffer buffer = gpu.buffer(bytes.size(), WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst, label);
  wgpuQueueWriteBuffer(gpu.queue(), buffer.get(), 0, bytes.data(), bytes.size());
  return buffer;
}

std::vector<uint16_t> quad_indices(uint32_t quads) {
  constexpr uint16_t corners[6] = {0, 1, 2, 2, 1, 3};
  std::vector<uint16_t> indices(size_t{quads} * 6);
  // Quad 1 gives 4, 5, 6, 6, 5, 7.
  for (uint32_t q = 0; q < quads; ++q)
    for (uint32_t k = 0; k < 6; ++k) indices[size_t{q} * 6 + k] = static_cast<uint16_t>(4 * q + corners[k]);
  return indices;
}

}  // namespace qv
