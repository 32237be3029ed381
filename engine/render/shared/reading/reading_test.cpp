/*
 * Runs the readers over tables of JSON values, each row holding an input, the expected result and
 * a reason that is printed on failure. The cases centre on the borders between kinds of input:
 * missing against null, a wrong type against a bad text, and lookalikes of true and false.
 * Expected colours come from colour_or itself, whose decoding one test checks against the sRGB
 * formula.
 */
#include "render/shared/reading/reading.h"

#include <gtest/gtest.h>

#include "render/shared/reading/grey_or.h"

#include <cmath>
#include <limits>

namespace {

using nlohmann::json;
using qv::reading::colour_or;
using qv::reading::number_or;

// A missing value is a null pointer, which is not the same input as a pointer to JSON null: the
// first takes the fallback 7, the second reads as 0. The absent field selects between them. No row
// reads as 7 by itself, so a 7 can only be the fallback.
TEST(Reading, NumbersTakeTheFallbackWhenNotFinite) {
  struct Row {
    json value;
    bool absent;
    double want;
    const char* why;
  } rows[] = {
      {json(), true, 7, "a missing value"},
      {json(nullptr), false, 0, "null is the number 0"},
      {json("2.5"), false, 2.5, "a text reads as its number"},
      {json("x"), false, 7, "an unreadable text"},
      {json(true), false, 1, "true is 1"},
      {json(std::numeric_limits<double>::infinity()), false, 7, "infinity is not finite"},
      {json::array({3}), false, 3, "an array of one number"},
  };
  for (const Row& r : rows) EXPECT_EQ(number_or(r.absent ? nullptr : &r.value, 7), r.want) << r.why;
}

TEST(Reading, ColoursDecodeTheFallbackText) {
  const json ink = "#1a1a1a";
  const auto want = colour_or(&ink, "#000000");
  // The sRGB curve worked by hand: 0x1a is 26, 26 / 255 is about 0.102, and the formula brings
  // that down to about 0.0103 in linear light.
  EXPECT_NEAR(want[0], std::pow((0x1a / 255.0 + 0.055) / 1.055, 2.4), 1e-12);
  // A text without the hex form, a number, null and a text of five digits all fail to decode.
  // Exact equality holds because the fallback text takes the same decoding path as ink did.
  for (const json& bad : {json("zz"), json(4), json(nullptr), json("#12345")}) {
    EXPECT_EQ(colour_or(&bad, "#1a1a1a"), want) << bad.dump() << " takes the fallback text, decoded";
  }
  EXPECT_EQ(colour_or(nullptr, "#1a1a1a"), want) << "a missing value too";
  // Guards against a fallback that is only divided by 255, which would give about 0.102.
  EXPECT_LT(want[0], 0.02) << "the decoded ink is dark, not 0.1";
  EXPECT_EQ(colour_or(nullptr, "nope"), (std::array<double, 3>{0, 0, 0}));
}

// Matching is by exact text and type, so a wrong case or the number 2 falls to mode 0 even though
// 2 is also the code of a mode.
TEST(Reading, ColourModeNamesTheTwoModes) {
  struct Row {
    json value;
    double want;
    const char* why;
  } rows[] = {
      {json(nullptr), 0, "null is the default mode"},
      {json(2), 0, "a number is not a mode name"},
      {json("Multi"), 0, "names are case-sensitive"},
      {json("original"), 1, "original"},
      {json("multi"), 2, "multi"},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::reading::colour_mode(&r.value), r.want) << r.why;
  EXPECT_EQ(qv::reading::colour_mode(nullptr), 0) << "a missing value";
}

TEST(Reading, ColourBlocksTakeTheirFallback) {
  const qv::params::Key k{"ink", 0};
  const json ink = "#1a1a1a", paper = "#f4eee0";
  // The black fallback differs from both colours, so a failed read would not pass unnoticed as
  // dark or light.
  const std::array<double, 3> dark = colour_or(&ink, "#000000"), light = colour_or(&paper, "#000000");
  struct Row {
    json value;
    std::string_view fallback_hex;
    std::array<double, 4> want;
    const char* why;
  } rows[] = {
      {json::object({{"ink", "#f4eee0"}}), "#1a1a1a", {light[0], light[1], light[2], 0.5}, "a colour text reads"},
      {json::object({{"ink", "zz"}}), "#1a1a1a", {dark[0], dark[1], dark[2], 0.5}, "a bad value: the hex fallback"},
      {json::object(), "#1a1a1a", {dark[0], dark[1], dark[2], 0.5}, "a missing value takes the hex fallback"},
      {json::object({{"ink", 3}}), "nope", {0, 0, 0, 0.5}, "a bad fallback is black"},
  };
  // The rows use an alpha of 0.5, which must come through unchanged whether the colour was read or
  // replaced.
  for (const Row& r : rows) {
    const qv::blocks::V4 got = qv::reading::linear_or_hex(r.value, k, r.fallback_hex, 0.5);
    EXPECT_EQ((std::array<double, 4>{got.x, got.y, got.z, got.w}), r.want) << r.why;
  }
  // The number 0.25 lies close to a plausible grey on purpose: it is not a colour text, so the
  // result must be the fallback 0.3 in all three channels and not 0.25.
  const json number = json::object({{"ink", 0.25}}), text = json::object({{"ink", "#f4eee0"}});
  EXPECT_EQ(qv::reading::rgb_or_grey(number, k, 0.3), (std::array<double, 3>{0.3, 0.3, 0.3})) << "a number is the grey";
  EXPECT_EQ(qv::reading::rgb_or_grey(text, k, 0.3), light);
  const qv::blocks::V4 grey = qv::reading::linear_or_grey(number, k, 0.3, 0.75);
  EXPECT_EQ((std::array<double, 4>{grey.x, grey.y, grey.z, grey.w}), (std::array<double, 4>{0.3, 0.3, 0.3, 0.75}));
}

TEST(Reading, TextsAndTrue) {
  // The numbers 1 and 0 and the text false are the lookalikes: the predicates must turn them down
  // because they are not JSON booleans.
  const json t = "legoClassic", one = 1, yes = true, no = false, zero = 0, text = "false";
  EXPECT_TRUE(qv::reading::is_text(&t, "legoClassic"));
  EXPECT_FALSE(qv::reading::is_text(&one, "1"));
  EXPECT_FALSE(qv::reading::is_text(nullptr, ""));
  EXPECT_TRUE(qv::reading::is_true(&yes));
  EXPECT_FALSE(qv::reading::is_true(&one)) << "only the JSON value true";
  EXPECT_TRUE(qv::reading::is_false(&no));
  EXPECT_FALSE(qv::reading::is_false(&zero)) << "only the JSON value false";
  EXPECT_FALSE(qv::reading::is_false(&text));
  EXPECT_FALSE(qv::reading::is_false(nullptr));
}

}  // namespace
