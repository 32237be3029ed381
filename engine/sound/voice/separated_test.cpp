/*
 * Checks the merge and its helper functions against small hand-made records and documents. One
 * test compares a whole merged document as text; the others use tables or short documents to pin
 * single rules, such as the edit distances, the default release and what stays untouched. Most
 * lanes use steps of 0.01 s, which keeps sample indexes easy to relate to seconds. Small builders
 * supply the shared inputs, and ids() reduces an event list to its order.
 */
#include "sound/voice/separated.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sound/jsmath/jsmath.h"
#include "sound/settings/json_text.h"

namespace qvsound {
namespace {

using nlohmann::json;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// A five-lane document of four 10-ms frames, with edits and an original.
json small_document() {
  // The second voice edit has a text as its end and must be dropped. The first snare edit removes
  // the separated hit at 0.02 and the second adds one at 0.025. The "other" entry and the hats
  // events show that the merge keeps what it does not replace.
  return json::parse(R"({
    "format": "quorvel-stem-microscope", "version": 1, "modelId": "frequency_response",
    "responseSettings": {"release": 200.0, "voiceSensitivity": 0.5},
    "voiceWaits": [1],
    "detectionEdits": {
      "voice": [{"start": 0.03, "end": 1.0, "value": 0.1}, {"start": 0.0, "end": "x", "value": 1}],
      "hits": [{"lane": "snare", "anchor": 0.02}, {"lane": "snare", "time": 0.025, "strength": 0.75, "id": "manual-1"}]
    },
    "detectionOriginal": {"hitValues": {"other": [1]}, "events": [{"lane": "hats", "time": 0.02}]},
    "lanes": [
      {"id": "mix", "values": [0.5, 0.5, 0.5, 0.5], "stepSeconds": 0.01},
      {"id": "bass", "values": [0, 0, 0, 0], "stepSeconds": 0.01, "label": "Bass energy"},
      {"id": "kick", "values": [0, 0, 0, 0], "stepSeconds": 0.01, "events": [{"id": "kick-0", "lane": "kick", "time": 0.03}]},
      {"id": "snare", "values": [0, 0, 0, 0], "stepSeconds": 0.01, "events": []},
      {"id": "vocals", "values": [0, 0, 0, 0], "stepSeconds": 0.01, "label": "Voice"}
    ],
    "events": [{"id": "kick-0", "lane": "kick", "time": 0.03}, {"id": "h", "lane": "hats", "time": 0.015}]
  })");
}

// The four voice levels have the same 10 ms spacing as the lanes, so each sample reads one level
// without interpolation.
Voice small_record() {
  Voice v;
  v.rms = {0.0, 0.5, 1.0, 0.25};
  v.dt = 0.01;
  v.full = 1.0;
  v.leak = 0.01;
  // Bass levels are 20 ms apart against 10 ms samples: sample 1 reads 0.3, halfway between them,
  // and sample 3, past the last level, reads 0.4.
  v.bass = StemEnvelope{{0.2, 0.4}, 0.02, 0.5, 0.0};
  // Each pair is time, then strength. The kick's 1.7 is clamped to 1 in the events but stays 1.7
  // under "separatedVoice".
  v.drums = DrumHits{{{0.01, 1.7}}, {{0.02, 0.5}}};
  return v;
}

// Comparing the whole text also pins the key order and the number forms: whole values written by
// the merge appear as integers, and lane values show the digits of a float widened to double.
TEST(SeparatedVoice, MergesASmallDocument) {
  const json doc = small_document();
  const json before = doc;
  // The snare lane shows the edit path: the hit at 0.02 is gone, samples 0 to 2 are 0, and sample
  // 3 is 5 ms after the added hit, 0.75 * e^(-0.025), about 0.7315. Under "detectionOriginal" the
  // separated hit still gives 0.5 at sample 2.
  json merged = with_separated_voice(doc, small_record());
  EXPECT_EQ(doc, before) << "the input is left alone";
  // Values checked against an independent model of the envelopes: voice
  // floor 0.075 with attack 12 ms and release 56 ms; bass floor 0.02 with
  // release 70 ms; hit envelopes strength * e^(-dt / 0.2).
  EXPECT_EQ(compact_text(merged),
      R"({"detectionEdits":{"hits":[{"anchor":0.02,"lane":"snare"},{"id":"manual-1","lane":"snare","strength":0.75,)"
      R"("time":0.025}],"voice":[{"end":1.0,"start":0.03,"value":0.1},{"end":"x","start":0.0,"value":1}]},)"
      R"("detectionOriginal":{"events":[{"confidence":1,"id":"sep-kick-0","lane":"kick","peakTime":0.01,)"
      R"("strength":1,"time":0.01},{"lane":"hats","time":0.02},{"confidence":0.5,"id":"sep-snare-0",)"
      R"("lane":"snare","peakTime":0.02,"strength":0.5,"time":0.02}],"hitValues":{"kick":[0,1,0.951229453086853,)"
      R"(0.904837429523468],"other":[1],"snare":[0,0,0.5,0.4756147265434265]},"voice":[0,0.28270089626312256,)"
      R"(0.6882631182670593,0.6165914535522461]},"events":[{"confidence":1,"id":"sep-kick-0","lane":"kick",)"
      R"("peakTime":0.01,"strength":1,"time":0.01},{"id":"h","lane":"hats","time":0.015},{"confidence":1,)"
      R"("id":"manual-1","lane":"snare","peakTime":0.025,"strength":0.75,"time":0.025}],"format":"quorvel-stem-microscope",)"
      R"("lanes":[{"id":"mix","stepSeconds":0.01,"values":[0.5,0.5,0.5,0.5]},{"id":"bass","label":"Bass",)"
      R"("sourceStem":"bass","stepSeconds":0.01,"values":[0.22616071999073029,0.43753013014793396,0.6424712538719177,)"
      R"(0.7315382957458496]},{"events":[{"confidence":1,"id":"sep-kick-0","lane":"kick","peakTime":0.01,)"
      R"("strength":1,"time":0.01}],"id":"kick","sourceStem":"drums","stepSeconds":0.01,"values":[0,)"
      R"(1,0.951229453086853,0.904837429523468]},{"events":[{"confidence":1,"id":"manual-1","lane":"snare",)"
      R"("peakTime":0.025,"strength":0.75,"time":0.025}],"id":"snare","sourceStem":"drums","stepSeconds":0.01,)"
      R"("values":[0,0,0,0.7314824461936951]},{"id":"vocals","label":"Voice","sourceStem":"vocals","stepSeconds":0.01,)"
      R"("values":[0,0.28270089626312256,0.6882631182670593,0.10000000149011612]}],"modelId":"frequency_response",)"
      R"("responseSettings":{"release":200.0,"voiceSensitivity":0.5},"separatedVoice":{"bass":{"dt":0.02,)"
      R"("full":0.5,"leak":0,"rms":[0.2,0.4]},"drums":{"kick":[{"strength":1.7,"time":0.01}],"snare":[{"strength":0.5,)"
      R"("time":0.02}]},"dt":0.01,"full":1,"leak":0.01,"rms":[0,0.5,1,0.25]},"version":1})");
}

// Confidence takes the same value as strength and peak time the same as time, as in
// separated_events.
SepEvent ev(const std::string& id, const std::string& lane, double time, double strength = 1.0) {
  return SepEvent{id, lane, time, time, strength, strength};
}

// With ids in list order, a case checks which events are left and how they are sorted, but not
// their times or strengths.
std::vector<std::string> ids(const std::vector<SepEvent>& events) {
  std::vector<std::string> out;
  for (const SepEvent& e : events) out.push_back(e.id);
  return out;
}

TEST(SeparatedVoice, DrumEdits) {
  struct Case {
    std::vector<SepEvent> separated;
    json edits;
    std::vector<std::string> ids;
    const char* why;
  };
  const std::vector<SepEvent> one_kick = {ev("sep-kick-0", "kick", 1.0)};
  // The snares lie 0.06, 0.01, 0.06 and 0.07 s from 2.0, so an addition there is closer than 0.065
  // s to the first three, and manual-x survives by its id. The kick at 2.0 is listed last, out of
  // time order, and must be sorted forward.
  const std::vector<SepEvent> snares = {ev("sep-snare-0", "snare", 1.94), ev("manual-x", "snare", 2.01),
                                        ev("sep-snare-1", "snare", 2.06), ev("sep-snare-2", "snare", 2.07),
                                        ev("sep-kick-0", "kick", 2.0)};
  // The first two anchors sit on either side of the limit: 0.0600005 is below 0.060001 and
  // 0.0600011 is not. In the equal-distance case 0.96875 and 1.03125 are exact in binary, so both
  // lie exactly 0.03125 from the anchor and the tie is real.
  const Case cases[] = {
      {one_kick, json::parse(R"([{"lane": "kick", "anchor": 1.0600005}])"), {}, "within 0.060001 s: removed"},
      {one_kick, json::parse(R"([{"lane": "kick", "anchor": 1.0600011}])"), {"sep-kick-0"}, "just beyond: kept"},
      {one_kick, json::parse(R"([{"lane": "snare", "anchor": 1.0}])"), {"sep-kick-0"}, "another lane's hit stays"},
      {one_kick, json::parse(R"([{"lane": "hats", "anchor": 1.0}, {"lane": "Kick", "anchor": 1.0}])"),
       {"sep-kick-0"}, "edits on other lanes are ignored"},
      {one_kick, json::parse(R"([{"lane": "kick", "anchor": "1.0"}])"), {"sep-kick-0"}, "an anchor text is no anchor"},
      {snares, json::parse(R"([{"lane": "snare", "time": 2.0}])"),
       {"manual", "sep-kick-0", "manual-x", "sep-snare-2"},
       "an addition replaces separated hits closer than 0.065 s, never manual- ones; ties by id"},
      {one_kick, json::parse(R"([{"lane": "kick", "time": 1.5}, {"lane": "kick", "time": 1.53}])"),
       {"sep-kick-0", "manual"}, "a later default-id addition replaces an earlier one nearby"},
      {one_kick,
       json::parse(R"([{"lane": "kick", "time": 1.5, "id": "manual-1"}, {"lane": "kick", "time": 1.53, "id": "manual-2"}])"),
       {"sep-kick-0", "manual-1", "manual-2"}, "manual- ids survive"},
      {one_kick, json::parse(R"([{"lane": "kick", "anchor": 1.0, "time": 1.5, "id": ""}])"), {""},
       "a moved hit: removed, then added under its (empty) id"},
      {{ev("sep-kick-0", "kick", 0.96875), ev("sep-kick-1", "kick", 1.03125)},
       json::parse(R"([{"lane": "kick", "anchor": 1.0}])"), {"sep-kick-1"}, "equal distances remove the earlier"},
      {{ev("sep-kick-9", "kick", 1.0), ev("sep-kick-10", "kick", 1.0)}, json::array(), {"sep-kick-10", "sep-kick-9"},
       "an edit list sorts ties by id in byte order"},
      {{ev("b", "kick", 2.0), ev("a", "kick", 1.0)}, json::object(), {"b", "a"}, "no edit list: as they are"},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(apply_drum_edits(c.separated, c.edits)), c.ids) << c.why;

  // With no separated events, what comes back was made from the edits alone. The id 5 is a number,
  // not a text, and falls back to "manual".
  auto added = apply_drum_edits({}, json::parse(R"([{"lane": "snare", "time": 1, "strength": 3, "id": 5},
                                                   {"lane": "kick", "time": 2, "strength": "x"}])"));
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0], (SepEvent{"manual", "snare", 1.0, 1.0, 1.0, 1.0})) << "strength clamped, non-text id";
  EXPECT_EQ(added[1], (SepEvent{"manual", "kick", 2.0, 2.0, 1.0, 1.0})) << "a strength text counts as 1";
}

