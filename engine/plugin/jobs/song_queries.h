// Answers about a finished analysis document, read through the engine's
// shared analysis cache: event counts, duration, voice share and the lane
// picture the plug-in draws over its viewer.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/timeline/timeline.h"

namespace qv::jobs {

inline constexpr int32_t lane_rows = 5;  // kick, snare, voice, bass, full mix

struct LanePicture {
  std::vector<float> cells;  // lane_rows x columns, row by row
  std::vector<float> hits;   // (time, strength, kind) per hit; kind 0 kick, 1 snare
};

// The lanes of `timeline` over [t0, t1) in `columns` cells each: the
// largest value of each row's signal at up to 16 sample times per column.
LanePicture lanes(const qvsound::Timeline& timeline, int32_t columns, double t0, double t1, double sensitivity);

}  // namespace qv::jobs
