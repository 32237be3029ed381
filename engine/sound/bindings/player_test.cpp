/*
 * Checks the values a player shows at chosen blocks and that they do not depend on how a block was
 * reached. Songs come from kick_song() or lively_song(), bindings are written as JSON, and
 * shown_at() advances a player and reads one binding's state. The first tests trace step, jump and
 * toggle by hand, mostly with attack and release 0 so that the shown value equals the target.
 * Later ones replay one set of bindings forward, backward and from new players, and compare bit by
 * bit. The last cover players without entries, frame times and name mapping.
 */
#include "sound/bindings/player.h"

#include <bit>
#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "sound/moves/test_song.h"

namespace qvsound {
namespace {

using nlohmann::json;
using testing::analysis_document;
using testing::lane_values;
using testing::make_song;

// Both lanes stay at 0, so nothing but the listed hits can move a binding.
Song kick_song(std::vector<double> times, double duration = 4.0) {
  std::vector<std::pair<double, double>> kicks;
  for (double t : times) kicks.emplace_back(t, 1.0);
  return make_song(analysis_document(duration, {{"kick", lane_values(duration, [](double) { return 0.0; }), kicks},
                                                {"bass", lane_values(duration, [](double) { return 0.0; }), {}}}));
}

Binding binding(json fields) { return Binding::from_json(fields); }

// A binding without state gives NaN, which equals nothing, so a lost state fails the comparison
// instead of passing as 0.
double shown_at(BindingPlayer& p, const Song& song, std::uint64_t n, std::size_t i = 0) {
  p.advance(song, n);
  const BindingPlayer::State* s = p.state_of(i);
  return s == nullptr ? std::nan("") : s->shown;
}

TEST(BindingPlayer, StepModeWalksItsTargets) {
  const Song song = kick_song({0.5, 1.0, 1.5, 2.0, 2.5});
  struct Row {
    double steps;
    std::vector<double> expected;
    const char* why;
  };
  // Four steps divide the index by 3. One step still wraps at 2 and divides by 1, so it swings
  // between 0 and 1.
  const Row rows[] = {
      {4, {0, 1.0 / 3, 2.0 / 3, 1, 0, 1.0 / 3}, "four steps cycle through thirds"},
      {1, {0, 1, 0, 1, 0, 1}, "one step alternates 1 and 0"},
  };
  for (const Row& row : rows) {
    BindingPlayer p({binding({{"uid", "s"}, {"src", "kick"}, {"mode", "step"}, {"steps", row.steps},
                              {"atk", 0}, {"rel", 0}})},
                    60.0);
    // Just before the first hit, then a tenth of a second after each.
    const std::uint64_t blocks[] = {24, 36, 66, 96, 126, 156};
    for (std::size_t k = 0; k < 6; ++k) {
      EXPECT_DOUBLE_EQ(shown_at(p, song, blocks[k]), row.expected[k]) << row.why << " at block " << blocks[k];
    }
  }
}

TEST(BindingPlayer, QuantizedTriggersWaitForTheGrid) {
  const Song song = kick_song({0.3, 0.8, 1.3});
  BindingPlayer p({binding({{"uid", "q"}, {"src", "kick"}, {"mode", "step"}, {"steps", 4}, {"quantize", 0.5},
                            {"atk", 0}, {"rel", 0}})},
                  60.0);
  struct Row {
    std::uint64_t block;
    double expected;
    const char* why;
  };
  // At 60 blocks per second block 27 is 0.45 s and block 30 is 0.5 s, so the rows look just before
  // and exactly on the grid times.
  const Row rows[] = {
      {20, 0, "before the first hit"},
      {27, 0, "hit at 0.3 waits for 0.5"},
      {30, 1.0 / 3, "applied at 0.5"},
      {57, 1.0 / 3, "hit at 0.8 waits for 1.0"},
      {60, 2.0 / 3, "applied at 1.0"},
      {90, 1.0, "hit at 1.3 applied at 1.5"},
      {200, 1.0, "no more hits"},
  };
  for (const Row& row : rows) {
    EXPECT_DOUBLE_EQ(shown_at(p, song, row.block), row.expected) << row.why;
    EXPECT_LE(p.state_of(0)->pending_count, 1u) << "pending triggers are a count";
  }
  // Reached backwards and from a fresh player the values are the same.
  BindingPlayer fresh(p.bindings(), 60.0);
  EXPECT_EQ(shown_at(fresh, song, 57), 1.0 / 3);
  // The player stands at block 200 here, so it goes back to the checkpoint of block 0 and replays
  // up to 30.
  EXPECT_EQ(shown_at(p, song, 30), 1.0 / 3);
}

TEST(BindingPlayer, QuantizedJumpAndToggleMove) {
  const Song song = kick_song({0.3, 0.8, 1.3});
  BindingPlayer p({binding({{"uid", "j"}, {"src", "kick"}, {"mode", "jump"}, {"quantize", 0.25}, {"atk", 0}, {"rel", 0}}),
                   binding({{"uid", "t"}, {"src", "kick"}, {"mode", "toggle"}, {"quantize", 1}, {"atk", 0}, {"rel", 0}})},
                  60.0);
  struct Row {
    std::uint64_t block;
    std::size_t binding;
    double expected;
    const char* why;
  };
  // With quantize 0.25 the hits are due at 0.5, 1.0 and 1.5, so three jumps are done by block 120
  // (2 s). With quantize 1 the first two fall together at 1.0 and cancel, and the third waits for
  // 2.0.
  const Row rows[] = {
      {29, 0, 0.5, "jump: hit at 0.3 waits for 0.5"},
      {30, 0, bindings::jump_hash("j", 1), "jump applied at 0.5"},
      {59, 1, 0.0, "toggle: hits at 0.3 and 0.8 wait for 1.0"},
      {60, 1, 0.0, "two triggers at once flip twice"},
      {119, 1, 0.0, "hit at 1.3 waits for 2.0"},
      {120, 1, 1.0, "one trigger flips"},
      {120, 0, bindings::jump_hash("j", 3), "third jump"},
  };
  for (const Row& row : rows) EXPECT_EQ(shown_at(p, song, row.block, row.binding), row.expected) << row.why;
}

TEST(BindingPlayer, ToggleNeedsARisingInputAndSpacing) {
  const double duration = 3.0;
  // The bass rises through trigLevel every 0.1 s, faster than triggers may come.
  const Song pulsing = make_song(analysis_document(
      duration, {{"bass", lane_values(duration, [](double t) { return std::fmod(t + 1e-6, 0.1) < 0.05 ? 1.0 : 0.0; }), {}}}));
  const Song steady = make_song(analysis_document(duration, {{"bass", lane_values(duration, [](double) { return 1.0; }), {}}}));
  const Binding toggle = binding({{"uid", "t"}, {"src", "bass"}, {"mode", "toggle"}, {"gate", 0}, {"atk", 0}, {"rel", 0}});

  BindingPlayer p({toggle}, 100.0);
  std::vector<double> flips;
  double last = 0.0;
  // Visits each block in turn, so no flip is missed and its time is known to one block of 10 ms.
  for (std::uint64_t n = 0; n < 250; ++n) {
    double v = shown_at(p, pulsing, n);
    if (v != last) flips.push_back(n / 100.0);
    last = v;
  }
  ASSERT_GE(flips.size(), 5u);
  EXPECT_LT(flips.size(), 25u) << "fewer flips than rising edges";
  // Rising edges come 0.1 s apart, closer than the 0.125 s that must pass between threshold
  // triggers, so some of them have to be dropped.
  for (std::size_t i = 1; i < flips.size(); ++i) EXPECT_GE(flips[i] - flips[i - 1], 0.125 - 1e-9);

  BindingPlayer held({toggle}, 100.0);
  int changes = 0;
  last = 0.0;
  // The state starts with a previous input of 0, so the steady bass counts as one rise at the
  // start and then stays above the level.
  for (std::uint64_t n = 0; n < 250; ++n) {
    double v = shown_at(held, steady, n);
    changes += v != last;
    last = v;
  }
  EXPECT_EQ(changes, 1) << "a held input triggers once";
}

TEST(BindingPlayer, JumpValueDependsOnlyOnUid) {
  const Song early = kick_song({0.5});
  const Song late = kick_song({1.3});
  BindingPlayer a({binding({{"uid", "j"}, {"src", "kick"}, {"mode", "jump"}, {"atk", 0}, {"rel", 0}})}, 60.0);
  // Source, rate and hit time all differ from the first player. "beat" takes the kick hits, and
  // block 45 at 30 per second is 1.5 s, after the hit at 1.3.
  BindingPlayer b({binding({{"uid", "j"}, {"src", "beat"}, {"mode", "jump"}, {"atk", 0}, {"rel", 0}})}, 30.0);
  BindingPlayer c({binding({{"uid", "k"}, {"src", "kick"}, {"mode", "jump"}, {"atk", 0}, {"rel", 0}})}, 60.0);
  EXPECT_EQ(shown_at(a, early, 10), 0.5) << "initial jump value";
  EXPECT_EQ(shown_at(a, early, 40), bindings::jump_hash("j", 1));
  EXPECT_EQ(shown_at(b, late, 45), bindings::jump_hash("j", 1));
  EXPECT_NE(shown_at(c, early, 40), shown_at(a, early, 40));
}

TEST(BindingPlayer, SharedUidSharesOneState) {
  const Song song = kick_song({0.5});
  BindingPlayer p({binding({{"uid", "u"}, {"src", "bass"}, {"mode", "follow"}}),
                   binding({{"uid", "u"}, {"src", "kick"}, {"mode", "step"}, {"atk", 0}, {"rel", 0}}),
                   binding({{"src", "bass"}})},
                  60.0);
  // Block 40 is about 0.67 s, after the single hit, so the shared entry has taken one step of the
  // default four.
  p.advance(song, 40);
  ASSERT_NE(p.state_of(0), nullptr);
  EXPECT_EQ(p.state_of(0), p.state_of(1));
  EXPECT_DOUBLE_EQ(p.state_of(0)->shown, 1.0 / 3) << "driven by the later binding's step mode";
  EXPECT_EQ(p.state_of(2), nullptr) << "no uid, no state";
}

// One binding for each mode that follows or triggers, with bounce, curves and quantize spread
// among them. "voice" and "bar" are no event names, so the last two trigger by threshold.
std::vector<Binding> lively_bindings() {
  return {binding({{"uid", "a"}, {"src", "bass"}, {"mode", "spring"}}),
          binding({{"uid", "b"}, {"src", "mix"}, {"mode", "drift"}, {"curve", "soft"}}),
          binding({{"uid", "c"}, {"src", "vocals"}, {"mode", "follow"}, {"bounce", 0.6}, {"curve", "hard"}}),
          binding({{"uid", "d"}, {"src", "snare"}, {"mode", "punch"}, {"curve", "punch"}}),
          binding({{"uid", "e"}, {"src", "kick"}, {"mode", "step"}, {"steps", 3}}),
          binding({{"uid", "f"}, {"src", "voice"}, {"mode", "toggle"}, {"quantize", 0.75}}),
          binding({{"uid", "g"}, {"src", "bar"}, {"mode", "jump"}, {"bounce", 1.2}})};
}

std::vector<std::uint64_t> shown_bits(BindingPlayer& p, const Song& song, std::uint64_t n) {
  p.advance(song, n);
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < p.bindings().size(); ++i) {
    const BindingPlayer::State* s = p.state_of(i);
    // Comparing bits is stricter than comparing doubles: 0.0 and -0.0 differ, and a NaN equals the
    // same NaN. A binding without state counts as 0.
    out.push_back(s ? std::bit_cast<std::uint64_t>(s->shown) : 0);
  }
  return out;
}

TEST(BindingPlayer, SameValuesInAnyOrder) {
  const Song song = testing::lively_song();
  const std::uint64_t last = 600;
  BindingPlayer forward(lively_bindings(), 60.0);
  std::vector<std::vector<std::uint64_t>> expected;
  for (std::uint64_t n = 0; n <= last; ++n) expected.push_back(shown_bits(forward, song, n));
  // Guards the comparison itself: values that never move would match in any order and prove
  // nothing.
  for (std::size_t i = 0; i < forward.bindings().size(); ++i) {
    std::set<std::uint64_t> distinct;
    for (const auto& row : expected) distinct.insert(row[i]);
    EXPECT_GT(distinct.size(), 3u) << "binding " << i << " moves with the song";
  }
  // Testing n before the decrement lets the loop reach block 0 without unsigned wraparound. Each
  // step back restores a checkpoint; block 599, for example, is replayed from 576.
  for (std::uint64_t n = last + 1; n-- > 0;) ASSERT_EQ(shown_bits(forward, song, n), expected[n]) << "backward " << n;
  // The list mixes long jumps with blocks on and next to the checkpoints at 64 and 128, where an
  // error of one block would show.
  for (std::uint64_t n : {333u, 12u, 599u, 64u, 65u, 63u, 0u, 200u, 128u, 127u, 600u}) {
    ASSERT_EQ(shown_bits(forward, song, n), expected[n]) << "jump " << n;
    BindingPlayer fresh(lively_bindings(), 60.0);
    ASSERT_EQ(shown_bits(fresh, song, n), expected[n]) << "fresh " << n;
  }
}

TEST(BindingPlayer, FarBeyondTheSongIsBounded) {
  const Song song = testing::lively_song();
  BindingPlayer p(lively_bindings(), 60.0);
  const std::uint64_t settle = settle_block(song.clip, 60.0, p.settle_tail_s());
  EXPECT_EQ(p.settle_tail_s(), 30.0 + 120.0 * 260.0 / 1000.0 + 0.75) << "the longest release is 260 ms";
  const std::uint64_t hour = 3600 * 60;
  // The count is settle + 1 because block 0 is stepped too.
  EXPECT_EQ(p.advance(song, hour), settle + 1) << "an hour away runs only up to the settle point";
  const std::vector<std::uint64_t> far = shown_bits(p, song, hour);
  // Both requests are limited to the same settle block, where the player already stands.
  EXPECT_EQ(p.advance(song, hour + 999), 0u);

  BindingPlayer forward(lively_bindings(), 60.0);
  // The stride 97 shares no factor with 64, so the visited blocks fall at changing distances from
  // the checkpoints.
  for (std::uint64_t n = 0; n <= settle; n += 97) {
    ASSERT_EQ(shown_bits(p, song, n), shown_bits(forward, song, n)) << "inside the song " << n;
  }
  EXPECT_EQ(shown_bits(forward, song, settle), far);
}

TEST(BindingPlayer, WithoutEntriesOnlyTakesSignals) {
  const Song song = testing::lively_song();
  BindingPlayer p({binding({{"src", "bass"}})}, 60.0);
  // Without a uid there is no entry to step, hence the count 0, yet the signals of block 100 must
  // still be taken.
  EXPECT_EQ(p.advance(song, 100), 0u);
  EXPECT_TRUE(p.last_signals().get(Sig::bass).has_value());
}

TEST(BindingPlayer, PassFrame) {
  const Song song = testing::lively_song();
  SoundFrame f0 = bindings::pass_frame(song, 0, 60.0);
  EXPECT_TRUE(f0.events.fresh);
  EXPECT_EQ(f0.dt, 0.0);
  SoundFrame f = bindings::pass_frame(song, 30, std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(f.events.fresh);
  EXPECT_EQ(f.time, 0.5) << "a rate that is not a number is 60";
  // Written with the same operations as pass_frame(), since 1.0 / 60.0 may differ in the last bits
  // and the comparison is exact.
  EXPECT_EQ(f.dt, 0.5 - 29.0 / 60.0);
  EXPECT_FALSE(f.events.frames.empty());
}

TEST(InstrumentSignalFor, Names) {
  struct Row {
    const char* name;
    const char* follows;
  };
  // Covers names that stand for themselves, a custom lane, one name from each mapped group, and
  // the fallback: "vocals" goes to bass, not to voice.
  const Row rows[] = {{"mix", "mix"},     {"lows", "lows"},   {"lane7", "lane7"}, {"presence", "voice"},
                      {"air", "hats"},    {"bar", "kick"},    {"transient", "snare"}, {"sub", "bass"},
                      {"vocals", "bass"}, {"unknown", "bass"}};
  for (const Row& row : rows) EXPECT_EQ(instrument_signal_for(row.name), row.follows) << row.name;
  EXPECT_TRUE(is_event_signal("beat"));
  EXPECT_FALSE(is_event_signal("bass"));
}

}  // namespace
}  // namespace qvsound
