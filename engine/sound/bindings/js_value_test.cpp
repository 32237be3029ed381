/*
 * Compares the conversions, and jump_hash from the player, with tables computed under Node.js,
 * then checks chosen edge cases by hand. The tables hold inputs beside expected results, and
 * numbers from ToNumber are compared by their bits.
 */
#include "sound/bindings/js_value.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "sound/bindings/player.h"

namespace qvsound {
namespace {

using nlohmann::json;

// Fixture tables computed once by fixtures/gen_js_values.js under Node.js.
json read_fixture(const char* name) {
  // QV_TEST_FIXTURES must be defined by the build as the folder of the tables. A file that cannot
  // be opened leaves the text empty, and json::parse then throws, which fails the test.
  std::ifstream in(std::string(QV_TEST_FIXTURES) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

std::string hex_bits(double v) {
  // Sixteen hex digits and the closing zero. 1.0 prints as 3ff0000000000000.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
  return buf;
}

TEST(JsNumber, MatchesNodeTable) {
  json rows = read_fixture("js_number.json");
  // Without a minimum size, an emptied table would pass, because the loop would check nothing.
  ASSERT_GT(rows.size(), 100u);
  for (const json& row : rows) {
    const json& in = row["in"];
    std::string expected = row["bits"].get<std::string>();
    // Comparing bits tells -0 from 0, which == would not. The exception below covers NaN alone:
    // 7ff0000000000000 is infinity and shares the prefix, so it is excluded by name.
    std::string got = hex_bits(js_number(in));
    // NaN payloads may differ; any NaN is the script's NaN.
    if (std::isnan(js_number(in)) && expected.substr(0, 3) == "7ff" && expected != "7ff0000000000000") continue;
    EXPECT_EQ(got, expected) << "ToNumber of " << in.dump();
  }
}

TEST(JsNumber, EdgeCases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    json in;
    double expected;
    const char* why;
  };
  // A sign is accepted before a decimal but not before a prefix, and the nested list shows
  // js_number unwrapping one level per call.
  const Row rows[] = {
      {" 0x1F ", 31, "hex with blanks"},
      {"-0x1F", nan, "no sign before a prefix"},
      {"1e3", 1000, "exponent"},
      {".5", 0.5, "leading point"},
      {"5.", 5, "trailing point"},
      {"1_0", nan, "separator is not a digit"},
      {"Infinity", inf, "the script's infinity"},
      {"infinity", nan, "case-sensitive"},
      {json::array({json::array({"4"})}), 4, "nested one-element lists unwrap"},
      {json::array({true}), nan, "a boolean element"},
      {"\u00855", 5, "U+0085 is Unicode white space"},
  };
  for (const Row& row : rows) {
    double got = js_number(row.in);
    // NaN needs its own branch, since EXPECT_EQ would fail on two NaNs.
    if (std::isnan(row.expected)) {
      EXPECT_TRUE(std::isnan(got)) << row.why;
    } else {
      EXPECT_EQ(got, row.expected) << row.why;
    }
  }
  // nullptr picks the pointer overload and so means a missing value; a JSON null would give 0.
  EXPECT_TRUE(std::isnan(js_number(nullptr))) << "missing value";
}

TEST(JsString, MatchesNodeTable) {
  json rows = read_fixture("js_string.json");
  ASSERT_GT(rows.size(), 40u);
  for (const json& row : rows) {
    EXPECT_EQ(js_string(row["in"]), row["out"].get<std::string>()) << "ToString of " << row["in"].dump();
  }
}

TEST(JsString, EdgeCases) {
  struct Row {
    json in;
    const char* expected;
    const char* why;
  };
  // 1e20 lies above the int64 range, so an integer cast on the way to text would fail that row.
  const Row rows[] = {
      {json::array({1, nullptr, "a"}), "1,,a", "null element is empty"},
      {json(3.0), "3", "integral float"},
      {json(-0.0), "0", "negative zero"},
      {json(1e20), "100000000000000000000", "integral below 1e21, no saturation at 2^63"},
      {json(1152921504606846976.0), "1152921504606847000", "2^60: shortest digits padded with zeros, as Node"},
  };
  for (const Row& row : rows) EXPECT_EQ(js_string(row.in), row.expected) << row.why;
}

TEST(JumpHash, MatchesNodeTransliteration) {
  json rows = read_fixture("jump_hash.json");
  ASSERT_GT(rows.size(), 50u);
  for (const json& row : rows) {
    const std::string uid = row["uid"].get<std::string>();
    const auto counter = row["counter"].get<std::uint32_t>();
    // Compared exactly, so the C++ arithmetic has to reproduce the script's double to the last
    // bit.
    EXPECT_EQ(bindings::jump_hash(uid, counter), row["value"].get<double>()) << uid << " #" << counter;
  }
}

}  // namespace
}  // namespace qvsound
