/*
 * Checks how step values become lanes of the params block, then the drift amount and wave travel
 * on their own. Most block tests go through pack, which builds Params from JSON and calls
 * threshold_params with the clock at zero, so the lanes depend on the values alone. The tables
 * pair an input with the result expected and a phrase that names the row. The last test calls
 * threshold_params directly, because it needs a running clock.
 */
#include "render/fx/threshold/params.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
using qv::fx::threshold::key_names;

// sRGB byte to linear light.
qv::blocks::ThresholdParams pack(const json& values, qv::Size size = {16, 8}, double needs_edge = 0) {
  const qv::params::Params p = qv::params::Params::from_json(key_names, values);
  return qv::fx::threshold::threshold_params(p, false, 0, 0, size, needs_edge);
}

TEST(ThresholdParams, MissingValuesFallBackLaneByLane) {
  // No key is present here, so the lanes other than the resolution and needsEdge show their
  // fallbacks. waveTravel is 0 because a drift of 0 returns before the clock is read.
  qv::test::expect_packed(
      pack(json::object()),
      {{"fg.x", 0}, {"fg.w", 1, "ink alpha is fixed at 1"}, {"bg.x", 1, "no paper colour: white"},
       {"bg.w", 1, "paper opacity"}, {"resolution.x", 16}, {"resolution.y", 8}, {"pixelScale", 1}, {"brightness", 0},
       {"contrast", 0}, {"gamma", 1}, {"threshold", 0.5}, {"levels", 2}, {"dither", 0, "a missing key is false"},
       {"invert", 0}, {"colorMode", 0}, {"drift", 0}, {"waveTravel", 0}, {"sourceInk", 0}, {"emissiveGain", 1},
       {"needsEdge", 0}});
}

TEST(ThresholdParams, RenderDefaultsPackAsTheirValues) {
  const auto p = pack(qv::test::render_defaults("threshold"));
  EXPECT_DOUBLE_EQ(p.fg.x, qv::test::linear_of_byte(0x11));
  EXPECT_DOUBLE_EQ(p.fg.z, qv::test::linear_of_byte(0x11));
  // The three paper bytes differ from one another, so a swapped colour channel fails here.
  EXPECT_DOUBLE_EQ(p.bg.x, qv::test::linear_of_byte(0xfb));
  EXPECT_DOUBLE_EQ(p.bg.y, qv::test::linear_of_byte(0xfa));
  EXPECT_DOUBLE_EQ(p.bg.z, qv::test::linear_of_byte(0xf4));
  qv::test::expect_lanes_hold_defaults(
      p, "threshold",
      {{"brightness", "brightness", 0}, {"contrast", "contrast", 12}, {"gamma", "gamma", 1},
       {"threshold", "threshold", 0.52}, {"levels", "levels", 2}, {"dither", "dither", 1}, {"invert", "invert", 0},
       {"drift", "drift", 0}, {"sourceInk", "sourceInk", 0}, {"emissiveGain", "emissiveGain", 1}});
  // Lanes whose defaults coincide, given apart so that a swapped lane fails.
  const json apart = qv::test::render_defaults("threshold", {{"brightness", 10}, {"gamma", 1.5}, {"invert", true},
                                                             {"drift", 0.5}, {"sourceInk", 0.25}, {"emissiveGain", 3}});
  qv::test::expect_lanes_hold(pack(apart), apart,
                              {{"brightness", "brightness", 10}, {"gamma", "gamma", 1.5}, {"invert", "invert", 1},
                               {"drift", "drift", 0.5}, {"sourceInk", "sourceInk", 0.25},
                               {"emissiveGain", "emissiveGain", 3}});
}