TEST(SeparatedVoice, HitEnvelope) {
  // The second event lies 5e-10 s after sample 3 at 0.03, within the 1e-9 slack, so it already
  // counts as started there.
  const std::vector<SepEvent> events = {ev("a", "kick", 0.02, 0.5), ev("b", "kick", 0.03 + 5e-10, 0.8)};
  auto f32 = [](double v) { return static_cast<float>(v); };
  struct Case {
    double release_ms;
    double tau;
    const char* why;
  };
  // Pairs each release with the decay time it must lead to: 200 / 1000 is 0.2 s, while 10 / 1000
  // is 0.01 s and is raised to the lower limit of 0.03.
  const Case cases[] = {
      {200.0, 0.2, "release in milliseconds"},
      {0.0, 0.18, "0 gives 180 ms"},
      {nan_value, 0.18, "NaN gives 180 ms"},
      {10.0, 0.03, "raised to 30 ms"},
  };
  for (const Case& c : cases) {
    // Sample 3 is exactly 0.8: the first event's tail is dropped, not added, and the tiny negative
    // time difference counts as 0. Sample 4 uses the same exp function as the envelope, so the
    // floats can be compared for equality.
    std::vector<float> want = {0.0f, 0.0f, 0.5f, 0.8f, f32(0.8 * jsmath::chrome::exp(-(0.04 - (0.03 + 5e-10)) / c.tau))};
    EXPECT_EQ(build_hit_envelope(events, 5, 0.01, c.release_ms), want)
        << c.why << ": 0 before the first event, the strength at an event (1e-9 of slack)";
  }
}

