/*
 * Checks the pure parameter functions against numbers worked out by hand, with no GPU involved.
 * JSON literals become `Params` through `params_of`, and the results are compared with sizes, step
 * lists, leg lists or block fields. Several cases pass a null JSON in place of the defaults entry,
 * to reach the last fallback inside the functions. Tables of rows carry a `why` text that names
 * the failing case. Block fields are compared as f64, before any narrowing for the GPU.
 */
#include "render/fx/thermal/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/defaults/defaults.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::thermal::key_names;
namespace th = qv::fx::thermal;

qv::params::Params params_of(const json& values) { return qv::params::Params::from_json(key_names, values); }
// Falls back to a null JSON when there is no entry, the same value the node's constructor keeps in
// `defaults_`.
json defaults() { return qv::defaults("thermal").value_or(nullptr); }

TEST(ThermalParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
  // Indices count from 0, so with 71 keys "wrap" at 70 is the last one. Adding, removing or moving
  // a key means updating these numbers.
  qv::test::expect_key_list(key_names, 71, {{35, "attack"}, {70, "wrap"}});
}

// The canvas is the output over the pixel scale, and `k` is the field's long side over the
// canvas's. For 1920 x 1080 at scale 1, k = 720 / 1920 = 0.375 and the height is 1080 * 0.375 =
// 405. At scale 2 the canvas is 960 x 540, so k = 720 / 960 = 0.75 and the height is again 405. A
// 1 x 1 output is the case where the field grows past the canvas, giving k = 2.
TEST(ThermalParams, FieldSize) {
  struct Row {
    json values;
    qv::Size output;
    qv::Size field;
    double k;
    const char* why;
  } rows[] = {
      {json::object(), {1920, 1080}, {720, 405}, 0.375, "the long edge held to 720"},
      {json::object(), {1, 1}, {2, 2}, 2, "at least 2 x 2"},
      {json::object(), {400, 300}, {400, 300}, 1, "never larger than the canvas"},
      {{{"__pixelScale", 2}}, {1920, 1080}, {720, 405}, 0.75, "pixel scale 2 doubles k at the same field"},
      {{{"__pixelScale", 2}}, {400, 300}, {200, 150}, 1, "the canvas is half the output"},
  };
  for (const Row& r : rows) {
    const th::FieldSize f = th::field_size(params_of(r.values), r.output);
    EXPECT_EQ(f.size.width, r.field.width) << r.why;
    EXPECT_EQ(f.size.height, r.field.height) << r.why;
    EXPECT_DOUBLE_EQ(f.k, r.k) << r.why;
  }
}

// Widths combine by their squares. Radius 6 needs 36: the caps 1, 2 and 4 use 1 + 4 + 16 = 21, and
// the last step takes the remaining 15 as sqrt(15), about 3.87, which is under its cap of 8.
TEST(ThermalParams, BlurPlanAddsUpToTheVariance) {
  const std::vector<double> six = th::blur_plan(6);
  // The 6 comes from soften 16 times k = 0.375. Each of the four steps is drawn once along x and
  // once along y, hence eight passes.
  ASSERT_EQ(six.size(), 4u) << "soften 16 on a 1080p output: eight passes";
  EXPECT_EQ(six[0], 1);
  EXPECT_EQ(six[1], 2);
  EXPECT_EQ(six[2], 4);
  EXPECT_DOUBLE_EQ(six[3], std::sqrt(15.0));
  EXPECT_TRUE(th::blur_plan(0).empty());
  EXPECT_TRUE(th::blur_plan(0.3).empty()) << "below 0.35 nothing";
  // A NaN radius must end in an empty plan, not in steps of NaN width.
  EXPECT_TRUE(th::blur_plan(std::nan("")).empty());
  EXPECT_EQ(th::blur_plan(1000).size(), 8u) << "at most eight steps";
  const std::vector<double> small = th::blur_plan(0.5);
  ASSERT_EQ(small.size(), 1u);
  // The remainder 0.25 is already below the first cap, so one step of sqrt(0.25) covers the
  // radius.
  EXPECT_DOUBLE_EQ(small[0], 0.5);
  EXPECT_DOUBLE_EQ(th::soften_radius(params_of({{"soften", "x"}}), json(nullptr), 1), 16)
      << "a non-numeric soften without a defaults entry uses 16";
  // A readable negative value is held to 0; it does not fall back to the defaults.
  EXPECT_DOUBLE_EQ(th::soften_radius(params_of({{"soften", -3}}), defaults(), 1), 0);
  const th::Glow g = th::read_glow(params_of({{"glow", 0.5}, {"glowSize", 0}}), defaults(), 1);
  EXPECT_EQ(g.amount, 0.5);
  EXPECT_EQ(g.radius, 0) << "glow size 0: no glow passes, the amount stays";
  EXPECT_EQ(th::read_glow(params_of({{"glow", 3}}), defaults(), 1).amount, 2);
}