TEST(ThresholdParams, EachKeyReadsFallsBackAndClamps) {
  using P = qv::blocks::ThresholdParams;
  // Each row sets a single key and looks at one lane. Levels 2.5 becomes floor(3.0) = 3, while -3
  // becomes floor(-2.5) = -3 and is raised to 1. A null is coerced to 0, which is a readable
  // number, so threshold null gives 0 and not the 0.5 kept for unreadable text. An infinite pixel
  // scale ends as 0 through finite_or, while a given 0 has already been read as 1.
  const qv::test::NamedLaneRow<P> rows[] = {
      {"levels rounds half up", {{"levels", 2.5}}, &P::levels, 3},
      {"levels as text", {{"levels", "4"}}, &P::levels, 4},
      {"levels not a number", {{"levels", "abc"}}, &P::levels, 2},
      {"levels 0 is at least 1", {{"levels", 0}}, &P::levels, 1},
      {"levels negative", {{"levels", -3}}, &P::levels, 1},
      {"levels null reads 0, then at least 1", {{"levels", nullptr}}, &P::levels, 1},
      {"threshold above 1", {{"threshold", 7}}, &P::threshold, 1},
      {"threshold below 0", {{"threshold", -1}}, &P::threshold, 0},
      {"threshold not a number", {{"threshold", "x"}}, &P::threshold, 0.5},
      {"threshold null is 0", {{"threshold", nullptr}}, &P::threshold, 0},
      {"dither truthy text", {{"dither", "yes"}}, &P::dither, 1},
      {"dither empty text", {{"dither", ""}}, &P::dither, 0},
      {"dither 0", {{"dither", 0}}, &P::dither, 0},
      {"dither empty array is truthy", {{"dither", json::array()}}, &P::dither, 1},
      {"invert true", {{"invert", true}}, &P::invert, 1},
      {"colour mode multi", {{"colorMode", "multi"}}, &P::colorMode, 2},
      {"colour mode original", {{"colorMode", "original"}}, &P::colorMode, 1},
      {"colour mode is case-sensitive", {{"colorMode", "MULTI"}}, &P::colorMode, 0},
      {"colour mode number", {{"colorMode", 2}}, &P::colorMode, 0},
      {"source ink clamps", {{"sourceInk", 3}}, &P::sourceInk, 1},
      {"source ink text", {{"sourceInk", "0.25"}}, &P::sourceInk, 0.25},
      {"source ink unreadable", {{"sourceInk", "x"}}, &P::sourceInk, 0},
      {"brightness unreadable", {{"brightness", "abc"}}, &P::brightness, 0},
      {"brightness unclamped", {{"brightness", -250}}, &P::brightness, -250},
      {"contrast null is 0", {{"contrast", nullptr}}, &P::contrast, 0},
      {"gamma unreadable", {{"gamma", "x"}}, &P::gamma, 1},
      {"gamma 0 is kept (the shader floors it)", {{"gamma", 0}}, &P::gamma, 0},
      {"ink gain below 0", {{"emissiveGain", -2}}, &P::emissiveGain, 0},
      {"ink gain unreadable", {{"emissiveGain", "x"}}, &P::emissiveGain, 1},
      {"ink gain 4", {{"emissiveGain", 4}}, &P::emissiveGain, 4},
      {"pixel scale", {{"__pixelScale", 0.5}}, &P::pixelScale, 0.5},
      {"pixel scale 0 reads 1", {{"__pixelScale", 0}}, &P::pixelScale, 1},
      {"pixel scale infinite becomes 0", {{"__pixelScale", "Infinity"}}, &P::pixelScale, 0},
      {"drift", {{"drift", 0.4}}, &P::drift, 0.4},
  };
  // The lambda is needed because pack's default size and needs_edge are lost when the function
  // itself is passed as a callable.
  qv::test::expect_lanes(rows, [](const json& v) { return pack(v); });
}

TEST(ThresholdParams, ColoursFallBackToBlackInkAndWhitePaper) {
  // The two colours and the opacity are all unreadable at once, so each must fall back on its own.
  const auto bad = pack({{"foreground", "zzz"}, {"background", "nope"}, {"backgroundOpacity", "x"}});
  EXPECT_EQ(bad.fg.x, 0);
  EXPECT_EQ(bad.fg.y, 0);
  EXPECT_EQ(bad.bg.z, 1);
  EXPECT_EQ(bad.bg.w, 1) << "unreadable opacity gives 1";
  // Each colour is the opposite of its fallback, white ink and black paper, so a pass proves that
  // the three-digit form was parsed, both with and without the hash.
  const auto short_hex = pack({{"foreground", "#fff"}, {"background", "000"}, {"backgroundOpacity", -1}});
  EXPECT_EQ(short_hex.fg.x, 1);
  EXPECT_EQ(short_hex.bg.x, 0);
  EXPECT_EQ(short_hex.bg.w, 0) << "opacity clamps at 0";
  EXPECT_EQ(pack({{"backgroundOpacity", 2}}).bg.w, 1);
}

TEST(ThresholdParams, NeedsEdgeComesFromTheMovesBlock) {
  // The size is spelled out only to reach the third argument; needs_edge is copied to its lane
  // unchanged.
  EXPECT_EQ(pack(json::object(), {4, 4}, 1).needsEdge, 1);
}

struct DriftRow {
  const char* why;
  json values;
  double expected;
};

