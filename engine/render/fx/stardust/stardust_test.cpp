#include "render/fx/stardust/stardust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "render/fx/stardust/params.h"
#include "render/fx/stardust/stardust_model.h"
#include "render/js/js.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::test::EffectCase;
using qv::test::moves_block;
using qv::test::Rgba;

json defaults() { return qv::test::render_defaults("stardust"); }
// Bigger stars on a coarser lattice, so that a 48 x 32 picture shows them.
json with(const json& over = json::object()) {
  return qv::js::merge(qv::js::merge(defaults(), {{"density", 4}, {"particleSize", 3}, {"threshold", 0}}), over);
}

class StardustNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("stardust", {48, 32}, qv::test::hills_picture); }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 3e-3 of
  // the value (binary16 output; the platform sine, pow and sqrt); pixels on a
  // star's cut-off, the flash or a mote's birth are skipped, at most a
  // quarter of them.
  void check_cases(const std::vector<EffectCase>& cases) {
    check(cases, {3e-3f, 3e-3f, size_.width * size_.height / 4},
          [&](const auto& in, const std::vector<Rgba>& px, qv::Size src) {
            return qv::fx::stardust::model::draw(
                px, src, px, src, qv::fx::stardust::frame_blocks(in.params, src, size_, in.clock, in.start));
          });
  }
};

TEST_F(StardustNode, RegistryAnswersStardust) {
  qv::test::expect_node_is(*node_, "stardust", 59);
}

TEST_F(StardustNode, PixelsMatchTheCpuModel) {
  check_cases({
      {"render defaults", defaults()},
      {"render defaults a third into the loop", defaults(), 5.0 / 3},
      {"big stars", with()},
      {"edges only", with({{"mode", "edges"}}), 0.4},
      {"tones and edges, no dust", with({{"mode", "filledges"}, {"dust", 0}}), 0.4},
      {"dark areas behind a threshold", with({{"toneZone", "dark"}, {"threshold", 40}})},
      {"shadows", with({{"toneZone", "shadows"}})},
      {"midtones", with({{"toneZone", "midtones"}})},
      {"highlights", with({{"toneZone", "highlights"}})},
      {"everywhere", with({{"toneZone", "full"}})},
      {"a custom band", with({{"toneZone", "custom"}, {"toneLow", 40}, {"toneHigh", 70}})},
      {"picture colours", with({{"palette", "original"}}), 1.2},
      {"blinking cycle", with({{"cycle", "blink"}, {"cycleSpeed", 2}, {"colorA", "#f00"}, {"colorB", "#00ff00"}}), 1.3},
      {"smooth cycle", with({{"cycle", "smooth"}, {"colorA", "blue"}}), 2.1},
      {"strong shimmer and fast twinkle", with({{"shimmer", 1}, {"twinkleSpeed", 9}, {"seed", 5}}), 0.7},
      {"long drift", with({{"drift", 6}}), 2.6},
      {"still", with({{"animate", false}, {"drift", 4}}), 2.6},
      {"underlay on a half plate", with({{"underlay", 0.6}, {"backgroundOpacity", 0.5}})},
      {"transparent with glow", with({{"transparent", true}, {"emissiveGain", 2.5}})},
      {"pixel scale 2 on a canvas half the size", with({{"__pixelScale", 2}, {"particleSize", 2}}), 0.3, {}, true},
      {"pixel scale 0.5", with({{"__pixelScale", 0.5}})},
  });
}

