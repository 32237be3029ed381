/*
 * Checks the GPU palette passes against the CPU model. Each test builds a synthetic picture,
 * uploads it, records and submits the passes through the fixture's draw(), and reads the cell and
 * thread targets back. The reduce pass is compared within a small tolerance, while the k-means is
 * fed the GPU's own cells and compared exactly. A last case checks a picture with no coverage at
 * all.
 */
#include "render/fx/stitch_poster/palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/fx/stitch_poster/palette_model.h"
#include "render/fx/stitch_poster/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/node/effect_kit.h"

namespace {

using qv::fx::stitch_poster::model::Rgba;
namespace sp = qv::fx::stitch_poster;

// Derives the cell size from the output, so 96 x 80 over a 12 x 10 grid gives cells of 8 x 8. The
// alpha floor is 128/255, so a cell must be slightly more than half covered to count as a subject.
qv::blocks::StitchParams block_of(qv::Size grid, qv::Size output, double k) {
  qv::blocks::StitchParams b;
  b.grid = {static_cast<double>(grid.width), static_cast<double>(grid.height),
            static_cast<double>(output.width) / grid.width, static_cast<double>(output.height) / grid.height};
  b.size = {static_cast<double>(output.width), static_cast<double>(output.height), k, 128.0 / 255.0};
  b.look = {1.5, 1.15, 0.5, 0.26};
  b.finish = {0.35, 0, 0, 1};
  b.ground = {0.0075, 0.0055, 0.0038, 1};
  b.extra = {0, 1, 0, 0};
  return b;
}

class StitchPalette : public qv::test::GpuTest {
 protected:
  struct Drawn {
    std::vector<Rgba> cells, threads;
  };
  // The frame has to be submitted before the readback, or the targets would not yet hold its
  // results. Any failure is reported here and returns empty vectors, which the callers' size
  // checks then stop on.
  Drawn draw(sp::Palette& palette, const std::vector<Rgba>& px, qv::Size size, const qv::blocks::StitchParams& b) {
    auto up = qv::test::upload_half(gpu(), size, px, "test.stitchPoster.source");
    EXPECT_TRUE(up.ok()) << up.message();
    if (!up.ok()) return {};
    auto drawn = gpu().scoped([&]() -> qv::Result<void> {
      qv::Frame frame = gpu().frame();
      QV_TRY(palette.draw(gpu(), frame, *up, b));
      frame.submit();
      return {};
    });
    EXPECT_TRUE(drawn.ok()) << drawn.message();
    auto cells = qv::read_pixels(gpu(), palette.cells());
    auto threads = qv::read_pixels(gpu(), palette.threads());
    EXPECT_TRUE(cells.ok() && threads.ok());
    if (!cells.ok() || !threads.ok()) return {};
    return {qv::test::from_half_bytes(*cells), qv::test::from_half_bytes(*threads)};
  }
};

// Hills of colour; `covered(x, y)` says where the picture has coverage.
template <class Covered>
std::vector<Rgba> picture(qv::Size s, Covered&& covered) {
  // Sampled at pixel centres. Alpha is either 0 or 1, so partial coverage arises only when several
  // texels fall into one cell.
  return qv::test::picture(s, [&](uint32_t x, uint32_t y) -> Rgba {
    const float u = (x + 0.5f) / s.width, v = (y + 0.5f) / s.height;
    return {0.5f + 0.45f * std::sin(u * 7.1f + v), 0.5f + 0.4f * std::cos(v * 5.3f), u * v,
            covered(x, y) ? 1.0f : 0.0f};
  });
}

TEST_F(StitchPalette, ReduceMatchesTheCpuModel) {
  sp::Palette palette(gpu());
  const qv::Size src{48, 40}, grid{12, 10};
  // Every seventh diagonal is left empty. With 4 x 4 texels per cell, many cells mix covered and
  // empty texels, which exercises the alpha weighting.
  const auto px = picture(src, [](uint32_t x, uint32_t y) { return (x + y) % 7 != 0; });
  const auto b = block_of(grid, {96, 80}, 5);
  const Drawn got = draw(palette, px, src, b);
  qv::blocks::StitchParams reduce_block = b;
  reduce_block.size.x = src.width, reduce_block.size.y = src.height;
  const auto want = sp::model::reduce(px, src, reduce_block);
  ASSERT_EQ(got.cells.size(), want.size());
  // Tolerance: one binary16 step either way (the platform pow of the sRGB curve).
  for (size_t i = 0; i < want.size(); ++i)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.cells[i][c], want[i][c], 2e-3f) << i << " " << c;
}

// Given the GPU's own cells, the palette and every thread cell are exact:
// the sums are whole numbers, so no order of votes changes them.
TEST_F(StitchPalette, KMeansMatchesTheCpuModelExactly) {
  // The source has the same size as the grid, so all 36 taps of a cell hit one texel and each cell
  // is either a full subject or none. The lone subject in the last row has index 3, so any walk
  // starting beyond it must wrap to find it.
  const struct {
    qv::Size grid;
    double k;
    bool (*covered)(uint32_t, uint32_t);
    const char* why;
  } rows[] = {
      {{12, 10}, 5, [](uint32_t, uint32_t) { return true; }, "small grid, five colours"},
      {{12, 10}, 2, [](uint32_t x, uint32_t) { return x > 9; }, "two colours, few subject cells at the row ends"},
      {{16, 12}, 40, [](uint32_t x, uint32_t y) { return (x * 7 + y * 3) % 5 == 0; }, "forty colours, empty clusters reseed"},
      {{300, 200}, 6, [](uint32_t x, uint32_t y) { return y == 199 && x > 290; },
       "60,000 cells voting every tenth; the walks cross blocks and super blocks and wrap"},
      {{300, 200}, 4, [](uint32_t x, uint32_t y) { return y == 0 && x == 3; }, "one subject cell, far behind most seeds"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    sp::Palette palette(gpu());
    const auto px = picture(r.grid, r.covered);
    const auto b = block_of(r.grid, r.grid, r.k);
    const Drawn got = draw(palette, px, r.grid, b);
    // Stops on a failed draw before the model indexes into an empty cell list.
    ASSERT_FALSE(got.cells.empty());
    const auto want = sp::model::kmeans(got.cells, b);
    ASSERT_EQ(got.threads.size(), want.threads.size());
    size_t subject = 0;
    for (size_t i = 0; i < want.threads.size(); ++i) {
      // Counts coloured threads, so that a row in which both sides came out empty cannot pass
      // unnoticed.
      subject += want.threads[i][3] > 0;
      ASSERT_EQ(got.threads[i], want.threads[i]) << "cell " << i;
    }
    EXPECT_GT(subject, 0u);
  }
}

// With no subject, seeds fall back to their start cells and the reseed walks find nothing.
// Centroids may thus still hold colours, and the check is that none of them reaches a thread.
TEST_F(StitchPalette, NoSubjectCellLeavesEveryThreadEmpty) {
  sp::Palette palette(gpu());
  const qv::Size grid{20, 10};
  const auto px = picture(grid, [](uint32_t, uint32_t) { return false; });
  const Drawn got = draw(palette, px, grid, block_of(grid, grid, 5));
  ASSERT_EQ(got.threads.size(), size_t{200});
  // Compares all four channels exactly, since empty threads must carry neither colour nor alpha.
  for (const Rgba& t : got.threads) ASSERT_EQ(t, (Rgba{0, 0, 0, 0}));
}

}  // namespace
