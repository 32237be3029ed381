/*
 * Checks `pack_params` on the CPU by packing small JSON objects and comparing single lanes of the
 * result. One test covers the key list, one the fallbacks, floors and clamps of still values, and
 * one the press band and wander at chosen times in a loop. Each case sets only the keys it needs,
 * so the other lanes hold their defaults.
 */
#include "render/fx/paper_print/params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/js/js.h"
#include "render/node/block_testing.h"
#include "render/shared/motion/motion.h"

namespace {

using nlohmann::json;
using qv::blocks::PaperPrintParams;

// The default of 100 rows keeps the band sums simple: 6% of the height is 6.
PaperPrintParams pack(const json& values, double time_s = 0, qv::Size size = {40, 100}) {
  return qv::test::loop_pack_of(qv::fx::paper_print::key_names, qv::fx::paper_print::pack_params, values, size, time_s);
}

TEST(PaperPrintParams, KeyList) {
  const auto& keys = qv::fx::paper_print::key_names;
  qv::test::expect_key_list(keys, 66, {{35, "accentColor"}, {65, "verticalLineThickness"}});
}

TEST(PaperPrintParams, ValuesReadAsTheTableSays) {
  // Text that is no number takes the fallback, while a number out of range is moved to the nearest
  // limit, as the next case shows.
  EXPECT_EQ(pack({{"blockSize", "x"}}).block.x, 8);
  EXPECT_EQ(pack({{"blockSize", 1}}).block.x, 2) << "at least 2 pixel scales";
  EXPECT_EQ(pack({{"blockSize", 1}, {"__pixelScale", 2}}).block.x, 4);
  EXPECT_EQ(pack({{"blockSize", 6}, {"__pixelScale", 2}}).canvasBlock, 3) << "canvas pixels";
  EXPECT_EQ(pack({{"blockShape", "wide"}}).block.y, 1);
  EXPECT_EQ(pack({{"blockShape", "tall"}}).block.y, 2);
  EXPECT_EQ(pack({{"blockShape", "Wide"}}).block.y, 0) << "letter case counts";
  EXPECT_EQ(pack({{"blockShape", 1}}).block.y, 0);
  EXPECT_EQ(pack({{"midDensity", "x"}}).finish1.y, 0.95);
  EXPECT_EQ(pack({{"midDensity", 3}}).finish1.y, 1);
  EXPECT_EQ(pack({{"shadowDensity", "x"}}).finish2.x, 1);
  EXPECT_EQ(pack({{"scanlineSpacing", 0.2}}).scan.x, 1) << "at least 1 pixel scale";
  EXPECT_EQ(pack({{"scanlineSpacing", "x"}, {"__pixelScale", 2}}).scan.x, 2) << "not a number gives the floor";
  EXPECT_EQ(pack({{"scanlineThickness", 0}}).scan.y, 0.5);
  EXPECT_EQ(pack({{"verticalLineSpacing", 4}}).vline.x, 4);
  // The thickness floor is half the pixel scale, so 0.1 at scale 4 becomes 2.
  EXPECT_EQ(pack({{"verticalLineThickness", 0.1}, {"__pixelScale", 4}}).vline.y, 2);
  EXPECT_EQ(pack({{"verticalLineIntensity", "x"}}).finish0.x, 0.55);
  EXPECT_EQ(pack({{"deepShadowThreshold", 0.9}}).zones0.x, 0.5) << "deep shadow is clamped to 0.5";
  EXPECT_EQ(pack({{"shadowThreshold", 0.05}}).zones0.y, 0.05) << "the others are not clamped";
  EXPECT_EQ(pack({{"midThreshold", 2}}).zones1.x, 2);
  EXPECT_EQ(pack({{"highlightThreshold", "x"}}).zones1.y, 0.92);
  // Any truthy value inverts, unlike `transparent` further down, which needs a real JSON true.
  EXPECT_EQ(pack({{"invert", "yes"}}).tone2.y, 1);
  EXPECT_EQ(pack({{"gamma", "x"}}).tone2.x, 1);
  // Compared with a pack of the default hex rather than a literal, since the stored lane is a
  // converted colour value.
  EXPECT_EQ(pack({{"paperColor", "x"}}).paperCol.x, pack({{"paperColor", "#f4eee0"}}).paperCol.x);
  EXPECT_EQ(pack({{"midColor", "x"}}).midCol.y, pack({{"midColor", "#d4ff2e"}}).midCol.y);
  EXPECT_EQ(pack({{"shadowColor", "x"}}).shadowCol.x, 0);
  EXPECT_EQ(pack({{"accentColor", "#ffffff"}}).accentCol.x, 1) << "packed, though drawn by nothing";
  EXPECT_EQ(pack({{"colorFollow", 0.3}}).accentCol.w, 0.3);
  EXPECT_EQ(pack({{"backgroundOpacity", 0.4}}).paperCol.w, 0.4);
  // Transparency overrides the opacity that the case above lets through.
  EXPECT_EQ(pack({{"backgroundOpacity", 0.4}, {"transparent", true}}).paperCol.w, 0);
  EXPECT_EQ(pack({{"transparent", true}}).pressPhase.y, 1);
  EXPECT_EQ(pack({{"transparent", 1}}).pressPhase.y, 0) << "only the JSON value true";
  EXPECT_EQ(pack({{"transparent", "true"}}).pressPhase.y, 0);
  EXPECT_EQ(pack({{"paperGrain", "x"}}).finish0.y, 0.4);
  EXPECT_EQ(pack({{"diagonalHatch", "x"}}).finish1.x, 0.45);
  EXPECT_EQ(pack({{"emissiveGain", -3}}).finish2.y, 0);
  EXPECT_EQ(pack(json::object()).landingSteps, 4);
  EXPECT_EQ(pack(json::object()).flags.x, 0);
}

TEST(PaperPrintParams, PressFeedAndWander) {
  // Without `animate` the band rests at amount 0 with one tick, yet its half height is still
  // worked out: 3 x 8 = 24 beats 0.06 x 100 = 6.
  const auto still = pack({{"blockSize", 8}});
  EXPECT_EQ(still.press.x, 0);
  EXPECT_EQ(still.press.z, 24) << "max(3 B, 0.06 height)";
  EXPECT_EQ(still.press.w, 1);
  EXPECT_EQ(still.pressPhase.x, 0);

  // The threshold is strict, so exactly 0.001 leaves the press at its still values.
  const auto off = pack({{"animate", true}, {"animAmount", 0.001}}, 1);
  EXPECT_EQ(off.press.x, 0) << "amount 0.001 or less: no press";
  EXPECT_EQ(off.press.w, 1);

  // A time of 1.25 is a quarter of the 5 second loop. Blocks of 2 make both half height terms 6,
  // so the band centre below is 112 x 0.5 - 6 = 50, the middle of the 100 rows.
  const auto on = pack({{"animate", true}, {"animAmount", 1.4}, {"animSpeed", 1}, {"blockSize", 2}}, 1.25);
  EXPECT_EQ(on.press.x, 1) << "the press amount stays at 1";
  EXPECT_DOUBLE_EQ(on.press.z, 6) << "0.06 x 100 rows";
  EXPECT_EQ(on.press.w, 6) << "floor(1.2 x 5 + 0.5) ticks";
  EXPECT_DOUBLE_EQ(on.pressPhase.x, 0.25);
  // Band cycles floor(0.35 x 5 + 0.5) = 2: f = fract(0.5).
  EXPECT_DOUBLE_EQ(on.press.y, (2 * 6 + 100) * 0.5 - 6);
  EXPECT_NE(on.finish1.y, 0.95) << "the print wanders";

  // Times 0 and 5 are the two ends of one loop and must pack alike, or the loop would show a seam.
  // The band makes 2 whole cycles, so its fraction is 0 at both ends and its centre is -24, with
  // the default block of 8.
  const auto start = pack({{"animate", true}, {"animAmount", 1}}, 0);
  const auto seam = pack({{"animate", true}, {"animAmount", 1}}, 5);
  EXPECT_DOUBLE_EQ(start.finish1.y, seam.finish1.y);
  EXPECT_DOUBLE_EQ(start.press.y, seam.press.y);
}

}  // namespace