TEST_F(StardustNode, MovesPixelsMatchTheCpuModel) {
  const json shift = {{"moves", json::array({{{"area", "whole"}, {"field", "ripple"}, {"sig", "kick"}, {"mark", "shift"}}})}};
  check_cases({
      {"moves: stars swell", with(), 0.5, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a shift slides stars, on edge features", with(shift), 0.5,
       moves_block({1, 1, 1, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  });
}

TEST_F(StardustNode, LoopSeamStillFramesAndFailures) {
  const json moving = with({{"drift", 3}, {"cycle", "smooth"}, {"loopDuration", 2}});
  auto start = draw(moving, 0);
  auto seam = draw(moving, 2);
  auto nan = draw(moving, std::numeric_limits<double>::quiet_NaN());
  auto later = draw(moving, 0.7);
  ASSERT_TRUE(start.ok() && seam.ok() && nan.ok() && later.ok());
  EXPECT_EQ(*start, *seam) << "the loop closes exactly";
  EXPECT_EQ(*start, *nan) << "a time that is not finite draws time 0";
  EXPECT_NE(*start, *later);

  const json still = qv::js::merge(moving, {{"animate", false}});
  auto a = draw(still, 0), b = draw(still, 0.7);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b) << "only the boolean false stops the time";

  qv::test::expect_moves_refused(draw({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}), "stardust");
}

TEST_F(StardustNode, ALoopTooLongForAFloatDrawsAsTheModel) {
  // A document loop past the float range makes the drift NaN: every star
  // within the ring then lights every pixel (NaN where its light is NaN).
  qv::StepClock clock;
  clock.doc_loop_on = true;
  clock.doc_loop_s = 1e39;
  const json v = with({{"drift", 2}});
  auto got = draw(v, 0.6, clock);
  ASSERT_TRUE(got.ok()) << got.message();
  const qv::params::KeyList keys = *node_->keys();
  const auto want = qv::fx::stardust::model::draw(
      pixels_, size_, pixels_, size_,
      qv::fx::stardust::frame_blocks(qv::test::params_of(keys, v), size_, size_, clock,
                                     qv::test::start_of(keys, "stardust", v, 0.6, clock)));
  ASSERT_TRUE(want.has_value());
  size_t finite = 0;
  for (size_t i = 0; i < want->size(); ++i) {
    if ((*want)[i].fragile) continue;
    for (size_t k = 0; k < 4; ++k) {
      const float g = (*got)[i][k], w = (*want)[i].rgba[k];
      if (std::isnan(w)) {
        ASSERT_TRUE(std::isnan(g)) << "pixel " << i << " channel " << k << ": GPU " << g;
        continue;
      }
      ++finite;
      ASSERT_LE(std::fabs(g - w), 3e-3f + 3e-3f * std::fabs(w)) << "pixel " << i << " channel " << k;
    }
  }
  EXPECT_GT(finite, 0u) << "some pixels are lit without NaN";
}

TEST_F(StardustNode, PassingOverDrawsTheWholePixels) {
  // Stars and motes passed over at the edge of their reach, each case at its
  // own pixel scale and at 0.5.
  auto whole = qv::fx::stardust::node_whole(gpu());
  const json reach = with({{"drift", 8}, {"particleSize", 8}, {"dust", 1}});
  const std::vector<std::pair<json, double>> cases = {
      {defaults(), 0.4},
      {reach, 0.9},
      {qv::js::merge(reach, {{"__pixelScale", 2}}), 2.3},
      {qv::js::merge(reach, {{"shimmer", 1}, {"twinkleSpeed", 9}, {"density", 10}}), 1.7},
      {with({{"drift", 8}, {"particleSize", 0.2}, {"dust", 1}, {"density", 1}}), 3.1},
      {with({{"drift", 0}, {"particleSize", 0.2}, {"dust", 1}, {"__pixelScale", 2}}), 0.2},
      {with({{"loopDuration", 2e9}, {"drift", 2}, {"dust", 1}}), 9e8},
  };
  for (const auto& [values, time_s] : cases) expect_same_pixels(*whole, values, time_s);
  // More motes at their cell's edges: other seeds and times.
  for (int seed = 2; seed <= 9; ++seed)
    expect_same_pixels(*whole, qv::js::merge(reach, {{"seed", seed}, {"particleSize", 0.2}}), 0.37 * seed);

  qv::StepClock swell = qv::test::clock_of(moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}}));
  expect_same_pixels(*whole, reach, 0.5, {}, swell);
  for (double loop_s : {1e37, 1e39}) {
    qv::StepClock clock;
    clock.doc_loop_on = true;
    clock.doc_loop_s = loop_s;
    expect_same_pixels(*whole, reach, 0.6, {}, clock);
  }
}

TEST_F(StardustNode, TheMatteHidesPlateAndDust) {
  // The last row of the picture is uncovered: nothing is born there and the
  // plate and dust follow the matte; with no star reaching it, it is clear.
  auto out = draw(with({{"particleSize", 0.2}, {"drift", 0}, {"dust", 1}}));
  ASSERT_TRUE(out.ok());
  for (uint32_t x = 0; x < size_.width; ++x) EXPECT_EQ((*out)[(size_.height - 1) * size_.width + x][3], 0) << x;
  EXPECT_GT((*out)[0][3], 0.99) << "the plate covers the picture";
}

}  // namespace