// Three steps give six legs. The first step goes from the extract through `field_b` into `fine`,
// so `fine` holds one step of blur only and is not written again. The later steps continue from
// `fine` and end in `field_a`. No leg reads the slot it writes, which a render pass could not do.
TEST(ThermalParams, BlurChainsPingPong) {
  const auto soften = th::soften_legs({1, 2, 4}, th::extract_b);
  const std::vector<std::array<size_t, 2>> want = {{th::extract_b, th::field_b}, {th::field_b, th::fine},
                                                   {th::fine, th::field_b},      {th::field_b, th::field_a},
                                                   {th::field_a, th::field_b},   {th::field_b, th::field_a}};
  ASSERT_EQ(soften.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(soften[i].from, want[i][0]) << i;
    EXPECT_EQ(soften[i].to, want[i][1]) << i;
    // Legs 2i and 2i + 1 share step i, so `i / 2` picks the width and the parity of `i` picks the
    // axis.
    EXPECT_EQ(i % 2 ? soften[i].y : soften[i].x, (std::array<double, 3>{1, 2, 4}[i / 2])) << "x leg, then y";
    EXPECT_EQ(i % 2 ? soften[i].x : soften[i].y, 0) << "one axis per leg";
  }
  // The glow can start from a history slot as well as from a field slot. Its first step reads that
  // slot and the next one reads `glow_a`, so the source itself is never overwritten.
  const auto glow = th::glow_legs({3, 5}, th::history_a);
  ASSERT_EQ(glow.size(), 4u);
  EXPECT_EQ(glow[0].from, th::history_a);
  EXPECT_EQ(glow[2].from, th::glow_a);
  EXPECT_EQ(glow[3].to, th::glow_a);
}

// Each value is out of range, unreadable or in conflict with another one. High 0.2 lies below low
// 0.5 and is raised to low + 0.01 = 0.51; gamma 9 is held to 5, light -1 to 0 and motionFloor 3 to
// 0.5.
TEST(ThermalParams, Drive) {
  const auto d = th::pack_drive(params_of({{"low", 0.5}, {"high", 0.2}, {"gamma", 9}, {"relief", "x"}, {"light", -1},
                                           {"motion", 2}, {"motionGain", "y"}, {"motionFloor", 3}}),
                                defaults(), {200, 100}, true);
  EXPECT_EQ(d.levels.x, 0.5);
  EXPECT_DOUBLE_EQ(d.levels.y, 0.51) << "high is kept above low";
  EXPECT_EQ(d.levels.z, 5);
  EXPECT_EQ(d.levels.w, 0);
  EXPECT_EQ(d.motion.x, 0);
  EXPECT_EQ(d.motion.y, 2);
  EXPECT_EQ(d.motion.z, 5) << "motionGain from the defaults";
  EXPECT_EQ(d.motion.w, 0.5);
  EXPECT_EQ(d.flags.x, 1);
  EXPECT_DOUBLE_EQ(d.flags.y, 7.0 / 200);
  EXPECT_DOUBLE_EQ(d.flags.z, 7.0 / 100);
  // A source of 0 x 0 must not divide by zero: the expected 0.035 is 7 / 200, the value a side of
  // 200 would give.
  const auto plain = th::pack_drive(params_of(json::object()), json(nullptr), {0, 0}, false);
  EXPECT_EQ(plain.levels.y, 1);
  EXPECT_EQ(plain.motion.z, 0) << "no defaults: a motionGain of 0";
  EXPECT_DOUBLE_EQ(plain.flags.y, 0.035);
}