// A document of the given lanes and events, nothing else.
json document_of(const json& lanes, const json& events = json::array()) {
  // The empty "detectionOriginal" is needed, because the merge fills that object when it is
  // present but does not create it.
  return json{{"lanes", lanes}, {"events", events}, {"detectionOriginal", json::object()}};
}

TEST(SeparatedVoice, WhatIsLeftAlone) {
  Voice bare = small_record();
  bare.drums.reset();
  // The bass stem stays present but has no levels, which the merge must treat like a record
  // without bass.
  bare.bass->rms.clear();
  // Each lane is passed over for its own reason: no bass levels, no drums, an id that is not a
  // text, and an id that no branch handles.
  const json lanes = json::parse(R"([
    {"id": "bass", "values": [0.5, 0.5], "stepSeconds": 0.01},
    {"id": "kick", "values": [0.5], "events": [{"id": "kick-0", "lane": "kick", "time": 0.0}]},
    {"id": 3, "values": [9]},
    {"id": "other", "values": [9]}
  ])");
  const json events = json::parse(R"([{"id": "kick-0", "lane": "kick", "time": 0.0}])");
  const json doc = document_of(lanes, events);
  json merged = with_separated_voice(doc, bare);
  EXPECT_EQ(merged["lanes"], lanes) << "no drums, no bass levels, no vocals lane: lanes untouched";
  EXPECT_EQ(merged["events"], events) << "no drums: events untouched";
  EXPECT_EQ(merged["detectionOriginal"], json::object()) << "no vocals lane and no drums: nothing original kept";
  EXPECT_EQ(merged["separatedVoice"], bare.to_json()) << "the record is still written";

  const json not_object = json::array({1, 2});
  EXPECT_EQ(with_separated_voice(not_object, bare), not_object);
}

