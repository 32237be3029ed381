/*
 * Checks the packed block and the choice of program slot as plain numbers, with no GPU. Most tests
 * go through one helper that builds the parameters from JSON and packs them for a small fixed
 * frame. They cover fallbacks, clamps, the scaling with pixel scale, and the way Hand Redraw
 * starts, stays at rest and closes its loop.
 */
#include "render/fx/crosshatch/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/fx/crosshatch/pass.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::blocks::CrosshatchParams;

constexpr double pi = std::numbers::pi;

// The document's loop is off here, so loop length comes from the step values. Time 0 and raster
// are the defaults, and a canvas call has to pass the time as well.
CrosshatchParams pack(const json& values, double time_s = 0, bool canvas = false) {
  const qv::params::Params p = qv::params::Params::from_json(qv::fx::crosshatch::key_names, values);
  return qv::fx::crosshatch::pack_params(p, {32, 16}, false, canvas, time_s, 0);
}

TEST(CrosshatchParams, KeyList) {
  const auto& keys = qv::fx::crosshatch::key_names;
  // The three positions pin the order of the list, not just its length.
  qv::test::expect_key_list(keys, 56, {{1, "__pixelScale"}, {35, "angle"}, {55, "randomness"}});
}

TEST(CrosshatchParams, ValuesReadAsTheTableSays) {
  // Angles pass through a product with pi, so they are compared within a few units in the last
  // place. The fallbacks and limits below come through unchanged and are compared exactly.
  EXPECT_DOUBLE_EQ(pack(json::object()).hatch.z, 90 * pi / 180) << "angle absent gives 90 degrees";
  EXPECT_DOUBLE_EQ(pack({{"angle", "x"}}).hatch.z, pi / 2);
  EXPECT_DOUBLE_EQ(pack({{"angle", 45}}).hatch.z, pi / 4);
  EXPECT_EQ(pack({{"density", "x"}}).hatch.x, 10);
  EXPECT_EQ(pack({{"layers", 2.4}}).hatch.y, 2) << "2.4 reads as 2";
  EXPECT_EQ(pack({{"layers", 2.5}}).hatch.y, 3) << "halves round up";
  EXPECT_EQ(pack({{"layers", 9}}).hatch.y, 5);
  EXPECT_EQ(pack({{"layers", 0}}).hatch.y, 1);
  EXPECT_EQ(pack({{"layers", "x"}}).hatch.y, 5);
  EXPECT_EQ(pack({{"lineWidth", "x"}}).hatch.w, 0.7);
  EXPECT_EQ(pack({{"lineWidth", 0}}).hatch.w, 0.1) << "at least 0.1 s";
  // The floor on the line width is 0.1 times the pixel scale, so it doubles at scale 2.
  EXPECT_EQ(pack({{"lineWidth", 0}, {"__pixelScale", 2}}).hatch.w, 0.2);
  EXPECT_EQ(pack({{"randomness", 3}}).style.x, 1);
  EXPECT_EQ(pack({{"randomness", "x"}}).style.x, 0.08);
  EXPECT_EQ(pack({{"colorInk", -1}}).style.y, 0);
  EXPECT_EQ(pack({{"colorInk", 0.4}}).style.y, 0.4);
  EXPECT_EQ(pack(json::object()).style.z, 0) << "seed offset";
  EXPECT_EQ(pack(json::object()).style.w, 0) << "needs edge is the caller's";
  EXPECT_EQ(pack({{"inkGlow", -2}}).inkGlow, 0);
  EXPECT_EQ(pack({{"inkGlow", 3}, {"__pixelScale", 2}}).inkGlow, 3) << "raster programs: not scaled";
  EXPECT_EQ(pack({{"inkGlow", 3}, {"__pixelScale", 2}}, 0, true).inkGlow, 6) << "canvas programs: times s";
  EXPECT_EQ(pack({{"foreground", "x"}}).fg.x, 1) << "unreadable ink is white";
  EXPECT_EQ(pack({{"background", "x"}}).bg.x, 0) << "unreadable paper is black";
  EXPECT_EQ(pack({{"backgroundOpacity", "x"}}).bg.w, 1);
  EXPECT_EQ(pack({{"backgroundOpacity", 2}}).bg.w, 1);
  EXPECT_EQ(pack({{"brightness", "x"}, {"contrast", "x"}, {"gamma", "x"}}).tone.x, 0);
  EXPECT_EQ(pack({{"gamma", "x"}}).tone.z, 1);
  EXPECT_EQ(pack({{"invert", "yes"}}).tone.w, 1) << "truthiness";
  EXPECT_EQ(pack({{"invert", ""}}).tone.w, 0);
  EXPECT_EQ(pack({{"emissiveGain", -1}}).emissiveGain, 0);
  EXPECT_EQ(pack({{"emissiveGain", "x"}}).emissiveGain, 1);
  EXPECT_EQ(pack(json::object()).resolution.x, 32);
  EXPECT_EQ(pack(json::object()).loops.x, 5);
  EXPECT_EQ(pack({{"colorMode", "mono"}, {"marksPaper", true}}).fg.x, pack(json::object()).fg.x)
      << "colorMode and marksPaper are read by nothing";
}

