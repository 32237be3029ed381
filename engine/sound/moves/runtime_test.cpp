/*
 * Drives the simulation with hand-built moves and frames, then reads back both the returned block
 * and the drivers kept between steps. Tests that step a runtime begin with a fresh one, because
 * level, phase, clock, hits and latch all carry over from one step to the next, so the order of
 * the calls is part of the case. Signals reach a driver by two routes: the value on the frame
 * itself, or the list of analysis frames when the exact flag is set. Expected values for the
 * second route are worked out in closed form instead of being copied from a run.
 */
#include "sound/moves/runtime.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace qvsound {
namespace {

// Field comes before signal in these parameters, but Move's braces take signal before field. Both
// are plain strings, so a mix-up would compile and quietly test another move.
Move move(const char* id, const char* area, const char* field, const char* sig, double low = 0.0,
          double high = 1.0, const char* mark = "swell") {
  return Move{id, area, sig, field, mark, low, high};
}

// The time and dt are passed apart because they do different work: the driver clock advances by
// dt, while a step back is noticed from time. A test may therefore space its frames wider than dt.
SoundFrame frame_at(double time, double dt, std::vector<std::pair<Sig, double>> values = {}) {
  SoundFrame f = SoundFrame::resting(time);
  f.dt = dt;
  for (auto [sig, v] : values) f.signals.set(sig, v);
  return f;
}

// A NaN compares unequal to zero, so a block holding one counts as not zero; a negative zero still
// counts as zero.
bool all_zero(const MovesBlock& b) {
  for (float v : b) {
    if (v != 0.0f) return false;
  }
  return true;
}

TEST(MovesRuntime, NothingHeardIsAllZerosAndDropsDrivers) {
  MovesRuntime rt;
  EXPECT_TRUE(all_zero(rt.step({}, frame_at(0.0, 1.0 / 60))));
  // The low intensity of 0.5 makes the silent bass show something; with low 0 the block would be
  // all zeros and the check on the next line would fail.
  std::vector<Move> heard{move("a", "whole", "sonar", "bass", 0.5)};
  EXPECT_FALSE(all_zero(rt.step(heard, frame_at(0.1, 1.0 / 60))));
  EXPECT_EQ(rt.drivers().size(), 1u);
  // "lows" and "vocals" are kept by the reader but no signal the runtime follows.
  std::vector<Move> unheard{move("a", "whole", "sonar", "lows", 0.5), move("b", "whole", "sonar", "vocals", 0.5)};
  // Move "a" keeps its id here but its signal is no longer followed, so its driver must go even
  // though the id is still in the list.
  EXPECT_TRUE(all_zero(rt.step(unheard, frame_at(0.2, 1.0 / 60))));
  EXPECT_TRUE(rt.drivers().empty());
  EXPECT_EQ(rt.move_count(), 0u);
}

TEST(MovesRuntime, BlockLayout) {
  struct Row {
    std::vector<Move> moves;
    float count;
    float edges;
    float energy0;
    bool live;
    const char* why;
  };
  std::vector<Move> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(move(("m" + std::to_string(i)).c_str(), "whole", "flow", "mix", 0.5));
  const Row rows[] = {
      {{move("a", "highlights", "sonar", "bass", 0.0)}, 0, 0, 0, false, "low 0 on a silent signal shows nothing"},
      {{move("a", "highlights", "sonar", "bass", 0.5)}, 1, 0, 0.5f, true, "low 0.5 on a continuous field is live"},
      {{move("a", "edges", "flow", "mix", 0.5)}, 1, 1, 0.5f, true, "edges asks for edge samples"},
      {nine, 8, 0, 0.5f, true, "a ninth move is ignored"},
  };
  for (const Row& row : rows) {
    MovesRuntime rt;
    MovesBlock b = rt.step(row.moves, frame_at(0.0, 1.0 / 60));
    EXPECT_EQ(!all_zero(b), row.live) << row.why;
    // A block with nothing to show is zero in its head too, so the enabled flag and the empty-hit
    // values below do not apply to it.
    if (!row.live) continue;
    EXPECT_EQ(b[0], row.count) << row.why;
    EXPECT_EQ(b[1], 1.0f) << row.why;
    EXPECT_EQ(b[2], row.edges) << row.why;
    EXPECT_EQ(b[7], row.energy0) << row.why;
    // No hits: every hit packs as an empty one.
    EXPECT_EQ(b[9], 9226000.0f) << row.why;
    EXPECT_EQ(b[10], 9226000.0f) << row.why;
    EXPECT_EQ(b[11], 9226000.0f) << row.why;
  }
}

// An empty hit is 9 s old with gain 0: 10000 + 9000 * 1024 = 9226000. The largest packed value is
// 9227023, below 2^24, so a float holds every packed hit exactly. In the rounding row 0.5 ms
// becomes 1 and 0.5 * 1023 = 511.5 becomes 512.
TEST(MovesRuntime, PackHit) {
  EXPECT_EQ(pack_hit(9.0, 0.0), 10000.0 + 9000.0 * 1024.0);
  EXPECT_EQ(pack_hit(0.25, 1.0), 10000.0 + 250.0 * 1024.0 + 1023.0);
  EXPECT_EQ(pack_hit(0.0005, 0.5), 10000.0 + 1.0 * 1024.0 + 512.0) << "halves round up";
  EXPECT_EQ(pack_hit(std::nan(""), 2.0), 10000.0 + 1023.0) << "NaN age counts 0, gain clamped";
}

TEST(MovesRuntime, TimeGoingBackResetsDrivers) {
  MovesRuntime rt;
  std::vector<Move> moves{move("a", "whole", "flow", "bass", 0.0)};
  for (int i = 1; i <= 30; ++i) rt.step(moves, frame_at(i / 60.0, 1.0 / 60, {{Sig::bass, 1.0}}));
  // Taken as a copy, since the next step changes the driver that the runtime holds; a reference
  // would compare the new state with itself.
  const Driver before = rt.drivers()[0];
  EXPECT_GT(before.level, 0.5);
  EXPECT_GT(before.phase, 0.0);
  // The last step ended at 0.5 s, so 0.1 s is a step back although dt stays positive.
  rt.step(moves, frame_at(0.1, 1.0 / 60, {{Sig::bass, 1.0}}));
  const Driver& after = rt.drivers()[0];
  EXPECT_EQ(after.clock, 1.0 / 60) << "restarted clock stepped by dt";
  EXPECT_LT(after.level, before.level);
  EXPECT_LT(after.phase, before.phase);
}

TEST(MovesRuntime, FieldOrSignalChangeRestartsDriver) {
  struct Row {
    Move changed;
    bool restarted;
    const char* why;
  };
  const Row rows[] = {
      {move("a", "whole", "sonar", "bass", 0.2), true, "field changed"},
      {move("a", "whole", "flow", "mix", 0.2), true, "signal changed"},
      {move("a", "shadows", "flow", "bass", 0.7, 1.5, "cut"), false, "area, mark and intensities only"},
  };
  for (const Row& row : rows) {
    MovesRuntime rt;
    std::vector<Move> moves{move("a", "whole", "flow", "bass", 0.2)};
    for (int i = 1; i <= 10; ++i) rt.step(moves, frame_at(i / 60.0, 1.0 / 60, {{Sig::bass, 1.0}}));
    // Read before the changed move is stepped. A restarted driver then shows exactly one dt, while
    // a kept one shows more than this value.
    const double clock = rt.drivers()[0].clock;
    rt.step({row.changed}, frame_at(11 / 60.0, 1.0 / 60, {{Sig::bass, 1.0}}));
    ASSERT_EQ(rt.drivers().size(), 1u);
    if (row.restarted) {
      EXPECT_EQ(rt.drivers()[0].clock, 1.0 / 60) << row.why;
    } else {
      EXPECT_GT(rt.drivers()[0].clock, clock) << row.why;
    }
  }
}

TEST(MovesRuntime, KickHitTakenOnce) {
  MovesRuntime rt;
  std::vector<Move> moves{move("k", "whole", "ripple", "kick")};
  SoundFrame f = frame_at(1.0, 1.0 / 60);
  // The kick lies 10 ms before the frame's time, so with gain 0.8 it packs to 10000 + 10 * 1024 +
  // 818 = 21058.
  f.events.kicks = {{0.99, 0.8}};
  MovesBlock b = rt.step(moves, f);
  ASSERT_EQ(rt.drivers()[0].hits.size(), 1u);
  EXPECT_EQ(b[11], static_cast<float>(pack_hit(0.01, 0.8))) << "newest hit last";
  // The list still holds the kick at 0.99, as overlapping lists would; it must be recognised by
  // its time, not by being absent.
  f.time = 1.0 + 1.0 / 60;
  rt.step(moves, f);
  EXPECT_EQ(rt.drivers()[0].hits.size(), 1u) << "the same hit is not taken twice";
  f.time += 1.0 / 60;
  f.events.kicks.push_back({1.02, 1.0});
  rt.step(moves, f);
  EXPECT_EQ(rt.drivers()[0].hits.size(), 2u);
}

TEST(MovesRuntime, ContinuousSignalMakesPulsesThatAgeOut) {
  MovesRuntime rt;
  std::vector<Move> moves{move("p", "whole", "ripple", "bass")};
  // The counter lives outside the loops so that time runs on without a jump through all three
  // phases; starting again at 1 would reset the driver.
  int i = 1;
  for (; i <= 60; ++i) rt.step(moves, frame_at(i / 60.0, 1.0 / 60, {{Sig::bass, 1.0}}));
  const std::size_t after_one_second = rt.drivers()[0].hits.size();
  EXPECT_GE(after_one_second, 4u) << "about 5.2 pulses per second";
  EXPECT_LE(after_one_second, 6u);
  for (; i <= 240; ++i) {
    rt.step(moves, frame_at(i / 60.0, 1.0 / 60, {{Sig::bass, 1.0}}));
    const Driver& d = rt.drivers()[0];
    // At about 5.2 pulses per second, 2.6 s would hold some 13 hits, so under a steady full signal
    // the cap of ten is reached as well as the age limit.
    ASSERT_LE(d.hits.size(), 10u);
    ASSERT_LE(d.clock - d.hits.front().first, 2.6 + 1e-12) << "hits older than 2.6 s are gone";
  }
  // Three seconds of silence: the old hits have aged out.
  for (; i <= 420; ++i) rt.step(moves, frame_at(i / 60.0, 1.0 / 60, {{Sig::bass, 0.0}}));
  EXPECT_TRUE(rt.drivers()[0].hits.empty());
}

AnalysisFrame analysis_point(double time, double span, Sig sig, double value) {
  AnalysisFrame f;
  f.signals.set(sig, value);
  f.time = time;
  f.source_time = time;
  f.span = span;
  return f;
}

TEST(MovesRuntime, ExactModeFollowsTheAnalysisFramesBetweenBlocks) {
  // Bass (attack 20 ms, release 420 ms) at 1 for two 20-ms frames, then 0.
  std::vector<Move> moves{move("b", "whole", "sonar", "bass", 0.0, 1.0)};
  // The frame's own bass is 0 while the analysis frames begin at 1, so any rise in the level can
  // only have come from walking the list.
  SoundFrame f = frame_at(0.1, 0.1, {{Sig::bass, 0.0}});
  f.events.exact = true;
  const double values[] = {1, 1, 0, 0, 0};
  for (int i = 0; i < 5; ++i) f.events.frames.push_back(analysis_point(0.02 * (i + 1), 0.02, Sig::bass, values[i]));

  // Exponential steps compose, so two 20-ms frames equal one 40-ms attack: 1 - e^-2, about 0.865.
  // Three frames of release then leave about 0.750.
  const double up = 1 - std::exp(-2.0);                   // after 40 ms of attack
  const double down = up * std::exp(-0.06 / 0.42);        // after 60 ms of release
  // This is the integral of the level over the 100 ms. The attack part is 0.04 - 0.02 * up, about
  // 0.0227, and the release part is 0.42 * (up - down), about 0.0483, so the phase ends near
  // 0.107.
  const double area = 0.04 - 0.02 * up + 0.42 * (up - down);
  MovesRuntime exact;
  MovesBlock b = exact.step(moves, f);
  ASSERT_EQ(exact.drivers().size(), 1u);
  const Driver& d = exact.drivers()[0];
  EXPECT_NEAR(d.level, down, 1e-12);
  EXPECT_NEAR(d.phase, 1.5 * area, 1e-12) << "sonar turns at 1.5 per unit of area";
  ASSERT_TRUE(d.frame_cursor.has_value());
  EXPECT_EQ(*d.frame_cursor, 0.1);
  EXPECT_FLOAT_EQ(b[7], static_cast<float>(down)) << "energy = low + shown x (high - low)";
  EXPECT_FLOAT_EQ(b[8], static_cast<float>(1.5 * area));

  // The next block repeats the frame at 0.1 (already consumed), adds two
  // and ends 10 ms after the last: the shown level is extrapolated to it.
  SoundFrame g = frame_at(0.15, 0.05, {{Sig::bass, 0.0}});
  g.events.exact = true;
  for (double t : {0.1, 0.12, 0.14}) g.events.frames.push_back(analysis_point(t, 0.02, Sig::bass, 0.0));
  b = exact.step(moves, g);
  // Only 40 ms of release count, from 0.1 to 0.14. Taking the repeated frame again would make it
  // 60 ms.
  const double stored = down * std::exp(-0.04 / 0.42);
  EXPECT_NEAR(exact.drivers()[0].level, stored, 1e-12);
  EXPECT_EQ(*exact.drivers()[0].frame_cursor, 0.14);
  // The last 10 ms appear in the block alone: the driver keeps its level at 0.14, so the next
  // block can walk on from there without counting that time twice.
  EXPECT_FLOAT_EQ(b[7], static_cast<float>(stored * std::exp(-0.01 / 0.42)));

  // Without the exact flag the same frames are ignored: the block steps
  // once toward the value at its own time.
  MovesRuntime approximate;
  f.events.exact = false;
  approximate.step(moves, f);
  EXPECT_EQ(approximate.drivers()[0].level, 0.0);
  EXPECT_FALSE(approximate.drivers()[0].frame_cursor.has_value());
}

TEST(MovesRuntime, AFirstFrameWithoutAFiniteSpanStartsAtItsTime) {
  // A span from a song document may be infinite, NaN or negative: the walk
  // then starts at the frame's own time, as with no span, and never turns
  // the phase into NaN.
  std::vector<Move> moves{move("b", "whole", "flow", "bass", 0.0, 1.0)};
  // Returns the driver by value because the runtime ends with the call. Only the first frame gets
  // the span under test; later ones have the cursor before them to start from.
  auto run = [&](double first_span) {
    SoundFrame f = frame_at(0.1, 0.1, {{Sig::bass, 0.0}});
    f.events.exact = true;
    for (int i = 0; i < 5; ++i)
      f.events.frames.push_back(analysis_point(0.02 * (i + 1), i == 0 ? first_span : 0.02, Sig::bass, i < 2 ? 1.0 : 0.0));
    MovesRuntime rt;
    rt.step(moves, f);
    return rt.drivers().at(0);
  };
  const Driver none = run(0.0);
  // The reference must be finite first, otherwise the equality checks below would have nothing
  // sound to compare with.
  ASSERT_TRUE(std::isfinite(none.phase));
  for (double span : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), -0.02}) {
    const Driver d = run(span);
    EXPECT_EQ(d.phase, none.phase) << "span " << span;
    EXPECT_EQ(d.level, none.level) << "span " << span;
  }
}

