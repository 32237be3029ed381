/*
 * Checks the timeline from outside: JSON documents go through Timeline::from_json, or ready lanes
 * and events through Timeline::assemble, and the result is then queried with sample, collect and
 * snapshot. Many tests are tables of cases run by one loop, where the `why` text is printed on
 * failure to tell which row broke. Helpers build a small valid document or clip, and a test
 * changes just the part it is about. Tests build their own timelines and share nothing that
 * changes, so they can run in any order. Values are compared exactly where the result must match
 * to the last bit, and within 1e-12 where times come from repeated steps.
 */
#include "sound/timeline/timeline.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "sound/jsmath/jsmath.h"

namespace qvsound {
namespace {

using nlohmann::json;

// Serves both as an input and as a marker for "expect NaN". NaN compares unequal to itself, so a
// table that uses it as a marker has to test with std::isnan.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A small readable document: one "mix" lane [0, 1] at 0.5 s over 20 s.
json base_document() {
  // Parsed anew on every call, so a test can edit its copy without touching another test.
  return json::parse(R"({
    "format": "quorvel-stem-microscope", "version": 1,
    "engine": "quorvel-frequency-response-v2-hpss", "modelId": "frequency_response",
    "duration": 20.0, "sourceStartSeconds": 0.0, "sourceEndSeconds": 20.0,
    "sampleRate": 24000.0, "timingResolutionMs": 10.0,
    "responseSettings": {"release": 180.0},
    "lanes": [{"id": "mix", "values": [0.0, 1.0], "stepSeconds": 0.5, "events": []}],
    "events": []
  })");
}

// The base document with one top-level key set (or removed when `value` is discarded).
json with_key(const std::string& key, const json& value) {
  json doc = base_document();
  // A JSON null is a value of its own and must stay storable, so removal is asked for with the
  // separate discarded type.
  if (value.is_discarded()) {
    doc.erase(key);
  } else {
    doc[key] = value;
  }
  return doc;
}

// Lets a table tell an absent key from a null one: with_key("version", missing) erases the key,
// with_key("version", nullptr) stores null.
const json missing = json(json::value_t::discarded);

// The whole message is compared, so a changed wording in the reader fails here. The engine message
// quotes the engine text, which is empty when the key is absent or holds a number; that leaves two
// blanks in a row.
TEST(TimelineRead, AcceptsOrRejectsWithTheReadersMessages) {
  struct Case {
    json doc;
    std::string message;  // empty: accepted
    const char* why;
  };
  const std::string not_analysis = "not a Quorvel sound analysis";
  // The accepted rows show that the version goes through the lenient number reading (true and " 1
  // " both give 1), while the format must match exactly. The legacy engines also show that v0.10
  // and v0.12 are newer than v0.9, which a plain text comparison would get wrong.
  const Case cases[] = {
      {base_document(), "", "the current engine"},
      {with_key("version", "1"), "", "a version text reads as a number"},
      {with_key("version", " 1 "), "", "white space around the version text is stripped"},
      {with_key("version", true), "", "true reads as 1"},
      {with_key("version", 1.0), "", "a float 1"},
      {with_key("version", 2), not_analysis, "another version"},
      {with_key("version", nullptr), not_analysis, "null reads as 0"},
      {with_key("version", missing), not_analysis, "no version"},
      {with_key("format", missing), not_analysis, "no format"},
      {with_key("format", "Quorvel-stem-microscope"), not_analysis, "format compared byte for byte"},
      {json::array(), not_analysis, "not an object"},
      {with_key("engine", "quorvel-frequency-response-v0.4"), "", "oldest accepted engine"},
      {with_key("engine", "quorvel-frequency-response-v0.9"), "", "accepted legacy engine"},
      {with_key("engine", "quorvel-frequency-response-v0.10"), "", "two-digit legacy engine"},
      {with_key("engine", "quorvel-frequency-response-v0.12"), "", "newest legacy engine"},
      {with_key("engine", "quorvel-frequency-response-v0.3"),
       "the analysis engine quorvel-frequency-response-v0.3 is not a Frequency response analysis",
       "an older version of the family"},
      {with_key("engine", "quorvel-frequency-response-v1"),
       "the analysis engine quorvel-frequency-response-v1 is not a Frequency response analysis",
       "a version that was never accepted"},
      {with_key("engine", missing), "the analysis engine  is not a Frequency response analysis",
       "no engine: two blanks"},
      {with_key("engine", 4), "the analysis engine  is not a Frequency response analysis", "engine not a text"},
      {with_key("modelId", "frequency-response"),
       "the analysis engine quorvel-frequency-response-v2-hpss is not a Frequency response analysis",
       "model id with a hyphen"},
      {with_key("lanes", json::parse(R"([{"id": "voice", "values": [1]}, {"id": "Mix"}])")),
       "the analysis has no lanes", "no lane carries one of the ten ids"},
      {with_key("lanes", missing), "the analysis has no lanes", "no lanes key"},
      {with_key("lanes", json::object()), "the analysis has no lanes", "lanes not a list"},
  };
  for (const Case& c : cases) {
    auto t = Timeline::from_json(c.doc);
    if (c.message.empty()) {
      EXPECT_TRUE(t.ok()) << c.why << ": " << (t.ok() ? "" : t.message());
    } else {
      // Stops the test at the first wrongly accepted document, because the next check asks for a
      // message that an accepted result does not have.
      ASSERT_FALSE(t.ok()) << c.why;
      EXPECT_EQ(t.message(), c.message) << c.why;
    }
  }
}

// Pins the conversion that the reader's lenient fields rely on. Blank text, null and false give 0,
// text must be a number as a whole once outer white space is stripped, and lists and objects give
// NaN instead of an error.
TEST(TimelineRead, DocumentNumberRule) {
  struct Case {
    json value;
    double expected;  // NaN: expect NaN
    const char* why;
  };
  // The unsigned row is 2^64 - 1. Doubles just below 2^64 are 2048 apart, so the nearest one is
  // 2^64 itself. The text 1e400 lies above the largest double, about 1.8e308, and becomes
  // infinity, not NaN.
  const Case cases[] = {
      {nullptr, 0.0, "null"},
      {false, 0.0, "false"},
      {true, 1.0, "true"},
      {7, 7.0, "integer"},
      {std::uint64_t{18446744073709551615u}, 18446744073709551616.0, "unsigned rounds to nearest"},
      {0.25, 0.25, "float"},
      {"", 0.0, "empty text"},
      {" \t\n", 0.0, "only white space"},
      {"\xC2\xA0 2.5\xE3\x80\x80", 2.5, "Unicode white space stripped"},
      {"1e2", 100.0, "exponent"},
      {"+2", 2.0, "plus sign"},
      {"-.5", -0.5, "no integer digits"},
      {"5.", 5.0, "no fraction digits"},
      {"INF", inf, "inf in any case"},
      {"-Infinity", -inf, "infinity"},
      {"1e400", inf, "overflow rounds to infinity"},
      {"nan", nan_value, "nan"},
      {".", nan_value, "no digits"},
      {"1e", nan_value, "exponent without digits"},
      {"0x10", nan_value, "no hex"},
      {"1 2", nan_value, "inner space"},
      {json::array({1}), nan_value, "list"},
      {json::object(), nan_value, "object"},
  };
  for (const Case& c : cases) {
    double v = document_number(c.value);
    // EXPECT_EQ would fail even for a correct NaN, so these rows take their own branch.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(v)) << c.why << " gave " << v;
    } else {
      EXPECT_EQ(v, c.expected) << c.why;
    }
  }
}

