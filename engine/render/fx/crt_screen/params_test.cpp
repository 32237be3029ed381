/*
 * Pins down the parameter code with hand-worked values: the key list, the tint text, the packed
 * block and the drift over a loop. The cases call the public functions directly on settings built
 * from JSON, and need no GPU. The drift case samples one loop at chosen times, since its result
 * depends only on settings and clock.
 */
#include "render/fx/crt_screen/params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/defaults/defaults.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::crt_screen::key_names;

qv::params::Params params_of(const json& values) { return qv::params::Params::from_json(key_names, values); }

TEST(CrtScreenParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
  qv::test::expect_key_list(key_names, 59, {{35, "aberration"}, {58, "zoom"}});
}

TEST(CrtScreenParams, TintColourText) {
  struct Row {
    json value;
    std::array<double, 3> want;
    const char* why;
  } rows[] = {
      {"#e4fff6", {228 / 255.0, 1, 246 / 255.0}, "the shipped swatch"},
      {nullptr, {228 / 255.0, 1, 246 / 255.0}, "null takes the swatch"},
      {"abc", {0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0}, "three characters doubled"},
      {"12zz56", {0, 0, 18 / 255.0}, "parseInt stops at the first non-digit"},
      {"#12345", {0.894, 1.0, 0.965}, "five characters"},
      {"blue", {0.894, 1.0, 0.965}, "no digits"},
      {123456, {0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0}, "a number's JSON text"},
  };
  for (const Row& r : rows) {
    // The address of a row's value is passed, so the nullptr row tests a JSON null; the missing
    // pointer is a separate case after the loop.
    const auto got = qv::fx::crt_screen::hex_to_srgb(&r.value);
    for (size_t k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(got[k], r.want[k]) << r.why;
  }
  EXPECT_DOUBLE_EQ(qv::fx::crt_screen::hex_to_srgb(nullptr)[0], 228 / 255.0) << "missing";
  // Covers white space, sign and prefix in one text: 1 * 16 + 15 = 31, then negated.
  EXPECT_EQ(qv::fx::crt_screen::parse_int_hex("  -0x1f"), -31);
  EXPECT_TRUE(std::isnan(qv::fx::crt_screen::parse_int_hex("zz")));
}

TEST(CrtScreenParams, PackingReadsDefaultsAndCodes) {
  const json d = qv::defaults("crtScreen").value_or(nullptr);
  const auto p = params_of({{"windowStyle", "WIDE"}, {"brightness", "x"}});
  // The empty last argument is a default PoweredOn, which is where the expected flickDip of 1
  // comes from.
  const auto b = qv::fx::crt_screen::pack_params(p, d, {40, 30}, {});
  EXPECT_EQ(b.curvature, 0.5);
  EXPECT_EQ(b.lift, 0.457);
  EXPECT_EQ(b.windowStyle, 0);
  EXPECT_EQ(b.brightness, 0) << "brightness, contrast and gamma do not read the defaults object";
  EXPECT_EQ(b.contrast, 0);
  EXPECT_EQ(b.gamma, 1);
  EXPECT_EQ(b.flickDip, 1);
  EXPECT_EQ(b.loops.x, 6);
  for (const char* style : {"small", "tall", "strip", "glare"}) {
    const auto q = qv::fx::crt_screen::pack_params(params_of({{"windowStyle", style}}), d, {4, 4}, {});
    EXPECT_GT(q.windowStyle, 0) << style;
  }
}

TEST(CrtScreenParams, PoweredOnCountsWholeTicksPerLoop) {
  // drift 1, speed 1, a 5 s loop: 2 band passes, G = 1, J = 2, D = 8 ticks.
  const auto p = params_of({{"drift", 1}, {"driftSpeed", 1}});
  const auto at = [&](double t) {
    return qv::fx::crt_screen::resolve_powered_on(p, qv::motion::loop_clock(p, false, t, 0));
  };
  EXPECT_NEAR(at(1.25).band_y, 0.5, 1e-12) << "two passes: half way at a quarter loop";
  EXPECT_NEAR(at(1.25).sheen_x, 4 * std::sin(2 * M_PI * 0.25), 1e-12);
  // At 1.25 s progress is 0.25, so two cycles have turned by half: 2.5 * sin(pi + 1.3), about
  // -2.41.
  EXPECT_NEAR(at(1.25).sheen_y, 2.5 * std::sin(2 * M_PI * 2 * 0.25 + 1.3), 1e-12);
  int dips = 0;
  // Eighty samples over eight ticks put ten in each tick. The 0.03 s offset keeps them off the
  // tick edges, where even a dipping tick reads 1.
  for (int i = 0; i < 80; ++i) {
    const auto on = at(i * 5.0 / 80 + 0.03);
    EXPECT_LE(on.flick_dip, 1);
    EXPECT_GE(on.flick_dip, 0.94);
    if (on.flick_dip < 1) ++dips;
  }
  EXPECT_LT(dips, 80) << "only some ticks dip";
  EXPECT_EQ(at(0).flick_dip, 1) << "a dip starts with zero depth on its tick edge";
  // The empty clock is enough here, because a drift this small returns before the clock is read.
  const auto off = qv::fx::crt_screen::resolve_powered_on(params_of({{"drift", 0.0005}}), {});
  EXPECT_EQ(off.drift, 0);
  EXPECT_EQ(off.flick_dip, 1);
}

}  // namespace