TEST(SeparatedVoice, VoiceLaneStepsSensitivityAndEdits) {
  // A constant level equal to full for 3 s, 300 levels of 10 ms. The unedited envelope is above 0
  // from the first sample, so a 0 must come from an edit or from the floor.
  Voice steady;
  steady.rms.assign(300, 1.0);
  steady.dt = 0.01;
  steady.full = 1.0;
  steady.leak = 0.0;
  auto vocals = [&](const json& doc) {
    json merged = with_separated_voice(doc, steady);
    // Reads the first lane, so the vocals lane must come first in the documents passed in.
    return merged["lanes"][0]["values"];
  };
  // Serves both as the lane's old values, whose count sets the length, and as the expected result
  // when the floor is NaN.
  json zeros300 = json::array();
  for (int i = 0; i < 300; ++i) zeros300.push_back(0);
  json lane = {{"id", "vocals"}, {"values", zeros300}, {"stepSeconds", 0.01}};

  json no_values = vocals(document_of(json::array({json{{"id", "vocals"}}})));
  EXPECT_EQ(no_values, json::array()) << "a lane without values gets an empty list";

  json default_step = vocals(document_of(json::array({json{{"id", "vocals"}, {"values", {0, 0}}}})));
  // The expected values come from the envelope function itself, so this checks which defaults the
  // merge passes on, not the numbers of the envelope.
  std::vector<float> at_default = separated_voice_values(steady, 2, 128.0 / 44100.0, 0.55, 180.0);
  EXPECT_EQ(default_step, (json{at_default[0], at_default[1]})) << "no step: 128/44100 s, sensitivity 0.55";

  json doc = document_of(json::array({lane}));
  // A text does not fall back to the default 0.55 as an absent setting does.
  doc["responseSettings"] = {{"voiceSensitivity", "x"}};
  EXPECT_EQ(vocals(doc), zeros300) << "a sensitivity of the wrong kind makes the floor NaN: all 0";

  doc = document_of(json::array({lane}));
  // At a step of 0.01 the edit covers index 100 up to but not including 200, so 99 and 200 are
  // checked just outside it.
  doc["detectionEdits"] = {{"voice", json::parse(R"([{"start": 1.0, "end": 2.0, "value": 0}])")}};
  json edited = vocals(doc);
  for (int i : {0, 99, 200, 299}) EXPECT_GT(edited[i].get<double>(), 0.0) << "outside the edit, index " << i;
  for (int i : {100, 150, 199}) EXPECT_EQ(edited[i], 0) << "inside the edit, index " << i;

  // The negative start becomes index 0, and the end is cut to 300, the lane's length.
  doc["detectionEdits"]["voice"] = json::parse(R"([{"start": -5, "end": 1e9, "value": 2.5}])");
  for (const json& v : vocals(doc)) EXPECT_EQ(v, 2.5) << "from index 0 to the lane's end, not clamped";

  // The edit still sets the whole lane to 2.5, so the stored original has to differ.
  json merged = with_separated_voice(doc, steady);
  ASSERT_TRUE(merged["detectionOriginal"].contains("voice"));
  EXPECT_NE(merged["detectionOriginal"]["voice"], merged["lanes"][0]["values"]) << "the original is before edits";
}

