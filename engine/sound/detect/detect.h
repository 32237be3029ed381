// Kick and snare detection: from the settings-independent features of one
// song to its kick hits, snare hits, detection candidates and bass lane.
//
// Pure computation on the caller's thread; the inputs are only read, so
// several calls may share them. Times are seconds, levels are as the
// features hold them.
#pragma once

#include "base/result.h"
#include "sound/filters/filters.h"
#include "sound/hpss/hpss.h"
#include "sound/onsets/bursts.h"
#include "sound/onsets/spectral_rise.h"
#include "sound/records/records.h"

namespace qvsound {

// `hpss` may be null; the separation is used only when it has at least 5
// frames. The features must hold seven band envelopes, `peak` and `rms` of
// one length, and a separation in use must hold every series at its frame
// count; anything else is an internal error, never a read past a series.
// A song too short for a step gives that step no hits. The band envelopes
// are spread over `workers` threads; the result is the same for any count.
qv::Result<Detected> detect_features(const detector::Features& features, const Spectral& spectral,
                                     const Bursts& bursts, const Hpss* hpss, const detector::Config& config,
                                     unsigned workers = 1);

}  // namespace qvsound
