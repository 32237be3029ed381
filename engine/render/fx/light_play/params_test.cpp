/*
 * Checks the pure functions of the light play parameters against numbers worked out by hand, and
 * the four-tap filter against a sixteen-tap one from the model. The look tests go through look_of,
 * which builds parameters from JSON; the plan tests call the sizing, read, glow and noise
 * functions directly. No GPU object is made here, and the tests share no state, so they can run in
 * any order.
 */
#include "render/fx/light_play/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/fx/light_play/light_play_model.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
namespace lp = qv::fx::light_play;

// Builds the parameters over the effect's own key list, so a test names only the values it cares
// about and the rest take the fallbacks in light_look.
lp::LightLook look_of(const json& values) {
  return lp::light_look(qv::params::Params::from_json(qv::params::KeyList(lp::key_names), values));
}

// The first and last names are pinned along with the count, so a key added, dropped or moved at
// either end of the list shows up here.
TEST(LightPlayLook, TheKeyListHoldsFiftyNineNames) {
  EXPECT_EQ(lp::key_names.size(), 59u);
  EXPECT_EQ(lp::key_names.front(), "moves");
  EXPECT_EQ(lp::key_names.back(), "__calm");
}

// With the controls at their middle the powers in light_look are 1, so each expected value is the
// bare formula. Exact comparison is kept for results that involve no rounding, such as the anchor
// row and the zeros.
TEST(LightPlayLook, RenderDefaultsGiveTheDerivedValues) {
  const lp::LightLook l = look_of(qv::test::render_defaults("lightPlay"));
  // an = bx = 1, an2 = 1 * 1.0 * 1.
  EXPECT_DOUBLE_EQ(l.cap, std::sqrt(0.055));
  EXPECT_DOUBLE_EQ(l.limit, std::sqrt(0.09));
  EXPECT_EQ(l.rate, 3);
  EXPECT_DOUBLE_EQ(l.dark_exponent, 0.5 * 3.4 + 1.6);
  EXPECT_DOUBLE_EQ(l.show, 0.5 * 1.1 + 0.45);
  EXPECT_DOUBLE_EQ(l.throw_, 0.5 * 0.44);
  EXPECT_DOUBLE_EQ(l.rest, 0.25 * 0.05 + 0.006);
  EXPECT_EQ(l.everywhere, 0);
  EXPECT_EQ(l.top, 1);
  EXPECT_EQ(l.whites, (std::array<double, 4>{0.55, 0.92, 0.62, 0.95}));
  EXPECT_DOUBLE_EQ(l.shadow_edge, 0.04 * 3.5);
  EXPECT_DOUBLE_EQ(l.dark_high, 0.44 * 0.5 + 0.2);
  EXPECT_DOUBLE_EQ(l.dark_low, 0.238 * (0.44 * 0.5 + 0.2));
  EXPECT_EQ(l.hang, 0);
  EXPECT_EQ(l.keep, 0);
  EXPECT_EQ(l.flash_ms, 83);
  EXPECT_EQ(l.hit, lp::Hit::flash);
  EXPECT_FALSE(l.own);
  EXPECT_FALSE(l.calm);
  EXPECT_DOUBLE_EQ(l.colour_a[0], 1.0);
  EXPECT_DOUBLE_EQ(l.colour_a[1], 0x94 / 255.0);
}

// Covers both ends and a point halfway along the first segment: whites 0.25 gives 0.5 between the
// first two anchors, so the first entry is 0.85 - 0.3 * 0.5 = 0.7.
TEST(LightPlayLook, WhitesRunThroughTheirThreeAnchors) {
  struct Case {
    double whites;
    std::array<double, 4> want;
  };
  for (const Case& c : {Case{0, {0.85, 0.98, 0.88, 0.99}}, Case{1, {0.2, 0.6, 0.3, 0.7}},
                        Case{0.25,
                             {0.85 - (0.85 - 0.55) * 0.5, 0.98 - (0.98 - 0.92) * 0.5, 0.88 - (0.88 - 0.62) * 0.5,
                              0.99 - (0.99 - 0.95) * 0.5}}}) {
    const lp::LightLook l = look_of({{"whites", c.whites}});
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(l.whites[i], c.want[i]) << c.whites << " " << i;
  }
}