// Covers how the numeric header fields are repaired: odd values are replaced or raised, and the
// document is still accepted.
TEST(TimelineRead, RangeRateAndResolution) {
  struct Case {
    json doc;
    double start, end, duration, sample_rate, resolution;
    const char* why;
  };
  // With no end given, the end is derived from the start: 2 + 5 = 7.
  json no_end = base_document();
  no_end.erase("sourceEndSeconds");
  no_end["sourceStartSeconds"] = 2.0;
  no_end["duration"] = 5.0;
  // The end of 1 is raised to the start of 3, which leaves an empty range. The duration is not
  // derived from that range and stays at the written 20.
  json end_before = base_document();
  end_before["sourceStartSeconds"] = 3.0;
  end_before["sourceEndSeconds"] = 1.0;
  // Several bad fields at once, to show that they are repaired independently: the rate of 0.5 is
  // raised to 1, and the unreadable resolution becomes 0.
  json odd = base_document();
  odd["duration"] = -4.0;
  odd["sourceStartSeconds"] = "x";
  odd["sourceEndSeconds"] = 0;
  odd["sampleRate"] = 0.5;
  odd["timingResolutionMs"] = "x";
  // A rate of 0 counts as not given and yields 44100, unlike 0.5 above, which is a rate that is
  // merely too low.
  json zero_rate = base_document();
  zero_rate["sampleRate"] = 0;
  zero_rate["timingResolutionMs"] = -3;
  const Case cases[] = {
      {base_document(), 0.0, 20.0, 20.0, 24000.0, 10.0, "as written"},
      {no_end, 2.0, 7.0, 5.0, 24000.0, 10.0, "no end: start plus duration"},
      {end_before, 3.0, 3.0, 20.0, 24000.0, 10.0, "end below start is raised to it"},
      {odd, 0.0, 0.0, 0.0, 1.0, 0.0, "negative duration, unreadable start, end 0, low rate"},
      {zero_rate, 0.0, 20.0, 20.0, 44100.0, 0.0, "rate 0 gives 44100, negative resolution 0"},
  };
  for (const Case& c : cases) {
    auto t = Timeline::from_json(c.doc);
    ASSERT_TRUE(t.ok()) << c.why;
    EXPECT_EQ(t->source_start, c.start) << c.why;
    EXPECT_EQ(t->source_end, c.end) << c.why;
    EXPECT_EQ(t->duration, c.duration) << c.why;
    EXPECT_EQ(t->sample_rate, c.sample_rate) << c.why;
    EXPECT_EQ(t->timing_resolution_ms, c.resolution) << c.why;
  }
  // The range is half-open, so with start and end both 3 even the time 3.0 lies outside it.
  auto t = Timeline::from_json(end_before);
  ASSERT_TRUE(t.ok());
  EXPECT_FALSE(t->sample(3.0, 1.0).has_value()) << "an empty range samples nothing";
}

