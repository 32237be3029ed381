/*
 * Checks how loosely typed step values become the numeric lanes of the edge effect's parameter
 * block, with no GPU needed. A JSON object goes through `pack`, which reads it against the
 * effect's key list and builds the block under fixed frame conditions, so a test varies only the
 * values it names. The stride rule is also called directly, to reach scales that are awkward to
 * write as JSON.
 */
#include "render/fx/edge/params.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::edge::key_names;

// The empty braces for the colours select the default ink and paper of `Colors`. The document loop
// is off with length 0, so loop lengths come from the step's own values or their fallback. The 20
// x 10 output is what the resolution lanes are checked against.
qv::blocks::EdgeParams pack(const json& values, double time_s = 0) {
  const qv::params::Params p = qv::params::Params::from_json(key_names, values);
  return qv::fx::edge::edge_params(p, {}, false, time_s, 0, {20, 10}, 0);
}

TEST(EdgeParams, KeyListIsTheCommonKeysThenTheEffectsOwn) {
  // Index 47 is the last of 48 keys, so a key added or removed anywhere shifts a pinned position
  // or the count.
  qv::test::expect_key_list(key_names, 48, {{0, "moves"}, {35, "background"}, {47, "threshold"}});
}

TEST(EdgeParams, MissingValuesFallBack) {
  // An empty object makes every key absent, so this pins the fallbacks alone. The cycle count is 1
  // even though drift is 0: the amount and the timing are packed separately. The ticks follow from
  // 1 * 8 / 5 * 5 = 8.
  const auto p = pack(json::object());
  EXPECT_DOUBLE_EQ(p.fg.x, qv::test::linear_of_byte(0xf7)) << "render-default ink";
  EXPECT_DOUBLE_EQ(p.fg.z, qv::test::linear_of_byte(0xed));
  qv::test::expect_packed(p, {{"fg.w", 1}, {"bg.x", 0, "render-default paper"}, {"bg.w", 1}, {"threshold", 0.26},
                              {"lineWidth", 1}, {"invert", 0}, {"gamma", 1}, {"emissiveGain", 1}, {"pixelScale", 1},
                              {"resolution.x", 20}, {"resolution.y", 10}, {"crawl.x", 0},
                              {"crawl.y", 1, "speed 1 on a 5 s loop: one wobble cycle"},
                              {"crawl.z", 8, "and eight dropout ticks"}, {"loops.x", 8}, {"loops.y", 4}});
}