// Each row changes one key and lists all four results, so a value that leaks into another field
// fails too. Numbers out of range clamp to 50 or 700, while text falls back to 83.
TEST(LightPlayLook, UnreadableValuesFallBack) {
  struct Case {
    const char* why;
    json values;
    double flash_ms, rate;
    lp::Hit hit;
    bool calm;
  };
  const Case cases[] = {
      {"flash below the floor", {{"flash", 10}}, 50, 3, lp::Hit::flash, false},
      {"flash above the ceiling", {{"flash", 5000}}, 700, 3, lp::Hit::flash, false},
      {"flash not a number", {{"flash", "soon"}}, 83, 3, lp::Hit::flash, false},
      {"a flash limit given as text", {{"__flashLimit", "5"}}, 83, 3, lp::Hit::flash, false},
      {"a flash limit given as a number", {{"__flashLimit", 7.5}}, 83, 7.5, lp::Hit::flash, false},
      {"calm as the number 1", {{"__calm", 1}}, 83, 3, lp::Hit::flash, false},
      {"calm as true", {{"__calm", true}}, 83, 3, lp::Hit::flash, true},
      {"a hit style in capitals", {{"hit", "NEON"}}, 83, 3, lp::Hit::flash, false},
      {"the candle", {{"hit", "candle"}}, 83, 3, lp::Hit::candle, false},
  };
  for (const Case& c : cases) {
    const lp::LightLook l = look_of(c.values);
    EXPECT_EQ(l.flash_ms, c.flash_ms) << c.why;
    EXPECT_EQ(l.rate, c.rate) << c.why;
    EXPECT_EQ(l.hit, c.hit) << c.why;
    EXPECT_EQ(l.calm, c.calm) << c.why;
  }
  // Four odd values at once, each read on its own: text falls back, 9 clamps to 1, and fogHang 1
  // gives 3 + 0.25 and 0.26 + 0.22.
  const lp::LightLook odd = look_of({{"dark", "x"}, {"reach", 9}, {"shadowEdge", "?"}, {"fogHang", 1}});
  EXPECT_DOUBLE_EQ(odd.dark_exponent, 0.5 * 3.4 + 1.6) << "dark falls back to 0.5";
  EXPECT_DOUBLE_EQ(odd.show, 1.1 + 0.45) << "reach clamps to 1";
  EXPECT_DOUBLE_EQ(odd.shadow_edge, 0.04 * 3.5) << "an unreadable edge is the exponent 1";
  EXPECT_DOUBLE_EQ(odd.hang, 3.25);
  EXPECT_DOUBLE_EQ(odd.keep, 0.48);
}

TEST(LightPlayLook, ColoursAreSevenByteHexOrTheFallback) {
  const std::array<double, 3> fallback = lp::hex_to_rgb(nullptr, "#ff9440");
  EXPECT_EQ(fallback, (std::array<double, 3>{1.0, 0x94 / 255.0, 0x40 / 255.0}));
  // The number equals 0xff9440, so the case shows that even the right colour is refused when it is
  // not text.
  const json upper = "#FF9440", bare = "ff9440", five = "#ff944", number = 16749632, other = "#102030";
  EXPECT_EQ(lp::hex_to_rgb(&upper, "#3f9dff"), fallback);
  // The pair of checks on the bare digits tells a fallback from a parse: the result follows
  // whichever fallback is passed, so the text itself was not read.
  EXPECT_NE(lp::hex_to_rgb(&bare, "#3f9dff"), fallback);
  EXPECT_EQ(lp::hex_to_rgb(&bare, "#ff9440"), fallback);
  EXPECT_EQ(lp::hex_to_rgb(&five, "#ff9440"), fallback);
  EXPECT_EQ(lp::hex_to_rgb(&number, "#ff9440"), fallback);
  EXPECT_EQ(lp::hex_to_rgb(&other, "#ff9440"), (std::array<double, 3>{0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0}));
}