// A finite release is held to 50 ... 600 ms, and one that is absent or not finite becomes 180. So
// "inf" gives 180 and not the upper limit, while null and empty text read as 0 and end up at the
// lower limit.
TEST(TimelineRead, Release) {
  struct Case {
    json settings;  // discarded: no "responseSettings"
    double release_ms;
    const char* why;
  };
  const Case cases[] = {
      {missing, 180.0, "no settings"},
      {json::object(), 180.0, "no release"},
      {json{{"release", 10}}, 50.0, "raised to 50"},
      {json{{"release", 1000}}, 600.0, "lowered to 600"},
      {json{{"release", ""}}, 50.0, "empty text reads 0"},
      {json{{"release", nullptr}}, 50.0, "null reads 0"},
      {json{{"release", json::array()}}, 180.0, "a list is not a number"},
      {json{{"release", " 300 "}}, 300.0, "a text number"},
      {json{{"release", "inf"}}, 180.0, "not finite"},
      {json(5), 180.0, "settings not an object"},
  };
  for (const Case& c : cases) {
    // For the `missing` row this erases the key from the base document instead of setting it.
    auto t = Timeline::from_json(with_key("responseSettings", c.settings));
    ASSERT_TRUE(t.ok()) << c.why;
    EXPECT_EQ(t->release_ms, c.release_ms) << c.why;
  }
}

// One document mixes good and bad lanes and events, to show that a bad entry is dropped or
// repaired by itself without failing the read.
TEST(TimelineRead, LanesAndEvents) {
  json doc = base_document();
  // Only the unknown id "voice" costs a lane its place, so the kick lane moves up to index 2 and
  // snare to index 3 in the checks below.
  doc["lanes"] = json::parse(R"([
    {"id": "mix", "values": [0.1, "0.5", null, true, "x"]},
    {"id": "bass", "values": 3, "stepSeconds": 0},
    {"id": "voice", "values": [1]},
    {"id": "kick", "stepSeconds": -1,
     "events": [{"lane": "kick", "time": 2, "strength": 0.5}, {"lane": "kick", "time": 1, "strength": 0.25}]},
    {"id": "snare", "stepSeconds": "0.25"}
  ])");
  // Deliberately out of time order, with three events at time 1. "Kick" with a capital and the
  // entry without a lane are dropped, so seven entries leave five.
  doc["events"] = json::parse(R"([
    {"lane": "snare", "time": 3, "strength": 3},
    {"lane": "kick", "time": -2},
    {"lane": "Kick", "time": 1, "strength": 1},
    {"lane": "vocals", "time": 1, "strength": 0.5},
    {"lane": "hats", "time": "1", "strength": "0.75"},
    {"lane": "kick", "time": 1, "strength": 0.125},
    {"time": 0.5}
  ])");
  auto t = Timeline::from_json(doc);
  ASSERT_TRUE(t.ok());
  ASSERT_EQ(t->lanes.size(), 4u) << "the lane with id \"voice\" is skipped";
  const Lane& mix = t->lanes[0];
  ASSERT_EQ(mix.values.size(), 5u);
  // The literal needs its f suffix: 0.1 as a double differs from the stored float and would not
  // compare equal.
  EXPECT_EQ(mix.values[0], 0.1f) << "stored as f32";
  EXPECT_EQ(mix.values[1], 0.5f) << "text value";
  EXPECT_EQ(mix.values[2], 0.0f) << "null";
  EXPECT_EQ(mix.values[3], 1.0f) << "true";
  // A bad value keeps its place in the list as NaN; dropping it would shift later values to
  // earlier times.
  EXPECT_TRUE(std::isnan(mix.values[4])) << "unreadable stays NaN";
  // This is 128 / 44100 written out, the same default that a step of 0 gets two checks below.
  EXPECT_EQ(mix.step_seconds, 0.0029024943310657597) << "missing step";
  EXPECT_TRUE(t->lanes[1].values.empty()) << "values not a list";
  EXPECT_EQ(t->lanes[1].step_seconds, 128.0 / 44100.0) << "step 0";
  // A negative step is not treated like 0: it is raised to the smallest step, which also keeps
  // later divisions by the step away from zero.
  EXPECT_EQ(t->lanes[2].step_seconds, 1e-6) << "step -1 raised";
  ASSERT_EQ(t->lanes[2].events.size(), 2u);
  // The kick lane lists time 2 before time 1 and is not sorted, unlike the document's top-level
  // events.
  EXPECT_EQ(t->lanes[2].events[0].time, 2.0) << "lane events keep document order";
  EXPECT_EQ(t->lanes[3].step_seconds, 0.25) << "step as text";

  // Sorted by time with ties in document order, so vocals, hats and kick at time 1 must not swap.
  // An unstable sort could break this.
  const std::vector<Lane::Event> events = {
      {"kick", 0.0, 0.0},     // time -2 raised, missing strength 0
      {"vocals", 1.0, 0.5},   // equal times keep document order
      {"hats", 1.0, 0.75},
      {"kick", 1.0, 0.125},
      {"snare", 3.0, 1.0},    // strength 3 clamped
  };
  EXPECT_EQ(t->events, events);
  // The vocals event is left out of `hits`, which leaves kick at 0, hats and kick at 1, and snare
  // at 3. The pair's first member is the event's time.
  ASSERT_EQ(t->hits.size(), 4u) << "drum events only";
  EXPECT_EQ(t->hits[1].second.lane, "hats");
  EXPECT_EQ(t->hits[3].first, 3.0);
}