TEST(EdgeParams, ValuesReadAsTheTableSays) {
  // One value set and the single lane it should change; `why` is printed on failure, since the
  // loop gives all rows the same source line.
  struct Row {
    json values;
    const char* lane;
    double expected;
    const char* why;
  } rows[] = {
      {{{"gamma", 0}}, "gamma", 1, "gamma 0 behaves as 1"},
      {{{"gamma", "x"}}, "gamma", 1, "gamma not a number"},
      {{{"threshold", "abc"}}, "threshold", 0.26, "threshold not a number"},
      {{{"threshold", 3}}, "threshold", 3, "threshold is not clamped"},
      {{{"lineWidth", 0}}, "lineWidth", 1, "stride at least one pixel"},
      {{{"lineWidth", 2.6}}, "lineWidth", 3, "whole pixels"},
      {{{"lineWidth", 3}, {"__pixelScale", 0.5}}, "lineWidth", 3, "floor(3 / 0.5 + 0.5) * 0.5"},
      {{{"lineWidth", 1}, {"__pixelScale", 2}}, "lineWidth", 2, "at least the pixel scale"},
      {{{"lineWidth", "x"}}, "lineWidth", 1, "line width not a number"},
      {{{"invert", "0"}}, "invert", 1, "a non-empty text is true"},
      {{{"invert", 0}}, "invert", 0, "zero is false"},
      {{{"invert", json::array()}}, "invert", 1, "an array is true"},
      {{{"drift", 2}}, "drift", 1.5, "drift clamps at 1.5"},
      {{{"drift", -1}}, "drift", 0, "and at 0"},
      {{{"driftSpeed", 0}, {"drift", 1}}, "cycles", 1, "speed 0 crawls as 0.05: one cycle at least"},
      {{{"driftSpeed", 3}, {"drift", 1}}, "cycles", 3, "3 / 5 * 5 s"},
      {{{"driftSpeed", 3}, {"drift", 1}}, "ticks", 24, "3 * 8 / 5 * 5 s"},
      {{{"driftSpeed", 1}, {"motionLoop", 2}}, "ticks", 3, "floor(1.6 * 2 + 0.5)"},
      {{{"emissiveGain", -3}}, "emissiveGain", 0, "negative gain gives 0"},
      {{{"emissiveGain", "x"}}, "emissiveGain", 1, "gain not a number"},
      {{{"backgroundOpacity", 7}}, "opacity", 1, "opacity clamps to 1"},
      {{{"backgroundOpacity", "x"}}, "opacity", 1, "opacity not a number"},
      {{{"backgroundOpacity", 0.25}}, "opacity", 0.25, "opacity kept"},
      {{{"__pixelScale", 0}}, "pixelScale", 1, "pixel scale 0 reads 1"},
  };
  for (const Row& r : rows) {
    const auto p = pack(r.values);
    const std::string lane = r.lane;
    // Lane names here are the table's own short names, not the block's: "cycles" is crawl.y and
    // "opacity" is bg.w. The last arm takes any name not matched above, so a row for a new lane
    // needs its own arm first.
    const double got = lane == "gamma"          ? p.gamma
                       : lane == "threshold"    ? p.threshold
                       : lane == "lineWidth"    ? p.lineWidth
                       : lane == "invert"       ? p.invert
                       : lane == "drift"        ? p.crawl.x
                       : lane == "cycles"       ? p.crawl.y
                       : lane == "ticks"        ? p.crawl.z
                       : lane == "emissiveGain" ? p.emissiveGain
                       : lane == "opacity"      ? p.bg.w
                                                : p.pixelScale;
    // The block still holds f64 at this point, so 0.26 can be compared as a double; after
    // narrowing to f32 it would miss by far more than the few units in the last place allowed
    // here.
    EXPECT_DOUBLE_EQ(got, r.expected) << r.why;
  }
}

TEST(EdgeParams, Colours) {
  EXPECT_DOUBLE_EQ(pack({{"foreground", nullptr}}).fg.x, qv::test::linear_of_byte(0xf7))
      << "null uses the render default";
  // Null and unreadable text take different paths: null counts as unset and gets the ink #f7f4ed,
  // while text that does not parse gets a fixed near-black.
  EXPECT_DOUBLE_EQ(pack({{"foreground", "no colour"}}).fg.x, qv::test::linear_of_byte(0x0a))
      << "unreadable text gives #0A0A0A";
  // The green byte 0xff is the one channel of this colour whose linear value is exactly 1, so no
  // transfer curve is needed to state the result.
  EXPECT_DOUBLE_EQ(pack({{"background", "#44ff3b"}}).bg.y, 1);
  // The fourth entry, 0.1, is there to show that a list's alpha is dropped for the ink.
  const auto listed = pack({{"foreground", json::array({0.5, 0.25, 2, 0.1})}});
  EXPECT_EQ(listed.fg.z, 2) << "a list is linear and not clamped";
  EXPECT_EQ(listed.fg.w, 1) << "ink alpha is always 1";
}

TEST(EdgeParams, StrideOfAnyScale) {
  // floor(7.25 / 1 + 0.5) is floor(7.75), so 7 document pixels.
  EXPECT_EQ(qv::fx::edge::sobel_stride(7.25, 1), 7);
  // floor(0 / 0.5 + 0.5) is 0, raised to one document pixel, which is 0.5 output pixels.
  EXPECT_EQ(qv::fx::edge::sobel_stride(0, 0.5), 0.5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(qv::fx::edge::sobel_stride(nan, 2), 2) << "not a number gives the scale";
  // 1 / infinity is 0, raised to one document pixel, and one times the scale is infinite. Without
  // that minimum the product would be 0 * infinity, which is not a number.
  EXPECT_EQ(qv::fx::edge::sobel_stride(1, std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
}

}  // namespace