TEST(LightPlayPlan, TheGridHoldsOneHundredSixtyOnTheLongerSide) {
  struct Case {
    qv::Size source, grid, half;
  };
  // The rows cover an even scale down, a single pixel scaled up, a short side raised to the least
  // size of 8, and rounding: 32 * 160 / 48 = 106.67 gives 107, whose half drops to 53.
  for (const Case& c : {Case{{3840, 2160}, {160, 90}, {80, 45}}, Case{{1, 1}, {160, 160}, {80, 80}},
                        Case{{4000, 10}, {160, 8}, {80, 4}}, Case{{48, 32}, {160, 107}, {80, 53}}}) {
    const qv::Size g = lp::grid_of(c.source), h = lp::half_of(g);
    EXPECT_EQ(g.width, c.grid.width);
    EXPECT_EQ(g.height, c.grid.height);
    EXPECT_EQ(h.width, c.half.width);
    EXPECT_EQ(h.height, c.half.height);
  }
}

TEST(LightPlayPlan, ReadsAtMostTwelveTimesASecond) {
  const lp::ReadState none;
  EXPECT_TRUE(lp::plan_read(none, false, 0.5).first);
  // Index 6 belongs to 0.50 s, since 0.50 * 12 = 6. At 0.59 s the product is 7.08, so the index
  // moves on and a read with a step of 0.09 s is due.
  const lp::ReadState at_half{true, 6, 0.50};
  const lp::ReadPlan same = lp::plan_read(at_half, false, 0.55);
  EXPECT_FALSE(same.read) << "0.55 shares read index 6";
  const lp::ReadPlan next = lp::plan_read(at_half, false, 0.59);
  EXPECT_TRUE(next.read);
  EXPECT_FALSE(next.first);
  EXPECT_NEAR(next.step_s, 0.09, 1e-12);
  // Three separate reasons for a first read, each tried from a state that already holds a read, so
  // has_read cannot be the cause.
  const lp::ReadState at_one{true, 12, 1.0};
  EXPECT_TRUE(lp::plan_read(at_one, false, 3.0).first) << "more than 0.5 s later";
  EXPECT_TRUE(lp::plan_read(at_one, false, 0.9).first) << "earlier than the last read";
  EXPECT_TRUE(lp::plan_read(at_one, true, 1.2).first) << "new targets";
}

TEST(LightPlayPlan, GlowLevelsFollowTheDestination) {
  // The chain halves with the fraction dropped: heights 540, 270, 135, 67, 33, 16, 8. It stops at
  // seven levels, and 1080 lines hold the finest, so nothing is dropped.
  const lp::GlowLevels hd = lp::glow_levels({1920, 1080});
  ASSERT_EQ(hd.levels.size(), 7u);
  EXPECT_EQ(hd.levels[0].width, 960u);
  EXPECT_EQ(hd.levels[3].height, 67u);
  EXPECT_EQ(hd.levels[6].width, 15u);
  EXPECT_EQ(hd.levels[6].height, 8u);
  EXPECT_EQ(hd.dropped, 0u);
  EXPECT_EQ(hd.finer, 0);
  EXPECT_EQ(hd.chain, 1);
  // Has the same chain as the larger size, but 960 x 540 does not fit. One level is dropped, its
  // weight 0.04 goes to finer, and the kept chain is scaled by 0.95 once.
  const lp::GlowLevels small = lp::glow_levels({480, 270});
  EXPECT_EQ(small.dropped, 1u);
  EXPECT_DOUBLE_EQ(small.finer, 0.04);
  EXPECT_DOUBLE_EQ(small.chain, 0.95);
  // No level fits into one pixel, so all seven are dropped and the whole weight sits in finer.
  const lp::GlowLevels dot = lp::glow_levels({1, 1});
  EXPECT_EQ(dot.levels.front().width, 540u);
  EXPECT_EQ(dot.levels.back().width, 8u);
  EXPECT_EQ(dot.dropped, 7u);
  EXPECT_EQ(dot.chain, 0);
  EXPECT_NEAR(dot.finer, 1.7972446874999997 + std::pow(0.95, 6), 1e-15);
  const double table[] = {
      0, 0.04, 0.11599999999999999, 0.26039999999999996, 0.5347599999999999, 1.02346375, 1.7972446874999997};
  double sum = 0;
  // table[d] is the weight of the first d levels, so the comparison comes before the addition:
  // entry 2 is 0.04 + 0.08 * 0.95 = 0.116.
  for (size_t d = 0; d < 7; ++d) {
    EXPECT_NEAR(sum, table[d], 1e-15) << d;
    sum += lp::level_weights[d] * std::pow(0.95, static_cast<double>(d));
  }
}

