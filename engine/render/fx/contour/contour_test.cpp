/*
 * Checks the contour effect at three depths: packed parameter values, the choice of program
 * variant, and rendered pixels. The pixel tests run the node on the GPU and replay the same
 * parameters, moves and field through the CPU model, which must agree within a tolerance. Groups
 * of cases cover the source at output size, the smaller canvas source, the field modes and the
 * moves. The last test compares exact results instead, where the effect promises equality.
 */
#include "render/fx/contour/contour.h"

#include <gtest/gtest.h>

#include "render/node/block_testing.h"
#include "render/node/twin_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "render/fx/contour/contour_model.h"
#include "render/fx/contour/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/js/js.h"
#include "render/node/registry.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::fx::contour::model::Rgba;

constexpr qv::Size size{16, 16};

// Smooth hills of tone with a coloured patch, then half-covered and
// uncovered rows; values exact in binary16.
std::vector<Rgba> source_pixels(qv::Size s) { return qv::test::hills_picture(s); }

using qv::test::moves_block;

// The render defaults, which are also the house look.
json defaults() { return qv::test::render_defaults("contour"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }

// Packs without an outer loop length, with an empty Colors and with 0 for the edge value that
// otherwise comes from the moves block. The keys are only those given, so an empty object
// exercises the built-in fallbacks and not the render defaults.
qv::blocks::ContourParams pack(const json& values, double time_s = 0, qv::Size output = size) {
  const qv::params::Params p = qv::params::Params::from_json(qv::fx::contour::key_names, values);
  return qv::fx::contour::pack(p, {}, output, false, time_s, 0, 0);
}

// The row with 6.5 levels separates the rounding rules: floor(x + 0.5) gives 7, while rounding
// ties to even would give 6. The minimum line width grows with the pixel scale, so a width of 0 at
// scale 4 becomes 0.05 x 4 = 0.2.
TEST(ContourParams, ValuesReadAsTheTableSays) {
  struct Row {
    json values;
    double levels, width, smoothing, mode;
    const char* why;
  } rows[] = {
      {json::object(), 11, 1.2, 0.8, 0, "everything missing"},
      {{{"levels", 1.4}}, 2, 1.2, 0.8, 0, "1.4 gives 2 levels"},
      {{{"levels", "x"}}, 11, 1.2, 0.8, 0, "not a number gives 11"},
      {{{"levels", 6.5}}, 7, 1.2, 0.8, 0, "floor(x + 0.5)"},
      {{{"lineSmoothing", nullptr}, {"lineSoftness", 3}}, 11, 1.2, 3, 0, "the older key stands in for null"},
      {{{"lineSmoothing", 2}, {"lineSoftness", 3}}, 11, 1.2, 2, 0, "the newer key wins"},
      {{{"lineSmoothing", -1}}, 11, 1.2, 0, 0, "negative smoothing gives 0"},
      {{{"lineSmoothing", "x"}}, 11, 1.2, 0.8, 0, "not a number gives 0.8"},
      {{{"lineWidth", 0}}, 11, 0.05, 0.8, 0, "at least 0.05 pixel"},
      {{{"lineWidth", 0}, {"__pixelScale", 4}}, 11, 0.2, 0.8, 0, "at least 0.05 times the pixel scale"},
      {{{"lineWidth", "x"}}, 11, 1.2, 0.8, 0, "not a number gives 1.2"},
      {{{"colorMode", "original"}}, 11, 1.2, 0.8, 1, "original"},
      {{{"colorMode", "multi"}}, 11, 1.2, 0.8, 2, "multi"},
      {{{"colorMode", "tint"}}, 11, 1.2, 0.8, 0, "tint draws mono"},
  };
  for (const Row& r : rows) {
    const auto p = pack(r.values);
    EXPECT_EQ(p.levels, r.levels) << r.why;
    EXPECT_NEAR(p.lineWidth, r.width, 1e-12) << r.why;
    EXPECT_EQ(p.lineSmoothing, r.smoothing) << r.why;
    EXPECT_EQ(p.colorMode, r.mode) << r.why;
  }
  // Each value here is one that a plain read would pass on wrongly: out of range, zero where zero
  // has no meaning, null, or text standing for a truth value.
  const auto p = pack({{"gamma", 0}, {"drift", 3}, {"driftSpeed", 0}, {"emissiveGain", -1}, {"backgroundOpacity", 2},
                       {"foreground", nullptr}, {"filled", "yes"}});
  qv::test::expect_packed(p, {{"gamma", 1, "gamma 0 behaves as 1"}, {"tide.x", 1.5, "drift clamps at 1.5"},
                              {"tide.y", 1, "the slowest tide still closes once per loop"},
                              {"tide.z", 5, "loop seconds"}, {"emissiveGain", 0}, {"bg.w", 1},
                              {"filled", 1, "truthiness"}});
  // Colours are stored in linear light, so the expected value is the byte 0x17 of the default ink
  // after decoding, not 0x17 / 255.
  EXPECT_NEAR(p.fg.x, qv::test::linear_of_byte(0x17), 1e-12) << "null ink: the render default";
  EXPECT_EQ(pack({{"driftSpeed", 3}}).tide.y, 3);
}

TEST(ContourParams, ProgramFollowsSourceSizeAndScale) {
  using qv::fx::contour::Variant;
  using qv::fx::contour::variant_for;
  EXPECT_EQ(variant_for({16, 16}, {16, 16}, 1), Variant::scale1);
  EXPECT_EQ(variant_for({16, 16}, {16, 16}, 0.5), Variant::fine);
  // The gap to 1 is 1e-8, less than half the spacing of 32-bit floats just below 1, so the value
  // becomes exactly 1 once narrowed. The choice has to follow what the shader will see.
  EXPECT_EQ(variant_for({16, 16}, {16, 16}, 0.99999999), Variant::scale1) << "1 as a 32-bit float";
  EXPECT_EQ(variant_for({8, 8}, {16, 16}, 1), Variant::canvas);
  // A difference in one dimension is enough for the canvas variant, and it takes precedence over a
  // scale below 1, which would otherwise select the fine one.
  EXPECT_EQ(variant_for({16, 8}, {16, 16}, 0.5), Variant::canvas);
}

using Case = qv::test::EffectCase;

class ContourNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("contour", size, source_pixels); }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 3e-3 of
  // the value (binary16 output; the platform pow, cos and sin may differ in
  // the last float bits); pixels on a steep step of the line edge are
  // skipped.
  void check(const std::vector<Case>& cases) {
    // The model is given the same inputs as the node and packs them again itself, so an error in
    // handing over time, moves or field appears as a pixel difference. The source size may differ
    // from the output size, and the variant is derived from both, as the node does.
    TwinFixture::check(cases, {3e-3f, 3e-3f, 96}, [&](const auto& in, const auto& pixels, qv::Size source_size) {
      qv::fx::contour::Blocks blocks;
      blocks.params = qv::fx::contour::pack(in.params, {}, size, false, in.start.time_s, 0, in.start.moves.head.z);
      blocks.moves = in.start.moves;
      blocks.field = in.start.field;
      const auto variant = qv::fx::contour::variant_for(source_size, size, blocks.params.pixelScale);
      return qv::fx::contour::model::draw(pixels, source_size, size, variant, blocks);
    });
  }
};

