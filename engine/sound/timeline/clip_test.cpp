/*
 * Checks how loose placement values become a bounded Clip, which song second a host time maps to,
 * and that the text form reflects each field. The first table feeds Clip::normalize and compares
 * all fields of the result. The second looks up host times in three fixed clips, and the last test
 * alters one field at a time.
 */
#include "sound/timeline/clip.h"

#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace qvsound {
namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ClipNormalize, BoundsAndDefaults) {
  struct Case {
    double start, offset;
    std::optional<double> end, duration;
    double rate, song, span;
    bool looped;
    Clip expected;
    const char* why;
  };
  // The first row plays 60 song seconds at rate 2, hence 30 host seconds. At rate 0.05 the 200 s
  // song would need 4000, so the span of 200 decides. A start of 50 in a span of 10 is lowered to
  // 10, which leaves nothing, and the 0.05 minimum applies.
  const Case cases[] = {
      {0, 30, 90.0, std::nullopt, 2, 200, 30, false, {0, 30, 90, 30, 2, false},
       "the engine's clip for offset 30, end 90, rate 2"},
      {0, 0, std::nullopt, std::nullopt, 0, 200, 200, false, {0, 0, 200, 200, 1, false}, "rate 0 gives 1"},
      {0, 0, std::nullopt, std::nullopt, -2, 200, 200, false, {0, 0, 200, 100, 2, false}, "negative rate"},
      {0, 0, std::nullopt, std::nullopt, 100, 200, 200, false, {0, 0, 200, 12.5, 16, false}, "rate capped at 16"},
      {0, 0, std::nullopt, std::nullopt, 0.01, 200, 200, false, {0, 0, 200, 200, 0.05, false},
       "rate raised to 0.05; duration limited by the span"},
      {0, 500, std::nullopt, std::nullopt, 1, 200, 200, false, {0, 199.95, 200, 0.05, 1, false},
       "offset beyond the song"},
      {0, 10, 5.0, std::nullopt, 1, 200, 200, false, {0, 10, 10.05, 0.05, 1, false}, "end before the offset"},
      {0, 0, 0.05, std::nullopt, 16, 200, 200, false, {0, 0, 0.05, 0.05, 16, false}, "a part of 0.05 s at rate 16"},
      {5, 0, 20.0, std::nullopt, 1, 200, 10, false, {5, 0, 20, 5, 1, false}, "start eats into the available span"},
      {50, 0, std::nullopt, std::nullopt, 1, 200, 10, false, {10, 0, 200, 0.05, 1, false},
       "start lowered to the span; at least 0.05 long"},
      {nan_value, nan_value, nan_value, nan_value, nan_value, nan_value, nan_value, false,
       {0, 0, 0.05, 0.05, 1, false}, "nothing finite: the smallest song"},
      {0, 10, 14.0, 100.0, 1, 200, 200, true, {0, 10, 14, 100, 1, true}, "looped: the given duration"},
      {0, 10, 14.0, std::nullopt, 1, 200, 150, true, {0, 10, 14, 150, 1, true}, "looped: the available span"},
      {0, 10, 14.0, 2.0, 1, 200, 200, false, {0, 10, 14, 2, 1, false}, "unlooped: a shorter duration cuts the part"},
      {0, 0, inf, std::nullopt, 1, inf, -inf, false, {0, 0, 0.05, 0.05, 1, false}, "infinite inputs"},
  };
  for (const Case& c : cases) {
    Clip got = Clip::normalize(c.start, c.offset, c.end, c.duration, c.rate, c.song, c.span, c.looped);
    EXPECT_EQ(got.start_sec, c.expected.start_sec) << c.why;
    EXPECT_EQ(got.offset_sec, c.expected.offset_sec) << c.why;
    EXPECT_EQ(got.end_offset_sec, c.expected.end_offset_sec) << c.why;
    // The duration comes from subtracting and dividing, so it may be off by rounding: 10.05 - 10
    // is not exactly 0.05. The other fields are compared exactly.
    EXPECT_NEAR(got.duration_sec, c.expected.duration_sec, 1e-9) << c.why;
    EXPECT_EQ(got.playback_rate, c.expected.playback_rate) << c.why;
    EXPECT_EQ(got.looped, c.expected.looped) << c.why;
  }
}

TEST(ClipSourceTime, InsideOutsideAndLoops) {
  const Clip engine = Clip::normalize(0, 30, 90.0, std::nullopt, 2, 200, 30, false);
  // Filled in directly, without normalize; the 4 s part repeats for 1000 s, longer than the song
  // itself.
  Clip loop{0, 10, 14, 1000, 1, true};
  // At rate 16 the 0.05 s part is over after 0.003125 host seconds, but the clip still lasts the
  // minimum 0.05. That gap is the case where the part ends before the clip does.
  const Clip tiny = Clip::normalize(0, 0, 0.05, std::nullopt, 16, 200, 200, false);
  struct Case {
    Clip clip;
    double t;
    bool inside;
    double time;
    const char* why;
  };
  // The two ways of being past the end differ: reaching the duration reports the offset (30),
  // while a part played out earlier reports its end (0.05). A NaN time is read as 0, which is
  // inside the clip and sounds at its offset.
  const Case cases[] = {
      {engine, 10, true, 50, "offset plus 10 s at rate 2"},
      {engine, 30, false, 30, "the duration reached: outside at the offset"},
      {engine, -1, false, 30, "before the clip"},
      {engine, nan_value, true, 30, "a NaN time counts as 0"},
      {loop, 9, true, 11, "10 plus the remainder of 9 by 4"},
      {loop, 4, true, 10, "a full loop wraps to the offset"},
      {tiny, 0.003, true, 0.048, "inside the tiny part"},
      {tiny, 0.003125, false, 0.05, "the tiny part has played out: outside at its end"},
  };
  for (const Case& c : cases) {
    Clip::SourceTime st = c.clip.source_time_at(c.t, 200);
    EXPECT_EQ(st.inside, c.inside) << c.why;
    // Allows a few units in the last place, since products such as 0.003 * 16 are rounded.
    EXPECT_DOUBLE_EQ(st.time, c.time) << c.why;
  }
}

TEST(ClipText, ChangesWithEveryField) {
  const Clip base{1, 2, 3, 4, 0.5, false};
  // Whole numbers appear without ".0" here, unlike in the JSON text of the settings.
  EXPECT_EQ(base.text(), "Clip(1, 2, 3, 4, 0.5, false)");
  Clip changed[6] = {base, base, base, base, base, base};
  // The next double after 1, which a text with fewer digits would print the same as 1.
  changed[0].start_sec = 1.0000000000000002;
  changed[1].offset_sec = 2.5;
  changed[2].end_offset_sec = 3.5;
  changed[3].duration_sec = 4.5;
  changed[4].playback_rate = 0.25;
  changed[5].looped = true;
  for (const Clip& c : changed) EXPECT_NE(c.text(), base.text());
}

}  // namespace
}  // namespace qvsound
