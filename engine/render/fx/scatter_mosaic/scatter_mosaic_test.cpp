/*
 * Each case draws the node on the GPU, hands the same parameters, picture and starting state to a
 * CPU model, and compares the two pixel by pixel. The fixture opens one node over one source
 * picture, and its check rebuilds the grid, layout and uniform block that the model takes as
 * input. The plain test outside the fixture pins how single values are read and packed, with no
 * drawing. The last test expects the frame to be refused.
 */
#include "render/fx/scatter_mosaic/scatter_mosaic.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/fx/scatter_mosaic/params.h"
#include "render/fx/scatter_mosaic/pass.h"
#include "render/fx/scatter_mosaic/scatter_mosaic_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::fx::scatter_mosaic::model::Rgba;
using qv::test::moves_block;
using qv::test::Raster;
using Case = qv::test::RasterCase;
namespace sm = qv::fx::scatter_mosaic;

constexpr qv::Size size{32, 32};

json defaults() { return qv::test::render_defaults("scatterMosaic"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }

class ScatterMosaicNode : public qv::test::RasterFixture {
 protected:
  void SetUp() override { open("scatterMosaic", size, qv::test::hills_picture); }

  // GPU pixels against the CPU model. Tolerance: 4e-3 absolute plus 4e-3 of
  // the value (binary16 targets); pixels where a torn square or a drifting
  // floater (placed with the platform sine and cosine) has an edge within one
  // 1/256 step of a sample are skipped, fewer than 60 of 1024.
  void check(const std::vector<Case>& cases) {
    RasterFixture::check(cases, {4e-3f, 4e-3f, 60}, [&](const auto& in, const auto& pixels, qv::Size pic) {
          // The order matters: the grid depends on both the picture and the canvas size, the
          // layout is built from the grid, and the packed block below needs the layout.
          const auto grid = sm::canvas_grid(in.params, pic, size);
          const sm::Layout layout = sm::layout_of(in.params, grid, size.width, size.height);
          std::optional<std::array<double, 2>> ratio;
          double seam = 0.5;
          // The ratio stays empty and the seam 0.5 when the picture has the canvas's size. A
          // picture 16 wide on this canvas of 32 would give a ratio of 2 and a seam of 1; the seam
          // follows the width ratio alone.
          if (!(pic == size)) {
            ratio = std::array<double, 2>{static_cast<double>(size.width) / pic.width,
                                          static_cast<double>(size.height) / pic.height};
            seam = (*ratio)[0] / 2;
          }
          sm::Passes::Blocks b;
          b.sm = sm::pack(in.params, size, layout, in.start.loop, ratio, seam);
          // The moves and field blocks come from the case's own starting state and are not packed
          // a second time, so only the main block is rebuilt for the model.
          b.moves = in.start.moves;
          b.field = in.start.field;
          const double s = qv::js::pixel_scale(in.params);
          return sm::model::draw(pixels, pic, layout, s, b);
        });
  }

};

TEST_F(ScatterMosaicNode, PixelsMatchTheCpuModel) {
  check({
      {"render defaults", defaults()},
      {"fine cells, every family", with({{"cell", 3}, {"chunk", 4}, {"floaters", 60}, {"melt", 4}, {"scatter", 2}})},
      {"wind mid-loop", with({{"cell", 3}, {"drift", 1}, {"scatter", 2}, {"floaters", 60}}), 1.7},
      {"colour mix and gain", with({{"cell", 4}, {"colorMix", 0.7}, {"emissiveGain", 3}})},
      {"transparent ink erases paper", with({{"cell", 4}, {"transparent", true}, {"chunk", 4}})},
      {"no dither, hard threshold", with({{"dither", 0}, {"threshold", 0.3}, {"contrast", 2}})},
      {"seed 11", with({{"seed", 11}, {"cell", 4}})},
      {"array ink", with({{"foreground", json::array({0.1, 0.5, 0.9})}, {"background", "nope"}})},
      {"render scale 2: canvas grid", with({{"__pixelScale", 2}}), 0, {}, Raster::small},
      {"render scale 0.5: 4 samples", with({{"__pixelScale", 0.5}, {"cell", 4}}), 0, {}, Raster::large},
  });
}

TEST_F(ScatterMosaicNode, FieldAndMovesPixelsMatchTheCpuModel) {
  check({
      {"field ripple", with({{"cell", 4}, {"fieldMode", "ripple"}}), 0.7},
      {"field gap and palette", with({{"cell", 4}, {"fieldMode", "sweep"}, {"fieldGap", 0.4}, {"fieldPalette", "ember"}}),
       1.1},
      {"moves: a swell", with({{"cell", 4}}), 0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a shift", with({{"cell", 4}}), 0, moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  });
}

TEST(ScatterMosaicParams, GridSeedAndColours) {
  const auto p = [](const json& v) { return qv::params::Params::from_json(sm::key_names, v); };
  EXPECT_EQ(sm::key_names.size(), 52u);
  // A cell of 500 is larger than the whole 64 by 32 canvas, so both counts land on their floor.
  const auto big = sm::layout_of(p({{"cell", 500}}), std::nullopt, 64, 32);
  EXPECT_EQ(big.cols, 4u) << "never fewer than 4 columns";
  EXPECT_EQ(big.rows, 4u);
  const auto a = sm::pack(p({{"seed", 7}}), {8, 8}, big, {}, std::nullopt, 0.5);
  // Empty parameters must pack the same number as seed 7, which pins the default seed too.
  const auto b = sm::pack(p(json::object()), {8, 8}, big, {}, std::nullopt, 0.5);
  EXPECT_EQ(a.cell.w, 55532);
  EXPECT_EQ(b.cell.w, 55532);
  // The text "true" does not turn the flag on; the boolean does.
  EXPECT_EQ(sm::pack(p({{"transparent", "true"}}), {8, 8}, big, {}, std::nullopt, 0.5).fg.w, 0);
  EXPECT_EQ(sm::pack(p({{"transparent", true}}), {8, 8}, big, {}, std::nullopt, 0.5).fg.w, 1);
  // Numeric text inside the array is read as a number, and 2 comes through uncut, so a channel may
  // exceed 1.
  const json arr = json::array({0.25, "0.5", 2});
  EXPECT_EQ(sm::ink(&arr, "#ef282d"), (std::array<double, 3>{0.25, 0.5, 2}));
  // A text that is no colour falls back to the second argument.
  const json bad = "nope", ef = "#ef282d";
  EXPECT_EQ(sm::ink(&bad, "#ef282d"), *qv::js::hex_to_linear(&ef));
}

// The parameters list a move while the clock is made from nothing, and the frame has to fail
// instead of drawing unmoved.
TEST_F(ScatterMosaicNode, MovesWithoutABlockFailTheFrame) {
  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, sources_.target_of(Raster::same), size,
                           with({{"moves", json::array({{{"mark", "lift"}}})}}), 0, qv::test::clock_of(std::nullopt)),
      "scatterMosaic");
}

}  // namespace
