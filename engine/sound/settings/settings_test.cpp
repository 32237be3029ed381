/*
 * Checks that caller JSON of many shapes ends up as bounded settings, and that equal settings give
 * one text and one hash. Most tests run a table of JSON inputs through Settings::from_json and
 * compare a field, the whole object or its text with the expected result. The default text serves
 * as a common reference: inputs without a usable setting must produce it. The hash test then fixes
 * the numbers derived from that text.
 */
#include "sound/settings/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using nlohmann::json;
using qvsound::Settings;

// Keys stand in byte order, not table order: "kickHigh" precedes "kickLow" because H sorts before
// L. Integral defaults keep ".0". A changed default, key or number format shows up here, and the
// expected default hash further down depends on the same text.
constexpr const char* kDefaultText =
    "{\"kickHigh\":100.0,\"kickLow\":20.0,\"kickSensitivity\":0.55,\"release\":180.0,"
    "\"snareCenter\":1250.0,\"snareSensitivity\":0.55,\"snareSeparation\":0.0,"
    "\"voiceInstrumentRejection\":0.0,\"voiceSensitivity\":0.55}";

TEST(Settings, DefaultsFollowTheTable) {
  // The expected values are written out instead of taken from settings_table, so an edited default
  // fails here rather than agreeing with itself.
  Settings s;
  EXPECT_EQ(s.kick_sensitivity, 0.55);
  EXPECT_EQ(s.snare_sensitivity, 0.55);
  EXPECT_EQ(s.voice_sensitivity, 0.55);
  EXPECT_EQ(s.release_ms, 180.0);
  EXPECT_EQ(s.kick_low, 20.0);
  EXPECT_EQ(s.kick_high, 100.0);
  EXPECT_EQ(s.snare_center, 1250.0);
  EXPECT_EQ(s.snare_separation, 0.0);
  EXPECT_EQ(s.voice_instrument_rejection, 0.0);
  EXPECT_EQ(s.text(), kDefaultText);
}

TEST(Settings, ValuesThatAreNotSettingsGiveTheDefaults) {
  struct Row {
    json value;
    const char* why;
  };
  // The wrongly cased key carries 0.9, a valid value different from the default 0.55, so matching
  // without regard to case would be noticed.
  const Row rows[] = {
      {json(nullptr), "null has no keys"},
      {json::array({1, 2}), "an array has no keys"},
      {json("kickSensitivity"), "a string has no keys"},
      {json::object(), "empty object"},
      {json{{"voice", "v2;0.01;1;0;0;;;"}}, "the kept voice is not a setting"},
      {json{{"KickSensitivity", 0.9}}, "keys are case-sensitive"},
  };
  for (const Row& r : rows) {
    Settings s = Settings::from_json(r.value);
    // Compares all nine fields through the defaulted operator==; the text check below also tells
    // -0.0 from 0.0, which == does not.
    EXPECT_EQ(s, Settings()) << r.why;
    EXPECT_EQ(s.text(), kDefaultText) << r.why;
  }
}

TEST(Settings, ReadsEachValueLenientlyAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    json value;
    double Settings::*field;
    double expected;
    const char* why;
  };
  // Each row names one field to look at, so the two kick edges of one input take two rows.
  // Clamping 2 gives min(1, 2) = 1. Minus infinity is rejected before clamping, so release becomes
  // 180 and not the minimum 50. With kickLow 500 the low edge becomes 200, and the default high
  // edge of 100 is raised to 200 + 10 = 210. With edges 25 and 35 the required minimum equals 35,
  // so nothing moves.
  const Row rows[] = {
      {json{{"kickSensitivity", 2}}, &Settings::kick_sensitivity, 1.0, "clamped to the maximum"},
      {json{{"kickSensitivity", -1}}, &Settings::kick_sensitivity, 0.0, "clamped to the minimum"},
      {json{{"kickSensitivity", "0.7"}}, &Settings::kick_sensitivity, 0.55, "a string is not a number"},
      {json{{"kickSensitivity", true}}, &Settings::kick_sensitivity, 0.55, "a boolean is not a number"},
      {json{{"kickSensitivity", nullptr}}, &Settings::kick_sensitivity, 0.55, "null is not a number"},
      {json{{"kickSensitivity", json::array({0.7})}}, &Settings::kick_sensitivity, 0.55, "an array is not a number"},
      {json{{"kickSensitivity", json{{"v", 0.7}}}}, &Settings::kick_sensitivity, 0.55, "an object is not a number"},
      {json{{"kickSensitivity", nan}}, &Settings::kick_sensitivity, 0.55, "NaN is not finite"},
      {json{{"kickSensitivity", inf}}, &Settings::kick_sensitivity, 0.55, "infinity is not finite"},
      {json{{"snareSensitivity", 0.25}}, &Settings::snare_sensitivity, 0.25, "a float inside the range is kept"},
      {json{{"voiceSensitivity", 1u}}, &Settings::voice_sensitivity, 1.0, "an unsigned integer converts"},
      {json{{"release", 1000}}, &Settings::release_ms, 600.0, "release maximum"},
      {json{{"release", 10}}, &Settings::release_ms, 50.0, "release minimum"},
      {json{{"release", 300}}, &Settings::release_ms, 300.0, "an integer in range"},
      {json{{"release", -inf}}, &Settings::release_ms, 180.0, "minus infinity takes the default"},
      {json{{"snareCenter", 100}}, &Settings::snare_center, 700.0, "snare centre minimum"},
      {json{{"snareCenter", 9000.5}}, &Settings::snare_center, 2500.0, "snare centre maximum"},
      {json{{"snareSeparation", 0.5}}, &Settings::snare_separation, 0.5, "in range"},
      {json{{"voiceInstrumentRejection", 3}}, &Settings::voice_instrument_rejection, 1.0, "maximum"},
      {json{{"kickLow", 90}, {"kickHigh", 60}}, &Settings::kick_high, 100.0, "kickHigh raised to kickLow + 10"},
      {json{{"kickLow", 90}, {"kickHigh", 60}}, &Settings::kick_low, 90.0, "kickLow kept"},
      {json{{"kickLow", 500}}, &Settings::kick_low, 200.0, "kickLow maximum"},
      {json{{"kickLow", 500}}, &Settings::kick_high, 210.0, "raised kickHigh is not clamped again"},
      {json{{"kickHigh", 5}}, &Settings::kick_high, 30.0, "kickHigh minimum"},
      {json{{"kickLow", 25}, {"kickHigh", 35}}, &Settings::kick_high, 35.0, "exactly 10 Hz apart is kept"},
  };
  for (const Row& r : rows) {
    Settings s = Settings::from_json(r.value);
    // The input is printed too, since the reason alone does not show which keys were set together.
    EXPECT_EQ(s.*r.field, r.expected) << r.why << ": " << r.value.dump();
  }
}

TEST(Settings, NegativeZeroNormalisesToZero) {
  // The value passes the upper bound as -0.0, then ties with the lower bound 0.0, and std::max
  // returns its first argument, the bound. A kept sign would be written as "-0.0" and so change
  // the text and its hash.
  Settings s = Settings::from_json(json{{"snareSeparation", -0.0}});
  // The sign bit is tested because -0.0 == 0.0 holds, so an equality check would pass either way.
  EXPECT_FALSE(std::signbit(s.snare_separation));
  EXPECT_EQ(s.text(), kDefaultText);
}

TEST(Settings, TextIsTheSameForEqualSettings) {
  // Key order, integer or float form, out-of-range values and extra keys
  // do not change the normalised text.
  json a = json::parse(R"({"release":300,"kickSensitivity":0.7,"extra":[1]})");
  // The release is a float here and an integer above; both are read as the double 300.
  json b = json::parse(R"({"kickSensitivity":0.7,"release":300.0,"voice":""})");
  // Names three more settings that all land on their defaults: kickHigh is given as 100, the
  // string for kickLow is unusable and gives 20, and -3 is clamped to 0.
  json c = json::parse(R"({"release":300.0,"kickSensitivity":0.7,"kickHigh":100,"kickLow":"x","snareSeparation":-3})");
  std::string ta = Settings::from_json(a).text();
  EXPECT_EQ(ta, Settings::from_json(b).text());
  EXPECT_EQ(ta, Settings::from_json(c).text());
  // Compared with a literal as well, since three equal texts could still all be wrong.
  EXPECT_EQ(ta,
            "{\"kickHigh\":100.0,\"kickLow\":20.0,\"kickSensitivity\":0.7,\"release\":300.0,"
            "\"snareCenter\":1250.0,\"snareSensitivity\":0.55,\"snareSeparation\":0.0,"
            "\"voiceInstrumentRejection\":0.0,\"voiceSensitivity\":0.55}");
}

