#include "render/gpu/index_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(QuadIndices, EachQuadCoversItsOwnFourVertices) {
  // The second triangle is (0,1), (1,0), (1,1), corners 2, 1, 3: a corner
  // named twice would leave it empty. Each quad names its own four vertices,
  // corner = vertex mod 4; the largest list reaches index 65535.
  for (uint32_t quads : {1u, 32u, 16384u}) {
    const std::vector<uint16_t> list = qv::quad_indices(quads);
    ASSERT_EQ(list.size(), size_t{quads} * 6);
    for (size_t q = 0; q < quads; ++q) {
      std::vector<uint32_t> corners;
      for (size_t k = 0; k < 6; ++k) {
        ASSERT_EQ(list[q * 6 + k] / 4u, q) << quads << " quads, quad " << q;
        corners.push_back(list[q * 6 + k] % 4u);
      }
      ASSERT_EQ(corners, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3})) << quads << " quads, quad " << q;
    }
  }
}

}  // namespace
