/*
 * Answers a request for block n by stepping the runtime from the nearest usable state up to n.
 * Position, runtime and last block always move together, and checkpoints let a backward request
 * restart close by. None of them records the song, so all calls on one player need the same song
 * and clip.
 */
#include "sound/moves/replay.h"

#include <algorithm>
#include <cmath>

#include "sound/jsmath/script.h"

namespace qvsound {

double moves_block_rate(double rate) {
  // std::clamp would hand a NaN straight back, so it is caught first.
  if (std::isnan(rate)) return 120.0;
  return std::clamp(rate, 1.0, 120.0);
}

std::uint64_t settle_block(const Clip& clip, double rate, double tail_s) {
  // With start 0, duration 10, tail 5 and rate 60 the result is 900 + 1 = 901.
  double start = std::isfinite(clip.start_sec) ? clip.start_sec : 0.0;
  double duration = std::isfinite(clip.duration_sec) ? std::max(clip.duration_sec, 0.05) : 0.05;
  double tail = std::isfinite(tail_s) ? std::max(tail_s, 0.0) : 0.0;
  // One block of margin for the rounding of n / rate.
  return js::to_u64(std::ceil((start + duration + tail) * rate) + 1.0);
}

MovesPlayer::MovesPlayer(std::vector<Move> moves, double rate) : moves_(std::move(moves)), rate_(rate) {}

MovesPlayer::BlockAt MovesPlayer::block_at(const Song& song, std::uint64_t n) {
  if (moves_.empty() || !song.timeline) return {};
  const double r = moves_block_rate(rate_);
  n = std::min(n, settle_block(song.clip, r, settle_tail_s));

  std::uint64_t first = 0;
  if (position_ && *position_ == n) return {last_block_, 0};
  // Stepping on from the position wins even when a checkpoint lies closer to n.
  if (position_ && *position_ < n) {
    first = *position_ + 1;
  } else {
    auto it = checkpoints_.upper_bound(n);
    if (it != checkpoints_.begin()) {
      --it;
      runtime_ = it->second.runtime;
      last_block_ = it->second.block;
      position_ = it->first;
      if (it->first == n) return {last_block_, 0};
      first = it->first + 1;
    } else {
      // Block 0 is stored as soon as it has run, so this branch serves a player that has not run
      // yet.
      runtime_ = MovesRuntime{};
      position_.reset();
      first = 0;
    }
  }

  std::uint64_t count = 0;
  for (std::uint64_t i = first;; ++i) {
    const double t = static_cast<double>(i) / r;
    const double previous = i == 0 ? 0.0 : static_cast<double>(i - 1) / r;
    Timeline::Snapshot snap = song.timeline->snapshot(song.clip, i > 0, i == 0, t, previous,
                                                      song.sensitivity, song.song_duration);
    SoundFrame frame;
    frame.signals = snap.signals;
    frame.events = std::move(snap.events);
    frame.events.fresh = i == 0;
    frame.time = t;
    frame.dt = 1.0 / r;
    last_block_ = runtime_.step(moves_, frame);
    // Stored after the step, so checkpoint i already contains block i and work resumes at i + 1.
    if (i % 64 == 0) checkpoints_.try_emplace(i, Checkpoint{runtime_, last_block_});
    position_ = i;
    ++count;
    if (i == n) break;
  }
  return {last_block_, count};
}

}  // namespace qvsound
