/*
 * Draws the outline node on the GPU and compares its pixels with the CPU model, then checks the
 * node's key list, the choice of analysis path, the fallback for an unreadable cell size and the
 * refusal of a move without its block. The fixture opens the node on one synthetic picture. The
 * pixel tests hand tables of named settings to `check`, which packs the grid and the blocks with
 * the functions of params.h and gives them to the model. The numbers those functions return are
 * tested in params_test.cpp instead.
 */
#include "render/fx/outline/outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/fx/outline/outline_model.h"
#include "render/fx/outline/params.h"
#include "render/fx/outline/pass.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"
#include "render/shared/motion/field_live.h"

namespace {

using nlohmann::json;
using qv::fx::outline::model::Rgba;
using qv::test::moves_block;

// The output size: 1024 pixels, which is 8 x 8 cells at the 4-pixel cell of `fine`.
constexpr qv::Size size{32, 32};

// A flat dark ground with a bright, colourful subject in the middle and the
// cover rows at the bottom: mask scores sit far from their thresholds.
std::vector<Rgba> picture_pixels(qv::Size s) {
  // Positions are taken at pixel centres as fractions of the size, so a raster of another size
  // shows the same scene.
  return qv::test::picture(s, [&](uint32_t x, uint32_t y) -> Rgba {
    const float u = (x + 0.5f) / s.width, v = (y + 0.5f) / s.height;
    // At 32 rows, rows 28 and 29 have cover 0.5 and rows 30 and 31 have cover 0, so partly and
    // fully uncovered pixels are both drawn.
    const float cover = v > 0.94f ? 0.0f : v > 0.875f ? 0.5f : 1.0f;
    // At 32 x 32 the subject fills columns 7 to 24 and rows 5 to 22. Its edges do not fall on
    // multiples of 4, so some 4-pixel cells hold both ground and subject.
    if (u < 0.22f || u > 0.78f || v < 0.16f || v > 0.72f) return {0.05f, 0.06f, 0.08f, cover};
    // The sum of the two distances, not their root, makes this green patch a diamond.
    const float ring = std::fabs(u - 0.5f) + std::fabs(v - 0.45f);
    if (ring < 0.08f) return {0.02f, 0.9f, 0.3f, cover};
    return {0.3f + u * 0.7f, 0.5f + v * 0.5f, 1.1f - u, cover};
  });
}

json defaults() { return qv::test::render_defaults("outline"); }
// Values in `over` replace the render defaults, so a case lists just the keys it is about.
json with(const json& over) { return qv::js::merge(defaults(), over); }
// Small cells, so that a 32 x 32 picture holds a real grid.
json fine(const json& over = json::object()) { return qv::js::merge(with({{"cellSize", 4}}), over); }

using Case = qv::test::RasterCase;
using qv::test::Raster;

class OutlineNode : public qv::test::RasterFixture {
 protected:
  void SetUp() override { open("outline", size, picture_pixels); }

