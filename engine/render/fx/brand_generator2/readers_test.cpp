/*
 * Checks the parameter readers with tables of rows, where a row holds an input, the wanted result
 * and, in most tables, the reason for it. Rows with an `absent` flag pass a null pointer instead
 * of the JSON value, because a missing parameter and a JSON null are read differently. A wanted
 * NaN is tested with isnan, since NaN never equals itself.
 */
#include "render/fx/brand_generator2/readers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using nlohmann::json;
using namespace qv::fx::brand_generator2;

TEST(BrandGenerator2Readers, LookupFindsNamesAndScriptInheritedOnes) {
  // "undefined" and "1" are in the list so that an absent value and a number can both match by
  // their text, at indices 1 and 2.
  const std::initializer_list<std::string_view> names = {"a", "undefined", "1"};
  const struct {
    json value;
    bool absent;
    double want;  // NaN for NaN
    const char* why;
  } rows[] = {
      {"a", false, 0, "first name"},
      {1, false, 2, "a number's text"},
      {2, false, 9, "no such name"},
      {nullptr, true, 1, "absent reads as undefined"},
      {"toString", false, NAN, "inherited name"},
      {"__proto__", false, NAN, "inherited name"},
      {"propertyIsEnumerable", false, NAN, "inherited name"},
      {nullptr, false, 9, "null reads as the text null"},
      {json::array({"a"}), false, 0, "a one-element array's text"},
  };
  // The fallback 9 lies outside the indices 0 to 2, so a fallback cannot pass for a match.
  for (const auto& r : rows) {
    const double got = lookup(r.absent ? nullptr : &r.value, names, 9);
    if (std::isnan(r.want))
      EXPECT_TRUE(std::isnan(got)) << r.why;
    else
      EXPECT_EQ(got, r.want) << r.why;
  }
  // Here the text "undefined" is not among the names, so the absent value falls through to the
  // fallback 4.
  EXPECT_EQ(lookup(nullptr, {"x"}, 4), 4) << "absent without an undefined name";
}

// Covers both digit forms, the clean-up of hash signs and white space, and both levels of
// fallback. The number 123456 is read as its decimal text, so its first byte is 0x12.
TEST(BrandGenerator2Readers, HexColoursAsTheScriptReadsThem) {
  const struct {
    json value;
    bool absent;
    const char* fallback;
    std::array<double, 3> want;
    const char* why;
  } rows[] = {
      {" #ABC ", false, "#f4f3ef", {0xAA / 255.0, 0xBB / 255.0, 0xCC / 255.0}, "short form, white space"},
      {"##12ab34", false, "#f4f3ef", {0x12 / 255.0, 0xab / 255.0, 0x34 / 255.0}, "two hash signs"},
      {"12#ab34", false, "#f4f3ef", {0x12 / 255.0, 0xab / 255.0, 0x34 / 255.0}, "every hash sign goes"},
      {"red", false, "#f4f3ef", {0xf4 / 255.0, 0xf3 / 255.0, 0xef / 255.0}, "invalid gives the fallback"},
      {123456, false, "#000000", {0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0}, "a number as its text"},
      {nullptr, false, "#0a0a0a", {10 / 255.0, 10 / 255.0, 10 / 255.0}, "null uses the fallback"},
      {nullptr, true, "#ef282d", {0xef / 255.0, 0x28 / 255.0, 0x2d / 255.0}, "absent uses the fallback"},
      {"zz", false, "nope", {0, 0, 0}, "invalid fallback gives black"},
      {"\u3000#fff\u00a0", false, "#000", {1, 1, 1}, "script white space trimmed"},
      {"#1234567", false, "#010203", {1 / 255.0, 2 / 255.0, 3 / 255.0}, "seven digits are invalid"},
  };
  // Exact equality of doubles holds because the wanted values use the same division of a byte by
  // 255.0 as the reader.
  for (const auto& r : rows) EXPECT_EQ(hex_rgb(r.absent ? nullptr : &r.value, r.fallback), r.want) << r.why;
}

