/*
 * Pins the padded glyph lists, the packed uniform values, the clocks and the atlas weight without
 * a GPU. Values pass through `Params` as they do for the effect, and `pack` fixes the arguments
 * that the checks here do not look at. Expected numbers are compared mostly for equality, since
 * packing is done in f64.
 */
#include "render/fx/matrix/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/defaults/defaults.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using namespace qv::fx::matrix;

qv::params::Params params_of(const json& values) { return qv::params::Params::from_json(key_names, values); }

// The picture size, the 9 by 9 grid and the moves edge of 0 are fillers; no check below reads them
// back.
qv::blocks::MatrixParams pack(const json& values, bool loop_on = false, double time_s = 0, double loop_s = 0) {
  return pack_matrix_params(params_of(values), {64, 32}, {9, 9, 81}, loop_on, time_s, loop_s, 0);
}

TEST(MatrixParams, KeyList) {
  // Index 63 is the last of the 64 keys, so a key added or removed shows up in the count or in
  // these positions.
  qv::test::expect_key_list(key_names, 64, {{35, "animAmount"}, {63, "lookProfile"}});
}

// `count` includes the padding, and `last` is the glyph repeated to make it up.
TEST(MatrixParams, PaddedGlyphs) {
  struct Row {
    json values;
    size_t count;
    std::string last;
    const char* why;
  } rows[] = {
      {json::object(), 81, "|", "the default set of 73 pads to 9 x 9 with eight more |"},
      {{{"characterSet", "detailed"}}, 81, "|", "detailed"},
      {{{"characterSet", "runes"}}, 81, "|", "a name outside the table draws the default set"},
      {{{"characterSet", 3}}, 81, "|", "not a text"},
      {{{"characterSet", "minimal"}}, 9, "@", "8 glyphs and one more @"},
      {{{"characterSet", "custom"}, {"customChars", "   "}}, 2, "1", "only spaces: 0 and 1, nothing appended"},
      {{{"characterSet", "custom"}, {"customChars", 0}}, 2, "1", "0 is not truthy"},
      {{{"characterSet", "custom"}, {"customChars", false}}, 2, "1", "false"},
      {{{"characterSet", "custom"}, {"customChars", "abc"}}, 4, "c", "a, b, c, c"},
      {{{"characterSet", "custom"}, {"customChars", 12345}}, 6, "5", "a number's text"},
      {{{"characterSet", "standard"}}, 25, "-", "21 glyphs on 5 x 5"},
      {{{"characterSet", "symbols"}}, 30, "?", "29 glyphs on 6 x 5"},
  };
  for (const Row& r : rows) {
    const auto g = padded_matrix_glyphs(params_of(r.values));
    EXPECT_EQ(g.size(), r.count) << r.why;
    EXPECT_EQ(g.back(), r.last) << r.why;
    // Both overloads have to give the same list, whichever form the parameters come in.
    EXPECT_EQ(padded_matrix_glyphs(r.values), g) << r.why << ": the JSON form agrees";
  }
  const auto d = padded_matrix_glyphs(json::object());
  EXPECT_EQ(d[0], "\uFF66");
  // The 56 katakana fill indexes 0 to 55, and the digits start with 1 at index 56.
  EXPECT_EQ(d[55], "\uFF9D");
  EXPECT_EQ(d[56], "1");
  EXPECT_EQ(matrix_ramp("blocks"), std::optional<std::string>("░▒▓█"));
  EXPECT_FALSE(matrix_ramp("runes"));
}