// The voice share is an extra: a record that can't be read gives no share but leaves the document
// accepted.
TEST(TimelineRead, SeparatedVoiceShare) {
  struct Case {
    json separated;
    std::optional<double> share;
    const char* why;
  };
  // In the first row the limits are 0.02 (leak) and 0.1 (a tenth of full). Only 0.5 and 0.9 pass
  // both, as 0.05 is above the leak but below 0.1, so the share is 2 / 4 = 0.5. The second row
  // lacks the leak and is ignored as a whole.
  const Case cases[] = {
      {json::parse(R"({"rms": [0.0, 0.5, 0.9, 0.05], "dt": 0.01, "full": 1, "leak": 0.02})"), 0.5,
       "two of four levels above both the leak and a tenth of full"},
      {json::parse(R"({"rms": [0.5], "dt": 0.01, "full": 1})"), std::nullopt, "unreadable record ignored"},
      {missing, std::nullopt, "no record"},
  };
  for (const Case& c : cases) {
    auto t = Timeline::from_json(with_key("separatedVoice", c.separated));
    ASSERT_TRUE(t.ok()) << c.why;
    EXPECT_EQ(t->voice_share, c.share) << c.why;
  }
}

// A timeline from a document given lanes and events, over 0 ... 20 s.
Timeline read(const json& lanes, const json& events = json::array(), double release = 180.0) {
  json doc = base_document();
  doc["lanes"] = lanes;
  doc["events"] = events;
  doc["responseSettings"] = json{{"release", release}};
  auto t = Timeline::from_json(doc);
  // A fatal ASSERT can't be used in a function that returns a value, so a failed read is recorded
  // here and the caller goes on with an empty timeline.
  EXPECT_TRUE(t.ok());
  return t.ok() ? *t : Timeline{};
}

// Sampling covers a half-open range with a little slack at its start, and interpolates linearly
// between a lane's values.
TEST(TimelineSample, RangeEdgesAndInterpolation) {
  Timeline t = read(json::parse(R"([{"id": "mix", "values": [0, 1], "stepSeconds": 0.5}])"));
  struct Case {
    double time;
    std::optional<double> mix;
    const char* why;
  };
  // With a step of 0.5, time 0.25 is position 0.5 between the values 0 and 1, which gives 0.5. The
  // two negative times lie on either side of the slack: 5e-9 before the start is accepted and
  // sampled as 0, 2e-8 before it is not.
  const Case cases[] = {
      {0.25, 0.5, "halfway between the two values"},
      {10.0, 1.0, "the last value holds"},
      {0.0, 0.0, "the range start"},
      {-5e-9, 0.0, "within the slack before the start: local time 0"},
      {-2e-8, std::nullopt, "before the slack"},
      {20.0, std::nullopt, "the range end is excluded"},
      {19.999999, 1.0, "just before the end"},
      {nan_value, std::nullopt, "NaN time"},
      {inf, std::nullopt, "infinite time"},
  };
  for (const Case& c : cases) {
    auto s = t.sample(c.time, 1.0);
    if (!c.mix) {
      EXPECT_FALSE(s.has_value()) << c.why;
      continue;
    }
    ASSERT_TRUE(s.has_value()) << c.why;
    EXPECT_EQ(s->get(Sig::mix), c.mix) << c.why;
    // A signal without a lane is absent rather than 0, so callers can tell silence from no data.
    // Snapshots fill such gaps, as tested further down.
    EXPECT_FALSE(s->get(Sig::voice).has_value()) << "no vocals lane: voice absent";
    EXPECT_FALSE(s->get(Sig::vocals).has_value()) << "no vocals lane: vocals absent";
    EXPECT_FALSE(s->get(Sig::bass).has_value()) << "no bass lane";
  }
}

