/*
 * Turns the bytes of a weight file into an index of named byte ranges without copying tensor data.
 * It checks from the outside in: the header length against the file, the header as JSON, then each
 * entry's dtype, shape and range, and last the ranges against each other. The first failed check
 * ends the read with a message, so a returned index has passed them all. Its data span borrows the
 * caller's bytes, which must outlive it.
 */
#include "weights/safetensors.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "base/json_read.h"

namespace qvvoice {
namespace {

WeightError refuse(std::string text) { return {WeightError::Kind::safetensors, std::move(text)}; }

std::string range_text(const SafetensorsEntry& e) {
  return "bytes " + std::to_string(e.begin) + " to " + std::to_string(e.end);
}

}  // namespace

std::size_t dtype_size(std::string_view dtype) {
  struct Size {
    std::string_view name;
    std::size_t bytes;
  };
  static constexpr Size sizes[] = {
      {"BOOL", 1}, {"U8", 1},  {"I8", 1},  {"F8_E5M2", 1}, {"F8_E4M3", 1}, {"I16", 2}, {"U16", 2}, {"F16", 2},
      {"BF16", 2}, {"I32", 4}, {"U32", 4}, {"F32", 4},     {"F64", 8},     {"I64", 8}, {"U64", 8},
  };
  for (const auto& s : sizes) {
    if (s.name == dtype) return s.bytes;
  }
  return 0;
}

Outcome<SafetensorsIndex, WeightError> read_safetensors(std::span<const std::uint8_t> file) {
  if (file.size() < 8) return refuse("the file (" + std::to_string(file.size()) + " bytes) is shorter than its header length");
  std::uint64_t header_len = 0;
  // Little-endian, so the last byte is taken first and shifted up: 2c 01 followed by zeros gives
  // 300.
  for (int i = 7; i >= 0; --i) header_len = (header_len << 8) | file[static_cast<std::size_t>(i)];
  // The subtraction cannot wrap, because at least 8 bytes were found above; adding 8 to the header
  // length instead could.
  if (header_len > file.size() - 8) {
    return refuse("the header length (" + std::to_string(header_len) + ") runs past the file (" +
                  std::to_string(file.size()) + " bytes)");
  }
  std::string_view text(reinterpret_cast<const char*>(file.data() + 8), static_cast<std::size_t>(header_len));
  auto header = qv::read_json(text);
  if (!header.ok()) return refuse("the header is not JSON: " + header.message());
  if (!header->is_object()) return refuse("the header is not a JSON object");

  SafetensorsIndex index;
  index.data = file.subspan(8 + static_cast<std::size_t>(header_len));
  const std::uint64_t data_size = index.data.size();
  for (const auto& [name, value] : header->items()) {
    // This reserved key holds free text about the file, not a tensor.
    if (name == "__metadata__") continue;
    if (!value.is_object()) return refuse("tensor \"" + name + "\" is not a JSON object");
    SafetensorsEntry e;
    e.name = name;
    auto dtype = value.find("dtype");
    auto shape = value.find("shape");
    auto offsets = value.find("data_offsets");
    if (dtype == value.end() || !dtype->is_string()) return refuse("tensor \"" + name + "\" has no dtype");
    e.dtype = dtype->get<std::string>();
    const std::size_t size = dtype_size(e.dtype);
    if (size == 0) return refuse("tensor \"" + name + "\" has an unknown dtype (" + e.dtype + ")");
    if (shape == value.end() || !shape->is_array()) return refuse("tensor \"" + name + "\" has no shape");
    std::uint64_t count = 1;
    bool overflow = false;
    for (const auto& d : *shape) {
      if (!d.is_number_unsigned()) return refuse("tensor \"" + name + "\" has a shape that is not a list of sizes");
      std::uint64_t dim = d.get<std::uint64_t>();
      e.shape.push_back(dim);
      // Dividing the limit tests the product before it can wrap; a dimension of 0 is kept out of
      // the division.
      if (dim != 0 && count > std::numeric_limits<std::uint64_t>::max() / dim) overflow = true;
      count *= dim;
    }
    // count * size is compared with the range below, and a wrapped product could match a short
    // one.
    if (overflow || count > std::numeric_limits<std::uint64_t>::max() / size) {
      return refuse("tensor \"" + name + "\" has more elements than a file can hold");
    }
    if (offsets == value.end() || !offsets->is_array() || offsets->size() != 2 || !(*offsets)[0].is_number_unsigned() ||
        !(*offsets)[1].is_number_unsigned()) {
      return refuse("tensor \"" + name + "\" has no data_offsets pair");
    }
    e.begin = (*offsets)[0].get<std::uint64_t>();
    e.end = (*offsets)[1].get<std::uint64_t>();
    // Has to come before the length check: end minus begin would wrap if begin were the larger.
    if (e.begin > e.end || e.end > data_size) {
      return refuse("tensor \"" + name + "\" (" + range_text(e) + ") runs past the data (" + std::to_string(data_size) +
                    " bytes)");
    }
    if (e.end - e.begin != count * size) {
      return refuse("tensor \"" + name + "\" holds " + std::to_string(e.end - e.begin) + " bytes, its shape and dtype need " +
                    std::to_string(count * size));
    }
    index.tensors.push_back(std::move(e));
  }
  std::vector<const SafetensorsEntry*> by_start;
  // Empty tensors take no bytes, so they cannot overlap and may share a start with another.
  for (const auto& e : index.tensors) {
    if (e.begin != e.end) by_start.push_back(&e);
  }
  std::sort(by_start.begin(), by_start.end(),
            [](const SafetensorsEntry* a, const SafetensorsEntry* b) { return a->begin < b->begin; });
  const SafetensorsEntry* reach = nullptr;  // the range that ends last so far
  for (const auto* e : by_start) {
    // Sorted by start, a range clashes if it begins before the furthest end so far: 0 to 8 then 4
    // to 12 overlaps, 0 to 8 then 8 to 12 does not. Gaps are accepted.
    if (reach != nullptr && e->begin < reach->end) {
      return refuse("tensors \"" + reach->name + "\" (" + range_text(*reach) + ") and \"" + e->name + "\" (" +
                    range_text(*e) + ") overlap");
    }
    if (reach == nullptr || e->end > reach->end) reach = e;
  }
  return index;
}

}  // namespace qvvoice
