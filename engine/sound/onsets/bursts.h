// Snare evidence from noise bursts: the short broadband bursts above about
// 1.2 kHz that snare wires leave, found once per song on 5-ms frames, and
// their use to confirm, drop and add snare hits.
//
// Pure functions on the caller's thread; buffers made once per call.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "base/arrival.h"
#include "sound/hpss/hpss.h"
#include "sound/records/records.h"

namespace qvsound {

struct Burst {
  std::array<double, 6> profile{};  // largest band rise over the first four frames, per band
  double time = 0.0;                // onset, seconds
  double score = 0.0;               // noise score at the peak frame
  double level = 0.0;               // dB: band-4 peak level minus the band's ceiling
};

struct Bursts {
  std::vector<Burst> bursts;   // ascending time, no two closer than 0.07 s
  std::vector<double> peaks;   // seconds, every peak that passed the peak tests
};

// channels: all of one length (shorter channels read as 0 past their end),
// at `sample_rate`. Eight frames or fewer give no peaks and no bursts; a
// rate at which the bands leave the half spectrum gives nothing either.
// `workers` threads share the frames; the result is the same for any count.
// With `arrival`, the channels are still being written: each piece of
// frames waits for the samples it reads (if they never come, the result is
// not to be used).
Bursts noise_bursts(std::span<const std::vector<float>> channels, double sample_rate, unsigned workers = 1,
                    const qv::Arrival* arrival = nullptr);

// The highest-scoring of bursts closer than 0.07 s, in ascending time.
std::vector<Burst> spaced_bursts(std::vector<Burst> found);

// Confirms, drops and adds snare hits by the song's bursts; the result is in
// ascending time.
std::vector<Hit> snares_from_bursts(std::vector<Hit> hits, const Bursts& bursts, const Hpss* hpss,
                                    double sensitivity);

}  // namespace qvsound
