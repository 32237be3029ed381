/*
 * Tables of literals with the expected answer and the reason for each row, one table per function.
 * The grammar, case folding and overflow helpers work on text alone; the last table checks the
 * values actually read, including both ends of a double's range.
 */
#include "base/decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace {

// The refused rows fail in different ways: "." and "e5" have no mantissa digits, "1e+" has no
// exponent digits, and "1.2.3" or "0x10" stop the scan before the end of the text.
TEST(DecimalText, LiteralGrammar) {
  struct Row {
    std::string_view text;
    bool literal;
    const char* why;
  } rows[] = {
      {"0", true, "one digit"},
      {"12.5", true, "digits, point, digits"},
      {"12.", true, "a point may end the digits"},
      {".5", true, "digits may start after the point"},
      {"1e5", true, "exponent without sign"},
      {"1.5E-7", true, "capital E and a negative exponent"},
      {".5e+3", true, "explicit plus in the exponent"},
      {"", false, "empty"},
      {".", false, "a point alone has no digits"},
      {"e5", false, "no mantissa digits"},
      {"1e", false, "exponent without digits"},
      {"1e+", false, "exponent sign without digits"},
      {"+1", false, "signs are the reader's business"},
      {"-1", false, "signs are the reader's business"},
      {" 1", false, "white space is the reader's business"},
      {"1 ", false, "trailing white space"},
      {"1.2.3", false, "a second point"},
      {"0x10", false, "no hex"},
      {"1_000", false, "no separators"},
      {"inf", false, "words are the reader's business"},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::is_decimal_literal(r.text), r.literal) << r.text << ": " << r.why;
}

// The last row is a capital and a small accented e in UTF-8: their second bytes lie outside A to
// Z, so they are compared unchanged and differ.
TEST(DecimalText, EqualsIgnoringCase) {
  struct Row {
    std::string_view text, lower;
    bool equal;
    const char* why;
  } rows[] = {
      {"inf", "inf", true, "same text"},
      {"INFINITY", "infinity", true, "capitals are lowered"},
      {"NaN", "nan", true, "mixed case"},
      {"nan ", "nan", false, "lengths differ"},
      {"", "", true, "both empty"},
      {"\xC3\x89", "\xC3\xA9", false, "only ASCII letters are folded"},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::equals_ignoring_case(r.text, r.lower), r.equal) << r.why;
}

// The sum tested is integer digits - 1 - index of the first non-zero digit + exponent. "0.001e4"
// gives 1 - 1 - 3 + 4 = 1, too large; "00012e-1" gives 5 - 1 - 3 - 1 = 0, not. The rows with
// twenty nines check that the exponent is capped while it is read, before it can overflow its
// integer.
TEST(DecimalText, OverflowSide) {
  struct Row {
    std::string_view literal;
    bool overflows;
    const char* why;
  } rows[] = {
      {"1e309", true, "past the largest double"},
      {"1e-400", false, "below the smallest subnormal"},
      {"0.001e3", false, "first digit at 10^0"},
      {"0.001e4", true, "first digit at 10^1"},
      {"00012e-1", false, "leading zeros do not count: 1.2"},
      {"00012e-0", true, "12 is at 10^1"},
      {"0e999", false, "zero never overflows"},
      {"0.000", false, "zeros only"},
      {"1e99999999999999999999", true, "saturated exponent"},
      {"1e-99999999999999999999", false, "saturated negative exponent"},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::decimal_literal_overflows(r.literal), r.overflows) << r.literal << ": " << r.why;
}

// "1e309" and "1e-400" are out of range for from_chars, so these rows exercise the strtod_l path.
TEST(DecimalText, ReadsToTheNearestDouble) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Row {
    std::string_view literal;
    double value;
    const char* why;
  } rows[] = {
      {"0.1", 0.1, "nearest double"},
      {"2.5e3", 2500.0, "exponent"},
      {".5", 0.5, "no integer digits"},
      {"1e309", inf, "overflow rounds to infinity"},
      {"4.9406564584124654e-324", 4.9406564584124654e-324, "smallest subnormal is kept"},
      {"1e-400", 0.0, "far below the range gives zero"},
  };
  for (const Row& r : rows) {
    auto v = qv::read_decimal_literal(r.literal);
    ASSERT_TRUE(v.has_value()) << r.why;
    EXPECT_EQ(*v, r.value) << r.literal << ": " << r.why;
    // 0.0 and -0.0 compare equal, so the sign is checked apart; a literal carries none.
    EXPECT_FALSE(std::signbit(*v)) << r.why;
  }
}

}  // namespace