// Sensitivity scales the lane's value and the product is clamped to 0 ... 1: 8 * 0.25 = 2 becomes
// 1. Both values are 0.25, so interpolation has no influence on the result.
TEST(TimelineSample, Sensitivity) {
  Timeline t = read(json::parse(R"([{"id": "mix", "values": [0.25, 0.25], "stepSeconds": 1}])"));
  struct Case {
    double sensitivity;
    double mix;
    const char* why;
  };
  // Here 0 stands for the neutral 1. For hit strengths from collect, 0 really does mean 0; see
  // HitWindowEdges.
  const Case cases[] = {
      {1.0, 0.25, "unchanged"},
      {0.0, 0.25, "0 counts as 1"},
      {nan_value, 0.25, "NaN counts as 1"},
      {-1.0, 0.0, "negative gives 0"},
      {2.0, 0.5, "doubles"},
      {8.0, 1.0, "clamped to 1"},
  };
  for (const Case& c : cases) {
    auto s = t.sample(0.5, c.sensitivity);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->get(Sig::mix), c.mix) << c.why;
  }
}

// A drum signal jumps to an event's strength and then decays as strength * exp(-elapsed /
// release). The kick lane's own value is 0, so what is seen is the envelope alone.
TEST(TimelineSample, HitEnvelopeOfKickAndSnareLanes) {
  // release 250 ms, kick at 0.5 s with strength 0.8; the snare lane has events but no values.
  Timeline t = read(json::parse(R"([
    {"id": "kick", "values": [0], "events": [{"lane": "kick", "time": 0.5, "strength": 0.8}]},
    {"id": "snare", "values": [], "events": [{"lane": "snare", "time": 0.1, "strength": 1}]},
    {"id": "vocals", "values": [0.5, 0.5], "stepSeconds": 1}
  ])"),
                    json::array(), 250.0);
  struct Case {
    double time;
    double kick;
    const char* why;
  };
  // The last row is 0.25 s after the hit, exactly one release. Its expected value uses the jsmath
  // exp, since another library's exp may differ in the last bit and the comparison is exact.
  const Case cases[] = {
      {0.5, 0.8, "at the event: its strength"},
      {0.5 - 5e-10, 0.8, "within 1e-9 before the event"},
      {0.5 - 2e-9, 0.0, "before the first event"},
      {0.75, 0.8 * jsmath::chrome::exp(-1.0), "one release later: strength / e"},
  };
  for (const Case& c : cases) {
    auto s = t.sample(c.time, 1.0);
    ASSERT_TRUE(s.has_value()) << c.why;
    EXPECT_EQ(s->get(Sig::kick), c.kick) << c.why;
    // The snare hit at 0.1 s would still be about e^-1.6 = 0.2 at 0.5 s, so the 0 shows that an
    // empty value list also silences the lane's events.
    EXPECT_EQ(s->get(Sig::snare), 0.0) << "a lane without values samples 0";
    EXPECT_EQ(s->get(Sig::voice), 0.5) << "vocals lane feeds voice";
    EXPECT_EQ(s->get(Sig::vocals), 0.5) << "vocals copies voice";
  }
}

#if defined(__x86_64__)
// Results must not depend on the floating-point mode of the calling thread, so the same sample is
// taken in normal mode and with subnormals flushed.
TEST(TimelineSample, SameNumbersOnAFlushToZeroThread) {
  // 144 s after a kick with a 200 ms release the envelope is e^-720: subnormal.
  json doc = base_document();
  // The base range ends at 20 s and has to be widened, or time 144 would give no sample.
  doc["duration"] = 200.0;
  doc["sourceEndSeconds"] = 200.0;
  doc["responseSettings"] = json{{"release", 200.0}};
  doc["lanes"] = json::parse(R"([{"id": "kick", "values": [0], "events": [{"lane": "kick", "time": 0, "strength": 1}]}])");
  auto t = Timeline::from_json(doc);
  ASSERT_TRUE(t.ok());
  const double quiet = *t->sample(144.0, 1.0)->get(Sig::kick);
  // These two checks prove the premise: the value is above zero yet below the smallest normal
  // double. Otherwise the comparison at the end would prove nothing about flushing.
  ASSERT_GT(quiet, 0.0);
  ASSERT_LT(quiet, std::numeric_limits<double>::min());
  // The control register belongs to the thread, so the old state is kept and put back for the
  // tests that run after this one.
  const unsigned int saved = _mm_getcsr();
  _mm_setcsr(saved | 0x8040u);  // FTZ and DAZ, as some hosts run their threads
  const double flushed_thread = *t->sample(144.0, 1.0)->get(Sig::kick);
  // Must come before the comparison. With DAZ still on, the compare itself would read the
  // subnormal as zero, and a wrongly flushed 0 would pass as equal.
  _mm_setcsr(saved);
  EXPECT_EQ(flushed_thread, quiet);
}
#endif

// A timeline over 0 ... 1 s: "mix" values 0, 0.1, ... 0.9 at 0.1 s; kick at
// 0.3, snare at 0.5, hats at 0.7; 10 ms timing.
Timeline grid_timeline() {
  std::vector<Lane> lanes(1);
  lanes[0].id = "mix";
  lanes[0].step_seconds = 0.1;
  // Value i lies at i * 0.1 s and is i / 10, so the last grid point is at 0.9 s, not at the end of
  // the range.
  for (int i = 0; i < 10; ++i) lanes[0].values.push_back(static_cast<float>(i) / 10.0f);
  // Kick and snare fall on grid points, which lets the window tests use the same edges for both
  // kinds of frame. The hats strength of 0 shows that a silent hit is still collected.
  std::vector<Lane::Event> events = {{"kick", 0.3, 0.5}, {"snare", 0.5, 0.6}, {"hats", 0.7, 0.0}};
  return Timeline::assemble("e", lanes, events, 0.0, 1.0, 1.0, 24000.0, 10.0, 180.0);
}

