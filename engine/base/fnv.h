// FNV-1a 64, the hash of layouts, adapters and settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv {

inline constexpr uint64_t fnv1a64_basis = 0xcbf29ce484222325ull;
inline constexpr uint64_t fnv1a64_prime = 0x100000001b3ull;

struct Fnv1a64 {
  uint64_t state = fnv1a64_basis;

  constexpr void byte(uint8_t b) {
    // XOR comes before the multiplication; the other order is FNV-1 and gives different hashes.
    // The product wraps modulo 2^64.
    state ^= b;
    state *= fnv1a64_prime;
  }
  constexpr void bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) byte(p[i]);
  }
  // Mixes in no length or separator: "ab" then "c" leaves the same state as "a" then "bc".
  constexpr void text(std::string_view s) {
    for (char c : s) byte(static_cast<uint8_t>(c));
  }
  constexpr void u32_le(uint32_t v) {
    // Low byte first on any host: 0x01020304 is fed as 04, 03, 02, 01.
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
};

constexpr uint64_t fnv1a64(std::string_view s) {
  Fnv1a64 h;
  h.text(s);
  return h.state;
}

}  // namespace qv
