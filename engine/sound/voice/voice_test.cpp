/*
 * Pins the voice record's text and JSON forms to exact strings, so that a change in layout,
 * rounding or number format shows up as a failure. Small builder functions supply records whose
 * values lie on the text form's quantisation grid, and most tests run a table of cases whose
 * reasons are printed on failure. The text tests go from whole records down to the level, hit and
 * base64 codecs, then to refused and tolerated input. The JSON tests cover writing and reading,
 * including the different treatment of bad levels and bad hits, and the last test covers
 * voice_share.
 */
#include "sound/voice/voice.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sound/settings/json_text.h"

namespace qvsound {
namespace {

using nlohmann::json;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The levels are 10000, 10001 and 10000 in units of 1/100000, so the encoded differences cover a
// large, a small and a negative step. Changing them means working out the expected strings in
// several tests again.
Voice voice_only() {
  Voice v;
  v.rms = {0.1, 0.10001, 0.1};
  v.dt = 0.01;
  v.full = 1.0;
  v.leak = 0.0;
  return v;
}

// Two kicks and no snare. The second time is stored as a difference: 12500 - 5000 = 7500 in units
// of 1/10000.
Voice with_drums() {
  Voice v = voice_only();
  v.drums = DrumHits{{{0.5, 1.0}, {1.25, 0.5}}, {}};
  return v;
}

// The bass has its own dt, full and leak, all different from the voice's, so a mix-up between the
// two sets would change the text.
Voice with_bass() {
  Voice v = voice_only();
  v.bass = StemEnvelope{{0.5}, 0.02, 0.8, 0.001};
  return v;
}

// Snare without kick, the reverse of with_drums(). Between them the drums piece is seen with its
// zero count in front ("0,,1,...") and at the end ("2,...,0,").
Voice with_both() {
  Voice v = with_bass();
  v.drums = DrumHits{{}, {{2.0, 0.25}}};
  return v;
}

// Checks each record in three steps: write, read, write again. The last case has no levels, yet
// its text must still end in a semicolon, because the empty levels piece after it has to be
// present to be read.
TEST(VoiceText, WritesAndReadsBack) {
  struct Case {
    Voice record;
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {voice_only(), "v1;0.01;1;0;3;oJwBAgE=", "no bass, no drums: v1"},
      {with_drums(), "v2;0.01;1;0;3;oJwBAgE=;;2,kE6gnAGYdZBO,0,", "only drums: empty bass piece"},
      {with_bass(), "v2;0.01;1;0;3;oJwBAgE=;0.02,0.8,0.001,1,oI0G;", "only bass: empty drums piece at the end"},
      {with_both(), "v2;0.01;1;0;3;oJwBAgE=;0.02,0.8,0.001,1,oI0G;0,,1,wLgCiCc=", "bass and drums"},
      {Voice{{}, 1e-7, 1e21, -0.0, {}, {}}, "v1;0.0000001;1000000000000000000000;-0;0;",
       "numbers never take an exponent; -0 keeps its sign"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.record.to_text(), c.text) << c.why;
    auto back = Voice::from_text(c.text);
    ASSERT_TRUE(back.ok()) << c.why << ": " << back.message();
    EXPECT_EQ(*back, c.record) << c.why << " (values on the quantisation grid read back exactly)";
    // Comparing records cannot tell -0 from 0, since the two are equal as doubles. Writing the
    // record again is what shows that the sign survived.
    EXPECT_EQ(back->to_text(), c.text) << c.why;
  }
}

// Compares field by field, because a NaN is unequal to itself and would make the comparison of
// whole records fail. The scales keep non-finite values as words, while levels become integers and
// cannot.
TEST(VoiceText, NonFiniteScalesAndQuantisedLevels) {
  Voice v{{0.123456789, nan_value, inf}, nan_value, inf, -inf, {}, {}};
  const std::string text = v.to_text();
  EXPECT_TRUE(text.starts_with("v1;NaN;inf;-inf;3;")) << text;
  auto back = Voice::from_text(text);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_TRUE(std::isnan(back->dt));
  EXPECT_EQ(back->full, inf);
  EXPECT_EQ(back->leak, -inf);
  ASSERT_EQ(back->rms.size(), 3u);
  EXPECT_EQ(back->rms[0], 0.12346) << "levels keep 1/100000";
  EXPECT_EQ(back->rms[1], 0.0) << "NaN quantises to 0";
  // The NaN before it counts as 0, so the stored difference is the largest signed 64-bit value
  // itself and the sum on reading does not overflow.
  EXPECT_EQ(back->rms[2], 9223372036854775807.0 / 100000.0) << "infinity saturates to the largest count";
}

// Levels are rounded to integer counts, turned into differences, zigzagged and written seven bits
// to a byte, lowest bits first. For example 0.1 is 10000, zigzags to 20000 and becomes the bytes
// A0 9C 01.
TEST(VoiceText, LevelAndHitCodecs) {
  struct Case {
    std::vector<double> levels;
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {{0.1, 0.10001, 0.1}, "oJwBAgE=", "differences 10000, 1, -1 zigzag to 20000, 2, 1"},
      {{}, "", "no levels, no text"},
      {{0.000005}, "Ag==", "a half goes up to 1"},
      {{-0.000005}, "AA==", "minus a half goes up to 0"},
      {{0.25, 0.75}, "0IYDoI0G", "three padding-free groups"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_rms_b64(c.levels), c.text) << c.why;

  // In units of 1/10000 these hits give time 5000, strength 10000, time difference 7500 and
  // strength 5000, interleaved in that order. Only the times are differenced.
  const std::vector<DrumHit> hits = {{0.5, 1.0}, {1.25, 0.5}};
  EXPECT_EQ(encode_hits_b64(hits), "kE6gnAGYdZBO") << "time differences, strengths as they are";
  auto back = decode_hits_b64("kE6gnAGYdZBO", 2);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, hits);

  struct Decode {
    std::string text;
    std::uint64_t count;
    std::vector<double> levels;
    const char* why;
  };
  // In the two long texts nine FF bytes fill bits 0 to 62 and the tenth byte sets bit 63. All 64
  // bits set is the zigzag form of the smallest signed 64-bit value, here divided by 100000.
  const Decode decodes[] = {
      {"oJwBAgE", 3, {0.1, 0.10001, 0.1}, "padding may be left out"},
      {"oJwBAgE=!!==x", 3, {0.1, 0.10001, 0.1}, "what follows the first = is ignored"},
      {"oJwBAgE=", 2, {0.1, 0.10001}, "bytes after the count are ignored"},
      {"////////////AQ==", 1, {-92233720368547.75808}, "ten bytes: the tenth gives bit 63"},
      {"////////////fw==", 1, {-92233720368547.75808}, "the tenth byte contributes only its lowest bit"},
  };
  for (const Decode& d : decodes) {
    auto got = decode_rms_b64(d.text, d.count);
    ASSERT_TRUE(got.ok()) << d.why << ": " << got.message();
    EXPECT_EQ(*got, d.levels) << d.why;
  }
  // Ten FF bytes: the tenth still has its continuation bit set, so the varint would run past the
  // ten bytes that 64 bits can need. That is a bad level, not a text cut short.
  EXPECT_EQ(decode_rms_b64("/////////////w==", 1).message(), "a kept voice with a bad level");
  EXPECT_EQ(decode_rms_b64("gA==", 1).message(), "a kept voice cut short") << "a varint that runs out";
  EXPECT_EQ(decode_rms_b64("", 1).message(), "a kept voice cut short") << "no first byte";
  // A count of 0 does not skip the decoding of the letters, so the bad one is still reported.
  EXPECT_EQ(decode_rms_b64("a b", 0).message(), "a kept voice with a bad letter") << "white space";
}

// The byte FF gives "/w==", which fixes the standard alphabet; the letters "-" and "_" of the URL
// variant are refused below.
TEST(VoiceText, Base64) {
  const std::vector<std::uint8_t> bytes = {0xA0, 0x9C, 0x01, 0x02, 0x01};
  EXPECT_EQ(base64(bytes), "oJwBAgE=");
  EXPECT_EQ(base64({}), "");
  EXPECT_EQ(base64(std::vector<std::uint8_t>{0xFF}), "/w==");
  auto back = unbase64("oJwBAgE=");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, bytes);
  for (const char* bad : {"-", "_", "ab\n", "a\xC3\xA9"}) {
    EXPECT_EQ(unbase64(bad).message(), "a kept voice with a bad letter") << bad;
  }
}

// Each text is refused with one exact message, which also fixes the order of the checks. A count
// that is negative or not finite is a bad length, whereas a count larger than the data holds is a
// text cut short.
TEST(VoiceText, BadKeptTexts) {
  struct Case {
    std::string text;
    std::string message;
    const char* why;
  };
  // A valid start up to and including the voice levels. Cases that append to it can fail only in
  // the bass or drums piece, and used alone it has an empty bass piece and no drums piece.
  const std::string head = "v2;0.01;1;0;3;oJwBAgE=;";
  const Case cases[] = {
      {"", "not a kept voice", "empty"},
      {"v3;0.01;1;0;0;", "not a kept voice", "unknown version"},
      {"V1;0.01;1;0;0;", "not a kept voice", "case matters"},
      {"v1x;0.01;1;0;0;", "not a kept voice", "exact first piece"},
      {"v1", "a kept voice cut short", "the version alone"},
      {"v1;0.01;1;0", "a kept voice cut short", "no count"},
      {"v1;x;1;0;0;", "a kept voice cut short", "unreadable dt"},
      {"v1;0.01;1; 0;0;", "a kept voice cut short", "no spaces"},
      {"v1;0.01;1;;0;", "a kept voice cut short", "an empty number"},
      {"v1;0.01;1;0;-1;", "a kept voice with a bad length", "negative count"},
      {"v1;0.01;1;0;inf;", "a kept voice with a bad length", "infinite count"},
      {"v1;0.01;1;0;NaN;", "a kept voice with a bad length", "NaN count"},
      {"v1;0.01;1;0;0", "a kept voice with no levels", "no levels piece"},
      {"v1;0.01;1;0;4;oJwBAgE=", "a kept voice cut short", "more levels counted than held"},
      {"v1;0.01;1;0;1e300;oJwBAgE=", "a kept voice cut short", "an enormous count costs no memory"},
      {"v1;0.01;1;0;0;-_", "a kept voice with a bad letter", "a zero voice count still reads its letters"},
      {"v2;0.01;1;0;3;oJwBAgE=", "a kept voice cut short", "v2 without bass and drums"},
      {head, "a kept voice cut short", "v2 without drums"},
      {head + "0.02,0.8;", "a kept bass cut short", "bass numbers missing"},
      {head + "0.02,x,0,1,oI0G;", "a kept bass cut short", "bass number unreadable"},
      {head + "0.02,0.8,0,-1,oI0G;", "a kept bass with a bad length", "negative bass count"},
      {head + "0.02,0.8,0,1;", "a kept bass with no levels", "no bass levels"},
      {head + "0.02,0.8,0,1,oI0G,x;", "a kept voice with a bad letter", "the fifth bass part takes the rest"},
      {head + "0.02,0.8,0,2,oI0G;", "a kept voice cut short", "bass levels run out"},
      {head + ";1,kE6g", "a kept drums cut short", "drums parts missing"},
      {head + ";-1,,0,", "a kept drums cut short", "a signed drums count"},
      {head + "; 0,,0,", "a kept drums cut short", "a spaced drums count"},
      {head + ";1.0,kE6g,0,", "a kept drums cut short", "a fractional drums count"},
      {head + ";18446744073709551616,,0,", "a kept drums cut short", "a drums count past 64 bits"},
      {head + ";3,kE6gnAGYdZBO,0,", "a kept voice cut short", "hits run out"},
      {head + ";1,!!,0,", "a kept voice with a bad letter", "bad letters in counted hits"},
  };
  for (const Case& c : cases) {
    auto got = Voice::from_text(c.text);
    ASSERT_FALSE(got.ok()) << c.why;
    EXPECT_EQ(got.message(), c.message) << c.why;
  }
}

// Input the writer does not produce but the reader accepts. Zero counts differ by piece: hits
// counted 0 are not decoded, so "!!" passes here, while voice levels counted 0 still have their
// letters checked.
TEST(VoiceText, LenientKeptTexts) {
  struct Case {
    std::string text;
    std::size_t levels;
    bool bass, drums;
    const char* why;
  };
  // An empty bass or drums piece reads as absent, but a drums piece with two zero counts reads as
  // present and empty.
  const Case cases[] = {
      {"v1;0.01;1;0;3.9;oJwBAgE=", 3, false, false, "a fractional count is truncated"},
      {"v1;0.01;1;0;-0;", 0, false, false, "-0 passes as 0"},
      {"v1;0.01;1;0;0;", 0, false, false, "no levels"},
      {"v1;+1E-2;INF;nan;3;oJwBAgE=;x;y", 3, false, false, "v1 ignores further pieces; any letter case"},
      {"v2;0.01;1;0;0;;;", 0, false, false, "v2 with empty bass and drums"},
      {"v2;0.01;1;0;0;;;0,!!,+0,;extra", 0, false, true, "zero counts never look at their hits"},
  };
  for (const Case& c : cases) {
    auto got = Voice::from_text(c.text);
    ASSERT_TRUE(got.ok()) << c.why << ": " << got.message();
    EXPECT_EQ(got->rms.size(), c.levels) << c.why;
    EXPECT_EQ(got->bass.has_value(), c.bass) << c.why;
    EXPECT_EQ(got->drums.has_value(), c.drums) << c.why;
    if (got->drums) {
      EXPECT_TRUE(got->drums->kick.empty()) << c.why;
      EXPECT_TRUE(got->drums->snare.empty()) << c.why;
    }
  }
}

TEST(VoiceJson, WritesWithTheNumberRule) {
  Voice v = with_both();
  // One value for each branch of the number rule: whole, minus zero, NaN, fraction, and 2^53, the
  // first whole value written as a float instead of an integer.
  v.rms = {1.0, -0.0, nan_value, 0.25, 9007199254740992.0};
  EXPECT_EQ(compact_text(v.to_json()),
            R"({"bass":{"dt":0.02,"full":0.8,"leak":0.001,"rms":[0.5]},)"
            R"("drums":{"kick":[],"snare":[{"strength":0.25,"time":2}]},)"
            R"("dt":0.01,"full":1,"leak":0,"rms":[1,0,null,0.25,9007199254740992.0]})");
  // Writing a NaN succeeds and reading the result back fails, so such a record does not survive
  // the JSON form. Replacing that one level is enough to make it readable.
  auto refused = Voice::from_json(v.to_json());
  ASSERT_FALSE(refused.ok()) << "a NaN level is written null, and null is not a level";
  EXPECT_EQ(refused.message(), "the voice has a level that is not a number (at 2)");
  v.rms[2] = 0.5;
  auto back = Voice::from_json(v.to_json());
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(back->rms, (std::vector<double>{1.0, 0.0, 0.5, 0.25, 9007199254740992.0}));
  EXPECT_EQ(back->bass, v.bass);
  EXPECT_EQ(back->drums, v.drums);
}

// The order of the checks matters where several things are wrong: levels come first, then bass,
// then the voice's own numbers. So {"rms": [], "bass": 5} reports the stem although dt is missing
// too.
TEST(VoiceJson, Reading) {
  struct Case {
    const char* json_text;
    std::string message;  // empty: reads
    const char* why;
  };
  const Case cases[] = {
      {R"({"rms": [1, 0.5], "dt": 0.01, "full": 1, "leak": 0, "model": "m"})", "", "other keys ignored"},
      {R"({"rms": [1, null, 0.5], "dt": 0.01, "full": 1, "leak": 0})", "the voice has a level that is not a number (at 1)",
       "a null level, as a NaN is written, would read as silence"},
      {R"({"rms": [1, "x", true], "dt": 0.01, "full": 1, "leak": 0})",
       "the voice has a level that is not a number (at 1)", "a text level"},
      {R"({"rms": [], "bass": {"rms": [0.5, null], "dt": 1, "full": 1, "leak": 0}, "dt": 0.01, "full": 1, "leak": 0})",
       "the stem has a level that is not a number (at 1)", "a null bass level"},
      {R"({"dt": 0.01, "full": 1, "leak": 0})", "the voice has no levels", "no rms"},
      {R"({"rms": {}, "dt": 0.01, "full": 1, "leak": 0})", "the voice has no levels", "rms not an array"},
      {R"([1, 2])", "the voice has no levels", "not an object"},
      {R"({"rms": [], "dt": null, "full": 1, "leak": 0})", "the voice has no dt", "a NaN dt was written null"},
      {R"({"rms": [], "dt": 0.01, "leak": 0})", "the voice has no full", "no full"},
      {R"({"rms": [], "dt": 0.01, "full": 1, "leak": "0"})", "the voice has no leak", "leak as text"},
      {R"({"rms": [], "bass": 5})", "the stem has no levels", "bass not an object, checked before dt"},
      {R"({"rms": [], "bass": {"rms": [], "dt": 1, "full": 1}, "dt": 0.01, "full": 1, "leak": 0})",
       "the stem has no leak", "bass without leak"},
      {R"({"rms": [], "drums": {"kick": []}, "dt": 0.01, "full": 1, "leak": 0})", "drums has no snare",
       "drums without snare"},
      {R"({"rms": [], "drums": [], "dt": 0.01, "full": 1, "leak": 0})", "drums has no kick", "drums a list"},
      {R"({"rms": [], "bass": null, "drums": null, "dt": 0.01, "full": 1, "leak": 0})", "", "null parts are absent"},
  };
  for (const Case& c : cases) {
    auto got = Voice::from_json(json::parse(c.json_text));
    if (c.message.empty()) {
      ASSERT_TRUE(got.ok()) << c.why << ": " << got.message();
    } else {
      ASSERT_FALSE(got.ok()) << c.why;
      EXPECT_EQ(got.message(), c.message) << c.why;
    }
  }
  // The table loop checks only success, so the first case is read again for its values; the JSON
  // integer 1 must arrive as the double 1.0.
  auto first = Voice::from_json(json::parse(cases[0].json_text));
  EXPECT_EQ(first->rms, (std::vector<double>{1.0, 0.5}));
  EXPECT_FALSE(first->bass.has_value());

  // Bad hits are dropped one by one, unlike a bad level, which refuses the record. A hit carries
  // its own time, but a level's time is its index times dt, so dropping one would shift those
  // after it.
  json drums = json::parse(R"({
    "kick": [{"time": "1", "strength": 1}, {"time": 1}, {"time": 2, "strength": 0.5}, 7],
    "snare": []
  })");
  // Added in code because JSON text has no way to spell infinity.
  drums["snare"].push_back(json{{"time", 3}, {"strength", inf}});
  auto hits = DrumHits::from_json(drums);
  ASSERT_TRUE(hits.ok());
  EXPECT_EQ(hits->kick, (std::vector<DrumHit>{{2.0, 0.5}})) << "unreadable hits dropped, the rest kept";
  EXPECT_TRUE(hits->snare.empty()) << "a non-finite strength is dropped";
}

// The higher of leak and 0.1 * full decides. With full 1 and leak 0.3, only 0.5 and 0.6 of the
// four levels count, giving 0.5. A NaN level does not count as voiced but stays in the total,
// hence 1 of 4 in the second case.
TEST(VoiceShare, VoicedFrames) {
  struct Case {
    Voice record;
    double share;
    const char* why;
  };
  const Case cases[] = {
      {Voice{{}, 0.01, 1, 0, {}, {}}, 0.0, "no levels"},
      {Voice{{0.2, 0.1, 0.05, nan_value}, 0.01, 1, 0, {}, {}}, 0.25, "strictly above a tenth of full; NaN never"},
      {Voice{{0.2, 0.3, 0.5, 0.6}, 0.01, 1, 0.3, {}, {}}, 0.5, "strictly above the leak"},
  };
  for (const Case& c : cases) EXPECT_EQ(voice_share(c.record), c.share) << c.why;
}

}  // namespace
}  // namespace qvsound
