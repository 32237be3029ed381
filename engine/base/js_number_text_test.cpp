/*
 * Checks the number text against a fixture of bit patterns with expected strings, then the JSON
 * and plain string forms against tables. Bit patterns let the fixture name each double exactly,
 * with no decimal reading in between. The tables hold the cases where the two forms differ or a
 * number changes on its way to a double.
 */
#include "base/js_number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

namespace {

using nlohmann::json;

// fixtures/js_numbers.txt, written by fixtures/make_js_numbers.js under Node:
// each line the f64's bits in hex and String(x).
TEST(JsNumberText, WritesEveryNumberAsNodeDoes) {
  std::ifstream in(std::string(QV_TEST_FIXTURES) + "/js_numbers.txt");
  ASSERT_TRUE(in) << "no fixture";
  std::string bits, text;
  int rows = 0;
  // Stops at the first line that does not give two words.
  while (in >> bits >> text) {
    const double x = std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(bits, nullptr, 16)));
    EXPECT_EQ(qv::js_number_string(x), text) << "bits " << bits;
    ++rows;
  }
  // Guards against a pass on an empty or cut-off fixture, where the loop would compare little or
  // nothing.
  EXPECT_GT(rows, 50);
}

TEST(JsNumberText, JsonNumbersAndValues) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    const char* text;
  } numbers[] = {{inf, "null"}, {-inf, "null"}, {std::nan(""), "null"}, {-0.0, "0"}, {1e21, "1e+21"}, {0.5, "0.5"}};
  for (const auto& r : numbers) {
    // Starts non-empty to show that the function appends rather than replaces.
    std::string out = "x";
    qv::js_json_number(out, r.in);
    EXPECT_EQ(out, std::string("x") + r.text) << r.in;
  }

  json object = json::object();
  // Inserted as b, then a; the expected text has a first, since the JSON object sorts its keys.
  object["b"] = 1;
  object["a"] = json::array({true, nullptr, "q\"\tz", json::object({{"d", 2.5}, {"c", json::array()}})});
  const struct {
    json in;
    const char* text;
  } values[] = {
      {object, R"({"a":[true,null,"q\"\tz",{"c":[],"d":2.5}],"b":1})"},
      {json(std::string("\x1f\x7f\b\f\r\n\\ é")), "\"\\u001f\x7f\\b\\f\\r\\n\\\\ é\""},
      {json(9007199254740993ULL), "9007199254740992"},
      {json(-5), "-5"},
      {json(1e-7), "1e-7"},
      {json::array(), "[]"},
  };
  // 9007199254740993 is 2^53 + 1, halfway between two doubles; the tie goes to the even one, so
  // the text ends in 2.
  for (const auto& r : values) {
    std::string out;
    qv::js_json(&r.in, out);
    EXPECT_EQ(out, r.text) << r.in.dump();
  }
  std::string absent;
  qv::js_json(nullptr, absent);
  EXPECT_EQ(absent, "null");
}

// 18014398509481985 is 2^54 + 1, where doubles lie 4 apart, so it prints as 2^54. The array rows
// show null as empty inside an array, while null alone is "null".
TEST(JsNumberText, ToStringOfValues) {
  const struct {
    json in;
    const char* text;
  } rows[] = {
      {json::array({nullptr, 1, "x"}), ",1,x"},
      {json::array(), ""},
      {json::array({json::array({1, 2}), 3}), "1,2,3"},
      {json::object({{"a", 1}}), "[object Object]"},
      {json::object(), "[object Object]"},
      {json(true), "true"},
      {json(false), "false"},
      {json(nullptr), "null"},
      {json(-0.0), "0"},
      {json(0.1), "0.1"},
      {json(18014398509481985LL), "18014398509481984"},
      {json("text"), "text"},
  };
  for (const auto& r : rows) EXPECT_EQ(qv::js_string(r.in), r.text) << r.in.dump();
}

}  // namespace
