// Voice envelope: one value in 0 ... 1 per feature frame that follows the
// voice's loudness while a voice is judged present, rising fast and falling
// with the release. Pure; never fails.
#pragma once

#include <vector>

#include "sound/voicefx/voice_features.h"

namespace qvsound::voice {

// sensitivity 0 ... 1 (0.55 when not finite), release in ms (180 when not
// finite, clamped to 50 ... 600), rejection 0 ... 1 (0 when not finite).
// Empty features give an empty envelope.
std::vector<float> voice_envelope(const VoiceFeatures& features, double sensitivity, double release_ms,
                                  double rejection);

}  // namespace qvsound::voice
