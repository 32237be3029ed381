/*
 * Draws a small made-up picture through the retroMatrix node on the GPU and checks the pixels that
 * come back. They are held against three references: the CPU model within a tolerance, a second
 * node that works its row values out in place bit for bit, and other draws of the same node. Every
 * set of values starts from the render defaults, with a case's own changes merged over them. The
 * model is fed blocks built from the same values, time and prepared start as the GPU run, so both
 * sides work from equal input.
 */
#include "render/fx/retro_matrix/retro_matrix.h"

#include <gtest/gtest.h>

#include "render/node/effect_kit.h"
#include "render/node/node_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "render/defaults/defaults.h"
#include "render/fx/retro_matrix/params.h"
#include "render/fx/retro_matrix/retro_matrix_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/js/js.h"
#include "render/node/gpu_values.h"
#include "render/node/registry.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::fx::retro_matrix::model::Rgba;

// Source and output share this size. source_pixels divides its ramp by 56, the sum of the two
// sides, so a change here changes the tones as well.
constexpr qv::Size size{32, 24};

using qv::test::half;
using qv::test::half_bytes;

// Soft diagonal tones with a bright disc and hard steps (edges for the edge
// mode), a half-covered band and an uncovered corner; values exact in binary16.
std::vector<Rgba> source_pixels() {
  return qv::test::picture(size, [&](uint32_t x, uint32_t y) -> Rgba {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // x + y runs from 0 to 54, so t stays between 0 and about 0.964 and the third channel, 1 - t,
    // cannot go negative.
    float t = (fx + fy) / 56.0f;
    // The ramp is 30 / 56 = 0.54 at the disc's centre, so 0.95 makes a clear step at the rim.
    if (std::hypot(fx - 20.0f, fy - 10.0f) < 6.0f) t = 0.95f;
    if (x >= 4 && x < 10 && y >= 14 && y < 20) t = 0.05f;
    // The bottom three rows are half covered, and the 3 by 3 corner has alpha 0. MovesAndEdgeCases
    // depends on pixel (0, 0) lying in that corner and on pixel (5, 5) being fully covered.
    const float a = y >= 21 ? 0.5f : (x < 3 && y < 3) ? 0.0f : 1.0f;
    return {t, t * 0.8f + 0.1f, 1.0f - t, a};
  });
}

json defaults() { return qv::test::render_defaults("retroMatrix"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }
// Tone mode on small cells, every zone reachable.
json tones(const json& over) {
  // The thresholds sit at 0.05, 0.3, 0.5 and 0.7, spread over the source's ramp. The argument is
  // merged last and so wins over this list: a case that passes a spacing of 8 gets 8, not 4.
  return qv::js::merge(with({{"edgeOnly", false}, {"spacing", 4}, {"dotSpacing", 6}, {"ditherThresh", 0.5},
                             {"highlightThresh", 0.7}, {"midtoneThresh", 0.3}, {"shadowThresh", 0.05}}),
                       over);
}

using Case = qv::test::EffectCase;

using qv::test::moves_block;

// GoogleTest builds a new fixture for each test, so a test starts with a fresh node. All draws
// inside one test share that node, and whatever it keeps from one draw is there for the next.
class RetroMatrixNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override { open("retroMatrix", source_pixels(), size); }

  // The result is handed back unopened, so a test can look at a refused draw as well as at pixels.
  qv::Result<std::vector<Rgba>> draw(const json& values, double time_s, const qv::StepClock& clock) {
    return qv::test::apply_node(gpu(), *node_, source_, size, values, time_s, clock);
  }

  // GPU pixels against the CPU model. Tolerance: 2e-3 absolute plus 2e-3 of
  // the value (binary16 output; the platform pow, sqrt and division may differ
  // in the last float bits); pixels on a decision edge are skipped.
  void check(const std::vector<Case>& cases) {
    qv::test::GpuValues values(gpu());
    qv::test::expect_cases_match_twin(
        gpu(), *node_, source_, size, cases, {2e-3f, 2e-3f, size.width * size.height / 8}, [&](const auto& in) {
          qv::fx::retro_matrix::Blocks blocks;
          // The block is packed again here for the model, from the case's parameters and the start
          // time of the GPU run. A different clock or time would make the model draw another
          // moment of the loop.
          blocks.rp = qv::fx::retro_matrix::pack(in.params, defaults(), qv::test::clock_of(in.c.moves), size,
                                                 in.start.time_s);
          // Set after pack, so it replaces whatever pack left there. Among the moves cases only
          // the cut, built with {1, 1, 1, 0}, passes a 1 in the third place.
          blocks.rp.extra.x = in.start.moves.head.z;
          blocks.moves = in.start.moves;
          blocks.field = in.start.field;
          auto want = values.settle([&] { return qv::fx::retro_matrix::model::draw(pixels_, size, size, blocks); });
          // The model gives nothing for a case it does not cover. There are then no pixels to look
          // at, and the empty result goes back to the helper as it is.
          if (want) {
            const auto& first = (*want)[0].rgba;
            // Matching one flat colour would prove little, so some pixel has to differ from the
            // first. Fragile pixels do not count, because the comparison skips them.
            EXPECT_TRUE(std::ranges::any_of(*want, [&](const auto& w) { return !w.fragile && w.rgba != first; }))
                << "the picture is not one flat colour";
          }
          return want;
        });
  }

};