TEST(LightPlayPlan, TheAirNoiseIsSmoothCentredAndFixed) {
  const std::vector<uint8_t> a = lp::air_noise(), b = lp::air_noise();
  ASSERT_EQ(a.size(), 262144u);
  EXPECT_EQ(a, b);
  for (int c = 0; c < 4; ++c) {
    double mean = 0, step = 0;
    for (int i = 0; i < 65536; ++i) {
      mean += a[i * 4 + c];
      // The right-hand neighbour within the same row: the mask wraps column 255 to column 0, so
      // the seam is measured along with the rest.
      const int right = (i & ~255) | ((i + 1) & 255);
      step += std::abs(int(a[i * 4 + c]) - int(a[right * 4 + c]));
    }
    mean /= 65536;
    step /= 65536;
    EXPECT_NEAR(mean, 127.5, 3) << "channel " << c << " is normalised round the middle";
    EXPECT_LT(step, 10) << "channel " << c << " is blurred: neighbours differ by a fifth of white noise's step";
  }
  EXPECT_NE(a[0], a[1]) << "the channels come from different runs of the generator";
}

// The final pass's smooth filter is the 16-tap cubic B-spline sampled at the
// pixel's own place. The four-tap positions (i + w1/g0) and (i + 2 + w3/g1)
// read a ramp half a texel to the right and below, and jump at every texel
// centre on any other map.
TEST(LightPlaySmoothFilter, FourTapsMatchTheSixteenTapBSpline) {
  namespace m = lp::model;
  // The sides differ and are small, so swapping x and y in the filter would show and the samples
  // below reach the borders.
  const qv::Size size{10, 7};
  m::Img map(size.width, size.height, false);
  // Channels 0 and 1 are uneven, channel 2 is a ramp in x alone and channel 3 a curve in y, so an
  // error in either axis or in the weights moves some channel.
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x)
      map.px[y * size.width + x] = {std::sin(1.3f * x) + 0.1f * y, float((x * 7 + y * 3) % 5), float(x), float(y * y)};
  int checked = 0;
  for (float v : {0.03f, 0.31f, 0.5f, 0.77f, 0.96f})
    for (float u : {0.02f, 0.18f, 0.44f, 0.61f, 0.99f}) {
      const m::V4 plain = m::plain_bicubic(map, u, v);
      const m::V4 fast = m::four_tap(map, lp::smooth_taps({u, v}, size));
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(fast[c], plain[c], 2e-4f * (1 + std::fabs(plain[c]))) << u << "," << v;
      // The taps half a texel on (the form with i + w1/g0 and
      // i + 2 + w3/g1): on the ramp of channel 2, which a B-spline keeps,
      // they read half a texel to the right of the pixel's place.
      if (u > 0.9f || v > 0.9f || u < 0.1f) continue;
      lp::SmoothTaps shifted = lp::smooth_taps({u, v}, size);
      for (int a = 0; a < 2; ++a) {
        const double texel = 0.5 / (a == 0 ? size.width : size.height);
        shifted.h0[a] += texel;
        shifted.h1[a] += texel;
      }
      const m::V4 off = m::four_tap(map, shifted);
      EXPECT_NEAR(off[2] - plain[2], 0.5f, 1e-4f) << u << "," << v;
      ++checked;
    }
  // Three columns times four rows pass the skip above; the count makes sure the offset check
  // really ran.
  EXPECT_EQ(checked, 12);

  // Across a texel centre the usual taps run on smoothly; the taps half a
  // texel on jump there on anything but a ramp, so they would show the grid.
  for (float edge : {0.45f, 0.65f}) {
    const float below = edge - 1e-4f, above = edge + 1e-4f;
    auto at = [&](float u, bool half_on) {
      lp::SmoothTaps t = lp::smooth_taps({u, 0.5}, size);
      if (half_on) {
        t.h0[0] += 0.5 / size.width;
        t.h1[0] += 0.5 / size.width;
      }
      return m::four_tap(map, t)[0];
    };
    EXPECT_NEAR(at(below, false), at(above, false), 1e-3f) << edge;
    EXPECT_GT(std::fabs(at(below, true) - at(above, true)), 0.05f) << edge;
  }
}

}  // namespace