  // GPU pixels against the CPU model. Tolerance: 2e-3 absolute plus 2e-3 of
  // the value (binary16 output keeps 11 significant bits; the platform pow
  // of the display curve may differ in its last bits); pixels on a decision
  // edge are skipped, fewer than 80 of 1024.
  void check(const std::vector<Case>& cases) {
    // The callback works out the model's expected pixels for one case. It must derive the grid and
    // blocks from the same params, loop clock, field and moves as the case's frame, or the two
    // sides would differ for reasons outside the shaders.
    RasterFixture::check(cases, {2e-3f, 2e-3f, 80}, [&](const auto& in, const auto& pixels, qv::Size pic) {
          // Field motion needs the tone lane, so the model's cell grid is then twice as many
          // texels wide.
          const uint32_t lanes = qv::outline::has_field_motion(in.params) ? 2 : 1;
          namespace ol = qv::fx::outline;
          // `pic` is the size of the case's raster while `size` stays the output's. Their ratio
          // decides between the single and the split analysis.
          const ol::Grid grid = ol::grid_of(in.params, pic, size, lanes);
          ol::Blocks b;
          b.probe = ol::pack_probe(pic);
          b.cells = ol::pack_cells(in.params, pic, grid.scale, lanes);
          b.params = ol::pack_params(in.params, size, in.start.loop, grid.cols, grid.rows, lanes);
          // `pack_params` leaves this at 0, so it is filled in here from the moves block: a third
          // head number of 1, as in the edge features case, turns it on.
          b.params.needsEdge = in.start.moves.head.z > 0.5 ? 1 : 0;
          b.moves = in.start.moves;
          b.field = in.start.field;
          return ol::model::draw(pixels, pic, size, grid, b);
        });
  }

};

TEST_F(OutlineNode, RegistryAnswersOutlineWithItsKeys) {
  EXPECT_EQ(node_->id(), "outline");
  ASSERT_TRUE(node_->keys().has_value());
  const auto keys = *node_->keys();
  // Index 57 is the last of 58 keys, so the three samples pin both ends and one middle place of
  // the order. A key added or moved before them fails here.
  qv::test::expect_key_list(keys, 58, {{0, "moves"}, {35, "animate"}, {57, "strokeWidth"}});
  EXPECT_FALSE(node_->stateful());
  EXPECT_TRUE(node_->host_kinds().empty());
}

TEST_F(OutlineNode, PixelsMatchTheCpuModel) {
  // A case is a name, the settings, a time in seconds, a moves block and a raster, with the later
  // ones left out when not needed. In the last case the pitch is sqrt(50 / 0.2) = 15.8 and the
  // reach ceil(70002 / 15.8) + 2 = 4430 stars, so a table side would need 8867 texels and is cut
  // to 2048.
  check({
      {"render defaults: 18-pixel cells, two by two", defaults()},
      {"fine cells, merged blocks", fine()},
      {"every block may merge", fine({{"blockVariety", 1}})},
      {"largest block 1: single cells only", fine({{"blockVariety", 1}, {"maxBlockSize", 1}})},
      {"largest block 3: 1- and 2-blocks", fine({{"blockVariety", 1}, {"maxBlockSize", 3}})},
      {"block churn frozen", fine({{"animate", false}, {"blockVariety", 0.8}}), 1.7},
      {"block churn at 2.3 s", fine({{"blockVariety", 0.8}, {"speed", 2}}), 2.3},
      {"circles filled", fine({{"shape", "circle"}, {"fillOpacity", 0.6}, {"cellSize", 6}})},
      {"diamonds", fine({{"shape", "diamond"}, {"cellSize", 6}, {"strokeWidth", 2}})},
      {"triangles filled", fine({{"shape", "triangle"}, {"cellSize", 8}, {"fillOpacity", 1}})},
      {"hexagons", fine({{"shape", "hexagon"}, {"cellSize", 8}, {"strokeWidth", 1.5}})},
      {"stars on the paper", fine({{"starDensity", 0.5}, {"starOpacity", 1}, {"starSize", 3}})},
      {"no paper: blocks with their own alpha", fine({{"backgroundOpacity", 0}, {"fillOpacity", 0.5}})},
      {"no paper: no stars", fine({{"backgroundOpacity", 0}, {"starDensity", 0.2}, {"starOpacity", 1}})},
      {"half paper", fine({{"backgroundOpacity", 0.5}, {"starDensity", 0.2}})},
      {"mask none inks every cell", fine({{"maskMode", "none"}, {"maskInvert", true}})},
      {"subject inverted inks the ground", fine({{"maskInvert", true}})},
      {"highlights", fine({{"maskMode", "highlights"}, {"maskThreshold", 0.5}})},
      {"shadows", fine({{"maskMode", "shadows"}, {"maskThreshold", 0.5}})},
      {"midtones", fine({{"maskMode", "midtones"}, {"maskThreshold", 0.3}})},
      {"colorful", fine({{"maskMode", "colorful"}, {"maskThreshold", 0.4}})},
      {"edges", fine({{"maskMode", "edges"}, {"maskThreshold", 0.2}, {"cellSize", 5}})},
      {"multi lifts the ink, gain 3", fine({{"colorMode", "multi"}, {"emissiveGain", 3}, {"foreground", "#3060a0"}})},
      {"source colour replaces the ink", fine({{"sourceColor", 1}, {"fillOpacity", 0.4}})},
      {"unreadable colours: white ink, black paper", fine({{"foreground", "nope"}, {"background", 7}})},
      {"pixel scale 0.5 on a picture of the output's size: 2 x 2 looks", fine({{"__pixelScale", 0.5}})},
      {"render scale 0.5: the split analysis", fine({{"__pixelScale", 0.5}, {"cellSize", 6}}), 0, {}, Raster::large},
      {"render scale 0.5, no paper, split", fine({{"__pixelScale", 0.5}, {"backgroundOpacity", 0}}), 0, {},
       Raster::large},
      {"render scale 2: canvas single path", fine({{"__pixelScale", 2}, {"cellSize", 8}}), 0, {}, Raster::small},
      {"10000-pixel cells: the star table capped, its stars worked out in place",
       with({{"cellSize", 10000}, {"starDensity", 0.2}, {"starOpacity", 1}, {"starSize", 6}})},
  });
}

// The field variant of the draw: compiled on first use.
TEST_F(OutlineNode, FieldPixelsMatchTheCpuModel) {
  // The times are above 0 so that the field has moved on from its start. The tone pump case sets
  // no field mode, because the pump alone is enough to count as field motion.
  check({
      {"field ripple with the tone lane", fine({{"fieldMode", "ripple"}, {"fieldScale", 3}}), 0.7},
      {"field sweep, replace, gap", fine({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.4}}), 1.1},
      {"field palette recolours the ink", fine({{"fieldMode", "ripple"}, {"fieldPalette", "ember"}}), 0.3},
      {"tone pump alone", fine({{"tonePump", 0.8}}), 0.6},
      {"field on the split path", fine({{"__pixelScale", 0.5}, {"fieldMode", "contour"}, {"cellSize", 6}}), 0.4, {},
       Raster::large},
  });
}