TEST(SeparatedVoice, SeparatedEventsFromHits) {
  Voice record = small_record();
  // The kicks are out of time order: the one at 0.5 gets sep-kick-1 from its place in the list but
  // is sorted first.
  record.drums = DrumHits{{{1.0, 1.7}, {0.5, -0.2}}, {{1.0, 0.5}}};
  // The document has no lanes, which shows that events are merged even without a kick or snare
  // lane.
  json merged = with_separated_voice(document_of(json::array(), json::array()), record);
  EXPECT_EQ(compact_text(merged["events"]),
            R"([{"confidence":0,"id":"sep-kick-1","lane":"kick","peakTime":0.5,"strength":0,"time":0.5},)"
            R"({"confidence":1,"id":"sep-kick-0","lane":"kick","peakTime":1,"strength":1,"time":1},)"
            R"({"confidence":0.5,"id":"sep-snare-0","lane":"snare","peakTime":1,"strength":0.5,"time":1}])")
      << "strengths clamped; sorted by time, kicks before snares at equal times";
}

TEST(SeparatedVoice, LevelEnvelopes) {
  StemEnvelope empty{{}, 0.01, 1.0, 0.0};
  EXPECT_EQ(separated_bass_values(empty, 3, 0.01, 180.0), (std::vector<float>{0, 0, 0})) << "no levels";
  // A level of 0.05 is below the floor of 0.2 at sensitivity 0. At sensitivity 1 the share is
  // -0.05, so the leak of 0 is the larger one and becomes the floor, and 0.05 passes.
  Voice quiet{{0.05, 0.05}, 0.01, 1.0, 0.0, {}, {}};
  EXPECT_EQ(separated_voice_values(quiet, 2, 0.01, 0.0, 180.0), (std::vector<float>{0, 0}))
      << "sensitivity 0: floor 0.2 x full keeps quiet levels out";
  EXPECT_GT(separated_voice_values(quiet, 2, 0.01, 1.0, 180.0)[1], 0.0f)
      << "sensitivity 1: floor -0.05 x full lets them in";
}

}  // namespace
}  // namespace qvsound
