/*
 * Compares the text that number_text and compact_text write, character by character, with expected
 * strings held in tables, and checks how parse_text turns text into values or errors. The number
 * table covers both sides of each switch between positional and exponent form, and a second test
 * reads the digits back to compare bits. The remaining tests cover key order, escapes, very deep
 * nesting and malformed input. Each table row carries a short reason that is printed when it
 * fails.
 */
#include "sound/settings/json_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using qvsound::compact_text;
using qvsound::number_text;

TEST(JsonText, NumberForms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double value;
    const char* text;
    const char* why;
  };
  // The form depends on the decimal exponent plus one, which must lie in -4 ... 16 for positional
  // text. 0.000123 has digits 123 and exponent -4, so the point is -3 and three zeros follow "0.".
  // 1e-5 gives -4 and stays positional, 9.999999999999999e-6 gives -5 and does not. 1e15 gives 16,
  // so fifteen zeros and ".0" are added, while 1e16 gives 17.
  const Row rows[] = {
      {0.0, "0.0", "zero keeps a decimal point"},
      {-0.0, "-0.0", "negative zero keeps its sign"},
      {1.0, "1.0", "integral value"},
      {10.0, "10.0", "integral value"},
      {24000.0, "24000.0", "the analysis rate"},
      {-1.5, "-1.5", "negative fraction"},
      {100.5, "100.5", "fraction"},
      {0.1, "0.1", "shortest digits, not 17"},
      {static_cast<double>(0.1f), "0.10000000149011612", "an f32 widened exactly"},
      {1.0000000000000002, "1.0000000000000002", "next double after 1"},
      {0.000123, "0.000123", "positional above 1e-5"},
      {2.5e-5, "0.000025", "positional above 1e-5"},
      {1e-5, "0.00001", "1e-5 itself is positional"},
      {9.999999999999999e-6, "9.999999999999999e-6", "just below 1e-5 is exponent form"},
      {1e-6, "1e-6", "one digit: no decimal point"},
      {1.5e-7, "1.5e-7", "several digits"},
      {1e-7, "1e-7", "exponent form far below the boundary"},
      {-1e-6, "-1e-6", "negative exponent form"},
      {5e-324, "5e-324", "smallest subnormal"},
      {1e15, "1000000000000000.0", "positional below 1e16"},
      {9007199254740992.0, "9007199254740992.0", "2^53"},
      {9999999999999998.0, "9999999999999998.0", "largest double below 1e16"},
      {1e16, "1e16", "exponent form from 1e16, no plus sign"},
      {1.5e16, "1.5e16", "exponent form with digits"},
      {1e20, "1e20", "exponent form"},
      {1e21, "1e21", "exponent form"},
      {1.2345678901234568e17, "1.2345678901234568e17", "seventeen digits"},
      {1e300, "1e300", "three-digit exponent"},
      {DBL_MAX, "1.7976931348623157e308", "largest double"},
      {-DBL_MAX, "-1.7976931348623157e308", "most negative double"},
      {nan, "null", "NaN"},
      {-nan, "null", "negative NaN"},
      {inf, "null", "infinity"},
      {-inf, "null", "minus infinity"},
  };
  for (const Row& r : rows) EXPECT_EQ(number_text(r.value), r.text) << r.why;
}

TEST(JsonText, NumbersReadBackToTheSameBits) {
  // Includes the smallest subnormal, the smallest normal and the largest double, and values on
  // both sides of the two form boundaries.
  const double values[] = {0.1,     1.0 / 3.0, 2.0 / 3.0, 1e-5,    9.999999999999999e-6, 123.456,
                           5e-324, 2.2250738585072014e-308, DBL_MAX, 1e16 - 2, 0.3 + 0.6, -7.25e-9};
  for (double v : values) {
    std::string text = number_text(v);
    // Read with the library directly, so the check does not depend on parse_text.
    double back = json::parse(text).get<double>();
    // Bits are compared because == would treat 0.0 and -0.0 as the same value.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
  }
}

