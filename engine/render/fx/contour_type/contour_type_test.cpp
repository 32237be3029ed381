/*
 * Tests the contour type node through a small synthetic picture: what it asks of the host, when it
 * refuses to draw, and whether its pixels agree with the CPU model. Properties such as bare paper,
 * a closed loop and shift moves are checked by comparing the node's own pictures. Tests that call
 * draw directly and expect a picture give the node its atlas first.
 */
#include "render/fx/contour_type/contour_type.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "plugin/pictures/atlas_testing.h"
#include "plugin/pictures/pictures.h"
#include "render/defaults/defaults.h"
#include "render/fx/contour_type/contour_type_model.h"
#include "render/fx/contour_type/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/registry.h"
#include "render/shared/contour_cells/contour_cells_model.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::test::half;
using Rgba = qv::test::Rgba;
namespace ct = qv::fx::contour_type;

constexpr qv::Size size{48, 36};

// A soft diagonal ramp, a bright disc with a hard edge, a bar, and a clear
// corner the layer does not cover.
std::vector<Rgba> source_pixels(qv::Size s) {
  return qv::test::scaled_picture(s, size, [&](float fx, float fy) -> Rgba {
    // The ramp climbs from 0.2 to about 0.9, which leaves midtones to stipple. The disc at 0.95
    // and the bar at 0.02 stand on parts of it near 0.58 and 0.52, so both have clear edges.
    float t = (fx + fy) / 120.0f + 0.2f;
    if (std::hypot(fx - 30.0f, fy - 16.0f) < 9.0f) t = 0.95f;
    if (fx >= 6 && fx < 20 && fy >= 24 && fy < 28) t = 0.02f;
    const float a = (fx < 8 && fy < 6) ? 0.0f : 1.0f;
    return {t, t * 0.8f + 0.05f, 1.0f - t, a};
  });
}

json defaults() { return qv::test::render_defaults("contourType"); }
// The overrides are merged last, so a case can replace the cell size of 6 too, as the half pixel
// scale case does with 3.
json with(const json& over) { return qv::js::merge(qv::js::merge(defaults(), {{"cell", 6}}), over); }

using qv::test::Raster;

class ContourTypeNode : public qv::test::AtlasFixture {
 protected:
  void SetUp() override { open("contourType", size, source_pixels); }
};

TEST_F(ContourTypeNode, RegistryAnswersWithTheNode) {
  qv::test::expect_node_is(*node_, "contourType", 49);
  qv::test::expect_host_kinds(*node_, {"contour.atlas"});
  EXPECT_EQ(node_->host_requests(qv::params::Get(defaults()), size, size),
            std::vector<json>{json({{"fontFamily", defaults()["fontFamily"]}, {"kind", "contour.atlas"}})});
  EXPECT_EQ(node_->host_requests(qv::params::Get(json{{"fontFamily", ""}}), size, size)[0]["fontFamily"], nullptr);
}

TEST_F(ContourTypeNode, TheAtlasMustBeHeld) {
  // Must run before give_atlas, while the node holds no picture at all.
  auto none = draw(with({}));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), "contourType: the contour atlas: the host has not drawn it yet");
  // Fills slot 1 and expects the same message as before, which shows that the node looks at the
  // slot and not merely for some picture.
  node_->use_host_picture(1, qv::HostPicture{});
  auto other_slot = draw(with({}));
  ASSERT_FALSE(other_slot.ok()) << "a picture in another slot is not the atlas";
  EXPECT_EQ(other_slot.message(), "contourType: the contour atlas: the host has not drawn it yet");
  // The same settings now draw, so the missing atlas was the sole reason for both refusals.
  give_atlas(with({}));
  auto drawn = draw(with({}));
  ASSERT_TRUE(drawn.ok()) << drawn.message();
}

