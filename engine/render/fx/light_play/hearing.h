// The light play's hearing: the step's sound frame (or, without a song, a
// built-in beat) stepped to each frame's time into flashes on six lamp
// ranks, and the ranks' gains and air for the frame. Pure CPU state; one
// thread at a time; nothing fails.
#pragma once

#include <array>
#include <deque>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/light_play/params.h"

namespace qv::fx::light_play {

struct Flash {
  double time = 0;
  int rank = 0;
  double strength = 0;
  double phase = 0;
};

// What one frame hands the gains kernel, per rank.
struct RankGains {
  std::array<float, 6> gain{};
  std::array<float, 6> air{};
};

// The sound frame as the hearing reads it.
bool song_plays(const nlohmann::json* sound);

class Hearing {
 public:
  // Steps to `time_s` with the frame's sound (null: none) and the look,
  // then answers the ranks' gains and air.
  RankGains step(double time_s, const nlohmann::json* sound, const LightLook& look);

  // As the node's reset: nothing heard, no song, no strong flash allowed yet.
  void reset();

  // The hearing step by step, public for tests.
  void listen(double time, double mix, double voice);
  void kick(double time, double strength);
  void snare(double time, double strength);
  void spark(double time, double strength);

  const std::vector<Flash>& flashes() const { return flashes_; }
  double level() const { return level_; }
  void set_level(double level) { level_ = level; }
  void set_look(const LightLook& look);

 private:
  void clear();
  double strong(double g, double time);
  double soft(double g) const;
  void push(double time, int rank, double g);
  void hear_song(double t, const nlohmann::json& sound);
  void hear_beat(double t, bool continues, double prev);
  RankGains gains(double t, double dt, bool continues, double prev, const nlohmann::json* sound, const LightLook& look);

  bool heard_ = false;
  double last_heard_ = 0;
  double cap_ = 0, rate_ = 3, limit_ = 0, extra_ = 0;
  bool neon_or_swell_ = false;
  std::vector<Flash> flashes_;
  std::deque<double> drum_times_;
  double kicks_ = 0, snares_ = 0, voices_ = 0, sparks_ = 0;
  double level_ = 0, last_drum_ = -1e9, last_voice_ = -1e9, last_spark_ = -1e9, bass_ = 0;
  std::array<float, 6> ring_mix_{}, ring_voice_{};
  int ring_index_ = 0;
  double last_listen_ = -1e9, last_listen_kick_ = -1e9, largest_rise_ = 0;
  double last_allowed_ = -1e9;
  double air_level_ = 0;
  bool song_ = false;
  double calm_level_ = 0;
};

}  // namespace qv::fx::light_play