// Starts at host time 0 and song time 0 at normal speed, so host and song times are equal.
// `end_offset` is where the played part of the song ends and can be shorter than the clip's one
// second.
Clip plain_clip(double end_offset = 1.0) {
  Clip c;
  c.start_sec = 0.0;
  c.offset_sec = 0.0;
  c.end_offset_sec = end_offset;
  c.duration_sec = 1.0;
  c.playback_rate = 1.0;
  return c;
}

std::vector<double> source_times(const std::vector<AnalysisFrame>& frames) {
  std::vector<double> out;
  for (const AnalysisFrame& f : frames) out.push_back(f.source_time);
  return out;
}

void expect_times(const std::vector<double>& got, const std::vector<double>& want, const char* why) {
  // Guards the indexing below. In a helper, ASSERT leaves only the helper, so the calling test
  // carries on with its next checks.
  ASSERT_EQ(got.size(), want.size()) << why;
  // A tolerance is needed because grid times are computed: 3 * 0.1 is not exactly the double 0.3.
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << why << " #" << i;
}

// Checks which grid points a window takes. The start is excluded unless asked for and the end is
// included, so back-to-back windows neither repeat nor lose a point.
TEST(TimelineCollect, GridWindowEdges) {
  Timeline t = grid_timeline();
  struct Case {
    Clip clip;
    bool include_start;
    double from, to;
    std::vector<double> times;
    const char* why;
  };
  // The slack is 1e-8 of a step, here 1e-9 s. A start 5e-10 below 0.2 therefore counts as being on
  // the point and excludes it, while 5e-9 below is a true earlier start and keeps it. The window
  // from -1 takes 0.0 although its start is excluded, because the clip begins inside the window.
  const Case cases[] = {
      {plain_clip(), false, 0.2, 0.5, {0.3, 0.4, 0.5}, "start excluded, end included"},
      {plain_clip(), true, 0.2, 0.5, {0.2, 0.3, 0.4, 0.5}, "start included"},
      {plain_clip(), false, 0.2 - 5e-10, 0.5, {0.3, 0.4, 0.5}, "a start within 1e-8 steps below a point excludes it"},
      {plain_clip(), false, 0.2 - 5e-9, 0.5, {0.2, 0.3, 0.4, 0.5}, "a start further below keeps the point"},
      {plain_clip(), true, 0.2 + 5e-10, 0.5, {0.2, 0.3, 0.4, 0.5}, "an included start has slack above a point"},
      {plain_clip(0.5), false, 0.2, 0.5, {0.3, 0.4}, "the part's end is excluded"},
      {plain_clip(), false, -1.0, 0.15, {0.0, 0.1}, "a window from before the clip includes its start"},
      {plain_clip(), false, 0.5, 0.2, {}, "reversed window"},
      {plain_clip(), false, 0.85, 3.0, {0.9}, "the last value ends the grid"},
  };
  for (const Case& c : cases) {
    // The second flag selects what is collected: true gives grid points, false gives drum hits.
    auto frames = t.collect(c.clip, c.include_start, true, c.from, c.to, 1.0);
    expect_times(source_times(frames), c.times, c.why);
    for (const AnalysisFrame& f : frames) {
      EXPECT_FALSE(f.hit.has_value()) << c.why;
      EXPECT_EQ(f.strength, 0.0) << c.why;
      // A grid frame spans one lane step; a hit frame spans the timing resolution instead.
      EXPECT_EQ(f.span, 0.1) << c.why;
      EXPECT_NEAR(f.time, f.source_time, 1e-12) << "rate 1 from host 0: host time is song time";
    }
  }
  Clip zero = plain_clip();
  zero.duration_sec = 0.0;
  EXPECT_TRUE(t.collect(zero, true, true, 0.0, 1.0, 1.0).empty()) << "a clip of no duration";
}