// The two near misses for an own face fail for different reasons: one has 69 characters, the other
// has the right 68 but ends in "g", which is no hex digit.
TEST(BrandGenerator2Readers, FaceFamilies) {
  const std::string own = "OWN-" + std::string(64, 'a');
  const struct {
    json value;
    bool absent;
    std::string want;
  } rows[] = {
      {"inter", false, "inter"},
      {"vt323", false, "vt323"},
      {"JetBrains Mono", false, "\"JetBrains Mono\", ui-monospace, monospace"},
      {own, false, own},
      {own + "0", false, "\"" + own + "0\", ui-monospace, monospace"},
      {"own-" + std::string(63, 'f') + "g", false, "\"own-" + std::string(63, 'f') + "g\", ui-monospace, monospace"},
      {7, false, "\"7\", ui-monospace, monospace"},
      {nullptr, true, "\"undefined\", ui-monospace, monospace"},
  };
  for (const auto& r : rows) EXPECT_EQ(brand2_family(r.absent ? nullptr : &r.value), r.want) << r.want;
}

// Each row looks at one member only, through a member pointer, so the other members may hold
// anything.
TEST(BrandGenerator2Readers, NumbersFallBackClampAndRound) {
  // The default of `spacing` is text that is no number, which is how a NaN gets through to the
  // result. emissiveGain needs no entry, as its reader has its own fallback of 1.
  const json defaults = {{"seed", 7}, {"maxMarks", 60}, {"spacing", "x"}, {"threshold", 0.2}};
  const struct {
    json values;
    double P2::*field;
    double want;  // NaN for NaN
    const char* why;
  } rows[] = {
      {{{"seed", 2.5}}, &P2::seed, 3, "halves round up"},
      {{{"seed", -0.5}}, &P2::seed, 0, "clamped to 0 first"},
      {{{"seed", 9998.5}}, &P2::seed, 9999, "rounded after the clamp"},
      {{{"seed", "abc"}}, &P2::seed, 7, "unparsable text takes the default"},
      {{{"seed", " 12 "}}, &P2::seed, 12, "text number"},
      {{{"maxMarks", 7.6}}, &P2::maxMarks, 7.6, "maxMarks is not rounded"},
      {{{"maxMarks", 1e9}}, &P2::maxMarks, 250, "upper bound"},
      {json::object(), &P2::spacing, NAN, "a default that is not a number leaves NaN"},
      {{{"threshold", nullptr}}, &P2::threshold, 0, "null is 0"},
      {{{"threshold", true}}, &P2::threshold, 1, "true is 1"},
      {{{"emissiveGain", 40}}, &P2::emissiveGain, 40, "no upper bound"},
      {{{"emissiveGain", "x"}}, &P2::emissiveGain, 1, "not finite gives 1"},
      {{{"emissiveGain", -3}}, &P2::emissiveGain, 0, "negative gives 0"},
      {json::object(), &P2::emissiveGain, 1, "absent gives 1"},
      {{{"leadMarks", 1.5}}, &P2::leadMarks, 2, "rounded field"},
      {{{"chainStep", 1}}, &P2::chainStep, 0.995, "upper bound below 1"},
      {{{"pictureContrast", -500}}, &P2::pictureContrast, -100, "negative lower bound"},
  };
  for (const auto& r : rows) {
    const P2 p = brand2_params(r.values, defaults);
    if (std::isnan(r.want))
      EXPECT_TRUE(std::isnan(p.*r.field)) << r.why;
    else
      EXPECT_EQ(p.*r.field, r.want) << r.why;
  }
}

// Truthiness follows the script: 0 and "" leave the text alone, while the word "no" is a non-empty
// string and turns capitals on. Upper-casing may lengthen the text, as "ß" becomes "SS" and the
// single ligature "ﬁ" becomes "FI".
TEST(BrandGenerator2Readers, CaseFollowsCaps) {
  const struct {
    json values;
    json value;
    std::string want;
  } rows[] = {
      {{{"caps", true}}, "straße", "STRASSE"},
      {{{"caps", 0}}, "straße", "straße"},
      {{{"caps", ""}}, "Mixed", "Mixed"},
      {{{"caps", "no"}}, "ﬁx", "FIX"},
      {{{"caps", true}}, 1.5e-7, "1.5E-7"},
      {{{"caps", true}}, nullptr, ""},
  };
  for (const auto& r : rows) EXPECT_EQ(P2::case_of(r.values, &r.value), r.want) << r.value.dump();
  // A null pointer and a JSON null, the last row above, must both give empty text.
  EXPECT_EQ(P2::case_of(json{{"caps", true}}, nullptr), "");
  EXPECT_EQ(P2::case_of_str(json{{"caps", json::array()}}, "ab"), "AB") << "an empty array is truthy";
}

}  // namespace
