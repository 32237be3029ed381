/*
 * Checks the rank table from three sides: a tiny torus worked out by hand, the permutation
 * property over several sizes, and the spacing and evenness of the full press table. Two helpers
 * provide the permutation check and the wrapped distance. The statistical limits are loose bounds,
 * not exact values of the table. The packing into texel bytes is checked separately with chosen
 * ranks.
 */
#include "render/shared/halftone_press/blue_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

using qv::shared::halftone_press::blue_noise_ranks;
using qv::shared::halftone_press::grain_tile_bytes;
using qv::shared::halftone_press::void_and_cluster;

// Sorted ranks must equal their own indices, so a duplicate or a gap shows up: {0, 0, 2} fails at
// index 1. An empty table passes, which is why the tests assert the size first.
bool every_rank_once(const std::vector<uint16_t>& ranks) {
  std::vector<uint16_t> sorted = ranks;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i)
    if (sorted[i] != i) return false;
  return true;
}

double torus_distance(size_t a, size_t b, uint32_t side) {
  // Signed integers are needed because the coordinate differences can be negative. Points 0 and 63
  // in one row of side 64 come out 1 apart, as they do in the kernel.
  const int ax = static_cast<int>(a % side), ay = static_cast<int>(a / side);
  const int bx = static_cast<int>(b % side), by = static_cast<int>(b / side);
  const int dx = std::min(std::abs(ax - bx), static_cast<int>(side) - std::abs(ax - bx));
  const int dy = std::min(std::abs(ay - by), static_cast<int>(side) - std::abs(ay - by));
  return std::hypot(dx, dy);
}

TEST(BlueNoise, SmallTorusByHand) {
  // 4 x 4, one draw: MINSTD's first state 117649 lands on index 0. The next
  // ranks fill the largest voids: the opposite corner (2, 2), then (2, 0)
  // and (0, 2), equal voids going to the lower index.
  const auto ranks = void_and_cluster(4, 1);
  // An assertion that stops the test, since the checks below index the table directly.
  ASSERT_EQ(ranks.size(), 16u);
  EXPECT_TRUE(every_rank_once(ranks));
  EXPECT_EQ(ranks[0], 0);
  // Index 10 is the point (2, 2), as 2 x 4 + 2.
  EXPECT_EQ(ranks[10], 1);
  EXPECT_EQ(ranks[2], 2);
  EXPECT_EQ(ranks[8], 3);
}

TEST(BlueNoise, EverySizeRanksEveryPointOnce) {
  struct Row {
    uint32_t side, draws;
    const char* why;
  };
  const Row rows[] = {
      {1, 1, "a single point"},         {2, 0, "no initial points: voids from index 0"},
      {8, 6, "a few initial points"},   {8, 200, "more draws than points"},
      {16, 26, "a tenth of the points"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const auto ranks = void_and_cluster(r.side, r.draws);
    ASSERT_EQ(ranks.size(), size_t{r.side} * r.side);
    EXPECT_TRUE(every_rank_once(ranks));
    EXPECT_EQ(ranks, void_and_cluster(r.side, r.draws)) << "deterministic";
  }
  EXPECT_TRUE(void_and_cluster(0, 5).empty());
}

TEST(BlueNoise, PressTableIsBlueNoise) {
  const auto ranks = blue_noise_ranks();
  ASSERT_EQ(ranks.size(), 4096u);
  EXPECT_TRUE(every_rank_once(ranks));
  EXPECT_EQ(ranks, blue_noise_ranks()) << "the same on every run";

  // The first 64 points keep apart (a grid of 64 would space them 8 apart).
  std::vector<size_t> first;
  for (size_t i = 0; i < ranks.size(); ++i)
    if (ranks[i] < 64) first.push_back(i);
  // Starts above every possible distance, the largest on this torus being hypot(32, 32), about 45.
  double nearest = 1e9;
  for (size_t a = 0; a < first.size(); ++a)
    for (size_t b = a + 1; b < first.size(); ++b) nearest = std::min(nearest, torus_distance(first[a], first[b], 64));
  EXPECT_GE(nearest, 4.0);

  // Any threshold prints an even share in every 16 x 16 block.
  for (uint16_t level : {512, 2048, 3584}) {
    for (uint32_t by = 0; by < 4; ++by)
      for (uint32_t bx = 0; bx < 4; ++bx) {
        int on = 0;
        for (uint32_t y = 0; y < 16; ++y)
          for (uint32_t x = 0; x < 16; ++x) on += ranks[(by * 16 + y) * 64 + bx * 16 + x] < level ? 1 : 0;
        // A block has 256 points, so level 512 expects 32 of them, with a tolerance of 0.15 x 32 +
        // 4 = 8.8. The fixed 4 leaves room at low levels, where a purely relative margin would be
        // tight.
        const double expected = 256.0 * level / 4096.0;
        EXPECT_NEAR(on, expected, 0.15 * expected + 4) << "level " << level << " block " << bx << ", " << by;
      }
  }
}

TEST(BlueNoise, TileBytesHoldTheRankInRedAndGreen) {
  // The ranks sit on both sides of the byte carry: 255 gives 0 and 255, 256 gives 1 and 0, and
  // 4095 gives 15 and 255.
  const auto bytes = grain_tile_bytes({0, 255, 256, 4095});
  const std::vector<int> expected = {0, 0, 0, 255, 0, 255, 0, 255, 1, 0, 0, 255, 15, 255, 0, 255};
  ASSERT_EQ(bytes.size(), expected.size());
  for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(static_cast<int>(bytes[i]), expected[i]) << i;
}

}  // namespace