TEST_F(RetroMatrixNode, RegistryAnswersWithTheNode) {
  qv::test::expect_node_is(*node_, "retroMatrix", 68);
  EXPECT_TRUE(node_->host_kinds().empty());
  EXPECT_FALSE(node_->atlas_request(json::object()).has_value());
}

TEST_F(RetroMatrixNode, PixelsMatchTheCpuModel) {
  // A case is a name, the values and, where given, a time in seconds. Time 1 is a quarter of the
  // loop because the default loop lasts 4 s, the same length the seam check in MovesAndEdgeCases
  // uses.
  const std::vector<Case> cases = {
      {"render defaults: edge mode on 8 by 12 cells", with({})},
      {"edge mode on small cells", with({{"spacing", 4}, {"dotSpacing", 4}})},
      {"tone mode: every zone", tones({})},
      {"tone mode at a quarter of the loop: sway and pulse", tones({{"sway", 2}, {"pulse", 0.1}}), 1},
      {"glitch on every row", tones({{"glitch", 20}, {"randOffset", 3}}), 0.6},
      {"no merging and low blocks", tones({{"mergeProb", 0}, {"blockHeight", 0.5}})},
      {"original colours with glow on every zone",
       tones({{"colorMode", "original"}, {"emissiveGain", 3}, {"glowTransition", true}, {"glowMidtone", true}})},
      {"multi colours", tones({{"colorMode", "multi"}, {"foreground", "#ff4020"}})},
      {"emissive gain as text: glow zones mix toward black", tones({{"emissiveGain", "2"}})},
      {"marks switched off", tones({{"showDot", false}, {"showHighlight", false}})},
      {"large cells: checker and dot grid 2", tones({{"spacing", 8}, {"dotSpacing", 8}, {"dotGrid", 1}})},
      {"tone curve", tones({{"gamma", 2.2}, {"contrast", 40}, {"brightness", -10}})},
      {"half-opaque paper", tones({{"backgroundOpacity", 0.5}, {"background", "#203040"}})},
      {"animate off", tones({{"animate", false}, {"sway", 3}}), 1.3},
      {"pixel scale 2 reads the source between texels", tones({{"__pixelScale", 2}, {"spacing", 8}})},
      {"pixel scale 0.5: 2 x 2 sub-samples", tones({{"__pixelScale", 0.5}})},
      {"unreadable values fall back", tones({{"highlightThresh", "x"}, {"foreground", 5}, {"gamma", "y"}})},
  };
  check(cases);
}

TEST_F(RetroMatrixNode, FieldPixelsMatchTheCpuModel) {
  // Each case draws at a time above 0, so the fields are compared in motion. Where the loop length
  // matters the case sets it itself: 1.6 s in a loop of 4 s is 0.4 of the way through.
  const std::vector<Case> cases = {
      {"field ripple, offset", tones({{"fieldMode", "ripple"}, {"fieldDrive", 0.5}}), 0.7},
      {"field sweep, replace, shrinking gap",
       tones({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.4}, {"fieldGapStyle", "shrink"}}),
       1.1},
      {"field contour with the palette", tones({{"fieldMode", "contour"}, {"fieldPalette", "ember"}}), 0.2},
      {"tone pump", tones({{"tonePump", 0.8}}), 0.6},
      {"field flow, offset", tones({{"fieldMode", "flow"}, {"fieldDrive", 0.6}, {"fieldScale", 2}}), 0.9},
      {"field warp, replace", tones({{"fieldMode", "warp"}, {"fieldBlend", "replace"}}), 1.4},
      {"cells settle in", tones({{"fieldMode", "ripple"}, {"cellSettle", 0.8}, {"loopDuration", 4}}), 1.1},
      {"cascade front half way", tones({{"fieldMode", "sweep"}, {"cascade", 1}, {"loopDuration", 4}}), 1.6},
      {"field scatter moves nothing here", tones({{"fieldMode", "contour"}, {"fieldScatter", 0.7}}), 0.5},
  };
  check(cases);
}

