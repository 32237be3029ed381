// Reader of the safetensors weight file: an 8-byte little-endian header
// length, a JSON header naming every tensor's dtype, shape and byte range,
// then the data area. The index is checked whole before anything is read:
// every byte range lies inside the data area, no two overlap, and each
// range's length is its shape's element count times its dtype's size.
// Pure functions on borrowed bytes, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "errors/errors.h"

namespace qvvoice {

struct SafetensorsEntry {
  std::string name;
  std::string dtype;  // as the format spells it: "F32", "F16", "BF16", ...
  std::vector<std::uint64_t> shape;
  std::uint64_t begin = 0;  // byte range in the data area
  std::uint64_t end = 0;
};

struct SafetensorsIndex {
  std::vector<SafetensorsEntry> tensors;  // in header order
  std::span<const std::uint8_t> data;     // the data area, borrowed from the file's bytes
};

// Bytes per element of a dtype name; 0 for a name the format does not know.
std::size_t dtype_size(std::string_view dtype);

// Reads the header of `file`. Failures are `WeightError::Kind::safetensors`.
Outcome<SafetensorsIndex, WeightError> read_safetensors(std::span<const std::uint8_t> file);

}  // namespace qvvoice
