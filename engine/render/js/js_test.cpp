/*
 * Tests the JSON conversions mostly through tables that pair an input with its expected result and
 * a reason printed on failure. Decimal reading and the colour curve are also compared with MPFR,
 * the first on random texts and the second on each of the 256 byte values. Inputs that may be
 * absent travel in a small wrapper, so that nothing and a JSON null stay different cases.
 */
#include "render/js/js.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace qv::js {
namespace {

using nlohmann::json;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Same number, sign of zero and NaN-ness included.
bool same(double a, double b) {
  // Two NaNs match whatever their payload. Other values are compared by pattern, which makes 0.0
  // and -0.0 different.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// An optional JSON value for the tables: nothing, or a value.
struct Arg {
  // An empty optional stands for nothing, while a JSON null is a value held inside it.
  std::optional<json> v;
  // The pointer refers into this object, so the Arg must outlive its use; the tables keep theirs
  // alive through the loop.
  const json* get() const { return v ? &*v : nullptr; }
};
const Arg nothing{};
// Takes a json by value so that plain literals in the tables convert on the way in. val(nullptr)
// therefore holds a JSON null and is not the same as nothing.
Arg val(json j) { return Arg{std::move(j)}; }

TEST(Number, Table) {
  struct Case {
    Arg in;
    double expect;
    const char* why;
  } cases[] = {
      {nothing, kNaN, "undefined"},
      {val(nullptr), 0, "null"},
      {val(true), 1, "true"},
      {val(false), 0, "false"},
      {val(12.5), 12.5, "float"},
      {val(-3), -3, "signed integer"},
      {val(json(uint64_t{18446744073709551615u})), 18446744073709551616.0, "u64 max to nearest f64"},
      {val(json(int64_t{-9223372036854775807 - 1})), -9223372036854775808.0, "i64 min"},
      {val(json(uint64_t{9007199254740993u})), 9007199254740992.0, "2^53+1 ties to even"},
      {val(json(kNaN)), kNaN, "a NaN float stays NaN"},
      // Texts: trimming.
      {val(" 12.5 "), 12.5, "spaces around"},
      {val(""), 0, "empty text"},
      {val("   "), 0, "only spaces"},
      {val("\t\n\v\f\r "), 0, "ASCII white space"},
      {val("\u00a012\u3000"), 12, "no-break and ideographic space"},
      {val("\u2028-3\u205f"), -3, "line separator, medium math space"},
      {val("\u00857\u1680"), 7, "next line, ogham space"},
      {val("\u2000\u200a\u2029\u202f8"), 8, "en quad, hair space, paragraph separator, narrow nbsp"},
      {val("\ufeff1"), kNaN, "BOM is not White_Space"},
      {val("\u200b1"), kNaN, "zero-width space is not White_Space"},
      // Texts: the literal grammar.
      {val("1e3"), 1000, "exponent"},
      {val("1E+3"), 1000, "capital exponent with sign"},
      {val("25e-1"), 2.5, "negative exponent"},
      {val("12."), 12, "trailing point"},
      {val(".5"), 0.5, "leading point"},
      {val("+.5e1"), 5, "plus sign, point, exponent"},
      {val("-0"), -0.0, "negative zero"},
      {val("-0.0e5"), -0.0, "negative zero with exponent"},
      {val("00012"), 12, "leading zeros are not octal"},
      {val("0.1"), 0.1, "correctly rounded"},
      {val("9007199254740993"), 9007199254740992.0, "tie to even down"},
      {val("9007199254740995"), 9007199254740996.0, "tie to even up"},
      {val("1.7976931348623157e308"), 1.7976931348623157e308, "largest finite"},
      {val("Infinity"), kInf, "word"},
      {val("inf"), kInf, "short word"},
      {val("-INFINITY"), -kInf, "word, sign, upper case"},
      {val("+iNf"), kInf, "word, mixed case"},
      {val("nan"), kNaN, "word nan"},
      {val("-NaN"), kNaN, "signed nan"},
      // Texts that do not parse.
      {val("0x10"), kNaN, "no hexadecimal"},
      {val("0b1"), kNaN, "no binary"},
      {val("0o7"), kNaN, "no octal"},
      {val("1,5"), kNaN, "no comma"},
      {val("1_000"), kNaN, "no separators"},
      {val("12px"), kNaN, "trailing unit"},
      {val("+"), kNaN, "lone plus"},
      {val("-"), kNaN, "lone minus"},
      {val("."), kNaN, "lone point"},
      {val("e5"), kNaN, "exponent without digits"},
      {val(".e5"), kNaN, "point and exponent only"},
      {val("1e"), kNaN, "exponent without digits"},
      {val("1e+"), kNaN, "signed exponent without digits"},
      {val("1e5.5"), kNaN, "fractional exponent"},
      {val("1 2"), kNaN, "inner space"},
      {val("1.2.3"), kNaN, "two points"},
      {val("--1"), kNaN, "two signs"},
      {val("+-1"), kNaN, "two signs"},
      {val("- 1"), kNaN, "space after sign"},
      {val("infinit"), kNaN, "cut word"},
      {val("infinityy"), kNaN, "long word"},
      {val("in f"), kNaN, "split word"},
      {val("\u0661"), kNaN, "Arabic-Indic digit"},
      // Overflow and underflow.
      {val("1e309"), kInf, "overflow"},
      {val("1.7976931348623159e308"), kInf, "rounds past the largest finite"},
      {val("-1e400"), -kInf, "negative overflow"},
      {val("1e99999999999999999999"), kInf, "huge exponent"},
      {val("1e-400"), 0.0, "underflow"},
      {val("-1e-400"), -0.0, "negative underflow keeps the sign"},
      {val("1e-99999999999999999999"), 0.0, "huge negative exponent"},
      {val("2.4703282292062327e-324"), 0.0, "just below half the least subnormal"},
      {val("2.4703282292062328e-324"), 4.9406564584124654e-324, "just above half the least subnormal"},
      {val("0e99999999999"), 0.0, "zero with huge exponent"},
      {val("0.0001e312"), 1e308, "leading fraction zeros count against the exponent"},
      {val("0." + std::string(400, '0') + "1e400"), 0.1, "long run of zeros"},
      {val("1" + std::string(400, '0') + "e-400"), 1, "long mantissa"},
      {val("1" + std::string(400, '0')), kInf, "long integer overflows"},
      // Arrays and objects.
      {val(json::array()), 0, "empty array"},
      {val(json::array({" 4 "})), 4, "one text"},
      {val(json::array({json::array({true})})), 1, "nested single element"},
      {val(json::array({json::array({json::array()})})), 0, "nested empty"},
      {val(json::array({nullptr})), 0, "one null"},
      {val(json::array({1, 2})), kNaN, "two elements"},
      {val(json::array({json::array({1, 2})})), kNaN, "nested two elements"},
      {val(json::array({json::object()})), kNaN, "one object"},
      {val(json::object()), kNaN, "empty object"},
      {val(json{{"a", 1}}), kNaN, "object"},
  };
  for (const Case& c : cases) {
    double got = number(c.in.get());
    // same is used in place of EXPECT_EQ, which would fail on expected NaNs and accept the wrong
    // sign of zero.
    EXPECT_TRUE(same(got, c.expect)) << c.why << ": " << (c.in.v ? c.in.v->dump() : "nothing") << " gave " << got
                                     << ", expected " << c.expect;
  }
}

TEST(Number, NestedSingleElementArraysUnwrap) {
  // The innermost value is a text with spaces, so after unwrapping it must still pass through
  // trimming and parsing.
  json v = " -5 ";
  for (int i = 0; i < 10000; ++i) {
    json outer = json::array();
    // Moving the inner value keeps each round cheap; copying would repeat the entire nest at each
    // level.
    outer.push_back(std::move(v));
    v = std::move(outer);
  }
  EXPECT_EQ(number(&v), -5);
  // The outer array still has one element, so unwrapping goes on for one level and meets the array
  // of two there, which gives NaN.
  v.back() = json::array({1, 2});  // now an array holding an array of two
  EXPECT_TRUE(std::isnan(number(&v)));
}

// Random decimal texts against MPFR's correctly rounded reading.
TEST(Number, DecimalTextsAreCorrectlyRounded) {
  std::mt19937_64 rng(20261227);
  mpfr_t ref;
  // The precision equals that of a double, so the reference is rounded to the nearest 53-bit value
  // when the text is read.
  mpfr_init2(ref, 53);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (rng() & 1) text += '-';
    int digits = 1 + static_cast<int>(rng() % 40);
    // point ranges from 0 to digits. At 0 the text starts with the point, as in ".5"; at digits
    // the loop below ends before reaching it and the text has no point at all.
    int point = static_cast<int>(rng() % (digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + rng() % 10);
    }
    // The exponent runs from -300 to 299. With up to 40 digits on either side of the point,
    // magnitudes can reach past the largest double and below the least subnormal, so overflow to
    // infinity and underflow to zero can both be drawn.
    int exponent = static_cast<int>(rng() % 600) - 300;
    text += "e" + std::to_string(exponent);
    mpfr_strtofr(ref, text.c_str(), nullptr, 10, MPFR_RNDN);
    double expect = mpfr_get_d(ref, MPFR_RNDN);
    json v = text;
    // A minus sign before digits that are all zero gives -0.0 on both sides, and same checks that
    // too.
    ASSERT_TRUE(same(number(&v), expect)) << text;
  }
  mpfr_clear(ref);
}

// Texts are judged by length alone, so "0" and "false" are true even though number gives 0 and NaN
// for them. In the same way an empty array is true here while number turns it into 0.
TEST(Truthy, Table) {
  struct Case {
    Arg in;
    bool expect;
    const char* why;
  } cases[] = {
      {nothing, false, "undefined"},
      {val(nullptr), false, "null"},
      {val(false), false, "false"},
      {val(true), true, "true"},
      {val(0), false, "integer zero"},
      {val(0u), false, "unsigned zero"},
      {val(0.0), false, "zero"},
      {val(-0.0), false, "negative zero"},
      {val(json(kNaN)), false, "NaN"},
      {val(0.5), true, "fraction"},
      {val(-1), true, "negative"},
      {val(""), false, "empty text"},
      {val("0"), true, "text 0"},
      {val("false"), true, "text false"},
      {val(" "), true, "space"},
      {val(json::array()), true, "empty array"},
      {val(json::object()), true, "empty object"},
      {val(json::array({0})), true, "array of zero"},
  };
  for (const Case& c : cases) EXPECT_EQ(truthy(c.in.get()), c.expect) << c.why;
}

TEST(Merge, Table) {
  struct Case {
    // In this library a braced list whose elements are all pairs starting with a text becomes an
    // object, so json{{"a", 1}} is {"a":1}. Arrays are spelled json::array to keep the two apart.
    json base, over, expect;
    const char* why;
  } cases[] = {
      {json{{"a", 1}, {"b", {{"x", 1}}}}, json{{"b", {{"y", 2}}}, {"c", nullptr}},
       json{{"a", 1}, {"b", {{"y", 2}}}, {"c", nullptr}}, "one level: nested object replaced, null kept"},
      {json(nullptr), json(5), json::object(), "neither is an object"},
      {json{{"a", 1}}, json(nullptr), json{{"a", 1}}, "over not an object"},
      {json::array({1}), json{{"a", 1}}, json{{"a", 1}}, "base not an object"},
      {json{{"a", json::array({1, 2})}}, json{{"a", json::array({3})}}, json{{"a", json::array({3})}},
       "arrays replaced whole"},
      {json{{"a", 1}}, json{{"a", nullptr}}, json{{"a", nullptr}}, "null replaces"},
      {json{{"b", 1}}, json{{"a", 2}, {"c", 3}}, json{{"a", 2}, {"b", 1}, {"c", 3}}, "union"},
  };
  for (const Case& c : cases) {
    json got = merge(c.base, c.over);
    // Checked separately because the result must be an object even when neither input is one, as
    // in the row with null and 5.
    EXPECT_TRUE(got.is_object()) << c.why;
    EXPECT_EQ(got, c.expect) << c.why << ": " << got.dump();
  }
  // Members come out in byte order of their names.
  EXPECT_EQ(merge(json{{"b", 1}, {"_", 0}}, json{{"Z", 2}, {"a", 3}}).dump(), R"({"Z":2,"_":0,"a":3,"b":1})");
}

// The fallback 7 differs from each accepted number in the table, so a result of 7 shows that the
// fallback was taken. The text "3" gives 7 because no text conversion happens here.
TEST(FiniteOr, Table) {
  struct Case {
    Arg in;
    double expect;
    const char* why;
  } cases[] = {
      {val("3"), 7, "a text is not a number"},
      {val(3), 3, "integer"},
      {val(-2.5), -2.5, "float"},
      {val(json(uint64_t{18446744073709551615u})), 18446744073709551616.0, "u64 to nearest f64"},
      {nothing, 7, "undefined"},
      {val(nullptr), 7, "null"},
      {val(true), 7, "boolean"},
      {val(json::array({3})), 7, "array"},
      {val(json::object()), 7, "object"},
      {val(json(kInf)), 7, "infinity"},
      {val(json(kNaN)), 7, "NaN"},
  };
  for (const Case& c : cases) EXPECT_TRUE(same(finite_or(c.in.get(), 7), c.expect)) << c.why;
}

TEST(HexToLinear, Table) {
  // Written with the same operations in the same order as the linear segment of the code, so the
  // results agree to the last bit. 10/255 is about 0.0392, below the switch at 0.04045.
  const double low10 = 10.0 / 255.0 / 12.92;
  // The row with three accented letters has two UTF-8 bytes per letter, six in all. It passes the
  // length check and must be refused by the digit check instead.
  struct Case {
    Arg in;
    std::optional<std::array<double, 3>> expect;
    const char* why;
  } cases[] = {
      {val("#fff"), std::array{1.0, 1.0, 1.0}, "short white"},
      {val(" #80ff00 "), std::array{0.21586050011389926, 1.0, 0.0}, "spaces around"},
      {val("000"), std::array{0.0, 0.0, 0.0}, "no number sign"},
      {val("#0a0a0a"), std::array{low10, low10, low10}, "byte 10: linear segment"},
      {val("#0b0b0b"), std::array{0.0033465357638991608, 0.0033465357638991608, 0.0033465357638991608},
       "byte 11: power segment"},
      {val("#AbCdEf"), std::array{0.4072402119017367, 0.61049557080786476, 0.86315721345410235}, "mixed case"},
      {val("\u00a0#123456\t"), std::array{0.0060488330228570539, 0.03433980680868217, 0.093058962846687451},
       "no-break space and tab around"},
      {val("#ffff"), std::nullopt, "four digits"},
      {val("#fffffff"), std::nullopt, "seven digits"},
      {val("#ggg"), std::nullopt, "not hexadecimal"},
      {val("#12345z"), std::nullopt, "last digit not hexadecimal"},
      {val("##fff"), std::nullopt, "two number signs"},
      {val("# fff"), std::nullopt, "space after the number sign"},
      {val("#ff ff0"), std::nullopt, "inner space"},
      {val("#"), std::nullopt, "number sign only"},
      {val(""), std::nullopt, "empty"},
      {val("#\u00e9\u00e9\u00e9"), std::nullopt, "six bytes, not hexadecimal"},
      {val(255), std::nullopt, "number"},
      {val(nullptr), std::nullopt, "null"},
      {nothing, std::nullopt, "undefined"},
  };
  for (const Case& c : cases) {
    auto got = hex_to_linear(c.in.get());
    // Agreement on presence is asserted first, so once got is known to hold a value, the expected
    // one can be read below as well.
    ASSERT_EQ(got.has_value(), c.expect.has_value()) << c.why;
    if (!got) continue;
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(same((*got)[i], (*c.expect)[i])) << c.why << " channel " << i;
  }
  // Each short digit is doubled: f becomes ff, 0 becomes 00 and a becomes aa.
  json short_form = "#f0a";
  json long_form = "#ff00aa";
  EXPECT_EQ(hex_to_linear(&short_form), hex_to_linear(&long_form));
}

// Every byte: the linear segment exactly, the power segment within one ulp of
// a correctly rounded pow of the same base.
TEST(HexToLinear, EveryByteAgainstMpfr) {
  mpfr_t base, power, result;
  mpfr_inits2(53, base, power, result, static_cast<mpfr_ptr>(nullptr));
  // 2.4 has no exact binary form. Loading it from a double gives MPFR the same rounded exponent
  // that std::pow receives.
  mpfr_set_d(power, 2.4, MPFR_RNDN);
  // Starts below zero so that byte 0, whose result is 0, passes the strictly increasing check.
  double previous = -1;
  for (int v = 0; v < 256; ++v) {
    char text[8];
    // %02x pads to two digits, so byte 10 gives "#0a0a0a". The seven characters and the terminator
    // fill the buffer exactly.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", v, v, v);
    json in = text;
    auto got = hex_to_linear(&in);
    ASSERT_TRUE(got) << text;
    double c = v / 255.0;
    double expect;
    // The two checks on v in these branches fix the switch between bytes 10 and 11: 10/255 is
    // about 0.0392 and 11/255 about 0.0431.
    if (c <= 0.04045) {
      expect = c / 12.92;
      EXPECT_TRUE(same((*got)[0], expect)) << text;
      EXPECT_LE(v, 10) << "linear segment ends at byte 10";
    } else {
      EXPECT_GE(v, 11) << "power segment starts at byte 11";
      // The base is computed in doubles just as in the code, so the comparison measures the error
      // of the power alone and not of the steps before it.
      mpfr_set_d(base, (c + 0.055) / 1.055, MPFR_RNDN);
      mpfr_pow(result, base, power, MPFR_RNDN);
      expect = mpfr_get_d(result, MPFR_RNDN);
      // The gap to the next double above expect is one unit in the last place there, so the bound
      // follows the size of the result.
      EXPECT_LE(std::fabs((*got)[0] - expect), std::nextafter(expect, kInf) - expect) << text;
    }
    EXPECT_EQ((*got)[0], (*got)[1]);
    EXPECT_EQ((*got)[0], (*got)[2]);
    EXPECT_GT((*got)[0], previous) << "increasing in the byte";
    previous = (*got)[0];
  }
  // previous now holds the result for byte 255, so full white must come out as exactly 1 and not a
  // neighbour of it.
  EXPECT_EQ(previous, 1.0);
  mpfr_clears(base, power, result, static_cast<mpfr_ptr>(nullptr));
}

TEST(PixelScale, Table) {
  // Two key lists for the same values. In the first the name is at index 1, the position
  // pixel_scale suggests; in the second index 1 holds "size" and the name is at index 3, so the
  // lookup must still find it when the suggestion is wrong.
  static constexpr std::string_view keys[] = {"moves", "__pixelScale", "size"};
  static constexpr std::string_view moved[] = {"moves", "size", "other", "__pixelScale"};
  struct Case {
    json values;
    double expect;
    const char* why;
  } cases[] = {
      {json::object(), 1, "missing"},
      {json{{"__pixelScale", 0}}, 1, "zero"},
      {json{{"__pixelScale", "wide"}}, 1, "text that is not a number"},
      {json{{"__pixelScale", nullptr}}, 1, "null is 0"},
      {json{{"__pixelScale", 2}}, 2, "number"},
      {json{{"__pixelScale", "2"}}, 2, "text"},
      {json{{"__pixelScale", " 0.5 "}}, 0.5, "text with spaces"},
      {json{{"__pixelScale", json::array({3})}}, 3, "single-element array"},
      {json{{"__pixelScale", true}}, 1, "true is 1"},
      {json{{"__pixelScale", -3}}, -3, "negative kept"},
      {json{{"__pixelScale", "Infinity"}}, kInf, "infinity kept"},
  };
  // The rows for "wide" and null reach 1 by different routes: the text converts to NaN and null
  // converts to 0, and pixel_scale replaces both.
  for (const Case& c : cases) {
    EXPECT_TRUE(same(pixel_scale(params::Params::from_json(keys, c.values)), c.expect)) << c.why;
    EXPECT_TRUE(same(pixel_scale(params::Params::from_json(moved, c.values)), c.expect)) << c.why << " (not second)";
  }
  // Parameters built without keys or values must also give 1.
  EXPECT_EQ(pixel_scale(params::Params()), 1);
}

}  // namespace
}  // namespace qv::js
