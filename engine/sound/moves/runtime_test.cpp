#include "sound/moves/runtime.h"

#include <cmath>

#include <gtest/gtest.h>

namespace qvsound {
namespace {

Move move(const char* id, const char* area, const char* field, const char* sig, double low = 0.0,
          double high = 1.0, const char* mark = "swell") {
  return Move{id, area, sig, field, mark, low, high};
}

SoundFrame frame_at(double time, double dt, std::vector<std::pair<Sig, double>> values = {}) {
  SoundFrame f = SoundFrame::resting(time);
  f.dt = dt;
  for (auto [sig, v] : values) f.signals.set(sig, v);
  return f;
}

bool all_zero(const MovesBlock& b) {
  for (float v : b) {
    if (v != 0.0f) return false;
  }
  return true;
}

TEST(MovesRuntime, NothingHeardIsAllZerosAndDropsDrivers) {
  MovesRuntime rt;
  EXPECT_TRUE(all_zero(rt.step({}, frame_at(0.0, 1.0 / 60))));
  std::vector<Move> heard{move("a", "whole", "sonar", "bass", 0.5)};
  EXPECT_FALSE(all_zero(rt.step(heard, frame_at(0.1, 1.0 / 60))));
  EXPECT_EQ(rt.drivers().size(), 1u);
  // "lows" and "vocals" are kept by the reader but no signal the runtime follows.
  std::vector<Move> unheard{move("a", "whole", "sonar", "lows", 0.5), move("b", "whole", "sonar", "vocals", 0.5)};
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
  const Driver before = rt.drivers()[0];
  EXPECT_GT(before.level, 0.5);
  EXPECT_GT(before.phase, 0.0);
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
  f.events.kicks = {{0.99, 0.8}};
  MovesBlock b = rt.step(moves, f);
  ASSERT_EQ(rt.drivers()[0].hits.size(), 1u);
  EXPECT_EQ(b[11], static_cast<float>(pack_hit(0.01, 0.8))) << "newest hit last";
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
  int i = 1;
  for (; i <= 60; ++i) rt.step(moves, frame_at(i / 60.0, 1.0 / 60, {{Sig::bass, 1.0}}));
  const std::size_t after_one_second = rt.drivers()[0].hits.size();
  EXPECT_GE(after_one_second, 4u) << "about 5.2 pulses per second";
  EXPECT_LE(after_one_second, 6u);
  for (; i <= 240; ++i) {
    rt.step(moves, frame_at(i / 60.0, 1.0 / 60, {{Sig::bass, 1.0}}));
    const Driver& d = rt.drivers()[0];
    ASSERT_LE(d.hits.size(), 10u);
    ASSERT_LE(d.clock - d.hits.front().first, 2.6 + 1e-12) << "hits older than 2.6 s are gone";
  }
  // Three seconds of silence: the old hits have aged out.
  for (; i <= 420; ++i) rt.step(moves, frame_at(i / 60.0, 1.0 / 60, {{Sig::bass, 0.0}}));
  EXPECT_TRUE(rt.drivers()[0].hits.empty());
}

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
