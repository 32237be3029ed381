// Voice features: per 20-ms frame at 8 kHz, what tells a singing or
// speaking voice from instruments — loudness, voice-band share, stereo
// centre, pitch and harmonicity, pitch and timbre motion — and a combined
// voice probability.
//
// Pure computation on the caller's thread; the transform buffers are
// allocated once per call.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/arrival.h"
#include "base/result.h"
#include "sound/hpss/hpss.h"

namespace qvsound {

struct VoiceFeatures {
  std::vector<float> frame_rms;
  std::vector<float> centre;           // centre_level of the separation at the frame time
  std::vector<float> centre_ratio;     // centre over the full-band level
  std::vector<float> centre_weight;    // centre / (centre + side) in stereo, else 1
  std::vector<float> modulation;       // 0 ... 1
  std::vector<float> pitch_hz;         // 0 when none
  std::vector<float> harmonicity;      // 0 ... 1
  std::vector<float> harmonic_count;   // strong harmonics of the pitch
  std::vector<float> voice_band_share; // bins 71 ... 332
  std::vector<float> motion;           // 0 ... 1
  std::vector<float> timbre_change;    // 0 ... 1
  std::vector<float> probability;      // 0 ... 1
  double step = 0.02;                  // seconds per frame
  double duration = 0.0;               // seconds of song
};

namespace voice {

// Fourth-order Butterworth low-pass at 3.4 kHz and linear interpolation to
// 8 kHz. rate positive; non-finite samples count as 0. With `arrival`, the
// samples are still being written and are read as they come.
std::vector<float> downsample(std::span<const float> samples, double rate, const qv::Arrival* arrival = nullptr);

// The pitch candidate of one frame's 512-bin power spectrum.
struct Pitch {
  double pitch_hz = 0.0;
  double harmonicity = 0.0;
  double harmonic_count = 0.0;
};

// Scratch reused between frames of one call.
struct PitchScratch {
  std::vector<std::size_t> peaks;
  std::vector<double> tried;
};

// power: 512 bins (bin width 7.8125 Hz); total: the frame's band total V.
Pitch pitch_features(std::span<const double> power, double total, PitchScratch& scratch);

// channels: at least one; the song's channels at `rate`. With `hpss` null a
// separation is computed (default options), which may fail. The frames are
// spread over `workers` threads, with the same result for any count.
qv::Result<VoiceFeatures> extract_voice_features(std::span<const std::vector<float>> channels, const Hpss* hpss,
                                                 double rate, unsigned workers = 1);

// The channels at 8 kHz as the voice features read them (downsample of
// each), the channels spread over `workers` threads.
std::vector<std::vector<float>> downsampled(std::span<const std::vector<float>> channels, double rate,
                                            unsigned workers = 1, const qv::Arrival* arrival = nullptr);

// The same features from the channels, their `downsampled` copies and the
// song's separation.
qv::Result<VoiceFeatures> extract_voice_features(std::span<const std::vector<float>> channels,
                                                 std::span<const std::vector<float>> low, const Hpss& separation,
                                                 double rate, unsigned workers = 1);

// The measures of the 8 kHz copies alone (frame_rms, voice_band_share,
// pitch_hz, harmonicity, harmonic_count and the band shares; the other
// series 0), read as mid and side when `two_apart` (the separation found
// the song's two channels apart), else channel by channel. They need no
// separation, so they can be made while it runs, on a guess.
struct VoiceSpectra {
  bool stereo = false;  // read as mid and side
  VoiceFeatures features;
  std::vector<float> shares;  // 8 a frame
};
VoiceSpectra voice_spectra(std::span<const std::vector<float>> low, bool two_apart, unsigned workers = 1);

// extract_voice_features with the spectra of `low` made beforehand; spectra
// made on another `stereo` than the separation's are made again, so the
// result is always the one above.
qv::Result<VoiceFeatures> extract_voice_features(std::span<const std::vector<float>> channels,
                                                 std::span<const std::vector<float>> low, VoiceSpectra spectra,
                                                 const Hpss& separation, double rate, unsigned workers = 1);

}  // namespace voice
}  // namespace qvsound
