// Test songs: drum one-shots, a bass note and a spoken phrase made with sox
// and espeak-ng, placed in code at known times so that the true hit times
// are exact.
#pragma once

#include <string>
#include <vector>

namespace qvsound::test {

struct SongSpec {
  double seconds = 10.0;
  double bpm = 120.0;
  bool bass = false;        // a sustained bass note under every beat pair
  bool voice = false;       // a spoken phrase from voice_start
  double voice_start = 4.0;
  double rate = 44100.0;
};

struct Song {
  std::vector<std::vector<float>> channels;  // stereo, both sides alike
  double rate = 0.0;
  std::vector<double> kicks;   // beats 1 and 3, seconds
  std::vector<double> snares;  // beats 2 and 4, seconds
  double voice_start = 0.0;
  double voice_end = 0.0;      // 0 without a voice
  std::string error;           // why the song could not be made
};

Song make_song(const SongSpec& spec);

}  // namespace qvsound::test
