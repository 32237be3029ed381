// Moves replay: random access to the moves block of any block of a song.
//
// A MovesPlayer steps a MovesRuntime on a fixed grid (block n at n / rate
// seconds of host time from the song binding's origin), keeps a copy of the
// runtime after every 64th block, and answers block n from its position when
// n lies ahead, else from the nearest checkpoint at or before n. The same
// block gives the same bits however it was reached.
//
// Blocks past the song's settle point (the clip's end plus the time the
// motion needs to come to rest) all equal the block at that point, so a
// request far beyond the song runs a bounded number of blocks.
//
// A player belongs to one step and is used by one thread at a time; the Song
// and its timeline are shared read-only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sound/moves/moves.h"
#include "sound/moves/runtime.h"
#include "sound/timeline/clip.h"
#include "sound/timeline/timeline.h"

namespace qvsound {

// Everything a replay needs of the bound song.
struct Song {
  double song_duration = 0.0;  // seconds
  double sensitivity = 1.0;
  std::shared_ptr<const Timeline> timeline;
  Clip clip;
};

// The block rate a replay uses: 1 ... 120, NaN giving 120.
double moves_block_rate(double rate);

// The last block whose result can still change: blocks after the host time
// clip end + tail_s all equal this one. Saturates for huge times.
std::uint64_t settle_block(const Clip& clip, double rate, double tail_s);

class MovesPlayer {
 public:
  struct BlockAt {
    MovesBlock block{};
    std::uint64_t count = 0;  // blocks simulated by the call
  };

  MovesPlayer(std::vector<Move> moves, double rate);

  const std::vector<Move>& moves() const { return moves_; }

  // The moves block of block n. A player without moves gives zeros.
  BlockAt block_at(const Song& song, std::uint64_t n);

  // Seconds past the clip's end after which the moves are at rest: hits
  // have aged out (2.6 s) and the slowest envelope (420 ms) has fallen by
  // e^-120, below the smallest float.
  static constexpr double settle_tail_s = 2.6 + 120.0 * 0.42;

 private:
  struct Checkpoint {
    MovesRuntime runtime;
    MovesBlock block{};
  };

  std::optional<std::uint64_t> position_;
  std::vector<Move> moves_;
  MovesRuntime runtime_;
  double rate_ = 60.0;
  MovesBlock last_block_{};
  std::map<std::uint64_t, Checkpoint> checkpoints_;
};

}  // namespace qvsound
