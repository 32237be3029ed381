// Reading a texture back to the CPU: a copy into a mappable buffer, then a
// blocking map. Rows come back tightly packed, top row first.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "render/gpu/gpu.h"

namespace qv {

// Submits its own frame and waits. Fails for formats without a copy size.
Result<std::vector<std::byte>> read_pixels(Gpu& gpu, const Target& target);

// Maps a range of `buffer` and waits for the answer; the cause of a failure
// ("the mapping was never answered", the library's text), or nothing.
std::optional<std::string> map_buffer(Gpu& gpu, WGPUBuffer buffer, WGPUMapMode mode, uint64_t offset, uint64_t size);

// Maps `buffer` for reading, hands `use` the `size` bytes from `offset` while
// they are mapped, and unmaps it; fails with "readback: <cause>".
Result<void> read_mapped(Gpu& gpu, WGPUBuffer buffer, uint64_t offset, uint64_t size,
                         const std::function<void(std::span<const std::byte>)>& use);

// Maps `buffer` for reading and copies `size` bytes from `offset`; fails with
// "readback: <cause>".
Result<std::vector<std::byte>> read_buffer(Gpu& gpu, WGPUBuffer buffer, uint64_t offset, uint64_t size);

}  // namespace qv
