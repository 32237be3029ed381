/*
 * Builds drum loops, with bass and speech on request, whose hit times are known exactly. sound
 * runs sox or espeak-ng once per name and rate and leaves raw samples in a temporary folder;
 * make_song mixes them onto a beat grid with place and records the times. A tool that fails leaves
 * its message in Song::error, which callers have to check before using the channels.
 */
#include "sound/analysis/song_fixtures.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qvsound::test {
namespace {

namespace fs = std::filesystem;

// A private folder for the sounds, removed when the process ends.
struct Folder {
  fs::path path;
  Folder() {
    // mkdtemp replaces the X letters in place, so it needs a writable string. If it fails, path
    // stays empty and the destructor removes nothing.
    std::string name = (fs::temp_directory_path() / "qv-songs-XXXXXX").string();
    if (mkdtemp(name.data()) != nullptr) path = name;
  }
  ~Folder() {
    // The error_code overload does not throw on a file it cannot remove, which matters in a
    // destructor.
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

const fs::path& folder() {
  static Folder f;
  return f.path;
}

// One mono f32 sound at `rate`, made once per process by `command` with
// {o} replaced by its raw output path.
std::vector<float> sound(const std::string& name, const std::string& command, double rate, std::string& error) {
  std::ostringstream rate_text;
  rate_text << static_cast<long>(rate);
  // The file is the cache, named for example kick-44100.raw. The command is not part of the name,
  // so two different commands need different names.
  const fs::path out = folder() / (name + "-" + rate_text.str() + ".raw");
  if (!fs::exists(out)) {
    std::string cmd = command;
    for (std::size_t at; (at = cmd.find("{o}")) != std::string::npos;) cmd.replace(at, 3, out.string());
    for (std::size_t at; (at = cmd.find("{r}")) != std::string::npos;) cmd.replace(at, 3, rate_text.str());
    for (std::size_t at; (at = cmd.find("{d}")) != std::string::npos;) cmd.replace(at, 3, folder().string());
    if (std::system((cmd + " 2>/dev/null").c_str()) != 0 || !fs::exists(out)) {
      error = "could not make " + name + ": " + cmd;
      return {};
    }
  }
  std::ifstream in(out, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Integer division drops a trailing piece shorter than one float.
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

void place(std::vector<float>& track, const std::vector<float>& shot, double time, double rate, float gain) {
  const auto start = static_cast<std::size_t>(std::llround(time * rate));
  // Adds to the track so that overlapping sounds mix, and cuts a sound that runs past the end.
  for (std::size_t k = 0; k < shot.size() && start + k < track.size(); ++k) track[start + k] += gain * shot[k];
}

constexpr const char* raw_out = "-r {r} -c 1 -b 32 -e floating-point -t raw {o}";

}  // namespace

Song make_song(const SongSpec& spec) {
  Song song;
  song.rate = spec.rate;
  const std::string sox = "sox -R -n ";  // -R: the same noise every run
  const std::vector<float> kick =
      sound("kick", sox + raw_out + " synth 0.12 sine 110:50 fade q 0.001 0.12 0.1", spec.rate, song.error);
  const std::vector<float> snare = sound(
      "snare", sox + raw_out + " synth 0.15 whitenoise sine mix 200 fade q 0.001 0.15 0.13", spec.rate, song.error);
  std::vector<float> bass, voice;
  if (spec.bass) {
    bass = sound("bass", sox + raw_out + " synth 0.9 sine 55 fade q 0.03 0.9 0.08", spec.rate, song.error);
  }
  if (spec.voice) {
    voice = sound("voice",
                  "espeak-ng -s 150 -w {d}/voice.wav \"the quick brown fox jumps over the lazy dog and sings\" && "
                  "sox -R {d}/voice.wav " + std::string(raw_out),
                  spec.rate, song.error);
  }
  // Returns before any channel is filled, so a failed song has an error and no samples.
  if (!song.error.empty()) return song;

  const auto length = static_cast<std::size_t>(spec.seconds * spec.rate);
  std::vector<float> mono(length, 0.0f);
  const double beat = 60.0 / spec.bpm;
  int index = 0;
  // Beats start at 0.5 s and stop 0.3 s before the end, so the drum shots, 0.12 and 0.15 s long,
  // fit whole. At 120 bpm, 12 s give 23 beats: 12 kicks and 11 snares.
  for (double t = 0.5; t + 0.3 < spec.seconds; t += beat, ++index) {
    if (index % 2 == 0) {
      place(mono, kick, t, spec.rate, 0.8f);
      song.kicks.push_back(t);
      if (spec.bass) place(mono, bass, t, spec.rate, 0.35f);
    } else {
      place(mono, snare, t, spec.rate, 0.45f);
      song.snares.push_back(t);
    }
  }
  if (spec.voice) {
    place(mono, voice, spec.voice_start, spec.rate, 0.6f);
    song.voice_start = spec.voice_start;
    song.voice_end = spec.voice_start + static_cast<double>(voice.size()) / spec.rate;
  }
  // Both channels are the same, which puts the whole song in the centre.
  song.channels = {mono, mono};
  return song;
}

}  // namespace qvsound::test