TEST_F(ContourNode, RegistryAnswersContourWithTheNode) {
  EXPECT_EQ(node_->id(), "contour");
  ASSERT_TRUE(node_->keys().has_value());
  const auto keys = *node_->keys();
  // Index 51 is the last of the 52 keys; it is the older smoothing key, which still has to be
  // readable.
  qv::test::expect_key_list(keys, 52, {{35, "background"}, {51, "lineSoftness"}});
  EXPECT_FALSE(node_->stateful());
}

// These cases use a source of the output's size, so the pixel scale alone decides between one
// sample and several. At scale 0.5 the model averages 2 x 2 samples per pixel.
TEST_F(ContourNode, PixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"render defaults, the house look", defaults()},
      {"2 levels", with({{"levels", 1.4}})},
      {"unreadable levels and smoothing", with({{"levels", "x"}, {"lineSmoothing", nullptr}, {"lineSoftness", 3}})},
      {"no smoothing, wide lines", with({{"lineSmoothing", 0}, {"lineWidth", 3}})},
      {"filled bands", with({{"filled", true}, {"levels", 5}})},
      {"inverted", with({{"invert", true}})},
      {"original colours, ink gain 2", with({{"colorMode", "original"}, {"emissiveGain", 2}})},
      {"multi", with({{"colorMode", "multi"}})},
      {"tint draws mono", with({{"colorMode", "tint"}, {"foreground", "#2050a0"}})},
      {"see-through paper", with({{"backgroundOpacity", 0.3}})},
      {"tide", with({{"drift", 1}}), 1.25},
      {"pixel scale 2", with({{"__pixelScale", 2}})},
      {"pixel scale 0.5: the fine entry, 2 x 2 samples", with({{"__pixelScale", 0.5}})},
  };
  check(cases);
}

