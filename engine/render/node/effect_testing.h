// Test support only: never include this from library code.
//
// Pieces the effects' pixel tests share.
#pragma once

#include <array>
#include <vector>

namespace qv::test {

// A MovesParams block as its 68 floats: the head row, then up to 16 rows.
inline std::array<float, 68> moves_block(std::array<float, 4> head, std::vector<std::array<float, 4>> rows) {
  std::array<float, 68> b{};
  for (size_t i = 0; i < 4; ++i) b[i] = head[i];
  for (size_t r = 0; r < rows.size() && r < 16; ++r)
    for (size_t i = 0; i < 4; ++i) b[4 + 4 * r + i] = rows[r][i];
  return b;
}

}  // namespace qv::test