TEST_F(OutlineNode, MovesPixelsMatchTheCpuModel) {
  const json stars = fine({{"starDensity", 0.2}, {"starOpacity", 1}, {"starSize", 3}});
  // The stars have a pitch of 15.8 and the cells 4 pixels, so at render scale 1 the reach is
  // ceil(30 / 15.8) + 2 = 4 stars. This block is there to make the draw look that far out in the
  // table.
  const auto far = moves_block({1, 8, 0, 0}, {{7, 8, 3, 1}, {1, 0, 0, 0}});
  check({
      {"moves: a swell on light areas", fine(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: with edge features", fine({{"starDensity", 0.3}}), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift slides blocks", fine(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
      {"moves: a large shift reads stars near the table's edges", stars, 0, far},
      {"moves: a large shift, render scale 0.5", qv::js::merge(stars, {{"__pixelScale", 0.5}}), 0, far, Raster::large},
  });
}

TEST_F(OutlineNode, TheSplitAnalysisRunsOnlyWhenThePictureHasClearlyMorePixels) {
  const json v = fine({{"__pixelScale", 0.5}, {"cellSize", 6}});
  const qv::params::Params p = qv::test::params_of(*node_->keys(), v);
  // 4096 picture pixels over 1024 output pixels give 4, and a 12-pixel cell has room for 4 bands,
  // so 4 slices come out. The test asks just for the 2 that switch the path.
  const auto split = qv::fx::outline::grid_of(p, {64, 64}, size, 1);
  EXPECT_GE(split.slices, 2u) << "four picture pixels per output pixel";
  const auto single = qv::fx::outline::grid_of(p, {39, 39}, size, 1);
  EXPECT_EQ(single.slices, 0u) << "1.49 picture pixels per output pixel stay on the single path";
}

// The fallback cell is the key's 18 output pixels on both the analysis and
// the draw, so an unreadable cell size draws as 18 at every render scale.
TEST_F(OutlineNode, AnUnreadableCellSizeDrawsAsEighteenOutputPixelsAtEveryScale) {
  struct Scale {
    double pixel_scale;
    Raster raster;
  };
  for (const Scale& s : {Scale{0.5, Raster::large}, Scale{2, Raster::small}, Scale{1, Raster::same}}) {
    SCOPED_TRACE(s.pixel_scale);
    const json base = with({{"__pixelScale", s.pixel_scale}, {"blockVariety", 0}});
    // The reference is drawn again for each scale, since the raster and the rounding unit change
    // with it.
    auto want = draw(qv::js::merge(base, {{"cellSize", 18}}), 0, {}, s.raster);
    ASSERT_TRUE(want.ok()) << want.message();
    // Text that is no number fails the finite check, while 0 and -3 fail the check for being above
    // 0. Both lead to the same 18.
    for (const json& bad : {json("abc"), json(0), json(-3), json(nullptr)}) {
      SCOPED_TRACE(bad.dump());
      auto got = draw(qv::js::merge(base, {{"cellSize", bad}}), 0, {}, s.raster);
      ASSERT_TRUE(got.ok()) << got.message();
      // Exact equality is right here: both draws should pack the same numbers, so no tolerance is
      // needed.
      EXPECT_EQ(*got, *want);
    }
  }
  // 18 canvas pixels at render scale 0.5 are 9 output pixels: another grid.
  auto nine = draw(with({{"__pixelScale", 0.5}, {"blockVariety", 0}, {"cellSize", 9}}), 0, {}, Raster::large);
  auto eighteen = draw(with({{"__pixelScale", 0.5}, {"blockVariety", 0}, {"cellSize", 18}}), 0, {}, Raster::large);
  ASSERT_TRUE(nine.ok() && eighteen.ok());
  // This shows that the cell size does change the pixels. Without it, the equalities above would
  // also hold for a node that ignored the key.
  EXPECT_NE(*nine, *eighteen);
}

// The `moves` key asks for a move while the moves block is left empty. The frame has to fail
// rather than draw without the move.
TEST_F(OutlineNode, MovesWithoutABlockFailTheFrame) {
  qv::test::expect_moves_refused(draw(with({{"moves", json::array({{{"mark", "lift"}}})}}), 0, {}, Raster::same),
                                 "outline");
}

}  // namespace
