/*
 * Compares MovesPlayer with a plain runtime stepped from block 0, bit for bit, for requests
 * forward, backward, jumping and far past the song. Other tests check the number of blocks each
 * call simulates, which shows whether checkpoints and the settle point are used. Both sides must
 * step the same moves on the same time grid for the comparison to mean anything.
 */
#include "sound/moves/replay.h"

#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "sound/moves/test_song.h"

namespace qvsound {
namespace {

// Covers the four marks, an event signal (kick) and voice, which gets its own attack and release
// times. The ids differ because the runtime keeps one driver per id.
std::vector<Move> song_moves() {
  return {
      Move{"kick", "highlights", "kick", "ripple", "swell", 0.0, 1.0},
      Move{"bass", "shadows", "bass", "drops", "lift", 0.2, 1.5},
      Move{"mix", "whole", "mix", "flow", "cut", 0.1, 0.9},
      Move{"voice", "edges", "voice", "spiral", "shift", 0.0, 2.0},
  };
}

// Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different, and equal
// NaN patterns count as the same.
bool same_bits(const MovesBlock& a, const MovesBlock& b) { return std::memcmp(a.data(), b.data(), sizeof a) == 0; }

// The runtime stepped block by block from 0, with nothing skipped or bounded.
std::vector<MovesBlock> reference_blocks(const Song& song, const std::vector<Move>& moves, double rate,
                                         std::uint64_t last) {
  // Uses the rate as given, while the player clamps it, so callers must pass a rate within 1 ...
  // 120 to get the same grid.
  MovesRuntime rt;
  std::vector<MovesBlock> out;
  for (std::uint64_t i = 0; i <= last; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double previous = i == 0 ? 0.0 : static_cast<double>(i - 1) / rate;
    Timeline::Snapshot snap =
        song.timeline->snapshot(song.clip, i > 0, i == 0, t, previous, song.sensitivity, song.song_duration);
    SoundFrame f{snap.signals, snap.events, t, 1.0 / rate};
    // Block 0 has to be marked fresh here as the player does it, otherwise the two runtimes would
    // not start alike.
    f.events.fresh = i == 0;
    out.push_back(rt.step(moves, f));
  }
  return out;
}

TEST(MovesPlayer, CountsFromCheckpoints) {
  const Song song = testing::lively_song();
  ASSERT_TRUE(song.timeline);
  MovesPlayer player(song_moves(), 30.0);
  struct Row {
    std::uint64_t n;
    std::uint64_t count;
    const char* why;
  };
  // The rows depend on their order: each starts at the position the row before left. The first run
  // leaves checkpoints at 0, 64 and 128.
  const Row rows[] = {
      {130, 131, "fresh player simulates 0 ... 130"},
      {70, 6, "restores the checkpoint at 64, simulates 65 ... 70"},
      {64, 0, "restores that checkpoint, nothing to simulate"},
      {128, 64, "forward from 65 after the restore of 64"},
      {5, 5, "restores block 0, simulates 1 ... 5"},
      {5, 0, "the same block again costs nothing"},
  };
  for (const Row& row : rows) EXPECT_EQ(player.block_at(song, row.n).count, row.count) << row.why;

  MovesPlayer second(song_moves(), 30.0);
  second.block_at(song, 130);
  second.block_at(song, 70);
  // Block 128 has a checkpoint from the run to 130, yet the request lies ahead of position 70, so
  // blocks 71 ... 128 are stepped, which is 58.
  EXPECT_EQ(second.block_at(song, 128).count, 58u) << "forward from 71";
}

TEST(MovesPlayer, NoMovesGiveZeros) {
  const Song song = testing::lively_song();
  MovesPlayer player({}, 60.0);
  MovesPlayer::BlockAt at = player.block_at(song, 100);
  EXPECT_EQ(at.count, 0u);
  EXPECT_TRUE(same_bits(at.block, MovesBlock{}));
}

TEST(MovesPlayer, RateIsClamped) {
  const Song song = testing::lively_song();
  struct Row {
    double rate;
    double as;
  };
  // The rate sets both the time of block n and the step length, so equal bits show that both use
  // the clamped value.
  const Row rows[] = {{0.5, 1.0}, {500.0, 120.0}, {std::numeric_limits<double>::quiet_NaN(), 120.0}};
  for (const Row& row : rows) {
    MovesPlayer a(song_moves(), row.rate), b(song_moves(), row.as);
    for (std::uint64_t n : {3u, 9u, 40u}) {
      EXPECT_TRUE(same_bits(a.block_at(song, n).block, b.block_at(song, n).block)) << row.rate << " at " << n;
    }
  }
}

TEST(MovesPlayer, SameBitsInAnyOrder) {
  const Song song = testing::lively_song();
  const double rate = 60.0;
  const std::uint64_t last = 600;  // the whole song
  const std::vector<MovesBlock> expected = reference_blocks(song, song_moves(), rate, last);
  std::size_t live = 0;
  // The first float is the move count, and it is 0 in a block where nothing shows. Without this
  // check a silent song would pass all the comparisons below with zeros.
  for (const MovesBlock& b : expected) live += b[0] > 0.5f ? 1 : 0;
  ASSERT_GT(live, last / 2) << "the song drives the moves";

  MovesPlayer forward(song_moves(), rate);
  for (std::uint64_t n = 0; n <= last; ++n) {
    ASSERT_TRUE(same_bits(forward.block_at(song, n).block, expected[n])) << "forward " << n;
  }
  // The decrement inside the condition visits 600 down to 0 without the unsigned counter wrapping
  // inside the loop.
  for (std::uint64_t n = last + 1; n-- > 0;) {
    ASSERT_TRUE(same_bits(forward.block_at(song, n).block, expected[n])) << "backward " << n;
  }
  // Includes the neighbours of checkpoints, 63, 64, 65 and 127, 128, where being off by one in the
  // restore would show.
  const std::uint64_t jumps[] = {333, 12, 599, 64, 65, 63, 0, 200, 199, 450, 128, 127, 1, 600, 301};
  for (std::uint64_t n : jumps) {
    ASSERT_TRUE(same_bits(forward.block_at(song, n).block, expected[n])) << "jump " << n;
    // A new player has no checkpoints and must run from block 0, so it tests the same block
    // without any restore.
    MovesPlayer fresh(song_moves(), rate);
    ASSERT_TRUE(same_bits(fresh.block_at(song, n).block, expected[n])) << "fresh start " << n;
  }
  for (std::uint64_t n = 0; n <= last; n += 7) {
    // Pairs each step forward with a jump elsewhere: n = 21 goes with (600 - 21) / 3 = 193.
    std::uint64_t back = (last - n) / 3;
    ASSERT_TRUE(same_bits(forward.block_at(song, n).block, expected[n])) << "zigzag " << n;
    ASSERT_TRUE(same_bits(forward.block_at(song, back).block, expected[back])) << "zigzag " << back;
  }
}

TEST(MovesPlayer, FarBeyondTheSongIsBounded) {
  const Song song = testing::lively_song();
  const double rate = 60.0;
  const std::uint64_t settle = settle_block(song.clip, rate, MovesPlayer::settle_tail_s);
  const std::uint64_t hour = 3600 * 60;
  // An hour is 216000 blocks, so the settle point must lie below block 4320, or 72 seconds.
  ASSERT_LT(settle, hour / 50);

  // Inside the song and up to the settle point nothing differs from the unbounded runtime.
  const std::vector<MovesBlock> expected = reference_blocks(song, song_moves(), rate, settle + 600);
  MovesPlayer player(song_moves(), rate);
  for (std::uint64_t n = 0; n <= settle; n += 13) {
    ASSERT_TRUE(same_bits(player.block_at(song, n).block, expected[n])) << n;
  }
  // The motion has come to rest well before the settle point: later blocks equal it.
  for (std::uint64_t n = settle; n <= settle + 600; n += 50) {
    ASSERT_TRUE(same_bits(expected[n], expected[settle])) << n;
  }

  MovesPlayer fresh(song_moves(), rate);
  MovesPlayer::BlockAt far = fresh.block_at(song, hour);
  // Blocks 0 ... settle are run, both ends included, hence the 1.
  EXPECT_EQ(far.count, settle + 1) << "an hour away runs only up to the settle point";
  EXPECT_TRUE(same_bits(far.block, expected[settle]));
  // Any later request is cut to the settle block, where the player already stands.
  EXPECT_EQ(fresh.block_at(song, hour + 12345).count, 0u);
  EXPECT_EQ(fresh.block_at(song, std::numeric_limits<std::uint64_t>::max()).count, 0u);
  // The far run left checkpoints behind, so this one restores block 256 and steps 257 ... 300.
  MovesPlayer::BlockAt inside = fresh.block_at(song, 300);
  EXPECT_TRUE(same_bits(inside.block, expected[300])) << "back inside the song after the far request";
}

}  // namespace
}  // namespace qvsound
