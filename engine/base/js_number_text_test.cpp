#include "base/js_number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(JsNumberText, WritesNumbersAsTheScriptDoes) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    const char* text;
    const char* why;
  } rows[] = {
      {0.0, "0", "zero"},
      {-0.0, "0", "minus zero loses its sign"},
      {std::nan(""), "NaN", "not a number"},
      {inf, "Infinity", "infinity"},
      {-inf, "-Infinity", "minus infinity"},
      {123, "123", "whole number"},
      {-42, "-42", "negative whole number"},
      {1e20, "100000000000000000000", "the largest power of ten written out"},
      {1e21, "1e+21", "from 1e21 on with an exponent"},
      {1.5e300, "1.5e+300", "several digits before the exponent"},
      {123.456, "123.456", "point inside the digits"},
      {0.1, "0.1", "shortest digits of 0.1"},
      {0.000001, "0.000001", "1e-6 still without an exponent"},
      {1e-7, "1e-7", "below 1e-6 with an exponent"},
      {-1.5e-7, "-1.5e-7", "negative with a fraction exponent"},
      {5e-324, "5e-324", "the smallest subnormal"},
      {0.1 + 0.2, "0.30000000000000004", "round-trip digits"},
      {9007199254740993.0, "9007199254740992", "integers past 2^53 print their double"},
  };
  for (const auto& r : rows) EXPECT_EQ(qv::js_number_string(r.in), r.text) << r.why;
}

}  // namespace