// Attack and trail are rates per 60th of a second, raised to n = dt * 60. The result is 1 - (1 -
// attack)^n and trail^n, so 1/30 s with both at 0.5 gives n = 2, hence 0.75 and 0.25. For dt = 10,
// n would be 600 and is held to 4, giving 0.9375 and 0.0625. Without a usable step the rates are
// 1, 0, 0: the new field is taken whole and the history adds nothing.
TEST(ThermalParams, FeedbackRates) {
  struct Row {
    json values;
    bool reset;
    double dt;
    std::array<double, 3> want;
    const char* why;
  } rows[] = {
      {{{"attack", 0.5}, {"trail", 0.5}}, false, 1 / 60.0, {0.5, 0.5, 1}, "one 60th of a second"},
      {{{"attack", 0.5}, {"trail", 0.5}}, false, 1 / 30.0, {0.75, 0.25, 1}, "two steps' worth"},
      {{{"attack", 0.5}, {"trail", 0.5}}, false, 10, {1 - std::pow(0.5, 4), std::pow(0.5, 4), 1}, "power held to 4"},
      {{{"attack", 0.5}, {"trail", 0.5}}, true, 1 / 60.0, {1, 0, 0}, "history reset"},
      {{{"attack", 0.5}, {"trail", 0.5}}, false, 0, {1, 0, 0}, "the same time again"},
      {{{"attack", 0.5}, {"trail", 0.5}}, false, -1, {1, 0, 0}, "back in time"},
      {{{"attack", 0.5}, {"trail", 0.5}}, false, std::nan(""), {1, 0, 0}, "no last time"},
      {{{"attack", "x"}, {"trail", 1}}, false, 1 / 60.0, {1, 0.985, 1}, "unreadable attack, trail held"},
  };
  for (const Row& r : rows) {
    const auto f = th::thermal_rates(params_of(r.values), r.reset, r.dt);
    EXPECT_DOUBLE_EQ(f.rates.x, r.want[0]) << r.why;
    EXPECT_DOUBLE_EQ(f.rates.y, r.want[1]) << r.why;
    EXPECT_DOUBLE_EQ(f.rates.z, r.want[2]) << r.why;
  }
  EXPECT_TRUE(th::feedback_inert(params_of(defaults())));
  EXPECT_FALSE(th::feedback_inert(params_of({{"attack", 0.4}})));
  EXPECT_FALSE(th::feedback_inert(params_of({{"trail", 0.1}})));
  // Values that do not read must also count as inert, so the tests are "not below 1" and "not
  // above 0", which hold for NaN too.
  EXPECT_TRUE(th::feedback_inert(params_of({{"attack", "x"}, {"trail", nullptr}})));
}

TEST(ThermalParams, ColourTextsAndTokens) {
  // Three digits are doubled, a to aa, before the division by 255, and the spaces around the text
  // are dropped.
  EXPECT_EQ(th::hex_channels(" #abc "), (std::array<double, 3>{0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0}));
  EXPECT_FALSE(th::hex_channels("#12345g"));
  EXPECT_FALSE(th::hex_channels("red"));
  EXPECT_FALSE(th::hex_channels("##abc"));
  // A position is plain decimal digits with an optional fraction. ".25" reads, but a dot needs a
  // digit after it, and signs and exponents are refused. A bad position rejects the whole token;
  // the colour is not kept alone.
  struct Row {
    const char* token;
    bool valid;
    std::optional<double> position;
    const char* why;
  } rows[] = {
      {"#ff0000", true, std::nullopt, "a colour alone"},
      {"0.5:#ff0000", true, 0.5, "a positioned stop"},
      {".25:f00", true, 0.25, "a leading dot, no #"},
      {"50:#ff0000", true, 50, "clamped later, read as is"},
      {"5.:#ff0000", false, std::nullopt, "a trailing dot"},
      {":#ff0000", false, std::nullopt, "an empty position"},
      {"-0.2:#ff0000", false, std::nullopt, "a sign"},
      {"1e1:#ff0000", false, std::nullopt, "an exponent"},
      {"0.5:", false, std::nullopt, "no colour"},
      {"#ff00", false, std::nullopt, "four digits"},
  };
  for (const Row& r : rows) {
    const auto t = th::stop_token(r.token);
    ASSERT_EQ(t.has_value(), r.valid) << r.why;
    if (t) {
      EXPECT_EQ(t->position, r.position) << r.why;
    }
  }
}

