// A 26-band spectrogram of the song in decibels on 5-ms frames, with a rise
// curve per band for the 13 lowest bands, and the 13-value spectral shape
// of an onset read from it.
//
// One 1024-point transform per frame for each pair of channels at 24 kHz;
// the buffers are allocated once per call.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/arrival.h"

namespace qvsound {

struct Spectral {
  static constexpr std::size_t rise_count = 13;
  static constexpr std::size_t band_count = 17;

  std::array<std::vector<float>, rise_count> rise;   // bands 0..12, one value per frame
  std::array<std::vector<float>, band_count> bands;  // dB; 0..12 after the floor clamp
  double frame_seconds = 0.0;                        // hop / rate (0.005 at 24 kHz)
};

// channels: at least one, sample rate positive. Non-finite samples read as
// 0. No channel or an empty channel 0 gives no frames.
// `workers` threads share the frames; the result is the same for any count.
// With `arrival`, each piece of frames waits for the samples it reads, as
// noise_bursts does.
Spectral spectral_rise(std::span<const std::vector<float>> channels, double sample_rate, unsigned workers = 1,
                       const qv::Arrival* arrival = nullptr);

// kind 0: kick (bands 0..12), 1: snare (bands 4..16). 13 amplitudes.
std::vector<double> onset_shape(const Spectral& spectral, std::uint8_t kind, double time);

}  // namespace qvsound