TEST(CrosshatchParams, HandRedraw) {
  // The time of 1.3 s is away from the loop's start, so movement that ignored the zero amount
  // would have a chance to show.
  const auto rest = pack({{"animate", true}, {"animAmount", 0}}, 1.3);
  EXPECT_EQ(rest.redraw.x, 0) << "amount 0 disables Hand Redraw";
  EXPECT_EQ(rest.redraw.z, 1);
  EXPECT_EQ(rest.lineOffset, 0);
  EXPECT_EQ(pack({{"animate", false}}, 1.3).redraw.x, 0);

  // At 1.25 s a 5 s loop is a quarter done, which gives the phase of 0.25 expected below.
  const auto on = pack({{"animate", true}, {"animAmount", 0.5}, {"animSpeed", 1}, {"angle", 45}}, 1.25);
  EXPECT_EQ(on.redraw.x, 0.5);
  EXPECT_EQ(on.redraw.y, 1) << "0.5 / 2 pi turns over 5 s round to at least 1";
  EXPECT_EQ(on.redraw.z, 4) << "floor(0.7 * 5 + 0.5)";
  EXPECT_DOUBLE_EQ(on.redraw.w, 0.25) << "loop phase";
  EXPECT_NE(on.hatch.z, pi / 4) << "the angle wanders";
  // The sines add at most 4 degrees after their clamp and the noise at most 8, so an amount of 0.5
  // allows 6 degrees either way. The 1e-12 covers rounding.
  EXPECT_LT(std::fabs(on.hatch.z - pi / 4), (4 + 8) * 0.5 * pi / 180 + 1e-12) << "at most 12 degrees times g";
  EXPECT_NE(on.lineOffset, 0);

  // Every value closes at the loop seam.
  const auto start = pack({{"animate", true}, {"animAmount", 1}}, 0);
  // Time 5 is one whole loop later. The values agree because noise and sines run whole cycles and
  // the drift of the lines returns to zero.
  const auto seam = pack({{"animate", true}, {"animAmount", 1}}, 5);
  EXPECT_DOUBLE_EQ(start.hatch.z, seam.hatch.z);
  EXPECT_DOUBLE_EQ(start.lineOffset, seam.lineOffset);
  EXPECT_DOUBLE_EQ(start.style.x, seam.style.x);
}

TEST(CrosshatchParams, ProgramSlots) {
  // A scale of exactly 1 stays in the even slot; only scales below it take the odd one with
  // sub-samples.
  EXPECT_EQ(qv::fx::crosshatch::slot_for(false, 1), 0);
  EXPECT_EQ(qv::fx::crosshatch::slot_for(false, 0.5), 1);
  EXPECT_EQ(qv::fx::crosshatch::slot_for(true, 2), 2);
  EXPECT_EQ(qv::fx::crosshatch::slot_for(true, 0.25), 3);
}

}  // namespace