// The same edge rules for hits, but the slack is 1e-8 in seconds and does not scale with a step.
TEST(TimelineCollect, HitWindowEdges) {
  Timeline t = grid_timeline();
  struct Case {
    Clip clip;
    bool include_start;
    double from, to, sensitivity;
    std::vector<double> times;
    std::vector<double> strengths;
    const char* why;
  };
  // A start 5e-9 below the kick keeps it here, where the excluded start has no slack, while an end
  // 5e-9 below the snare still takes it. With sensitivity 2 the strengths 0.5 and 0.6 become 1.0
  // and 1.2, the latter clamped to 1. Sensitivity 0 zeroes the strengths but leaves the hits in
  // the list.
  const Case cases[] = {
      {plain_clip(), false, 0.3, 0.5, 1.0, {0.5}, {0.6}, "hit at the start excluded, at the end included"},
      {plain_clip(), true, 0.3, 0.5, 1.0, {0.3, 0.5}, {0.5, 0.6}, "start included"},
      {plain_clip(), true, 0.3 + 5e-9, 0.5, 1.0, {0.3, 0.5}, {0.5, 0.6}, "included start has 1e-8 of slack"},
      {plain_clip(), false, 0.3 - 5e-9, 0.5 - 5e-9, 1.0, {0.3, 0.5}, {0.5, 0.6},
       "end has 1e-8 of slack"},
      {plain_clip(0.5), false, 0.0, 0.5, 1.0, {0.3}, {0.5}, "an excluded end drops a hit at it"},
      {plain_clip(), false, 0.0, 1.0, 2.0, {0.3, 0.5, 0.7}, {1.0, 1.0, 0.0}, "sensitivity scales and clamps"},
      {plain_clip(), false, 0.0, 1.0, 0.0, {0.3, 0.5, 0.7}, {0.0, 0.0, 0.0}, "sensitivity 0 zeroes hits"},
  };
  for (const Case& c : cases) {
    auto frames = t.collect(c.clip, c.include_start, false, c.from, c.to, c.sensitivity);
    expect_times(source_times(frames), c.times, c.why);
    std::vector<double> strengths;
    for (const AnalysisFrame& f : frames) strengths.push_back(f.strength);
    EXPECT_EQ(strengths, c.strengths) << c.why;
  }
  auto frames = t.collect(plain_clip(), false, false, 0.0, 1.0, 1.0);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].hit, Sig::kick);
  EXPECT_EQ(frames[1].hit, Sig::snare);
  EXPECT_EQ(frames[2].hit, Sig::hats);
  EXPECT_EQ(frames[0].span, 0.01) << "timing resolution";
  // Signals in a hit frame are those sampled at the hit's own time, not at the end of the window.
  EXPECT_EQ(frames[1].signals.get(Sig::mix), t.sample(0.5, 1.0)->get(Sig::mix)) << "signals at the hit";
}

// A host window over a looped clip is cut at the loop borders, and each piece is collected as its
// own window in song time.
TEST(TimelineCollect, LoopedClipSplitsIntoSongWindows) {
  Timeline t = grid_timeline();
  Clip loop = plain_clip();
  loop.offset_sec = 0.2;
  loop.end_offset_sec = 0.6;  // loops of 0.4 s
  loop.duration_sec = 10.0;
  loop.looped = true;
  // Host 0 ... 1 covers loops 0, 1 and the first half of loop 2.
  auto frames = t.collect(loop, false, true, 0.0, 1.0, 1.0);
  expect_times(source_times(frames), {0.3, 0.4, 0.5, 0.2, 0.3, 0.4, 0.5, 0.2, 0.3, 0.4},
               "first window from its start (excluded), later ones from the loop start (included), "
               "loop ends excluded");
  std::vector<double> host;
  for (const AnalysisFrame& f : frames) host.push_back(f.time);
  expect_times(host, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0}, "host times across loops");

  // The kick sounds at host times 0.1, 0.5 and 0.9, the snare at 0.3 and 0.7. The next snare would
  // be at 1.1, past the window, so the list ends with a kick.
  auto hits = t.collect(loop, false, false, 0.0, 1.0, 1.0);
  expect_times(source_times(hits), {0.3, 0.5, 0.3, 0.5, 0.3}, "kick and snare in every loop; hats outside the part");

  Clip fast = loop;
  fast.playback_rate = 2.0;
  // At rate 2, host 0 ... 0.1 covers song time 0.2 ... 0.4. Its three grid points are 0.1 s apart
  // in the song and 0.05 s apart for the host.
  auto doubled = t.collect(fast, true, true, 0.0, 0.1, 1.0);
  std::vector<double> at;
  for (const AnalysisFrame& f : doubled) at.push_back(f.time);
  expect_times(at, {0.0, 0.05, 0.1}, "rate 2 halves host spacing");
}