// A cycle palette spaces its stops at i / n, because the last one blends back into the first; a
// ramp brings its own positions and clamps.
TEST(ThermalParams, Stops) {
  auto stops = [](const json& values) { return th::thermal_stops(params_of(values)); };
  const th::Stops heat = stops({{"palette", "heat"}});
  ASSERT_EQ(heat.stops.size(), 12u);
  EXPECT_TRUE(heat.wrap);
  EXPECT_DOUBLE_EQ(heat.stops[3].w, 3 / 12.0);
  EXPECT_DOUBLE_EQ(heat.stops[0].r, 0xb9 / 255.0);

  const th::Stops cup = stops({{"palette", "worldCup"}});
  ASSERT_EQ(cup.stops.size(), 10u);
  EXPECT_FALSE(cup.wrap);
  EXPECT_EQ(cup.stops[3].w, 0.34);
  EXPECT_EQ(stops({{"palette", "quorvel"}}).stops[7].w, 1);

  // A custom palette needs two stops. With one it becomes heat, and since heat is a cycle, `wrap`
  // false has no effect in the next check.
  EXPECT_EQ(stops({{"palette", "custom"}, {"customPalette", "#f00"}}).stops.size(), 12u) << "one stop: heat";
  EXPECT_TRUE(stops({{"palette", "custom"}, {"customPalette", "#f00"}, {"wrap", false}}).wrap);

  // When all tokens carry a position the stops are sorted by it, so black at 0.2 comes before
  // white at 0.8.
  const th::Stops sorted = stops({{"palette", "custom"}, {"customPalette", "0.8:#ffffff, 0.2:#000000"}, {"wrap", false}});
  ASSERT_EQ(sorted.stops.size(), 2u);
  EXPECT_EQ(sorted.stops[0].w, 0.2);
  EXPECT_EQ(sorted.stops[0].r, 0);
  EXPECT_EQ(sorted.stops[1].w, 0.8);

  // One token without a position drops the positions of all. Even spacing is then i / n with wrap,
  // 1 / 2 = 0.5, and i / (n - 1) without it, 1 / 1 = 1.
  const th::Stops mixed = stops({{"palette", "custom"}, {"customPalette", "0.5:#ff0000,#00ff00"}});
  EXPECT_EQ(mixed.stops[1].w, 0.5) << "positions ignored, wrap: i / n";
  EXPECT_EQ(stops({{"palette", "custom"}, {"customPalette", "0.5:#ff0000,#00ff00"}, {"wrap", false}}).stops[1].w, 1);
  // Positions count with wrap on as well: even spacing would give 0.5 here. The stop at 50 sorts
  // last and is held to 1.
  EXPECT_EQ(stops({{"palette", "custom"}, {"customPalette", "50:#ff0000 0:#000"}}).stops[1].w, 1) << "clamped to 1";
  EXPECT_EQ(stops({{"palette", "custom"}, {"customPalette", "#f00 #0f0,,#00f"}}).stops.size(), 3u)
      << "a space splits, an empty token is skipped";
  // The number in the array is skipped and the two texts around it are kept.
  EXPECT_EQ(stops({{"palette", "custom"}, {"customPalette", json::array({"#f00", 5, "#00f"})}}).stops.size(), 2u);
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "#123456,";
  EXPECT_EQ(stops({{"palette", "custom"}, {"customPalette", twenty}}).stops.size(), 16u);
  // "Heat" matches no built-in name, so the custom list is used: 2 stops instead of 12.
  EXPECT_EQ(stops({{"palette", "Heat"}, {"customPalette", "#000,#fff"}}).stops.size(), 2u) << "names are exact";
  EXPECT_TRUE(stops({{"customPalette", "#000,#fff"}, {"wrap", 0}}).wrap) << "only false turns wrap off";
}

