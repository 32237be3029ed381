/*
 * Draws the threshold node and checks its registry answers, its pixels against the CPU model, and
 * a few values that must come out exactly. The fixture opens the node on one 16 x 16 picture that
 * the pixel tests share. A case is a label, a set of values and, where needed, a time in seconds
 * and a moves block; check() packs the same inputs into blocks for the model and compares within a
 * tolerance. The exact test calls draw() directly and, where it looks at single pixels, stays
 * within the fully covered rows.
 */
#include "render/fx/threshold/threshold.h"

#include <gtest/gtest.h>

#include "render/node/effect_kit.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render/fx/threshold/params.h"
#include "render/fx/threshold/threshold_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/gpu_values.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::fx::threshold::model::Rgba;

// 256 pixels, so the ramp index x + 16 y in source_pixels runs from 0 to 255 and divided by 255
// reaches both 0 and 1. A different size needs a different divisor there.
constexpr qv::Size size{16, 16};

// A colourful ramp over every luminance, a brighter-than-white last opaque
// row, then half-covered and uncovered rows; values exact in binary16.
std::vector<Rgba> source_pixels(qv::Size s) {
  return qv::test::picture(s, [&](uint32_t x, uint32_t y) -> Rgba {
    // Red rises with t while blue falls, so no pixel is black: the first one is {0, 0, 1}. The
    // threshold 0 check in ExactEdgeCases depends on this, because a black pixel would be ink
    // there.
    const float t = static_cast<float>(x + size.width * y) / 255.0f;
    // The fraction of 3.7 t wraps three times over the picture, so the tones do not simply rise in
    // pixel order. For example, t = 0.5 gives 1.85 and green 0.85.
    const float g = t * 3.7f - std::floor(t * 3.7f);
    // The gain carries red past 1 in row 13: its first pixel has t = 208 / 255 = 0.816, so red is
    // 1.22.
    const float gain = y == 13 ? 1.5f : 1.0f;
    return {t * gain, g * gain, (1.0f - t) * gain, qv::test::cover_rows(s, y)};
  });
}

using qv::test::moves_block;

// The render defaults, and the same without the grain.
json defaults() { return qv::test::render_defaults("threshold"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }
// `over` is merged last, so a case that names "dither" itself still decides it.
json plain_with(const json& over) { return qv::js::merge(with({{"dither", false}}), over); }

using Case = qv::test::EffectCase;

// Opens the node on the ramp for each test and gives the tests check(), the comparison with the
// model. Every call to check() draws on the same node_, so what the node keeps from one case is
// there for the next.
class ThresholdNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("threshold", size, source_pixels); }

  // GPU pixels against the CPU model. Tolerance: 2e-3 absolute plus 2e-3 of
  // the value (binary16 output keeps 11 significant bits; the platform pow
  // and sin may differ in the last float bits); pixels on a decision edge are
  // skipped.
  void check(const std::vector<Case>& cases) {
    qv::test::GpuValues values(gpu());
    // As an example of the tolerance, a channel of 1.5 may differ by 0.002 + 0.002 x 1.5 = 0.005.
    qv::test::expect_cases_match_twin(gpu(), *node_, source_, size, cases, {2e-3f, 2e-3f, 64},
                                      [&](const auto& in) {
                                        qv::fx::threshold::Blocks blocks;
                                        // The params block is packed here from the case's values
                                        // at the case's own time. The z of the moves head goes
                                        // into it as well as into blocks.moves, so both have to
                                        // come from the same in.start.
                                        blocks.params = qv::fx::threshold::threshold_params(
                                            in.params, false, in.start.time_s, 0, size, in.start.moves.head.z);
                                        blocks.moves = in.start.moves;
                                        blocks.field = in.start.field;
                                        // The model is handed over as a callable that reads
                                        // `blocks` by reference, so all three blocks must be
                                        // filled in before this call.
                                        return values.settle(
                                            [&] { return qv::fx::threshold::model::draw(pixels_, size, blocks); });
                                      });
  }
};

TEST_F(ThresholdNode, RegistryAnswersThresholdWithTheNode) {
  EXPECT_EQ(node_->id(), "threshold");
  ASSERT_TRUE(node_->keys().has_value());
  const auto keys = *node_->keys();
  // This must stop the test on a mismatch: the slice below starts at index 35 and would run past
  // the end of a shorter list.
  ASSERT_EQ(keys.size(), 54u);
  // The first 35 keys are checked only by samples at 0, 1 and 34; the 19 from index 35 on are the
  // effect's own and are compared in full, order included (35 + 19 = 54).
  const std::vector<std::string_view> own(keys.begin() + 35, keys.end());
  const std::vector<std::string_view> expected_own = {
      "background", "backgroundOpacity", "brightness", "colorMode", "contrast", "dither", "drift",
      "driftSpeed", "emissiveGain", "enabled", "foreground", "gamma", "invert", "levels",
      "sourceInk", "threshold", "animate", "animAmount", "animSpeed"};
  EXPECT_EQ(own, expected_own);
  EXPECT_EQ(keys[0], "moves");
  EXPECT_EQ(keys[1], "__pixelScale");
  EXPECT_EQ(keys[34], "motionAmountKey");
  EXPECT_FALSE(node_->stateful());
  EXPECT_TRUE(node_->host_kinds().empty());
  EXPECT_FALSE(node_->reads_sound());
}