// A snapshot merges grid points and hits since the previous block into one time-ordered list and
// adds the signals at the current time, here 0.3 s.
TEST(TimelineSnapshot, WindowStartsAndHitLists) {
  std::vector<Lane> lanes(1);
  lanes[0].id = "mix";
  lanes[0].step_seconds = 0.1;
  // A constant lane makes the mix signal 0.5 in every row, so the rows differ only in their
  // frames.
  lanes[0].values.assign(10, 0.5f);
  std::vector<Lane::Event> events = {{"kick", 0.0, 1.0}, {"snare", 0.25, 0.5}, {"kick", 0.28, 0.0}};
  Timeline t = Timeline::assemble("e", lanes, events, 0.0, 1.0, 1.0, 24000.0, 10.0, 180.0);
  Clip clip = plain_clip();

  struct Case {
    bool has_previous, fresh;
    double previous;
    std::vector<double> times;
    std::vector<bool> is_hit;
    std::size_t kicks, snares;
    const char* why;
  };
  // Only the fresh row takes the clip's very start, and with it the kick at 0. The last row has a
  // previous time of 0.2 but says it is not valid, so it is ignored and the window begins at the
  // clip's start. The silent kick at 0.28 shows up as a hit frame yet is not counted in `kicks`.
  const Case cases[] = {
      {false, true, 0.0, {0.0, 0.0, 0.1, 0.2, 0.25, 0.28, 0.3}, {false, true, false, false, true, true, false}, 1, 1,
       "fresh: the clip's start included, grid before hits at equal times"},
      {true, false, 0.0, {0.1, 0.2, 0.25, 0.28, 0.3}, {false, false, true, true, false}, 0, 1,
       "previous 0: from the clip's start, excluded"},
      {true, false, 0.2, {0.25, 0.28, 0.3}, {true, true, false}, 0, 1, "from the previous block, excluded"},
      {false, false, 0.2, {0.1, 0.2, 0.25, 0.28, 0.3}, {false, false, true, true, false}, 0, 1,
       "no previous: from the clip's start"},
  };
  for (const Case& c : cases) {
    auto snap = t.snapshot(clip, c.has_previous, c.fresh, 0.3, c.previous, 1.0, 1.0);
    std::vector<double> times;
    std::vector<bool> is_hit;
    for (const AnalysisFrame& f : snap.events.frames) {
      times.push_back(f.time);
      is_hit.push_back(f.hit.has_value());
    }
    expect_times(times, c.times, c.why);
    EXPECT_EQ(is_hit, c.is_hit) << c.why;
    EXPECT_EQ(snap.events.kicks.size(), c.kicks) << c.why << " (a hit of strength 0 is no kick)";
    EXPECT_EQ(snap.events.snares.size(), c.snares) << c.why;
    EXPECT_TRUE(snap.events.exact);
    EXPECT_EQ(snap.events.fresh, c.fresh);
    EXPECT_EQ(snap.signals.get(Sig::mix), 0.5);
    // Unlike sample, which leaves a signal without a lane absent, a snapshot sets it to 0, with
    // vocals as the exception.
    EXPECT_EQ(snap.signals.get(Sig::voice), 0.0) << "absent signals become 0";
    EXPECT_FALSE(snap.signals.get(Sig::vocals).has_value()) << "vocals keeps its absence";
  }
  auto fresh = t.snapshot(clip, false, true, 0.3, 0.0, 1.0, 1.0);
  ASSERT_EQ(fresh.events.kicks.size(), 1u);
  EXPECT_EQ(fresh.events.kicks[0], (Events::Hit{0.0, 1.0}));
  EXPECT_EQ(fresh.events.snares[0], (Events::Hit{0.25, 0.5}));

  // Time 1.5 is past the one-second clip. The empty list is still marked exact: it is known that
  // nothing happened.
  auto outside = t.snapshot(clip, true, false, 1.5, 1.4, 1.0, 1.0);
  EXPECT_TRUE(outside.events.frames.empty()) << "past the clip";
  EXPECT_TRUE(outside.events.exact);
  EXPECT_EQ(outside.signals, Signals::resting());
}

// A resting frame is not exact, in contrast to the snapshot outside a clip above, although both
// have no events and resting signals.
TEST(SoundFrameResting, SignalsAtRest) {
  SoundFrame f = SoundFrame::resting(2.5);
  for (std::size_t i = 0; i < sig_count; ++i) {
    auto sig = static_cast<Sig>(i);
    // Vocals has no resting value, so code that reads it has to handle absence even at rest.
    if (sig == Sig::vocals) {
      EXPECT_FALSE(f.signals.get(sig).has_value());
    } else {
      EXPECT_EQ(f.signals.get(sig), 0.0) << sig_name(sig);
    }
  }
  EXPECT_TRUE(f.events.frames.empty());
  EXPECT_FALSE(f.events.exact);
  EXPECT_FALSE(f.events.fresh);
  EXPECT_EQ(f.time, 2.5);
  EXPECT_EQ(f.dt, 0.0);
}

TEST(SigNames, NamesAndLookup) {
  // The order fixes the numeric values of Sig. The loop reads this array up to sig_count, so a new
  // signal needs its name added here at the matching position.
  const char* names[] = {"mix", "voice", "synth", "bass", "drums", "kick", "snare", "hats", "guitar", "piano", "vocals"};
  for (std::size_t i = 0; i < sig_count; ++i) {
    EXPECT_EQ(sig_name(static_cast<Sig>(i)), names[i]);
    EXPECT_EQ(sig_from_name(names[i]), static_cast<Sig>(i));
  }
  EXPECT_FALSE(sig_from_name("Mix").has_value()) << "case-sensitive";
  // The loop above has shown that "voice" resolves as a signal. Lane ids are a different set,
  // which is why a lane called "voice" is skipped when reading.
  EXPECT_FALSE(is_lane_id("voice")) << "voice is a signal, not a lane id";
  EXPECT_TRUE(is_lane_id("vocals"));
}

}  // namespace
}  // namespace qvsound
