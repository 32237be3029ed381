/*
 * Pins the numbers that the parameter code produces, from JSON values through to the lanes of both
 * blocks. `from` builds the parameters, and `pack` runs the clock, the chart and the fabric packer
 * in the order a frame needs them. Table cases carry a text that SCOPED_TRACE prints, so a failure
 * names its row. Expected values are written out as arithmetic where they are derived, and exact
 * comparison is kept for results that involve no differing rounding.
 */
#include "render/fx/embroidery/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::embroidery::key_names;
namespace emb = qv::fx::embroidery;

qv::params::Params from(const json& values) { return qv::params::Params::from_json(key_names, values); }

// The chart is built from the same parameters and sizes as the block, as the packer requires. Time
// 0 is enough for cases without animation, since the clock then has no effect on the result.
qv::blocks::EmbroideryParams pack(const json& values, qv::Size source, qv::Size output, double time_s = 0) {
  const qv::params::Params p = from(values);
  const qv::motion::LoopClock clock = qv::motion::loop_clock(p, false, time_s, 0);
  return emb::pack_embroidery_params(p, output, clock, emb::chart_for(p, source, output));
}

TEST(EmbroideryParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
  // Pins positions as well as names: index 50 is the last of the 51 keys, so a key inserted in the
  // middle shows up here.
  qv::test::expect_key_list(key_names, 51,
                            {{0, "moves"}, {34, "motionAmountKey"}, {35, "animAmount"}, {50, "stitchStyle"}});
}

