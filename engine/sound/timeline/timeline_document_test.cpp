// The timeline reads what the analysis document writer writes, through the
// song cache's text form, and what the stems merge adds to it.
#include <vector>

#include <gtest/gtest.h>

#include "sound/document/document.h"
#include "sound/timeline/timeline.h"
#include "sound/voice/separated.h"

namespace qvsound {
namespace {

// Goes through the text form on purpose, so writer, text reader and from_json must agree on member
// names and units, such as frame_seconds 0.01 coming back as 10 ms.
TEST(TimelineDocument, ReadsTheWrittenDocument) {
  const std::vector<float> mix = {0.0f, 0.5f, 1.0f, 0.25f};
  const std::vector<float> zero(4, 0.0f);
  const std::vector<float> kick = {0.0f, 1.0f, 0.5f, 0.25f};
  const std::vector<Event> events = {{"kick-0", "kick", 0.01, 0.9}, {"snare-0", "snare", 0.02, 0.6}};
  DocumentParts parts;
  parts.lanes = {mix, zero, kick, zero, zero};
  parts.events = events;
  parts.frame_seconds = 0.01;
  parts.duration_seconds = 0.04;
  // Differs from the reader's default of 180 and lies within its 50 to 600 limits, so 250 can only
  // come back if the setting was really read.
  parts.settings.release_ms = 250.0;
  auto text = document_text(analysis_document(parts));
  auto doc = read_document_text(text);
  ASSERT_TRUE(doc.ok()) << doc.message();

  auto t = Timeline::from_json(*doc);
  ASSERT_TRUE(t.ok()) << t.message();
  EXPECT_EQ(t->engine, "quorvel-frequency-response-v2-hpss");
  EXPECT_EQ(t->source_end, 0.04);
  EXPECT_EQ(t->sample_rate, 24000.0);
  EXPECT_EQ(t->timing_resolution_ms, 10.0);
  EXPECT_EQ(t->release_ms, 250.0);
  ASSERT_EQ(t->lanes.size(), 5u);
  EXPECT_EQ(t->lanes[0].values, mix);
  EXPECT_EQ(t->lanes[0].step_seconds, 0.01);
  ASSERT_EQ(t->hits.size(), 2u);
  EXPECT_EQ(t->hits[1].second, (Lane::Event{"snare", 0.02, 0.6}));
  EXPECT_FALSE(t->voice_share.has_value()) << "no separated voice yet";

  // 0.015 / 0.01 is position 1.5, so mix is 0.5 + 0.5 * (1.0 - 0.5) = 0.75. Neither decimal is
  // exact in binary, hence the comparison with a tolerance.
  auto s = t->sample(0.015, 1.0);
  ASSERT_TRUE(s.has_value());
  EXPECT_DOUBLE_EQ(*s->get(Sig::mix), 0.75) << "halfway between frames 1 and 2";
  EXPECT_EQ(s->get(Sig::vocals), s->get(Sig::voice));

  Voice record;
  record.rms = {0.0, 0.5, 0.5, 0.0};
  record.dt = 0.01;
  record.full = 1.0;
  record.leak = 0.0;
  record.drums = DrumHits{{{0.02, 1.0}}, {}};
  // Merges into the same document, whose own events hold two hits; a count of 1 afterwards shows
  // that they were replaced, not added to.
  auto merged = Timeline::from_json(with_separated_voice(*doc, record));
  ASSERT_TRUE(merged.ok()) << merged.message();
  EXPECT_EQ(merged->voice_share, 0.5) << "the merged record is read back";
  ASSERT_EQ(merged->hits.size(), 1u) << "separated drums replace the detected ones";
  EXPECT_EQ(merged->hits[0].first, 0.02);
}

}  // namespace
}  // namespace qvsound