TEST_F(RetroMatrixNode, MovesPixelsMatchTheCpuModel) {
  // All cases run at time 0 with a ready-made moves block. The head's first number equals the
  // moves that follow, two vectors each: 1 with one pair, 2 with two pairs. The swell and the
  // shift on sonar rings differ in a single number, 2 against 3.
  const std::vector<Case> cases = {
      {"moves: a swell of sonar rings", tones({}), 0, moves_block({1, 1, 0, 0}, {{7, 2, 2, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a cut on the edges", tones({}), 0, moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})},
      {"moves: a lift of the highlights", tones({{"colorMode", "multi"}}), 0,
       moves_block({1, 0.7f, 0, 0}, {{1, 8, 1, 0.9f}, {0.4f, 0, 0, 0}})},
      {"moves: a swell on the contour field", tones({}), 0, moves_block({1, 1, 0, 0}, {{7, 8, 2, 1}, {0.3f, 0, 0, 0}})},
      {"moves: sonar rings shift the cells", tones({}), 0, moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a shift and a swell", tones({}), 0,
       moves_block({2, 1, 0, 0}, {{7, 2, 3, 1}, {0.6f, 0, 0, 0}, {7, 2, 2, 1}, {0.25f, 0, 0, 0}})},
  };
  check(cases);
}

// The reciprocals, counts and each row's shift are worked out once by the
// analysis pass; its pixels are those of the draw that works them all out in
// place, bit for bit.
TEST_F(RetroMatrixNode, TheRowTableDrawsTheInPlacePixels) {
  // This node gets the same source, values, time and clock as the fixture's node in each round, so
  // a differing bit can only come from how the row values are worked out.
  auto in_place = qv::fx::retro_matrix::node_in_place(gpu());
  const std::vector<std::pair<json, double>> cases = {
      {with({}), 0.3},
      {tones({{"sway", 2.5}, {"pulse", 0.1}}), 1},
      {tones({{"glitch", 20}, {"randOffset", 3}}), 0.6},
      {tones({{"glitch", 20}, {"sway", 4}, {"__pixelScale", 0.5}}), 2.2},
      {tones({{"glitch", 20}, {"sway", 4}, {"__pixelScale", 2}, {"spacing", 8}}), 1.7},
      {tones({{"fieldMode", "sweep"}, {"fieldGap", 0.4}, {"fieldGapStyle", "shrink"}, {"sway", 3}}), 1.1},
      {tones({{"dotSpacing", 30}, {"sway", 3}}), 0.4},  // a grid of one row
  };
  const auto shift = moves_block({2, 1, 0, 0}, {{7, 2, 3, 1}, {0.6f, 0, 0, 0}, {7, 2, 2, 1}, {0.25f, 0, 0, 0}});
  // The seven cases run once with an empty clock and once with a shift and a swell, which makes 14
  // comparisons. In the last case the dot spacing of 30 exceeds the 24 rows of the picture.
  for (const auto& clock : {qv::StepClock{}, qv::test::clock_of(shift)})
    for (const auto& [values, time_s] : cases) {
      auto table = draw(values, time_s, clock);
      auto in = qv::test::apply_node(gpu(), *in_place, source_, size, values, time_s, clock);
      // A failed draw ends the test here, before either result is dereferenced.
      ASSERT_TRUE(table.ok()) << table.message();
      ASSERT_TRUE(in.ok()) << in.message();
      qv::test::expect_same_bits(*table, *in, values.dump());
    }
}

TEST_F(RetroMatrixNode, MovesAndEdgeCases) {
  // Moves listed without a prepared block fail before any pass.
  qv::test::expect_moves_refused(draw(with({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}), 0, {}),
                                 "retroMatrix");

  // A time that is not finite draws as time 0.
  auto at_zero = draw(tones({{"sway", 3}}), 0, {});
  auto at_nan = draw(tones({{"sway", 3}}), std::numeric_limits<double>::quiet_NaN(), {});
  ASSERT_TRUE(at_zero.ok() && at_nan.ok());
  EXPECT_EQ(*at_nan, *at_zero);

  // The sway closes at the loop seam.
  auto at_loop = draw(tones({{"sway", 3}}), 4, {});
  ASSERT_TRUE(at_loop.ok());
  // Equality is exact, so 4 s must give the very phase of time 0 and not just one close to it.
  EXPECT_EQ(*at_loop, *at_zero);

  // An uncovered source pixel gets transparent paper; a cell of coverage
  // at most 0.08 is paper.
  auto got = draw(tones({{"showDot", false}, {"showMidtone", false}, {"showTransition", false},
                         {"showHighlight", false}}),
                  0, {});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)[0][3], 0) << "corner pixel (0, 0) is uncovered";
  // Index 5 * 32 + 5 = 165 is pixel (5, 5), where the source has alpha 1 and the paper stays
  // opaque.
  EXPECT_EQ((*got)[5 * size.width + 5][3], 1);

  // A grid change re-creates the targets and still draws.
  auto rest = draw(tones({}), 0, {});
  // The dot spacing goes from 6 to 5 on the same node. Only a difference between the two pictures
  // is asked for; the exact pixels are the model tests' business.
  auto other = draw(tones({{"dotSpacing", 5}}), 0, {});
  ASSERT_TRUE(rest.ok() && other.ok());
  EXPECT_NE(*other, *rest);
}

}  // namespace
