#include "render/fx/halftone/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/fx/halftone/pass.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::halftone::Drawing;

qv::params::Params params_of(const json& values) {
  return qv::params::Params::from_json(qv::fx::halftone::key_names, values);
}

qv::blocks::HalftoneParams pack(const json& values, double time_s = 0) {
  return qv::test::still_pack_of(qv::fx::halftone::key_names, qv::fx::halftone::pack_params, values, {64, 32}, time_s);
}

TEST(HalftoneKeys, AreTheCommonKeysThenTheOwnSortedByName) {
  const auto& k = qv::fx::halftone::key_names;
  qv::test::expect_key_list(k, 72, {{0, "moves"}, {34, "motionAmountKey"}, {35, "angle"}, {71, "spot"}});
  qv::test::expect_sorted_keys(k, 35, k.size());
}

TEST(HalftonePack, FallbacksAndClamps) {
  struct Row {
    const char* why;
    json values;
    double spacing, angle_deg, dot_scale, opacity, emissive, glow, size_mode, color_mode;
  };
  const Row rows[] = {
      {"nothing given", json::object(), 8, 45, 1, 1, 1, 0, 0, 0},
      {"spacing 1 is raised to 4", {{"spacing", 1}}, 4, 45, 1, 1, 1, 0, 0, 0},
      {"spacing NaN becomes 8", {{"spacing", "wide"}}, 8, 45, 1, 1, 1, 0, 0, 0},
      {"spacing floor follows the pixel scale", {{"spacing", 4}, {"__pixelScale", 2}}, 8, 45, 1, 1, 1, 0, 0, 0},
      {"opacity clamps, negatives floor",
       {{"backgroundOpacity", 3}, {"emissiveGain", -2}, {"inkGlow", -1}}, 8, 45, 1, 1, 0, 0, 0, 0},
      {"names", {{"sizeTone", "midtones"}, {"colorMode", "original"}, {"angle", 15}}, 8, 15, 1, 1, 1, 0, 3, 2},
      {"unknown names read 0", {{"sizeTone", "loud"}, {"colorMode", 2}}, 8, 45, 1, 1, 1, 0, 0, 0},
      {"texts are numbers", {{"dotScale", " 1.5 "}, {"inkGlow", "2"}}, 8, 45, 1.5, 1, 1, 2, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const auto p = pack(r.values);
    EXPECT_DOUBLE_EQ(p.spacing, r.spacing);
    EXPECT_DOUBLE_EQ(p.angle, r.angle_deg * std::numbers::pi / 180);
    EXPECT_DOUBLE_EQ(p.dotScale, r.dot_scale);
    EXPECT_DOUBLE_EQ(p.bg.w, r.opacity);
    EXPECT_DOUBLE_EQ(p.emissiveGain, r.emissive);
    EXPECT_DOUBLE_EQ(p.inkGlow, r.glow);
    EXPECT_DOUBLE_EQ(p.sizeMode, r.size_mode);
    EXPECT_DOUBLE_EQ(p.colorMode, r.color_mode);
    EXPECT_DOUBLE_EQ(p.offset.x, 0);
    EXPECT_DOUBLE_EQ(p.needsEdge, 0);
  }
}

TEST(HalftonePack, ColoursAndDisplacement) {
  const auto p = pack({{"foreground", "#ff0000"}, {"background", "nope"}, {"scatterX", -3}, {"scatterY", 2},
                       {"windAngle", 90}, {"windForce", 5}, {"wobbleSpeed", "x"}});
  EXPECT_DOUBLE_EQ(p.fg.x, 1);
  EXPECT_DOUBLE_EQ(p.fg.y, 0);
  EXPECT_DOUBLE_EQ(p.bg.x, 1) << "unreadable paper is white";
  EXPECT_DOUBLE_EQ(p.scatter.x, 0);
  EXPECT_DOUBLE_EQ(p.scatter.y, 2);
  EXPECT_DOUBLE_EQ(p.wind.x, std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(p.wind.y, 5);
  EXPECT_DOUBLE_EQ(p.wobble.y, 1);
  EXPECT_DOUBLE_EQ(pack({{"foreground", 7}}).fg.x, 0) << "unreadable ink is black";
}

TEST(HalftonePack, DotGainOnlyWithWobble) {
  const auto still = pack({{"wobble", 0.001}, {"__pixelScale", 0.5}});
  EXPECT_DOUBLE_EQ(still.gain.x, 0);
  EXPECT_DOUBLE_EQ(still.gain.y, 0);
  EXPECT_DOUBLE_EQ(still.gain.z, 1);
  EXPECT_DOUBLE_EQ(still.gain.w, 0.5);
  // Loop of 5 s at time 1.5: progress 0.3; speed 2 gives 0.6 turns per second,
  // 3 whole cycles per loop.
  const auto moving = pack({{"wobble", 100}, {"wobbleSpeed", 2}}, 1.5);
  EXPECT_DOUBLE_EQ(moving.gain.x, 1);
  EXPECT_NEAR(moving.gain.y, 0.3, 1e-12);
  EXPECT_DOUBLE_EQ(moving.gain.z, 3);
  EXPECT_DOUBLE_EQ(pack({{"wobble", 10}, {"wobbleSpeed", -1}}).gain.z, 1) << "speed floors at 0.1: at least one cycle";
}

TEST(HalftonePack, DriftStaysInOneCellAndClosesAtTheSeam) {
  const json values = {{"animate", true}, {"animAmount", 1.5}, {"animSpeed", 3}, {"spacing", 10}};
  for (double t : {0.0, 0.7, 2.2, 4.9}) {
    const auto p = pack(values, t);
    EXPECT_GE(p.offset.x, 0);
    EXPECT_LT(p.offset.x, 10);
    EXPECT_GE(p.offset.y, 0);
    EXPECT_LT(p.offset.y, 10);
    EXPECT_GE(p.dotScale, 0.2);
    EXPECT_LE(p.dotScale, 2);
  }
  const auto start = pack(values, 0), seam = pack(values, 5);
  EXPECT_NEAR(start.angle, seam.angle, 1e-9);
  EXPECT_NEAR(start.dotScale, seam.dotScale, 1e-9);
}

TEST(HalftoneDrawing, PressRestingOrForward) {
  struct Row {
    const char* why;
    json values;
    double moves;
    Drawing want;
  };
  const Row rows[] = {
      {"defaults rest", json::object(), 0, Drawing::resting},
      {"the JSON value true turns the press on", {{"pressScreen", true}, {"scatterX", 3}}, 1, Drawing::press},
      {"1 is not true", {{"pressScreen", 1}}, 0, Drawing::resting},
      {"a text is not true", {{"pressScreen", "true"}}, 0, Drawing::resting},
      {"scatter moves dots", {{"scatterY", 0.5}}, 0, Drawing::forward},
      {"wind moves dots", {{"windForce", 1}}, 0, Drawing::forward},
      {"wobble moves dots", {{"wobble", 1}}, 0, Drawing::forward},
      {"a sound move", json::object(), 1, Drawing::forward},
      {"a field scatter", {{"fieldMode", "ripple"}, {"fieldScatter", 0.2}}, 0, Drawing::forward},
      {"a field without scatter rests", {{"fieldMode", "ripple"}}, 0, Drawing::resting},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(qv::fx::halftone::choose_drawing(params_of(r.values), r.moves), r.want);
  }
}

TEST(HalftoneForward, GridAndSubSamples) {
  // Angle 0, spacing 8 over 64 x 32, offset 0: the un-rotated corners span
  // u -8..72, v -8..40 from the origin (-64, -32).
  qv::blocks::HalftoneParams p = pack({{"angle", 0}});
  const auto g = qv::fx::halftone::cell_grid(p);
  EXPECT_DOUBLE_EQ(g.first_column, 6);
  EXPECT_DOUBLE_EQ(g.first_row, 2);
  EXPECT_DOUBLE_EQ(g.columns, 13);
  EXPECT_DOUBLE_EQ(g.rows, 9);
  EXPECT_EQ(g.total(), 117u);

  struct Row {
    double scale;
    size_t count;
    double first;
  };
  for (const Row r : {Row{1, 1, 0}, Row{2, 1, 0}, Row{0.5, 4, -0.25}, Row{0.2, 16, -0.375}, Row{0.01, 16, -0.375},
                      Row{-1, 1, 0}}) {
    const auto o = qv::fx::halftone::sample_offsets(r.scale);
    ASSERT_EQ(o.size(), r.count) << r.scale;
    EXPECT_DOUBLE_EQ(o[0][0], r.first);
    double sum = 0;
    for (const auto& s : o) sum += s[0] + s[1];
    EXPECT_NEAR(sum, 0, 1e-12) << "offsets are centred on the pixel";
  }
}

}  // namespace
