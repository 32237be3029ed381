#include "sound/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace qvsound {
namespace {

TEST(JsonNumber, ShortestTextThatReadsBack) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double x;
    const char* text;
    const char* why;
  } rows[] = {
      {100, "1e+02", "a whole number ending in 0 takes exponent form"},
      {260, "2.6e+02", "two significant digits"},
      {1800, "1.8e+03", ""},
      {30, "3e+01", ""},
      {15, "15", "no trailing zero"},
      {0.6, "0.6", ""},
      {4, "4", ""},
      {-0.0, "-0", "the sign of zero is kept"},
      {0.1 + 0.2, "0.30000000000000004", "needs all 17 digits"},
      {inf, "0", "not finite"},
      {std::nan(""), "0", "not finite"},
  };
  for (const Row& r : rows) EXPECT_EQ(json_number(r.x), r.text) << r.why;
}

TEST(JsonText, EscapesAndRepairsUtf8) {
  struct Row {
    std::string in;
    std::string out;
    const char* why;
  } rows[] = {
      {"plain", "\"plain\"", ""},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", "quote and backslash"},
      {"tab\there\n", "\"tab\\u0009here\\u000a\"", "control bytes as \\u00XX"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5\"", "valid UTF-8 copied"},
      {"a\xFFz", "\"a\xEF\xBF\xBDz\"", "a byte that never starts a character"},
      {"a\xE2\x82", "\"a\xEF\xBF\xBD\"", "a cut sequence at the end is one replacement"},
      {"\xE2\x82z", "\"\xEF\xBF\xBDz\"", "a cut sequence before ASCII"},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "an overlong form"},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "a surrogate"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(json_text(r.in), r.out) << r.why;
    EXPECT_TRUE(nlohmann::json::accept(json_text(r.in))) << r.why;
  }
}

TEST(Snap, RoundsToStepAndClamps) {
  struct Row {
    double value, step, min, max, out;
    const char* why;
  } rows[] = {
      {181, 10, 50, 600, 180, "nearest multiple"},
      {185, 10, 50, 600, 190, "halves go up"},
      {4, 10, 50, 600, 50, "clamped to min"},
      {1000, 10, 50, 600, 600, "clamped to max"},
      {1.013, 0.02, 0.4, 2.4, 1.02, "a step with decimals"},
      {std::nan(""), 0.02, 0.4, 2.4, 0.4, "not finite gives min"},
      {0.123456, 0, 0, 1, 0.12346, "no step: five decimals, three more than 0.01 has"},
      {255, 10, 20, 1800, 260, "255 / 10 + 0.5 is 26"},
  };
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(snap(r.value, r.step, r.min, r.max), r.out) << r.why;
}

}  // namespace
}  // namespace qvsound