TEST(ThresholdDrift, DriftOrItsOlderStandIns) {
  // The rows walk the order of precedence: a non-null drift, then animAmount while animate is
  // truthy, then 0. An unreadable drift stops at 0, but an unreadable animAmount gives 0.5, since
  // animate has already switched the light on.
  const DriftRow rows[] = {
      {"nothing given", json::object(), 0},
      {"animate false", {{"animate", false}, {"animAmount", 0.9}}, 0},
      {"animate true: animAmount 0.5 by default", {{"animate", true}}, 0.5},
      {"animate truthy text", {{"animate", "on"}, {"animAmount", 0.8}}, 0.8},
      {"animAmount null", {{"animate", true}, {"animAmount", nullptr}}, 0.5},
      {"animAmount unreadable", {{"animate", true}, {"animAmount", "x"}}, 0.5},
      {"drift null falls to the stand-ins", {{"drift", nullptr}, {"animate", true}, {"animAmount", 0.3}}, 0.3},
      {"drift wins over animate", {{"drift", 0.2}, {"animate", true}, {"animAmount", 0.9}}, 0.2},
      {"drift unreadable is 0", {{"drift", "x"}, {"animate", true}}, 0},
      {"drift clamps at 1.5", {{"drift", 2}}, 1.5},
      {"drift clamps at 0", {{"drift", -1}}, 0},
  };
  for (const DriftRow& r : rows) {
    const qv::params::Params p = qv::params::Params::from_json(key_names, r.values);
    // Exact comparison works because the amount is only chosen and clamped, with no arithmetic
    // that could round it.
    EXPECT_EQ(qv::fx::threshold::threshold_drift(p), r.expected) << r.why;
  }
}

struct TravelRow {
  const char* why;
  json values;
  bool doc_loop_on;
  // The loop length comes before the time here, while wave_travel takes the time first. Both are
  // doubles, so a mix-up would compile.
  double doc_loop_s;
  double time_s;
  double expected;
};

TEST(WaveTravel, WholeCyclesPerLoopTimesProgress) {
  const double inf = std::numeric_limits<double>::infinity();
  // Without a motionLoop or document loop the rows count on a 5 s loop. Speed 3 gives a rate of
  // 0.6 and so 3 cycles, and 1 s is a fifth of the loop: 3 times 0.2 is 0.6. Speed 0.01 is raised
  // to 0.05, which gives 0.05 cycles, lifted to one, hence 0.2. The 10 s document loop gives 2
  // cycles, and a quarter of the way through that is 0.5.
  const TravelRow rows[] = {
      {"rolling light off", {{"drift", 0}}, false, 0, 2.5, 0},
      {"speed 1 on the 5 s loop: one cycle", {{"drift", 0.5}}, false, 0, 2.5, 0.5},
      {"2 s loop: still one cycle", {{"drift", 0.5}, {"motionLoop", 2}}, false, 0, 0.5, 0.25},
      {"speed 3: three cycles", {{"drift", 0.5}, {"driftSpeed", 3}}, false, 0, 1, 0.6},
      {"animSpeed stands in", {{"drift", 0.5}, {"animSpeed", 2}}, false, 0, 1, 0.4},
      {"driftSpeed null: animSpeed", {{"drift", 0.5}, {"driftSpeed", nullptr}, {"animSpeed", 2}}, false, 0, 1, 0.4},
      {"unreadable speed: rate 0.2", {{"drift", 0.5}, {"driftSpeed", "x"}}, false, 0, 1, 0.2},
      {"tiny speed floors at 0.05", {{"drift", 0.5}, {"driftSpeed", 0.01}}, false, 0, 1, 0.2},
      {"document loop of 10 s: two cycles", {{"drift", 0.5}}, true, 10, 2.5, 0.5},
      {"old animate steps roll too", {{"animate", true}}, false, 0, 2.5, 0.5},
      {"infinite time is time 0", {{"drift", 0.5}}, false, 0, inf, 0},
  };
  for (const TravelRow& r : rows) {
    const qv::params::Params p = qv::params::Params::from_json(key_names, r.values);
    // A tolerance is needed because products such as 3 times 0.2 are not exact in f64.
    EXPECT_NEAR(qv::fx::threshold::wave_travel(p, r.doc_loop_on, r.time_s, r.doc_loop_s), r.expected, 1e-12)
        << r.why;
  }
}

TEST(ThresholdParams, WaveTravelLaneFollowsTheClock) {
  const qv::params::Params p = qv::params::Params::from_json(key_names, {{"drift", 1}});
  // Time 1 and loop 4 differ, so the test also notices if threshold_params hands them on in the
  // wrong order.
  const auto b = qv::fx::threshold::threshold_params(p, true, 1, 4, {8, 8}, 0);
  // The rate 0.2 over 4 s gives 0.8, which rounds to the single cycle.
  EXPECT_DOUBLE_EQ(b.waveTravel, 0.25) << "rate 0.2 on a 4 s loop: one cycle, a quarter through";
}

}  // namespace