TEST(MatrixParams, Packing) {
  EXPECT_EQ(pack({{"speed", "fast"}}).rain.x, 0.44);
  EXPECT_EQ(pack({{"trail", 2}}).rain.y, 4);
  EXPECT_EQ(pack({{"density", 0}}).rain.z, 1);
  EXPECT_EQ(pack({{"density", 12.6}}).rain.z, 10);
  EXPECT_EQ(pack({{"staticDust", 3}}).look.y, 1);
  EXPECT_EQ(pack({{"direction", "sideways"}}).look.z, 0);
  EXPECT_EQ(pack({{"direction", "right"}}).look.z, 3);
  // The scaled minimum of 4 * 1.5 = 6 wins over the requested 2.
  EXPECT_EQ(pack({{"cellSize", 2}, {"__pixelScale", 1.5}}).cell.x, 6);
  EXPECT_EQ(pack({{"spacing", 2.6}}).cell.y, 3);
  // An `animSpeed` of 10 multiplies speed by 10 * 0.6 + 0.4 = 6.4, which is then cut to 3.
  EXPECT_FLOAT_EQ(static_cast<float>(pack({{"animate", true}, {"animSpeed", 10}, {"speed", 1}}).rain.x), 3);
  // At `animSpeed` 0 only the constant 0.4 of the factor is left.
  EXPECT_DOUBLE_EQ(pack({{"animate", true}, {"animSpeed", 0}, {"speed", 1}}).rain.x, 0.4);
  EXPECT_EQ(pack({{"emissiveGain", 100}}).hdr.x, 64);
  EXPECT_EQ(pack({{"cellGlow", "1"}}).hdr.y, 0);
  EXPECT_EQ(pack({{"lookProfile", 1}}).flags.w, 1);
  EXPECT_EQ(pack({{"colorMode", "multi"}}).look.w, 2);
  EXPECT_EQ(pack(json::object()).atlas.w, 0.95 / 0.86);
}

TEST(MatrixParams, Clocks) {
  // A clock loop of 8 s: whole churn and dust ticks per loop.
  const auto looped = pack({{"speed", 1}}, true, 2, 8);
  EXPECT_EQ(looped.rainClock.y, 8);
  EXPECT_EQ(looped.rainClock.x, 2);
  // Speed 1 churns 2 * 1 + 4 = 6 times a second, so 6 * 8 = 48 per loop; at 2 s of 8 the tick is
  // 48 / 4 = 12.
  EXPECT_EQ(looped.rainClock.z, 12) << "48 churn deals per loop, a quarter through";
  EXPECT_EQ(looped.rainClock.w, 12) << "48 dust deals per loop";
  EXPECT_EQ(pack({{"speed", 1}}, true, 8, 8).rainClock.z, 0) << "the ticks wrap at the seam";
  // No loop anywhere: free-running ticks.
  const auto free = pack({{"speed", 1}}, false, 100.3);
  EXPECT_EQ(free.rainClock.y, 5);
  // The expectation multiplies in f32 as the packing does. At speed 1 the churn rate equals the
  // dust rate of 6, so both ticks agree.
  EXPECT_EQ(free.rainClock.z, std::floor(100.3f * 6.0f));
  EXPECT_EQ(free.rainClock.w, std::floor(100.3f * 6.0f));
  EXPECT_FLOAT_EQ(static_cast<float>(free.rainClock.x), 100.3f);
  EXPECT_TRUE(rain_loop_is_explicit(params_of({{"loopDuration", 3}}), false, 0));
  EXPECT_TRUE(rain_loop_is_explicit(params_of({{"motionLoop", "2"}}), false, 0));
  // The loop switch alone is not enough: its length has to be above 0.
  EXPECT_FALSE(rain_loop_is_explicit(params_of(json::object()), true, 0));
}

TEST(MatrixParams, Weight) {
  EXPECT_EQ(requested_weight(nullptr), 300);
  // The text "800" is a readable number in script terms, yet the weight falls back to 300 because
  // only JSON numbers are taken.
  const json w1000 = 1000, w50 = 50, text = "800";
  EXPECT_EQ(requested_weight(&w1000), 1000);
  EXPECT_EQ(requested_weight(&w50), 300);
  EXPECT_EQ(requested_weight(&text), 300);
}

}  // namespace
