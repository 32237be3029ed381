// Index buffers of 16-bit indices, made and filled in one step.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "render/gpu/gpu.h"

namespace qv {

// An index buffer holding `indices` as little-endian 16-bit words, written by
// one queue write (padded to the 4-byte multiple a write needs).
wgpu::Buffer index_buffer(Gpu& gpu, std::span<const uint16_t> indices, std::string_view label);

}  // namespace qv