TEST_F(ThresholdNode, PixelsMatchTheCpuModel) {
  // The order of the list matters: the cases marked "again" repeat the values of the case just
  // before them, to draw with grain that is already kept. Most cases use plain_with, so that a
  // mismatch points at the tone steps and not at the grain. The number after the values is the
  // time in seconds, needed by the two rolling light cases.
  const std::vector<Case> cases = {
      {"render defaults: one cut with grain", defaults()},
      {"render defaults again: the grain kept by the first frame", defaults()},
      {"threshold 0: only black stays ink", plain_with({{"threshold", 0}})},
      {"threshold 7 reads 1: everything is ink", plain_with({{"threshold", 7}})},
      {"levels 1 cuts like 2", plain_with({{"levels", 1}, {"threshold", 0.4}})},
      {"levels 3: four tones", plain_with({{"levels", 3}})},
      {"levels 8: nine tones", plain_with({{"levels", 8}})},
      {"levels not a number behaves as 2", plain_with({{"levels", "abc"}})},
      {"tone curve: invert, gamma, brightness, contrast",
       plain_with({{"invert", true}, {"gamma", 2.2}, {"brightness", 20}, {"contrast", -50}})},
      {"original colours times the gain", plain_with({{"colorMode", "original"}, {"emissiveGain", 2}})},
      {"multi tints toward the ink", plain_with({{"colorMode", "multi"}, {"foreground", "#2040ff"}})},
      {"source ink brings the cut back", plain_with({{"colorMode", "original"}, {"sourceInk", 0.5}})},
      {"paper opacity 0", plain_with({{"backgroundOpacity", 0}})},
      {"paper opacity 0.5", plain_with({{"backgroundOpacity", 0.5}, {"levels", 4}})},
      {"ink gain 4 brightens ink only", plain_with({{"emissiveGain", 4}, {"foreground", "#204060"}})},
      {"unreadable colours: black ink, white paper", plain_with({{"foreground", "x"}, {"background", 5}})},
      {"rolling light", plain_with({{"drift", 0.8}}), 1.3},
      {"old animate keys roll the light", plain_with({{"drift", nullptr}, {"animate", true}, {"animSpeed", 2}}), 0.9},
      {"grain at pixel scale 2", with({{"__pixelScale", 2}})},
      {"grain at pixel scale 2 again, kept", with({{"__pixelScale", 2}})},
      {"grain at pixel scale 0.5: 2 x 2 samples", with({{"__pixelScale", 0.5}})},
      {"grain at pixel scale 0.1: 4 x 4 samples", with({{"__pixelScale", 0.1}})},
      {"no grain at pixel scale 0.5: one sample", plain_with({{"__pixelScale", 0.5}})},
  };

  check(cases);
}

// The field variant of the program: compiled on first use (tens of seconds on
// a software adapter).
TEST_F(ThresholdNode, FieldPixelsMatchTheCpuModel) {
  // Cases labelled "offset" name no fieldBlend and so test the default blend. The times are all
  // above 0, so the fields are compared in mid motion and not only in their starting position.
  const std::vector<Case> cases = {
      {"field contour, offset", plain_with({{"fieldMode", "contour"}, {"fieldDrive", 0.5}, {"fieldScale", 3}}), 0.7},
      {"field sweep, replace, wave gap",
       plain_with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.5}, {"fieldScale", 2}}), 1.1},
      {"field ripple, modulate, fading gap",
       plain_with({{"fieldMode", "ripple"}, {"fieldBlend", "modulate"}, {"fieldGap", 0.4}, {"fieldGapStyle", "both"},
                   {"levels", 3}}),
       0.4},
      {"field palette replaces the ink", plain_with({{"fieldMode", "contour"}, {"fieldPalette", "ember"}}), 0.2},
      {"palette march without a field", plain_with({{"fieldPalette", "ice"}, {"paletteMarch", 0.6}}), 1.7},
      {"tone pump", plain_with({{"tonePump", 0.9}, {"levels", 4}}), 0.6},
      {"field spiral, offset", plain_with({{"fieldMode", "spiral"}, {"fieldDrive", 0.5}, {"fieldScale", 3}}), 0.8},
      {"field chladni, replace", plain_with({{"fieldMode", "chladni"}, {"fieldBlend", "replace"}, {"levels", 3}}),
       1.3},
      {"field moire, modulate", plain_with({{"fieldMode", "moire"}, {"fieldBlend", "modulate"}, {"fieldScale", 2}}),
       0.9},
      {"field interference, wave gap",
       plain_with({{"fieldMode", "interference"}, {"fieldScale", 5}, {"fieldGap", 0.4}}), 2.1},
      {"field flow, offset", plain_with({{"fieldMode", "flow"}, {"fieldDrive", 0.6}, {"fieldScale", 2}}), 0.9},
      {"field warp, replace", plain_with({{"fieldMode", "warp"}, {"fieldBlend", "replace"}, {"levels", 3}}), 1.4},
      {"cells settle in", plain_with({{"fieldMode", "ripple"}, {"cellSettle", 0.8}, {"loopDuration", 4}}), 1.1},
      {"cascade front half way", plain_with({{"fieldMode", "sweep"}, {"cascade", 1}, {"loopDuration", 4}}), 1.6},
      {"field scatter moves nothing here", plain_with({{"fieldMode", "contour"}, {"fieldScatter", 0.7}}), 0.5},
  };
  check(cases);
}

