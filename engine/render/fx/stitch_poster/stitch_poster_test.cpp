/*
 * Runs the node on the GPU and compares its pixels with a CPU model fed the same kind of parameter
 * block, moves and field. The comparison tests give their cases as parameter sets, and check()
 * passes them to the shared fixture with a function that produces the model's frame. The last test
 * does without the model: it checks uncovered input, the spread of drawn colours and a refused
 * request.
 */
#include "render/fx/stitch_poster/stitch_poster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "render/fx/stitch_poster/palette_model.h"
#include "render/fx/stitch_poster/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/look_cases.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::fx::stitch_poster::model::Rgba;
using qv::test::moves_block;
namespace sp = qv::fx::stitch_poster;

// At pixel scale 1, stitch 8 gives 6 x 5 cells here and stitch 4 gives 12 x 10.
constexpr qv::Size size{48, 40};

json defaults() { return qv::test::render_defaults("stitchPoster"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }

using Case = qv::test::EffectCase;  // canvas: a source of half the output size

// `fragile` stays false in this suite, since check() sets only the colour.
struct Pixel {
  Rgba rgba;
  bool fragile = false;
};

class StitchPosterNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("stitchPoster", size, qv::test::hills_picture); }

  // GPU pixels against the CPU model. Tolerance: 5e-3 absolute plus 5e-3 of
  // the value (binary16 targets; the platform pow of the sRGB curves and the
  // cosines of the drift differ in the last float bits).
  void check(const std::vector<Case>& cases) {
    TwinFixture::check(
        cases, {5e-3f, 5e-3f, 1},
        [&](const auto& in, const auto& pixels, qv::Size source_size) -> std::optional<std::vector<Pixel>> {
          // The block comes from the packing code the node itself uses, so this comparison tests
          // the shader against the model. A wrong packed value would reach both sides alike; the
          // parameter tests cover that.
          const auto block = sp::pack_stitch_params(in.params, size, in.start.loop, qv::motion::moves_shift(in.params));
          auto got = sp::model::frame(pixels, source_size, block, in.start.moves, in.start.field);
          // No frame from the model is passed on as no result, not as an empty picture.
          if (!got) return std::nullopt;
          std::vector<Pixel> out;
          for (const Rgba& p : *got) out.push_back({p});
          return out;
        });
  }

};

TEST_F(StitchPosterNode, RegistryAnswersWithTheNode) {
  qv::test::expect_node_is(*node_, "stitchPoster", 49);
}

TEST_F(StitchPosterNode, PixelsMatchTheCpuModel) {
  // Stitch 12 reaches the lower bound of the grid: 48 / 12 gives 4 columns, while 40 / 12 floors
  // to 3 rows and is raised to 4. In the pixel scale case 4 x 2 equals the stitch of 8, so both
  // sides of the maximum agree.
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"two colours, large stitches", with({{"colors", 2}, {"stitch", 12}})},
      {"forty colours, small stitches", with({{"colors", 40}, {"stitch", 4}})},
      {"strong filter, heavy thread, no sheen", with({{"saturation", 3}, {"contrast", 2}, {"thread", 0.6}, {"sheen", 0}})},
      {"no jitter, clear paper", with({{"jitter", 0}, {"transparent", true}})},
      {"drift band and settle", with({{"drift", 1.2}, {"driftSpeed", 3}}), 1.7},
      {"emissive gain", with({{"emissiveGain", 2.5}})},
      {"unreadable values", with({{"stitch", "x"}, {"colors", "y"}, {"background", 3}, {"jitter", nullptr}})},
      {"pixel scale 2 on a canvas half the size", with({{"__pixelScale", 2}, {"stitch", 8}}), 0, {}, true},
  };
  check(cases);
}

TEST_F(StitchPosterNode, NamedLooksMatchTheCpuModel) { check(qv::test::look_cases("stitchPoster")); }

TEST_F(StitchPosterNode, FieldAndMovesMatchTheCpuModel) {
  // A moves head of {1, 1, 0, 0} passes both thresholds in the pass, so the two moves cases draw
  // with the moves fabric. The shift case sets the "moves" parameter too, because the packed reach
  // is read from the parameters and not from the moves block.
  const std::vector<Case> cases = {
      {"field contour lifts the light", with({{"fieldMode", "contour"}, {"fieldScale", 3}}), 0.7},
      {"field gap unsews", with({{"fieldMode", "ripple"}, {"fieldGap", 0.5}, {"fieldGapStyle", "both"}}), 1.1},
      {"field turns stitches", with({{"fieldMode", "contour"}, {"cellRotate", 0.6}}), 0.3},
      {"field palette re-dyes", with({{"fieldMode", "sweep"}, {"fieldPalette", "ember"}, {"fieldBlend", "replace"}}), 0.4},
      {"moves: thicker stitches", defaults(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a shift slides stitches", with({{"moves", json::array({{{"mark", "shift"}}})}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  };
  check(cases);
}

TEST_F(StitchPosterNode, UncoveredPictureAndFailures) {
  // Alpha is 0 over a colour that is not, so the zeros expected below show that neither the hidden
  // colour nor the ground gets through.
  const std::vector<Rgba> clear(size.width * size.height, Rgba{0.4f, 0.3f, 0.2f, 0.0f});
  auto up = qv::test::upload_half(gpu(), size, clear, "test.stitchPoster.clear");
  ASSERT_TRUE(up.ok());
  auto got = qv::test::apply_node(gpu(), *node_, *up, size, defaults(), 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  for (const Rgba& px : *got) ASSERT_EQ(px, (Rgba{0, 0, 0, 0}));

  // The hills become threads of the palette over the ground, not the picture.
  auto drawn = qv::test::apply_node(gpu(), *node_, source_, size, with({{"colors", 4}}), 0, {});
  ASSERT_TRUE(drawn.ok()) << drawn.message();
  std::set<int> reds;
  // Rounding to steps of 1/64 merges tiny differences, so the count stands for distinct shades and
  // not for noise.
  for (const Rgba& px : *drawn) reds.insert(static_cast<int>(std::lround(px[0] * 64)));
  EXPECT_GE(reds.size(), 4u) << "threads of several colours and their shading";

  // Only "moves" is passed here, without the render defaults.
  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, source_, size,
                           {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}),
      "stitchPoster");
}

}  // namespace