// GPU pixels against the CPU model of the four passes (the cells through the
// shared contour cells model), fed the real contour atlas. Tolerance: 6e-3
// absolute plus 4e-3 of the value (binary16 output; the GPU's linear atlas
// filter keeps fewer weight bits, and its atan2 and pow differ in the last
// bits); cells whose mark sits within a hair of a decision are skipped.
TEST_F(ContourTypeNode, PixelsMatchTheCpuModel) {
  using Case = qv::test::RasterCase;
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"small cells", with({})},
      {"lines 0: every edge cell stipples", with({{"lines", 0}})},
      {"lines 1: runs of two commit", with({{"lines", 1}, {"threshold", 0.05}})},
      {"texture 0 leaves flat areas bare", with({{"texture", 0}})},
      {"dense midtone stipple", with({{"texture", 1}, {"contrast", 0.6}, {"seed", 11}})},
      {"ink alone, with gain", with({{"backgroundOpacity", 0}, {"emissiveGain", 2.5}, {"foreground", "#40a0ff"}})},
      {"carving band mid-sweep", with({{"drift", 1.2}, {"driftSpeed", 2}, {"loopDuration", 4}}), 1.3},
      {"field ripple with the palette", with({{"fieldMode", "ripple"}, {"fieldPalette", "ember"}}), 0.6},
      {"field sweep, replace, gap", with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.3},
                                           {"fieldGapStyle", "both"}}), 1.1},
      {"moves: a lift of sonar rings", with({}), 0, qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 1, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a swell", with({}), 0, qv::test::moves_block({1, 0.8f, 0, 0}, {{7, 2, 2, 1}, {0.5f, 0, 0, 0}})},
      {"a source of twice the size at pixel scale 0.5", with({{"__pixelScale", 0.5}, {"cell", 3}}), 0, std::nullopt,
       Raster::large},
  };
  check(cases, {6e-3f, 4e-3f, size.width * size.height / 4},
        [&](const auto& in, const auto& served, const auto& pixels, qv::Size src) {
        const ct::model::Atlas atlas{&served.pixels, served.width, served.height};
        const ct::Grid grid = ct::grid_of(in.params, size, src);
        ct::FrameBlocks b;
        // Mirrors the pack call in draw_frame. The 6 and 6 stand where it passes the sheet's
        // columns and rows, so they have to fit the atlas being served; false and 0 mean no
        // document loop.
        b.blocks = ct::pack(in.params, size, src, grid, 6, 6, false, in.start.time_s, 0);
        b.moves = in.start.moves;
        b.field = in.start.field;
        // The model starts again from the source pixels and takes nothing back from the GPU, so a
        // difference in an early pass shows up in the final page.
        const auto cells = qv::shared::model::contour_cells(pixels, src, grid.cols, grid.rows);
        const auto grads = ct::model::gradients(cells, b.blocks.gradients);
        const auto marks = ct::model::marks(cells, grads, b.blocks.marks);
        // Counts the drawn marks, because a page of plain paper could match without testing a
        // single glyph.
        size_t marked = 0;
        for (const auto& m : marks) marked += m.value[2] > 0.5f;
        EXPECT_GT(marked, 0u) << "the case draws marks";
        return ct::model::page(cells, grads, marks, size, atlas, b);
      });
}

TEST_F(ContourTypeNode, PageAndPaper) {
  give_atlas(with({}));
  auto page = draw(with({}));
  ASSERT_TRUE(page.ok());
  // The expected paper goes through half before the comparison below, since the output holds
  // 16-bit floats and would otherwise differ by rounding.
  const auto paper = qv::glyphs::ink_color_or(nullptr, "#0a0a0b");
  size_t bare = 0;
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x) {
      const Rgba& px = (*page)[y * size.width + x];
      for (float v : px) ASSERT_TRUE(std::isfinite(v));
      // Starts 12 pixels in, which is two cells, to stay well away from the clear corner of 8 by
      // 6. Full alpha together with the paper's colour means that no ink shows there.
      if (x >= 12 && y >= 12 && std::fabs(px[0] - half(static_cast<float>(paper[0]))) < 1e-4f && px[3] == 1) ++bare;
    }
  EXPECT_GT(bare, 0u) << "some of the covered page is plain paper";
  // The uncovered corner has no paper: only ink that overhangs from covered cells.
  EXPECT_EQ((*page)[0][3], 0) << "no paper where the layer is transparent";

  // With no paper, alpha is the ink's coverage alone. Some pixels must have it and some must not,
  // so neither an empty nor a solid page passes.
  auto clear = draw(with({{"backgroundOpacity", 0}}));
  ASSERT_TRUE(clear.ok());
  size_t inked = 0;
  for (const Rgba& px : *clear) {
    ASSERT_LE(px[3], 1);
    inked += px[3] > 0;
  }
  EXPECT_GT(inked, 0u) << "the ink alone, its coverage as alpha";
  EXPECT_LT(inked, clear->size());

  // The speed stays at 3 so that time would matter if the carving ran; with drift 0 two different
  // times must give identical pixels.
  const json drift_off = with({{"drift", 0}, {"driftSpeed", 3}, {"loopDuration", 2}});
  auto a = draw(drift_off, 0.3);
  auto b = draw(drift_off, 1.1);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b) << "without drift the carving never runs";

  const json carving = with({{"drift", 1.5}, {"driftSpeed", 2}, {"loopDuration", 2}, {"lines", 1}, {"threshold", 0.02}});
  auto start = draw(carving, 0);
  // Time 2 is exactly one loopDuration, so the comparison with time 0 is made for exact equality,
  // with no tolerance.
  auto seam = draw(carving, 2);
  auto nan = draw(carving, std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(start.ok() && seam.ok() && nan.ok());
  EXPECT_EQ(*seam, *start) << "the loop closes";
  EXPECT_EQ(*nan, *start) << "a time that is not finite counts as 0";
}

TEST_F(ContourTypeNode, ShiftMovesWarpTheLookup) {
  give_atlas(with({}));
  auto rest = draw(with({}));
  ASSERT_TRUE(rest.ok());
  qv::StepClock clock;
  // Compared with the node's own picture at rest, because the model's page returns nothing for
  // shift moves. This shows that the move has an effect, not that each pixel is right.
  clock.moves = qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.25f, 0, 0, 0}});
  auto shifted = draw(with({}), 0, clock);
  ASSERT_TRUE(shifted.ok()) << shifted.message();
  EXPECT_NE(*shifted, *rest);
}

}  // namespace