TEST(Settings, TextKeepsShortestDigits) {
  struct Row {
    json value;
    const char* fragment;
    const char* why;
  };
  // Each fragment ends with a comma so the whole number has to match; without it 0.1 would also be
  // found in 0.12. 399.99999999999994 lies just under the kickHigh limit of 400, so it must come
  // through unclamped and unrounded.
  const Row rows[] = {
      {json{{"kickSensitivity", 0.1}}, "\"kickSensitivity\":0.1,", "shortest digits"},
      {json{{"kickSensitivity", 1e-7}}, "\"kickSensitivity\":1e-7,", "exponent form below 1e-5"},
      {json{{"kickSensitivity", 0.00001}}, "\"kickSensitivity\":0.00001,", "positional from 1e-5"},
      {json{{"snareCenter", 1234.5678}}, "\"snareCenter\":1234.5678,", "fraction kept"},
      {json{{"kickHigh", 399.99999999999994}}, "\"kickHigh\":399.99999999999994,", "seventeen digits when needed"},
  };
  for (const Row& r : rows) {
    std::string text = Settings::from_json(r.value).text();
    EXPECT_NE(text.find(r.fragment), std::string::npos) << r.why << ": " << text;
  }
}

TEST(Settings, ToJsonWritesNineFloatsAndReadsBack) {
  // The integer 77 is inside the release range and has to come out as a float; the voice text has
  // to disappear.
  Settings s = Settings::from_json(json{{"kickSensitivity", 0.3}, {"release", 77}, {"voice", "v1;x"}});
  json j = s.to_json();
  // Nine entries here, together with the nine table keys found below, leave no room for an extra
  // key.
  ASSERT_EQ(j.size(), 9u);
  EXPECT_FALSE(j.contains("voice"));
  for (const auto& row : qvsound::settings_table) {
    // Must come before the indexing below, because operator[] on a non-const object inserts null
    // for a missing key.
    ASSERT_TRUE(j.contains(row.key)) << row.key;
    EXPECT_TRUE(j[std::string(row.key)].is_number_float()) << row.key;
  }
  // Normalising a normalised object changes nothing: each value is already in range and the kick
  // edges are already far enough apart.
  EXPECT_EQ(Settings::from_json(j), s);
  // The same round trip through text, which also shows that the written digits lose nothing.
  EXPECT_EQ(Settings::from_json(json::parse(s.text())), s);
}

TEST(Settings, TextWithoutRelease) {
  // Both releases lie within 50 ... 600; values beyond the same limit would clamp to one number
  // and make the texts equal.
  Settings a = Settings::from_json(json{{"release", 300}});
  Settings b = Settings::from_json(json{{"release", 60}});
  EXPECT_NE(a.text(), b.text());
  EXPECT_EQ(a.text_without_release(), b.text_without_release());
  EXPECT_EQ(a.text_without_release().find("release"), std::string::npos);
}

TEST(Settings, KeptVoice) {
  struct Row {
    json value;
    bool present;
    const char* why;
  };
  // Only presence is checked here, not the returned text. The array row holds the word "voice" as
  // an element, which must not count as a key.
  const Row rows[] = {
      {json{{"voice", "v2;0.02"}}, true, "a non-empty string"},
      {json{{"voice", ""}}, false, "an empty string is no voice"},
      {json{{"voice", 3}}, false, "a number is no voice"},
      {json::array({"voice"}), false, "not an object"},
      {json::object(), false, "absent"},
  };
  for (const Row& r : rows) EXPECT_EQ(qvsound::kept_voice(r.value).has_value(), r.present) << r.why;
}

TEST(Settings, HashOfTheNormalisedText) {
  struct Row {
    json value;
    uint32_t expected;
    const char* why;
  };
  // Literal hashes guard the names of the cache files: a change in the text format, the defaults
  // or the hashing order gives other numbers. The first four inputs normalise to the same text and
  // have no kept voice, so they share one value.
  const Row rows[] = {
      {json::object(), 0xc036960du, "defaults: low 32 bits of FNV-1a-64 of the default text"},
      {json(nullptr), 0xc036960du, "null normalises to the defaults"},
      {json{{"release", 180}, {"junk", 1}}, 0xc036960du, "equal settings, equal hash"},
      {json{{"voice", ""}}, 0xc036960du, "an empty voice is not hashed"},
      {json{{"voice", "v2;abc"}}, 0xfb7c1d59u, "0xFF and the voice text continue the hash"},
  };
  for (const Row& r : rows) EXPECT_EQ(qvsound::settings_hash(r.value), r.expected) << r.why;
  // One millisecond away from the default is enough to change the text, and the hash has to
  // follow.
  EXPECT_NE(qvsound::settings_hash(json{{"release", 181}}), 0xc036960du);
}

}  // namespace