// The last field of each case asks for the smaller source, and the nullopt before it stands where
// the moves block would go. The third case is the one that reaches the model's shared ground
// reading with its elevation carried along the slope.
TEST_F(ContourNode, CanvasPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"a source smaller than the output", with({{"__pixelScale", 2}}), 0, std::nullopt, true},
      {"canvas at pixel scale 1", defaults(), 0, std::nullopt, true},
      {"canvas below a pixel scale of 1: one reading carried along its slope", with({{"__pixelScale", 0.5}}), 0,
       std::nullopt, true},
  };
  check(cases);
}

// The times differ from zero so that the moving fields are compared partway through their motion.
// Between them the cases cover push, replace and modulate, and the palette case takes the separate
// colour path that overrides the colour mode.
TEST_F(ContourNode, FieldPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"field ripple, push", with({{"fieldMode", "ripple"}, {"fieldDrive", 0.45}, {"fieldScale", 2.4}}), 0.7},
      {"field sweep, replace, wave gap",
       with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.5}, {"fieldScale", 2}}), 1.1},
      {"field contour with the palette", with({{"fieldMode", "contour"}, {"fieldPalette", "ember"}, {"paletteMarch", 0.6}}),
       0.3},
      {"cascade", with({{"cascade", 1}}), 2.2},
      {"spiral arms", with({{"fieldMode", "spiral"}, {"fieldDrive", 0.5}, {"fieldScale", 3}}), 0.8},
      {"chladni plate, replacing the tone", with({{"fieldMode", "chladni"}, {"fieldBlend", "replace"}}), 1.3},
      {"moire, modulating", with({{"fieldMode", "moire"}, {"fieldBlend", "modulate"}, {"fieldScale", 2}}), 0.9},
      {"interference", with({{"fieldMode", "interference"}, {"fieldDrive", 0.4}, {"fieldScale", 5}}), 2.1},
  };
  check(cases);
}

// The first header value matches the number of moves, and each move takes two vectors, so the last
// case with 2 lists four. The third header value is 1 in the two cases that work on edges; check
// passes it on to pack, as the node does.
TEST_F(ContourNode, MovesPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"moves: a lift thickens the lines", defaults(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a swell of sonar rings", defaults(), 0,
       moves_block({1, 0.7f, 0, 0}, {{7, 2, 2, 0.9f}, {0.25f, 0, 0, 0}})},
      {"moves: a cut on the edges", defaults(), 0, moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})},
      {"moves: sonar rings shift the picture", defaults(), 0,
       moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a flow shift on the edges, then a lift", defaults(), 0,
       moves_block({2, 1, 1, 0}, {{6, 6, 3, 1}, {0.4f, 0, 0, 0}, {7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
  };
  check(cases);
}

// These results are compared exactly, because they follow from an early return or a closed loop
// and not from arithmetic that may differ between platforms.
TEST_F(ContourNode, ExactEdgeCases) {
  // Coverage below 10/255 is transparent even with an opaque paper.
  auto got = draw(defaults(), 0);
  ASSERT_TRUE(got.ok()) << got.message();
  // Row 15 is the last of the 16 rows, in the uncovered part of the source picture.
  for (uint32_t x = 0; x < size.width; ++x) EXPECT_EQ((*got)[15 * size.width + x], (Rgba{0, 0, 0, 0})) << x;
  // The tide closes at the loop seam.
  auto start = draw(with({{"drift", 1}}), 0);
  // The default loop lasts 5 s and the tide makes a whole number of waves in it, so the frame at 5
  // s has to equal the one at 0 in every pixel.
  auto seam = draw(with({{"drift", 1}}), 5);
  ASSERT_TRUE(start.ok() && seam.ok());
  EXPECT_EQ(*start, *seam);
  // Here the move arrives as a parameter and not as a prepared block as in the tests above, and
  // the draw is expected to refuse it under the effect's name.
  qv::test::expect_moves_refused(draw({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0), "contour");
}

}  // namespace