TEST_F(ThresholdNode, MovesPixelsMatchTheCpuModel) {
  // The moves block is given ready made, not through a "moves" value. A head of four numbers comes
  // first, then two rows of four for each move, so the case with two moves has four rows. The
  // amount of 0.0005 is deliberately not zero: an amount this small must already change nothing.
  const std::vector<Case> cases = {
      {"moves: a lift on the whole picture", plain_with({}), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a swell of sonar rings", plain_with({{"levels", 4}}), 0,
       moves_block({1, 0.7f, 0, 0}, {{7, 2, 2, 0.9f}, {0.25f, 0, 0, 0}})},
      {"moves: a cut on the edges and a lift of highlights", plain_with({}), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: amount 0 changes nothing", plain_with({}), 0,
       moves_block({1, 0.0005f, 0, 0}, {{7, 8, 1, 1}, {0.3f, 0, 0, 0}})},
      {"moves: a shift has no effect here", plain_with({}), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  };
  check(cases);
}

// Values that must come out exactly; one GPU test so the program is built once.
TEST_F(ThresholdNode, ExactEdgeCases) {
  // These values are not merged over the render defaults, so a value left out takes its reader's
  // own fallback. Black ink on white paper without grain makes every opaque pixel exactly 0 or 1,
  // and red alone tells which.
  const json base = {{"dither", false}, {"foreground", "#000000"}, {"background", "#ffffff"}};
  auto all_ink = draw(qv::js::merge(base, {{"threshold", 1}}), 0, {});
  ASSERT_TRUE(all_ink.ok()) << all_ink.message();
  // 14 x 16 = 224 pixels, the opaque rows. The last two rows are partly covered or uncovered, so
  // their colours need not be exactly 0 or 1.
  for (size_t i = 0; i < 14 * size.width; ++i) EXPECT_EQ((*all_ink)[i][0], 0) << "pixel " << i;
  // Threshold 0: every tone of the ramp is above 0, so all of it is paper.
  auto all_paper = draw(qv::js::merge(base, {{"threshold", 0}}), 0, {});
  ASSERT_TRUE(all_paper.ok()) << all_paper.message();
  for (size_t i = 0; i < 14 * size.width; ++i) EXPECT_EQ((*all_paper)[i][0], 1) << "pixel " << i;
  // Brightness -100 takes every tone to 0: equal to the threshold is ink.
  auto equal = draw(qv::js::merge(base, {{"threshold", 0}, {"brightness", -100}}), 0, {});
  ASSERT_TRUE(equal.ok()) << equal.message();
  for (size_t i = 0; i < 14 * size.width; ++i) EXPECT_EQ((*equal)[i][0], 0) << "pixel " << i;

  // Paper opacity 0 on a covered source: paper transparent, ink opaque.
  auto got = draw({{"dither", false}, {"backgroundOpacity", 0}, {"threshold", 0.5}}, 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  int ink = 0, paper = 0;
  for (size_t i = 0; i < 14 * size.width; ++i) {
    const float a = (*got)[i][3];
    // With the grain off and a fully covered source nothing may land between ink and paper, so any
    // other alpha is an error.
    EXPECT_TRUE(a == 0 || a == 1) << "pixel " << i << " alpha " << a;
    (a == 1 ? ink : paper)++;
  }
  // Both counts must be above 0, or a picture of ink alone, or of paper alone, would pass the loop
  // above.
  EXPECT_GT(ink, 0);
  EXPECT_GT(paper, 0);

  // A time that is not finite draws as time 0.
  const json values = {{"dither", false}, {"drift", 1}};
  // The drift is on so that the time matters; in a still picture the three draws would agree
  // whatever the time was read as.
  auto at_zero = draw(values, 0, {});
  auto at_nan = draw(values, std::numeric_limits<double>::quiet_NaN(), {});
  auto at_inf = draw(values, std::numeric_limits<double>::infinity(), {});
  // All three results are checked before they are dereferenced below.
  ASSERT_TRUE(at_zero.ok() && at_nan.ok() && at_inf.ok());
  EXPECT_EQ(*at_nan, *at_zero);
  EXPECT_EQ(*at_inf, *at_zero);

  // Moves listed without a prepared block fail before recording a pass.
  qv::test::expect_moves_refused(draw({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}),
                                 "threshold");
  // The refusal depends on the list having an entry, not on the key being there.
  auto empty = draw({{"moves", json::array()}}, 0, {});
  EXPECT_TRUE(empty.ok()) << "an empty list is no moves";
}

}  // namespace
