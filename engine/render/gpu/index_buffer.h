// Index buffers of 16-bit indices, made and filled in one step.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "render/gpu/gpu.h"

namespace qv {

// An index buffer holding `indices` as little-endian 16-bit words, written by
// one queue write (padded to the 4-byte multiple a write needs).
wgpu::Buffer index_buffer(Gpu& gpu, std::span<const uint16_t> indices, std::string_view label);

// The index list of `quads` quads (at most 16384, so every index fits in 16
// bits): quad q's triangles (0, 1, 2) and (2, 1, 3) of its vertices
// 4q .. 4q + 3, corner k = vertex mod 4 with bit 0 along and bit 1 across.
std::vector<uint16_t> quad_indices(uint32_t quads);

}  // namespace qv