TEST(ThermalParams, Look) {
  const json d = defaults();
  const qv::motion::LoopClock clock{0, 5, 5, 1, 0, 0};
  // Lays `over` on top of the defaults, so a row names only what it changes. The glow amount 0.25
  // is passed straight in and comes back as `heat.y` below.
  auto look = [&](const json& over) {
    json values = d;
    values.update(over);
    const auto p = params_of(values);
    return th::pack_look(p, d, {40, 20}, th::thermal_stops(p), 0.25, clock);
  };
  // Past progress 1 the look is leaving and the amount is 2 - progress, so 1.5 gives 0.5. The flip
  // starts at 1 for near first; leaving inverts it and "far" inverts it again. The styles are 0
  // for fade, 1 for wipe and 2 for blocks.
  struct Row {
    json over;
    double amount, style, flip;
    const char* why;
  } rows[] = {
      {json::object(), 1, 1, 1, "defaults: the whole look, wipe, near first"},
      {{{"progress", 1.5}}, 0.5, 1, 0, "leaving flips near"},
      {{{"progress", 1.5}, {"order", "far"}}, 0.5, 1, 1, "far and leaving"},
      {{{"progress", "x"}, {"wipe", "fade"}}, 1, 0, 1, "unreadable progress"},
      {{{"progress", 3}, {"wipe", "blocks"}}, 0, 2, 0, "progress held to 2"},
      {{{"wipe", 4}}, 1, 1, 1, "a non-text wipe"},
  };
  for (const Row& r : rows) {
    const auto b = look(r.over);
    EXPECT_EQ(b.wipe.x, r.amount) << r.why;
    EXPECT_EQ(b.wipe.y, r.style) << r.why;
    EXPECT_EQ(b.wipe.w, r.flip) << r.why;
  }
  const auto b = look({{"steps", 6.6}, {"emissiveGain", -2}, {"reverse", "true"}, {"paper", "#fff"}, {"under", "paper"},
                       {"blocks", 10}, {"__pixelScale", 2}});
  // Steps are rounded to a whole number, 6.6 to 7, and a negative emissive gain is held to 0.
  EXPECT_EQ(b.field.w, 7);
  EXPECT_EQ(b.ramp.w, 0);
  EXPECT_EQ(b.field.z, 0) << "only the value true reverses";
  EXPECT_EQ(b.paper.x, 1);
  EXPECT_EQ(b.paper.w, 1);
  // Block size is given in canvas pixels: 10 times the pixel scale 2 is 20 output pixels.
  EXPECT_EQ(b.size.z, 20);
  EXPECT_EQ(b.size.w, 12);
  EXPECT_EQ(b.heat.y, 0.25);
  EXPECT_DOUBLE_EQ(b.ramp.y, 0.67) << "phase at the loop start";
  EXPECT_EQ(b.palette[15].x, b.palette[11].x) << "slots past the last stop repeat it";
  const auto paper = look({{"paper", "nope"}});
  // An unreadable paper colour falls back to one whose red byte is 0xe7, and the block holds it in
  // linear light, not as display sRGB.
  EXPECT_NEAR(paper.paper.x, qv::test::linear_of_byte(0xe7), 1e-12);
  // A quarter of the way into a 5 s loop: one drift cycle and the breathe swing.
  const auto moving =
      th::pack_look(params_of(d), d, {40, 20}, th::thermal_stops(params_of(d)), 0, {1.25, 5, 5, 1, 0.25, 0});
  // The sine is 1 at a quarter of the loop, so the phase is 0.67 + 0.25 + 0.06 = 0.98.
  EXPECT_DOUBLE_EQ(moving.ramp.y, 0.67 + 1 * 0.25 + 0.5 * 0.12 * std::sin(2 * M_PI * 1 * 0.25));
  // With the sine at 1 this is 5 * 0.015 * 0.5 = 0.0375.
  EXPECT_DOUBLE_EQ(moving.heat.w, std::sin(2 * M_PI * 0.25) * 5 * 0.015 * 0.5);
}

}  // namespace
