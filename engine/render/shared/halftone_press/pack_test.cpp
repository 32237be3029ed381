/*
 * Packs a fixed halftone block with varying press keys and checks the resulting block, tone and
 * pass settings. One helper supplies the frame values and picture sizes, so each test states only
 * the keys it cares about. The tests cover the ink sets, then defaults and limits, then the
 * special handling of grain.
 */
#include "render/shared/halftone_press/pack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/js/js.h"

namespace {

using nlohmann::json;
using qv::shared::halftone_press::pack_press;

// The keys the press reads, in the list the halftone node hands it.
const std::vector<std::string_view> press_keys = {"bend",  "brightness", "contrast", "gamma",  "gcr",
                                                  "grainSize", "ink2", "inkSet",  "keyline", "layout",
                                                  "offRegister", "smoothing", "spiralX", "spiralY", "spot"};

// The source is half the output in both directions, so lengths convert by 0.5. The ps argument
// lands in gain.w, where pack_press reads the pixel scale.
qv::shared::halftone_press::PressPack pack(const json& values, double ps = 1) {
  qv::blocks::HalftoneParams base;
  base.fg = {0.1, 0.2, 0.3, 1};
  base.bg = {0.9, 0.9, 0.8, 0.5};
  base.spacing = 8;
  base.angle = 0.5;
  base.offset = {1, 2};
  base.colorMode = 0;
  base.emissiveGain = 2;
  base.inkGlow = 3;
  base.invert = 1;
  base.gain = {0, 0, 1, ps};
  const auto p = qv::params::Params::from_json(press_keys, values);
  return pack_press(base, p, {64, 32}, {128, 64});
}

TEST(PressPack, InkSetsAnglesAndShifts) {
  // A shift is requested here without the ink set that uses it, so the zero shift below comes from
  // the ink set and not from the default.
  const auto one = pack({{"offRegister", 3}});
  EXPECT_DOUBLE_EQ(one.block.inks, 0);
  EXPECT_DOUBLE_EQ(one.block.ink0.x, 0.1) << "one ink: every plate is the ink";
  EXPECT_DOUBLE_EQ(one.block.shiftX.y, 0) << "off register only moves Ben-Day plates";
  EXPECT_DOUBLE_EQ(one.block.angles.w, 0.5);

  const auto process = pack({{"inkSet", "process"}});
  EXPECT_NEAR(process.block.angles.x, 0.5 - 45 * std::numbers::pi / 180, 1e-12);
  EXPECT_NEAR(process.block.angles.y, 0.5 + 30 * std::numbers::pi / 180, 1e-12);
  // The first process ink is #ffed00: full red decodes to 1 and zero blue to 0, so both can be
  // compared without knowing the curve between.
  EXPECT_DOUBLE_EQ(process.block.ink0.x, 1) << "yellow";
  EXPECT_DOUBLE_EQ(process.block.ink0.z, 0);
  EXPECT_DOUBLE_EQ(process.light_mode, 1);

  const auto benday = pack({{"inkSet", "benday"}, {"offRegister", 2.5}});
  // The shift shows up in the second lane of shiftX and the third of shiftY, and the third lane of
  // shiftX must stay 0.
  EXPECT_DOUBLE_EQ(benday.block.shiftX.y, 2.5);
  EXPECT_DOUBLE_EQ(benday.block.shiftY.z, 2.5);
  EXPECT_DOUBLE_EQ(benday.block.shiftX.z, 0);
  // A negative shift is raised to 0, not mirrored.
  EXPECT_DOUBLE_EQ(pack({{"inkSet", "benday"}, {"offRegister", -4}}).block.shiftX.y, 0);
  EXPECT_DOUBLE_EQ(pack({{"inkSet", "nope"}}).block.inks, 0);
  // The third offset of the light set is 0, so that plate keeps the base angle of 0.5.
  EXPECT_DOUBLE_EQ(pack({{"inkSet", "light"}}).block.angles.z, 0.5);
}

TEST(PressPack, KeysFallBackAndClamp) {
  const auto d = pack(json::object());
  EXPECT_DOUBLE_EQ(d.block.spot, 0);
  EXPECT_DOUBLE_EQ(d.block.grain, 2);
  EXPECT_DOUBLE_EQ(d.block.gcr, 0.75);
  EXPECT_DOUBLE_EQ(d.block.keyline, 1);
  EXPECT_DOUBLE_EQ(d.block.spiralOn, 0);
  // The default centre is half of the output, 128 x 64, not of the source.
  EXPECT_DOUBLE_EQ(d.block.spiral.x, 64);
  EXPECT_DOUBLE_EQ(d.block.spiral.y, 32);
  EXPECT_NEAR(d.block.ink2.x, 0.1, 1e-12);
  EXPECT_DOUBLE_EQ(d.block.toSource, 0.5);
  EXPECT_DOUBLE_EQ(d.block.preK, 1);
  EXPECT_DOUBLE_EQ(d.block.formK, 1);
  EXPECT_TRUE(d.tone.neutral);
  EXPECT_DOUBLE_EQ(d.tone.invert, 1);
  EXPECT_NEAR(d.light_sigma, 8 * 0.23 * 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(d.form_sigma, 0);
  EXPECT_DOUBLE_EQ(d.bloom_input, 3);
  EXPECT_NEAR(d.bloom_amount, 0.27, 1e-12);

  // Most values lie outside their range, on either side. The keyline is the text "2", which must
  // be converted to a number before it clamps to 1.
  const auto c = pack({{"spot", "cross"}, {"bend", 9}, {"smoothing", 5}, {"gcr", -1}, {"keyline", "2"},
                       {"spiralX", 3}, {"layout", "spiral"}, {"grainSize", 0.1}, {"gamma", 2}},
                      2);
  EXPECT_DOUBLE_EQ(c.block.spot, 4);
  EXPECT_DOUBLE_EQ(c.block.bend, 4);
  EXPECT_DOUBLE_EQ(c.block.gcr, 0);
  EXPECT_DOUBLE_EQ(c.block.keyline, 1);
  EXPECT_DOUBLE_EQ(c.block.spiral.x, 128);
  EXPECT_DOUBLE_EQ(c.block.spiralOn, 1);
  EXPECT_DOUBLE_EQ(c.block.grain, 2) << "grain is at least the pixel scale";
  // A gamma of 2 is enough to end neutrality while brightness and contrast keep their defaults.
  EXPECT_FALSE(c.tone.neutral);
  EXPECT_NEAR(c.light_sigma, 8 * 2 * 0.5, 1e-12) << "smoothing clamps to 2";
  // The result is 6.4 source pixels. It depends on bend being above 0 but not on how large bend
  // is, so the clamped 4 does not appear.
  EXPECT_NEAR(c.form_sigma, 1.6 * 8 * 0.5, 1e-12);
}

TEST(PressPack, GrainReadsNoBendInTheGrid) {
  const auto grid = pack({{"spot", "grain"}, {"bend", 2}, {"grainSize", 3}, {"smoothing", 1}});
  EXPECT_DOUBLE_EQ(grid.block.bend, 0);
  EXPECT_TRUE(grid.grain_tile);
  // Smoothing by the spacing of 8 would give 4 here instead of 1.5, so the check tells the two
  // sizes apart.
  EXPECT_NEAR(grid.light_sigma, 3 * 1 * 0.5, 1e-12) << "grain in the grid smooths by the grain size";
  // The same shape and bend in the spiral layout shows that the layout, not the grain shape alone,
  // decides both results.
  const auto spiral = pack({{"spot", "grain"}, {"bend", 2}, {"layout", "spiral"}});
  EXPECT_DOUBLE_EQ(spiral.block.bend, 2);
  EXPECT_FALSE(spiral.grain_tile);
}

}  // namespace