TEST(EmbroideryParams, ChartSizeFollowsPitchAndRasterScale) {
  struct Case {
    const char* why;
    json values;
    qv::Size source, output;
    uint32_t cols, rows;
    double edge, scale;
  };
  // Worked rows: 1920 / 14 = 137.14 gives 138 and 1080 / 14 = 77.14 gives 78. With pixel scale 2,
  // a pitch of 0.5 is raised to 2 output pixels, which is 1 source pixel, hence 8 cells. At half
  // scale the edge doubles to 28, and 1080 / 28 = 38.57 gives 39 rows.
  const Case cases[] = {
      {"137.14 rounds up", {{"gridSize", 14}}, {1920, 1080}, {1920, 1080}, 138, 78, 14, 1},
      {"exact division", {{"gridSize", 10}}, {1920, 1080}, {1920, 1080}, 192, 108, 10, 1},
      {"a hair over a whole count", {{"gridSize", 1920.0 / 137.0}}, {1920, 1920}, {1920, 1920}, 137, 137,
       1920.0 / 137.0, 1},
      {"missing pitch is 14", json::object(), {28, 29}, {28, 29}, 2, 3, 14, 1},
      {"pitch at least the pixel scale", {{"gridSize", 0.5}, {"__pixelScale", 2}}, {8, 8}, {4, 4}, 8, 8, 1, 2},
      {"canvas at half scale", {{"gridSize", 14}, {"__pixelScale", 0.5}}, {1920, 1080}, {960, 540}, 69, 39, 28,
       0.5},
      {"cell edge below a pixel", {{"gridSize", 0.25}}, {3, 2}, {3, 2}, 3, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const qv::params::Params p = from(c.values);
    const emb::Chart chart = emb::chart_for(p, c.source, c.output);
    EXPECT_EQ(chart.cols, c.cols);
    EXPECT_EQ(chart.rows, c.rows);
    EXPECT_DOUBLE_EQ(chart.edge, c.edge);
    EXPECT_EQ(chart.scale, c.scale);
    // The two blocks describe different rasters: the cell block carries the source size, the
    // fabric block the output size and the scale between them.
    const auto cells = emb::pack_cell_params(p, c.source, chart);
    EXPECT_EQ(cells.grid.x, c.cols);
    EXPECT_EQ(cells.grid.y, c.rows);
    EXPECT_EQ(cells.grid.z, chart.edge);
    EXPECT_EQ(cells.size.x, c.source.width);
    const auto fabric = pack(c.values, c.source, c.output);
    EXPECT_EQ(fabric.sway.y, c.scale);
    EXPECT_EQ(fabric.size.x, c.output.width);
  }
}

TEST(EmbroideryParams, LooseThreadProbabilityAndRadius) {
  struct Case {
    const char* why;
    json density;
    qv::Size size;
    double probability, radius;
  };
  // The full-size row has 138 x 78 cells, so 1614 threads are cut to 500 and spread over 136 x 76
  // interior cells. Both tiny charts expect 0 because floor(1 * 0.15) and floor(4 * 0.15) are
  // already 0 before the division, and a zero probability also zeroes the radius.
  const Case cases[] = {
      {"at most 0.05 draws none", 0.05, {1920, 1080}, 0, 0},
      {"capped at 500 threads", 1, {1920, 1080}, 500.0 / (136 * 76), 6},
      {"default 0.6 on a 5 x 5 chart", nullptr, {64, 64}, 2.0 / 9, 6},
      {"unreadable is 0.6", "many", {64, 64}, 2.0 / 9, 6},
      {"a one-cell chart clamps to 1", 1, {14, 14}, 0, 0},
      {"a 2 x 2 chart divides by 1", 1, {28, 28}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    json values = {{"gridSize", 14}};
    // A null density stands for a missing key, which is how the default of 0.6 is reached.
    if (!c.density.is_null()) values["looseThreads"] = c.density;
    const auto p = pack(values, c.size, c.size);
    EXPECT_DOUBLE_EQ(p.threads.x, c.probability);
    EXPECT_EQ(p.threads.y, c.radius);
    EXPECT_DOUBLE_EQ(p.threads.z, 1.2 * 14);
    EXPECT_EQ(p.threads.w, 0);
  }
  // floor(1 * 40 * 40 * 0.15) = 240 threads over 38 x 38 interior cells.
  EXPECT_DOUBLE_EQ(pack({{"gridSize", 1}, {"looseThreads", 1}}, {40, 40}, {40, 40}).threads.x, 240.0 / (38 * 38));
}

TEST(EmbroideryParams, HexPrefixReadsLikeParseInt) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // A lone "0x" has its prefix skipped and no digits left, and "- 1" stops at the space after the
  // sign. The largest accepted run is rounded to the nearest double on both sides, so exact
  // comparison holds.
  const Case cases[] = {
      {"1d", 29}, {"FF", 255}, {"zz", std::nullopt}, {"", std::nullopt}, {"  -a", -10}, {"+0x1f", 31},
      {"0x", std::nullopt}, {"7g", 7}, {"7fffffffffffffff", 9223372036854775807.0},
      {"8000000000000000", std::nullopt}, {"- 1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(emb::parse_hex_prefix(c.text), c.value);
  }
}

TEST(EmbroideryParams, YarnColoursFallBackPerChannelOrWhole) {
  struct Case {
    const char* why;
    json value;
    emb::Rgb fallback, expected;
  };
  const emb::Rgb red{201, 46, 42};
  // "# 1-203" splits into " 1", "-2" and "03", which read as 1, -2 and 3. "1d234a0" is seven
  // characters long, so it is the missing "#" that rejects it, not its length.
  const Case cases[] = {
      {"three digits are not widened", "#abc", red, red},
      {"an unreadable pair takes the fallback's channel", "#zz0000", {29, 35, 74}, {29, 0, 0}},
      {"digits after the sixth are ignored", "#1d234aff", red, {29, 35, 74}},
      {"upper case", "#FFFFFF", red, {255, 255, 255}},
      {"pairs read as parseInt", "# 1-203", red, {1, -2, 3}},
      {"no hash", "1d234a0", red, red},
      {"not a text", 7, red, red},
      {"absent", nullptr, red, red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The null row is passed as a null pointer, the form an absent parameter takes.
    EXPECT_EQ(emb::parse_yarn_hex(c.value.is_null() ? nullptr : &c.value, c.fallback), c.expected);
  }
  // A rejected text falls back to the default of its own yarn, and missing keys do the same
  // without affecting their neighbours.
  const auto yarns = emb::resolve_yarns(from({{"customColor2", "#abc"}, {"customColor4", "#000000"}}));
  EXPECT_EQ(yarns[0], (emb::Rgb{29, 35, 74}));
  EXPECT_EQ(yarns[1], (emb::Rgb{201, 46, 42}));
  EXPECT_EQ(yarns[2], (emb::Rgb{247, 244, 236}));
  EXPECT_EQ(yarns[3], (emb::Rgb{0, 0, 0}));
}

TEST(EmbroideryParams, YarnsAreDecodedForTheFabricOnly) {
  // 300 is clamped to 1. Below, 10 / 255 = 0.039 lies on the straight part of the curve, under
  // 0.04045, and 128 / 255 = 0.502 on the power part.
  EXPECT_EQ(emb::srgb255_to_linear({0, 255, 300}), (emb::Rgb{0, 1, 1}));
  EXPECT_EQ(emb::srgb255_to_linear({-4, 10, 10})[1], 10.0 / 255 / 12.92);
  EXPECT_DOUBLE_EQ(emb::srgb255_to_linear({128, 0, 0})[0], std::pow((128.0 / 255 + 0.055) / 1.055, 2.4));

  const json values = {{"customColor3", "#804000"}};
  const qv::params::Params p = from(values);
  const auto cells = emb::pack_cell_params(p, {16, 16}, emb::chart_for(p, {16, 16}, {16, 16}));
  // 0x80 and 0x40 arrive in the cell block as plain 128 and 64; the fabric block must hold the
  // decoded values for the same yarn.
  EXPECT_EQ(cells.yarn2.x, 128);
  EXPECT_EQ(cells.yarn2.y, 64);
  EXPECT_EQ(cells.yarn2.w, 1);
  const auto fabric = pack(values, {16, 16}, {16, 16});
  const emb::Rgb lin = emb::srgb255_to_linear({128, 64, 0});
  EXPECT_EQ(fabric.yarn2.x, lin[0]);
  EXPECT_EQ(fabric.yarn2.y, lin[1]);
  EXPECT_EQ(fabric.yarn2.z, 0);
  EXPECT_EQ(fabric.yarn2.w, 1);
  EXPECT_EQ(fabric.yarn0.x, emb::srgb255_to_linear({29, 35, 74})[0]);
}

TEST(EmbroideryParams, ToneStyleGainAndShadow) {
  struct Case {
    const char* why;
    json values;
    double brightness, contrast, gamma, style, gain, sigma;
  };
  // The last column is half the blur: 3 gives 1.5 and 5 gives 2.5, while 0.2 would give 0.1 and is
  // raised to 0.35. No row sets "animate", so nothing shifts the blur.
  const Case cases[] = {
      {"missing values", json::object(), 0, 0, 1, 0, 1, 1.5},
      {"set values", {{"brightness", 4}, {"contrast", 18}, {"gamma", 2}, {"shadowBlur", 5}}, 4, 18, 2, 0, 1, 2.5},
      {"gamma floor and negative gain", {{"gamma", 0}, {"emissiveGain", -2}}, 0, 0, 0.0001, 0, 0, 1.5},
      {"cross style", {{"stitchStyle", "cross"}, {"emissiveGain", 2.5}}, 0, 0, 1, 1, 2.5, 1.5},
      {"only the exact word is cross", {{"stitchStyle", "Cross"}}, 0, 0, 1, 0, 1, 1.5},
      {"no blur, no shadow", {{"shadowBlur", 0}}, 0, 0, 1, 0, 1, 0},
      {"a little blur has the least sigma", {{"shadowBlur", 0.2}}, 0, 0, 1, 0, 1, 0.35},
      {"unreadable blur is 3", {{"shadowBlur", "soft"}}, 0, 0, 1, 0, 1, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const qv::params::Params p = from(c.values);
    const auto cells = emb::pack_cell_params(p, {16, 16}, emb::chart_for(p, {16, 16}, {16, 16}));
    EXPECT_EQ(cells.tone.x, c.brightness);
    EXPECT_EQ(cells.tone.y, c.contrast);
    EXPECT_EQ(cells.tone.z, c.gamma);
    const auto fabric = pack(c.values, {16, 16}, {16, 16});
    EXPECT_EQ(fabric.grid.w, c.style);
    EXPECT_EQ(fabric.size.z, c.gain);
    EXPECT_DOUBLE_EQ(fabric.size.w, c.sigma);
  }
}

TEST(EmbroideryParams, SettleFollowsScriptTruthiness) {
  struct Case {
    const char* why;
    json animate;
    bool on;
  };
  // Arrays and objects count as true in JavaScript even when empty, whereas 0 and the empty text
  // are false.
  const Case cases[] = {
      {"true", true, true},   {"an array", json::array({0}), true}, {"an object", json::object(), true},
      {"a text", "yes", true}, {"zero", 0, false},                   {"an empty text", "", false},
      {"false", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A 5 s loop: tension 1 cycle, re-lay 3 ticks, sway 2 cycles.
    const auto p = pack({{"animate", c.animate}}, {16, 16}, {16, 16}, 1.25);
    if (c.on) {
      // 0.5 is the default amount, and 1.25 s of a 5 s loop is phase 0.25. The counts are 0.2 * 5
      // = 1, 0.6 * 5 = 3 and 0.4 * 5 = 2.
      EXPECT_EQ(p.flow.x, 0.5);
      EXPECT_DOUBLE_EQ(p.flow.y, 0.25);
      EXPECT_EQ(p.flow.z, 1);
      EXPECT_EQ(p.flow.w, 3);
      EXPECT_EQ(p.sway.x, 2);
    } else {
      EXPECT_EQ(p.flow.x, 0);
      EXPECT_EQ(p.flow.y, 0);
      EXPECT_EQ(p.flow.z, 1);
      EXPECT_EQ(p.flow.w, 1);
      EXPECT_EQ(p.sway.x, 1);
    }
  }
  // A settle amount too small to show turns every settle path off.
  EXPECT_EQ(pack({{"animate", true}, {"animAmount", 0.0005}}, {16, 16}, {16, 16}, 1).flow.x, 0);
  // The settle amount is capped at 1, although the shimmer accepts up to 1.5.
  EXPECT_EQ(pack({{"animate", true}, {"animAmount", 3}}, {16, 16}, {16, 16}, 1).flow.x, 1);
}

TEST(EmbroideryParams, ShimmerMovesDensityAndShadowAndClosesTheLoop) {
  const json values = {{"animate", true}, {"gridSize", 1}, {"looseThreads", 0.3}, {"animAmount", 1.5}};
  const qv::Size size{40, 40};
  const auto still = pack({{"gridSize", 1}, {"looseThreads", 0.3}}, size, size, 1.1);
  bool moved = false;
  // Several times are tried because the thread count is floored, so a single moment could match
  // the still frame.
  for (double t : {0.3, 1.1, 2.7, 4.2}) {
    const auto p = pack(values, size, size, t);
    moved = moved || p.threads.x != still.threads.x || p.size.w != still.size.w;
    // At amount 1.5 the blur stays between 1.5 and 4.5, so the shadow cannot switch off here.
    EXPECT_GE(p.size.w, 0.35);
  }
  EXPECT_TRUE(moved);
  const auto start = pack(values, size, size, 0);
  const auto seam = pack(values, size, size, 5 - 1e-7);
  // One thread more or less changes the probability by 1 / 1444, about 7e-4, so this tolerance
  // also demands an equal thread count on both sides of the seam.
  EXPECT_NEAR(start.threads.x, seam.threads.x, 1e-4);
  EXPECT_NEAR(start.size.w, seam.size.w, 1e-4);
}

}  // namespace
