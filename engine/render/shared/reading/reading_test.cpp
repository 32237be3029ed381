#include "render/shared/reading/reading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using nlohmann::json;
using qv::reading::colour_or;
using qv::reading::number_or;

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
  EXPECT_NEAR(want[0], std::pow((0x1a / 255.0 + 0.055) / 1.055, 2.4), 1e-12);
  for (const json& bad : {json("zz"), json(4), json(nullptr), json("#12345")}) {
    EXPECT_EQ(colour_or(&bad, "#1a1a1a"), want) << bad.dump() << " takes the fallback text, decoded";
  }
  EXPECT_EQ(colour_or(nullptr, "#1a1a1a"), want) << "a missing value too";
  EXPECT_LT(want[0], 0.02) << "the decoded ink is dark, not 0.1";
  EXPECT_EQ(colour_or(nullptr, "nope"), (std::array<double, 3>{0, 0, 0}));
}

TEST(Reading, TextsAndTrue) {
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