TEST(JsonText, ValueForms) {
  struct Row {
    json value;
    std::string text;
    const char* why;
  };
  // The accented key starts with byte 0xC3, so it sorts last only when bytes compare as unsigned;
  // "B" (0x42) comes before "a" (0x61), and "a" before its extension "ab".
  const Row rows[] = {
      {json(nullptr), "null", "null"},
      {json(true), "true", "boolean"},
      {json(false), "false", "boolean"},
      {json(7), "7", "integer as plain digits"},
      {json(-5), "-5", "negative integer"},
      {json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615", "largest unsigned"},
      {json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808", "smallest signed"},
      {json(7.0), "7.0", "a float stays a float"},
      {json::object(), "{}", "empty object"},
      {json::array(), "[]", "empty array"},
      {json::array({1, 2.5, "x", nullptr}), "[1,2.5,\"x\",null]", "no whitespace"},
      {json{{"b", 1}, {"a", 2}, {"B", 3}, {"\xc3\xa9", 4}, {"ab", 5}},
       "{\"B\":3,\"a\":2,\"ab\":5,\"b\":1,\"\xc3\xa9\":4}", "keys in ascending byte order"},
      {json{{"o", json{{"z", json::array({json::object()})}, {"y", 0.5}}}}, "{\"o\":{\"y\":0.5,\"z\":[{}]}}",
       "nested objects sorted too"},
      {json("a\"b\\c\n\t\x01/"), "\"a\\\"b\\\\c\\n\\t\\u0001/\"", "escapes"},
      {json("\xc3\xa9"), "\"\xc3\xa9\"", "valid UTF-8 kept as is"},
      {json("a\xff"), "\"a\xef\xbf\xbd\"", "bad UTF-8 replaced, not thrown"},
      {json(std::numeric_limits<double>::quiet_NaN()), "null", "non-finite float"},
      {json::binary(std::vector<std::uint8_t>{1, 2}), "null", "binary is no JSON value of ours"},
  };
  for (const Row& r : rows) EXPECT_EQ(compact_text(r.value), r.text) << r.why;
}

TEST(JsonText, DeepNestingDoesNotExhaustTheStack) {
  const std::size_t depth = 200000;
  json v = json::array();
  // Starts at 1 because the innermost array already exists, which makes exactly 200000 arrays.
  // Moving matters: copying would duplicate the whole nest at each step.
  for (std::size_t i = 1; i < depth; ++i) {
    json outer = json::array();
    outer.push_back(std::move(v));
    v = std::move(outer);
  }
  std::string text = compact_text(v);
  EXPECT_EQ(text, std::string(depth, '[') + std::string(depth, ']'));
}

TEST(JsonText, ParseKeepsIntegersAndFloatsApart) {
  auto v = qvsound::parse_text(R"({"i":1,"f":1.0,"z":-0.0,"e":1e-6,"s":"x"})");
  // Stops the test here on failure, before the value is dereferenced below.
  ASSERT_TRUE(v.ok()) << v.message();
  // True for signed and unsigned storage alike, so it holds whichever of the two the parser picks
  // for 1.
  EXPECT_TRUE((*v)["i"].is_number_integer());
  EXPECT_TRUE((*v)["f"].is_number_float());
  EXPECT_TRUE(std::signbit((*v)["z"].get<double>()));
  EXPECT_EQ(compact_text(*v), R"({"e":1e-6,"f":1.0,"i":1,"s":"x","z":-0.0})");
}

TEST(JsonText, ParseFailures) {
  // In order: no text, an unclosed object, a missing value, a trailing comma, a cut-off literal,
  // and extra text after a complete value.
  const char* rows[] = {"", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":1} x"};
  for (const char* text : rows) {
    auto v = qvsound::parse_text(text);
    ASSERT_FALSE(v.ok()) << text;
    EXPECT_EQ(v.error().kind, qv::ErrorKind::invalid);
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // parser's own wording free.
    EXPECT_EQ(v.message().rfind("the text is not JSON (", 0), 0u) << v.message();
  }
}

}  // namespace