TEST(MovesRuntime, LevelDetectorFiresOncePerRiseOfAnEventLane) {
  // A kick lane without hit lists: above 0.5 makes one hit and latches; the
  // latch opens again only below 0.2.
  struct Row {
    double kick;
    bool exact;
    size_t hits;
    double newest_strength;
    bool latch;
  };
  const Row rows[] = {
      {0.6, false, 1, 0.6, true},  {0.9, false, 1, 0.6, true}, {0.3, false, 1, 0.6, true},
      {0.7, false, 1, 0.6, true},  {0.1, false, 1, 0.6, false}, {0.8, false, 2, 0.8, true},
      {0.1, true, 2, 0.8, false},  {0.9, true, 2, 0.8, false},
  };
  // One runtime runs through all the rows, so each row starts from the latch and hits left by the
  // one before. The 0.3 row lies between the thresholds and keeps the latch shut, which is why 0.7
  // adds nothing. In the last two rows, exact mode opens the latch at 0.1 but makes no hit at 0.9.
  MovesRuntime rt;
  std::vector<Move> moves{move("k", "whole", "ripple", "kick", 0.0, 1.0)};
  double t = 0;
  for (const Row& row : rows) {
    t += 0.1;
    SoundFrame f = frame_at(t, 0.1, {{Sig::kick, row.kick}});
    f.events.exact = row.exact;
    MovesBlock b = rt.step(moves, f);
    const Driver& d = rt.drivers()[0];
    ASSERT_EQ(d.hits.size(), row.hits) << "kick " << row.kick << " at " << t;
    // The strength is the lane's value in the block where it rose, so the later 0.9 does not lift
    // the first hit above 0.6.
    EXPECT_EQ(d.hits.back().second, row.newest_strength) << t;
    EXPECT_EQ(d.latch, row.latch) << t;
    EXPECT_EQ(b[11], static_cast<float>(pack_hit(d.clock - d.hits.back().first, row.newest_strength))) << t;
  }

  // A hit taken from the hit list latches too, so the lane above 0.5 adds
  // nothing in that block or the next.
  MovesRuntime listed;
  // List and lane disagree on purpose, 0.7 against 0.9, so the stored strength tells which of the
  // two made the hit.
  SoundFrame f = frame_at(0.1, 0.1, {{Sig::kick, 0.9}});
  f.events.kicks = {{0.05, 0.7}};
  listed.step(moves, f);
  f.time = 0.2;
  f.events.kicks.clear();
  listed.step(moves, f);
  ASSERT_EQ(listed.drivers()[0].hits.size(), 1u);
  EXPECT_EQ(listed.drivers()[0].hits[0].second, 0.7);
  EXPECT_NEAR(listed.drivers()[0].hits[0].first, 0.05, 1e-12) << "at clock - age: 0.1 - 0.05";
}

// Bass is at full here to show that it does not leak into a lane the runtime has no value for:
// energy is 0.5 + 0 * (1.0 - 0.5).
TEST(MovesRuntime, CustomLaneIsHeardWithTargetZero) {
  MovesRuntime rt;
  std::vector<Move> moves{move("c", "whole", "flow", "lane3", 0.5, 1.0)};
  MovesBlock b = rt.step(moves, frame_at(0.1, 1.0 / 60, {{Sig::bass, 1.0}}));
  EXPECT_EQ(b[0], 1.0f);
  EXPECT_EQ(b[7], 0.5f) << "energy stays at the low intensity";
  EXPECT_EQ(rt.drivers()[0].level, 0.0);
}

TEST(MovesRuntime, VoiceFollowsFaster) {
  Driver voice = Driver::create(move("v", "whole", "flow", "voice"));
  Driver bass = Driver::create(move("b", "whole", "flow", "bass"));
  EXPECT_EQ(voice.attack_ms, 8.0);
  EXPECT_EQ(voice.release_ms, 140.0);
  EXPECT_EQ(bass.attack_ms, 20.0);
  EXPECT_EQ(bass.release_ms, 420.0);
}

}  // namespace
}  // namespace qvsound
