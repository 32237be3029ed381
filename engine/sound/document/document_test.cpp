/*
 * Checks the document builder against exact JSON text, mostly through tables of rows that each
 * carry a reason printed on failure. The first tests take events, candidates and lanes one at a
 * time; the later ones build whole documents from SmallSong and end with reading the text back.
 * Comparing text instead of numbers matters here, because it tells -0.0 from 0.0 and lets NaN be
 * checked as null.
 */
#include "sound/document/document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sound/settings/json_text.h"

namespace {

using nlohmann::json;
using namespace qvsound;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The default size passes the length check, so a test can alter one thing at a time; passing 12 or
// 14 breaks the length itself.
std::vector<double> shape_of(double v, std::size_t n = candidate_shape_size) { return std::vector<double>(n, v); }

// The braces fill Candidate by position, shape first and then time and strength, which differs
// from this helper's parameter order.
Candidate candidate(double time, double strength, std::vector<double> shape) { return {std::move(shape), time, strength}; }

// The id and lane are the same in all rows, so a difference in the text comes from time or
// strength. Each of the two feeds a pair of keys, and the expected text covers both.
TEST(Document, EventObject) {
  struct Row {
    double time;
    double strength;
    const char* text;
    const char* why;
  };
  const Row rows[] = {
      {1.25, 0.5, R"({"confidence":0.5,"id":"kick-3","lane":"kick","peakTime":1.25,"strength":0.5,"time":1.25})",
       "plain values"},
      {1.0, 1.7, R"({"confidence":1.0,"id":"kick-3","lane":"kick","peakTime":1.0,"strength":1.0,"time":1.0})",
       "strength limited to 1"},
      {1.0, -0.2, R"({"confidence":0.0,"id":"kick-3","lane":"kick","peakTime":1.0,"strength":0.0,"time":1.0})",
       "negative strength gives 0"},
      {1.0, nan, R"({"confidence":0.0,"id":"kick-3","lane":"kick","peakTime":1.0,"strength":0.0,"time":1.0})",
       "NaN strength gives 0"},
      {1.0, -0.0, R"({"confidence":0.0,"id":"kick-3","lane":"kick","peakTime":1.0,"strength":0.0,"time":1.0})",
       "negative zero strength is written as 0"},
      {nan, 0.5, R"({"confidence":0.5,"id":"kick-3","lane":"kick","peakTime":0.0,"strength":0.5,"time":0.0})",
       "NaN time gives 0"},
      {-0.5, 0.5, R"({"confidence":0.5,"id":"kick-3","lane":"kick","peakTime":0.0,"strength":0.5,"time":0.0})",
       "negative time gives 0"},
      {-0.0, 0.5, R"({"confidence":0.5,"id":"kick-3","lane":"kick","peakTime":0.0,"strength":0.5,"time":0.0})",
       "negative zero time is written as 0"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(compact_text(event_json(Event{"kick-3", "kick", r.time, r.strength})), r.text) << r.why;
  }
}

TEST(Document, CandidateChecks) {
  std::vector<double> negative = shape_of(0.5);
  // One bad value among thirteen good ones, so the sum of the shape cannot be what fails. The bad
  // positions differ between the shapes, with the first and last index among them, to show that
  // the whole shape is checked.
  negative[4] = -0.1;
  std::vector<double> with_nan = shape_of(0.5);
  with_nan[12] = nan;
  std::vector<double> with_inf = shape_of(0.5);
  with_inf[0] = inf;
  std::vector<double> with_negative_zero = shape_of(0.5);
  with_negative_zero[3] = -0.0;
  struct Row {
    Candidate c;
    double duration;
    bool kept;
    const char* why;
  };
  // For thirteen equal values v the hypot is sqrt(13) * v, about 3.606 * v. The last two rows use
  // this to land on either side of the 1e-8 limit.
  const Row rows[] = {
      {candidate(1.0, 0.5, shape_of(0.5)), 2.0, true, "a plain candidate"},
      {candidate(2.0, 0.5, shape_of(0.5)), 2.0, false, "at exactly the duration"},
      {candidate(1.0, 0.5, shape_of(0.5)), nan, false, "a NaN duration keeps nothing"},
      {candidate(-0.0, 0.5, shape_of(0.5)), 2.0, true, "-0 counts as 0"},
      {candidate(-0.001, 0.5, shape_of(0.5)), 2.0, false, "negative time"},
      {candidate(nan, 0.5, shape_of(0.5)), 2.0, false, "NaN time"},
      {candidate(inf, 0.5, shape_of(0.5)), inf, false, "infinite time"},
      {candidate(1.0, nan, shape_of(0.5)), 2.0, false, "NaN strength"},
      {candidate(1.0, inf, shape_of(0.5)), 2.0, false, "infinite strength"},
      {candidate(1.0, 0.5, shape_of(0.5, 12)), 2.0, false, "12 shape values"},
      {candidate(1.0, 0.5, shape_of(0.5, 14)), 2.0, false, "14 shape values"},
      {candidate(1.0, 0.5, {}), 2.0, false, "no shape"},
      {candidate(1.0, 0.5, negative), 2.0, false, "a negative shape value"},
      {candidate(1.0, 0.5, with_nan), 2.0, false, "a NaN shape value"},
      {candidate(1.0, 0.5, with_inf), 2.0, false, "an infinite shape value"},
      {candidate(1.0, 0.5, with_negative_zero), 2.0, true, "-0 in the shape is not negative"},
      {candidate(1.0, 0.5, shape_of(0.0)), 2.0, false, "an all-zero shape"},
      {candidate(1.0, 0.5, shape_of(1e-9)), 2.0, false, "hypot 3.6e-9 is not above 1e-8"},
      {candidate(1.0, 0.5, shape_of(3e-9)), 2.0, true, "hypot 1.08e-8 is above 1e-8"},
  };
  for (const Row& r : rows) {
    // A list of one makes the size a plain yes or no for this candidate.
    json list = candidates_json(std::span<const Candidate>(&r.c, 1), r.duration);
    EXPECT_EQ(list.size(), r.kept ? 1u : 0u) << r.why;
  }
}

TEST(Document, CandidateObjects) {
  // Each candidate has its own shape value, so the output order can be read from the shapes. Two
  // share the time 0.1 to test the stable sort.
  const std::vector<Candidate> list = {
      candidate(0.3, 1.7, shape_of(0.25)),
      candidate(0.1, -0.2, shape_of(0.5)),
      candidate(-0.0, 0.5, shape_of(1.0)),
      candidate(0.1, 0.75, shape_of(2.0)),
  };
  // All four times lie in [0, 1), so nothing is dropped. The expected order is the third
  // candidate, the second, the fourth and then the first.
  json out = candidates_json(list, 1.0);
  ASSERT_EQ(out.size(), 4u);
  // Sorted by time, equal times in stored order; strength clamped, time unchanged.
  EXPECT_EQ(compact_text(out[0]), R"({"shape":[1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0,1.0],"strength":0.5,"time":-0.0})");
  // This is the candidate stored with strength -0.2, raised to 0 by the clamp.
  EXPECT_EQ(out[1]["strength"].get<double>(), 0.0);
  EXPECT_EQ(out[1]["shape"][0].get<double>(), 0.5);
  EXPECT_EQ(out[2]["strength"].get<double>(), 0.75);
  EXPECT_EQ(out[3]["strength"].get<double>(), 1.0);
  EXPECT_EQ(out[3]["time"].get<double>(), 0.3);
}

// Shows that the limit counts positions in the input and not candidates kept. If it counted kept
// ones, the second row would find its candidate as well.
TEST(Document, OnlyTheFirst18000CandidatesAreLookedAt) {
  struct Row {
    std::size_t failing_before;
    std::size_t kept;
    const char* why;
  };
  const Row rows[] = {
      {17999, 1, "the passing candidate is the 18000th"},
      {18000, 0, "the passing candidate is the 18001st"},
  };
  for (const Row& r : rows) {
    // The fillers have 12 shape values, so each fails the checks and adds nothing to the result
    // size. The one good candidate comes last, at position failing_before + 1.
    std::vector<Candidate> list(r.failing_before, candidate(0.5, 0.5, shape_of(0.5, 12)));
    list.push_back(candidate(0.5, 0.5, shape_of(0.5)));
    EXPECT_EQ(candidates_json(list, 1.0).size(), r.kept) << r.why;
  }
}

TEST(Document, LaneObject) {
  const std::vector<Event> events = {{"kick-0", "kick", 0.1, 0.5},
                                     {"snare-0", "snare", 0.2, 0.5},
                                     {"kick-1", "kick", 0.3, 0.25},
                                     {"kick-2", "Kick", 0.4, 0.25}};
  // 0.1f is not exactly 0.1, so its widened digits show up in the text below, while 0 and 1 are
  // exact in both types.
  const std::vector<float> values = {0.1f, 0.0f, 1.0f};
  json lane = lane_json("kick", values, "Kick hits", "#d8dabd", 0.01, events);
  EXPECT_EQ(compact_text(lane["values"]), "[0.10000000149011612,0.0,1.0]");
  ASSERT_EQ(lane["events"].size(), 2u) << "lane ids compare byte for byte";
  EXPECT_EQ(lane["events"][0]["id"], "kick-0");
  EXPECT_EQ(lane["events"][1]["id"], "kick-1");

  struct Row {
    double step;
    const char* text;
    const char* why;
  };
  const Row rows[] = {
      {0.01, "0.01", "the 10 ms step"},
      {1e-7, "1e-6", "raised to 1e-6"},
      {0.0, "1e-6", "zero raised"},
      {-0.0, "1e-6", "negative zero raised"},
      {-1.0, "1e-6", "negative raised"},
      {nan, "null", "NaN stays NaN"},
  };
  for (const Row& r : rows) {
    json l = lane_json("mix", {}, "Full mix", "#a1aaa4", r.step, events);
    // Compared as text because NaN equals nothing, itself included, and could not be matched as a
    // number.
    EXPECT_EQ(compact_text(l["stepSeconds"]), r.text) << r.why;
    // None of the events is in the mix lane, so the list is empty but still an array.
    EXPECT_EQ(compact_text(l["events"]), "[]");
  }
}

// Owns the data of a two-frame song. parts() hands out spans into these vectors, so the song must
// outlive the parts, and a vector changed after the call could leave them dangling.
struct SmallSong {
  std::vector<float> mix = {0.5f, 0.1f};
  std::vector<float> bass = {0.0f, 0.25f};
  std::vector<float> kick = {1.0f, 0.5f};
  std::vector<float> snare = {0.0f, 0.0f};
  std::vector<float> vocals = {0.0f, 0.0f};
  std::vector<Event> events = {{"kick-0", "kick", 0.005, 0.8}};
  // At 0.005 s the candidate lies inside a 0.02 s song but outside one of length 0, which
  // DurationRules relies on.
  std::vector<Candidate> kicks = {candidate(0.005, 0.8, shape_of(0.5))};
  std::vector<Candidate> snares;

  DocumentParts parts(double frame_seconds, double duration) const {
    DocumentParts p;
    // Must follow the order of lane_table, as the builder pairs values with lane names by index.
    p.lanes = {mix, bass, kick, snare, vocals};
    p.events = events;
    p.kick_candidates = kicks;
    p.snare_candidates = snares;
    p.frame_seconds = frame_seconds;
    p.duration_seconds = duration;
    return p;
  }
};

// The complete expected text, with keys in byte order. The one kick event appears twice, in the
// top-level list and in the kick lane, and the snare candidate list is written as an empty array.
const char* kSmallDocument =
    R"({"detectionCandidates":{"kick":[{"shape":[0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5],)"
    R"("strength":0.8,"time":0.005}],"snare":[]},"duration":0.02,)"
    R"("engine":"quorvel-frequency-response-v2-hpss","estimatedBpm":0,)"
    R"("events":[{"confidence":0.8,"id":"kick-0","lane":"kick","peakTime":0.005,"strength":0.8,"time":0.005}],)"
    R"("format":"quorvel-stem-microscope","lanes":[)"
    R"({"color":"#a1aaa4","events":[],"id":"mix","label":"Full mix","stepSeconds":0.01,"values":[0.5,0.10000000149011612]},)"
    R"({"color":"#a6bea6","events":[],"id":"bass","label":"Bass energy","stepSeconds":0.01,"values":[0.0,0.25]},)"
    R"({"color":"#d8dabd","events":[{"confidence":0.8,"id":"kick-0","lane":"kick","peakTime":0.005,"strength":0.8,"time":0.005}],)"
    R"("id":"kick","label":"Kick hits","stepSeconds":0.01,"values":[1.0,0.5]},)"
    R"({"color":"#a8bfcf","events":[],"id":"snare","label":"Snare hits","stepSeconds":0.01,"values":[0.0,0.0]},)"
    R"({"color":"#c7b9d9","events":[],"id":"vocals","label":"Voice","stepSeconds":0.01,"values":[0.0,0.0]}],)"
    R"("modelId":"frequency_response","responseSettings":{"kickHigh":100.0,"kickLow":20.0,"kickSensitivity":0.55,)"
    R"("release":180.0,"snareCenter":1250.0,"snareSensitivity":0.55,"snareSeparation":0.0,)"
    R"("voiceInstrumentRejection":0.0,"voiceSensitivity":0.55},"sampleRate":24000.0,"sourceEndSeconds":0.02,)"
    R"("sourceHash":"","sourceStartSeconds":0.0,"timingResolutionMs":10.0,"version":1})";

TEST(Document, SmallDocumentBytes) {
  SmallSong song;
  json doc = analysis_document(song.parts(0.01, 0.02));
  // The key count fails with a short message when a key is added or lost, before the long text
  // comparison.
  EXPECT_EQ(doc.size(), 15u);
  EXPECT_EQ(document_text(doc), kSmallDocument);
}

TEST(Document, DurationRules) {
  SmallSong song;
  struct Row {
    double duration;
    const char* text;
    std::size_t kick_candidates;
    const char* why;
  };
  const Row rows[] = {
      {-1.0, "0.0", 0, "negative raised to 0; the candidate at 0.005 s is past it"},
      {-0.0, "0.0", 0, "negative zero written as 0"},
      {nan, "null", 0, "NaN kept and written as null; keeps no candidate"},
      {60.5, "60.5", 1, "plain duration"},
  };
  // duration and sourceEndSeconds must show the same settled value, and the candidate count shows
  // that the filter used it too: a raw -1 and a raised 0 both exclude 0.005 s.
  for (const Row& r : rows) {
    json doc = analysis_document(song.parts(0.01, r.duration));
    EXPECT_EQ(compact_text(doc["duration"]), r.text) << r.why;
    EXPECT_EQ(compact_text(doc["sourceEndSeconds"]), r.text) << r.why;
    EXPECT_EQ(doc["detectionCandidates"]["kick"].size(), r.kick_candidates) << r.why;
  }
}

TEST(Document, NoHitsMeansEmptyEventLists) {
  SmallSong song;
  // Cleared before parts() is called, since the spans are taken at that moment. The kick candidate
  // stays in place.
  song.events.clear();
  json doc = analysis_document(song.parts(0.01, 0.02));
  EXPECT_EQ(compact_text(doc["events"]), "[]");
  for (const auto& lane : doc["lanes"]) EXPECT_EQ(compact_text(lane["events"]), "[]") << lane["id"];
  EXPECT_EQ(doc["detectionCandidates"]["kick"].size(), 1u) << "candidates do not depend on the hits";
}

TEST(Document, SettingsAndResolution) {
  SmallSong song;
  // A step of 128 samples at 44100 Hz has no short decimal form, so the expected text pins the
  // product with 1000 down to its last digit.
  DocumentParts parts = song.parts(128.0 / 44100.0, 0.02);
  parts.settings = Settings::from_json(json{{"release", 300}});
  json doc = analysis_document(parts);
  EXPECT_EQ(compact_text(doc["timingResolutionMs"]), "2.9024943310657596");
  // Compares with the settings' own text, so this test does not depend on how settings are
  // formatted.
  EXPECT_EQ(compact_text(doc["responseSettings"]), parts.settings.text());
}

TEST(Document, ReadsBackWhatWasWritten) {
  SmallSong song;
  // Values that are easy to lose in a round trip: an inexact float, a negative zero, and below a
  // NaN and a very small float.
  song.mix = {0.1f, -0.0f};
  song.snare = {std::numeric_limits<float>::quiet_NaN(), 1e-7f};
  json doc = analysis_document(song.parts(0.01, 0.02));
  std::string text = document_text(doc);
  auto back = read_document_text(text);
  // Stops the test on failure, because the lines below dereference the result.
  ASSERT_TRUE(back.ok()) << back.message();
  // Bytes are compared because the values themselves differ: the NaN was written as null and comes
  // back as null.
  EXPECT_EQ(document_text(*back), text) << "reading and writing again gives the same bytes";
  // The number kinds must survive as well: version is read back as an integer, while 24000.0 keeps
  // its decimal point and stays a float.
  EXPECT_TRUE((*back)["version"].is_number_integer());
  EXPECT_TRUE((*back)["sampleRate"].is_number_float());
  // signbit is needed because -0.0 == 0.0 is true and would hide a lost sign.
  EXPECT_TRUE(std::signbit((*back)["lanes"][0]["values"][1].get<double>()));
  EXPECT_TRUE((*back)["lanes"][3]["values"][0].is_null());
  // The expected value is the widened float; the double literal 1e-7 is a slightly different
  // number.
  EXPECT_EQ((*back)["lanes"][3]["values"][1].get<double>(), static_cast<double>(1e-7f));
  EXPECT_EQ(Settings::from_json((*back)["responseSettings"]), Settings());
}

TEST(Document, ReadingTextThatIsNotJson) {
  // The text breaks off after a comma, inside an open object, so no JSON value can be completed.
  auto r = read_document_text("{\"version\":1,");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, qv::ErrorKind::invalid);
  // Searches for the added context alone, leaving the parser's own wording free to change.
  EXPECT_NE(r.message().find("reading an analysis document"), std::string::npos) << r.message();
}

}  // namespace
