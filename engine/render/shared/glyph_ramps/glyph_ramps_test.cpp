/*
 * Checks the shared readers with tables of inputs, each row carrying a reason that is printed when
 * it fails. The rows lean on edge cases: absent against null, wrong JSON types, broken UTF-8 and
 * white space beyond ASCII. Expected dark colours come from a separate sRGB formula here, so the
 * hex decoding is compared with an independent calculation. The tests share no state and can run
 * in any order.
 */
#include "render/shared/glyph_ramps/glyph_ramps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
namespace glyphs = qv::glyphs;

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), which equals the
// number of characters in valid text. The blocks ramp has 13 bytes, one for the space and three
// for each of four blocks, and counts as 5.
size_t scalar_count(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xc0) != 0x80;
  return n;
}

// The sRGB decoding curve for one channel in 0 to 1. The value 10 / 255 is about 0.0392, under the
// 0.04045 limit, so it takes the linear branch and gives about 0.00304.
double srgb(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The rows follow the order of precedence: a usable custom ramp, then a known preset, then the
// detailed ramp. Rows that set both keys show which one wins.
TEST(Ramp, PresetsAndCustom) {
  struct Row {
    json step;
    std::string_view ramp;
    size_t length;
    const char* why;
  } rows[] = {
      {json::object(), glyphs::ramp_detailed, 23, "absent: detailed"},
      {{{"rampPreset", "blocks"}}, glyphs::ramp_blocks, 5, "blocks counts characters, not bytes"},
      {{{"rampPreset", "minimal"}}, glyphs::ramp_minimal, 10, "minimal"},
      {{{"rampPreset", "standard"}}, glyphs::ramp_standard, 70, "standard"},
      {{{"rampPreset", "Blocks"}}, glyphs::ramp_detailed, 23, "names compare exactly"},
      {{{"rampPreset", 2}}, glyphs::ramp_detailed, 23, "not a text"},
      {{{"customRamp", "   "}, {"rampPreset", "minimal"}}, glyphs::ramp_minimal, 10, "blank custom falls back"},
      {{{"customRamp", " ab "}, {"rampPreset", "minimal"}}, "ab", 2, "custom trimmed"},
      {{{"customRamp", "\u00a0x\u3000"}}, "x", 1, "script white space trimmed"},
      {{{"customRamp", 5}, {"rampPreset", "blocks"}}, glyphs::ramp_blocks, 5, "custom must be text"},
  };
  for (const Row& r : rows) {
    std::string got = glyphs::resolve_ramp(qv::params::Get(r.step));
    EXPECT_EQ(got, r.ramp) << r.why;
    // The length is checked apart from the text because the expected ramp is the header's own
    // constant: an edit to that constant would still satisfy the comparison above.
    EXPECT_EQ(scalar_count(got), r.length) << r.why;
  }
  // Pins both ends of the standard ramp, whose literal contains an escaped quote and backslash
  // that are easy to damage when editing.
  EXPECT_EQ(glyphs::ramp_standard.substr(0, 7), " .'`^\",");
  EXPECT_EQ(glyphs::ramp_standard.back(), '$');
}

// Each text goes through both functions. The broken sequences must pass through byte for byte,
// neither dropped nor replaced.
TEST(Ramp, TrimAndCharacters) {
  struct Row {
    std::string_view text;
    std::string_view trimmed;
    std::vector<std::string> chars;
    const char* why;
  } rows[] = {
      {"", "", {}, "empty"},
      {" .+ ", ".+", {" ", ".", "+", " "}, "ASCII"},
      {"\u3000\u2591\u2588\n", "\u2591\u2588", {"\u3000", "\u2591", "\u2588", "\n"}, "three-byte characters"},
      {"a\xff", "a\xff", {"a", "\xff"}, "a stray byte is one character"},
      {"\xe2\x96", "\xe2\x96", {"\xe2", "\x96"}, "a cut sequence splits into its bytes"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(glyphs::trim_js_space(r.text), r.trimmed) << r.why;
    // Splitting gets the untrimmed text, so the spaces around ".+" appear as characters of their
    // own.
    EXPECT_EQ(glyphs::characters(r.text), r.chars) << r.why;
  }
}

TEST(Colour, NormalizeBackground) {
  // Each channel of #0A0A0A is 10 of 255, so one decoded value serves red, green and blue.
  double dark = srgb(10 / 255.0);
  struct Row {
    json value;
    glyphs::LinearRgba want;
    const char* why;
  } rows[] = {
      {json::array({1, "x", 0.5, 0.25}), {1, 0, 0.5, 0.25}, "text lane is 0, fourth is alpha"},
      {json::array({2, -1, 0.5}), {2, -1, 0.5, 1}, "not clamped, alpha 1"},
      {json::array({0.2, 0.3}), {dark, dark, dark, 1}, "two elements is not a colour"},
      {"#fff", {1, 1, 1, 1}, "short hex"},
      {"fff", {1, 1, 1, 1}, "without #"},
      {"#000000", {0, 0, 0, 1}, "black"},
      {"nope", {dark, dark, dark, 1}, "fallback #0A0A0A"},
  };
  for (const Row& r : rows) {
    auto got = glyphs::normalize_background(&r.value);
    // Compares with a tolerance of a few units in the last place, since the expected dark value is
    // worked out separately from the reader's.
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(got[i], r.want[i]) << r.why << " lane " << i;
  }
}

TEST(Colour, InkColorOr) {
  // The fallback text stands in only for a value that is not there; a value
  // that is there but unreadable gets the fixed "#0A0A0A", as
  // normalize_background gives it.
  const double dark = srgb(10 / 255.0);
  const glyphs::LinearRgba white{1, 1, 1, 1}, red{1, 0, 0, 1}, near_black{dark, dark, dark, 1};
  struct Row {
    std::optional<json> value;  // nothing: the key is absent
    const char* fallback;
    glyphs::LinearRgba want;
    const char* why;
  } rows[] = {
      {std::nullopt, "#fff", white, "absent: the fallback"},
      {json(nullptr), "#fff", white, "null: the fallback"},
      {std::nullopt, "ff0000", red, "the fallback reads like a value"},
      {json("#ff0000"), "#fff", red, "a colour wins over the fallback"},
      {json(" #f00 "), "#fff", red, "short form with white space"},
      {json::array({0.5, 0.25, 1}), "#fff", (glyphs::LinearRgba{0.5, 0.25, 1, 1}), "linear components"},
      {json(3), "#fff", near_black, "a number is no colour"},
      {json("nope"), "#fff", near_black, "a text that is no colour"},
      {json(""), "#fff", near_black, "the empty text is there"},
      {json::array({0.2, 0.3}), "#fff", near_black, "two components are no colour"},
      {std::nullopt, "nope", near_black, "an unreadable fallback"},
  };
  for (const Row& r : rows) {
    // An empty optional becomes a null pointer, while json(nullptr) becomes a pointer to a JSON
    // null. Both must lead to the fallback, and they reach it through different halves of the same
    // condition.
    const json* value = r.value ? &*r.value : nullptr;
    // Array equality is exact, unlike the lane checks in NormalizeBackground: the decoded
    // near-black has to be the same double as dark.
    EXPECT_EQ(glyphs::ink_color_or(value, r.fallback), r.want) << r.why;
  }
}

TEST(Numbers, ClampsAndPicks) {
  // The texts "5" and "inf" look like numbers but are JSON strings. These clamps must treat them
  // as unusable, unlike canvas_pixel_scale, which does convert text.
  json five_text = "5", twelve = 12, neg = -3, half = 0.5, inf_text = "inf";
  EXPECT_EQ(glyphs::clamp(&five_text, 0, 10), 0) << "text is not converted";
  EXPECT_EQ(glyphs::clamp(&twelve, 0, 10), 10);
  EXPECT_EQ(glyphs::clamp(nullptr, 2, 10), 2) << "absent gives lo";
  EXPECT_EQ(glyphs::clamp(&half, std::numeric_limits<double>::quiet_NaN(), 10), 10) << "NaN lo gives hi";
  EXPECT_EQ(glyphs::clamp01(&neg), 0);
  EXPECT_EQ(glyphs::clamp01(&half), 0.5);
  EXPECT_EQ(glyphs::clamp01(&inf_text), 0);
  json tint = "tint", other = "Tint";
  EXPECT_EQ(glyphs::pick_one(&tint, {"multi", "tint"}, "multi"), "tint");
  EXPECT_EQ(glyphs::pick_one(&other, {"multi", "tint"}, "multi"), "multi");
  // The fallback is returned as given and need not be among the allowed names.
  EXPECT_EQ(glyphs::pick_one(nullptr, {"multi"}, "x"), "x");
  EXPECT_EQ(glyphs::color_mode_code("original"), 1);
  EXPECT_EQ(glyphs::color_mode_code("multi"), 2);
  EXPECT_EQ(glyphs::color_mode_code("tint"), 3);
  EXPECT_EQ(glyphs::color_mode_code("mono"), 0);
}

TEST(Numbers, CanvasPixelScale) {
  struct Row {
    json step;
    double width, want;
    const char* why;
  } rows[] = {
      {json::object(), 1920, 1, "absent"},
      {{{"lookFrameWidth", 0}}, 1920, 1, "zero"},
      {{{"lookFrameWidth", 960}}, 1920, 2, "half the output"},
      {{{"lookFrameWidth", "480"}}, 1920, 4, "script number coercion"},
      {{{"lookFrameWidth", 2}}, 0, 0.5, "an output width of 0 counts as 1"},
  };
  // Exact comparison works because the expected ratios, 1, 2, 4 and 0.5, are represented exactly
  // in a double.
  for (const Row& r : rows) EXPECT_EQ(glyphs::canvas_pixel_scale(qv::params::Get(r.step), r.width), r.want) << r.why;
}

}  // namespace
