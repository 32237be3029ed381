/*
 * Turns per-frame voice scores and levels into a smoothed loudness curve. One pass marks core
 * frames, where the score has stayed high and the level above a gate for 0.14 s; the next marks
 * frames near loud sound. A forward and a backward pass then widen the core into voiced frames,
 * both giving up at a frame that is not near, and the last pass smooths the level of the voiced
 * ones. The backward pass needs core and near complete, as it looks up to 0.7 s back.
 */
#include "sound/voicefx/voice_envelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sound/jsmath/exact_float.h"
#include "sound/jsmath/jsmath.h"
#include "sound/jsmath/script.h"

namespace qvsound::voice {

namespace {

double clamp01(double x) { return js::max(js::min(x, 1.0), 0.0); }

}  // namespace

std::vector<float> voice_envelope(const VoiceFeatures& features, double sensitivity, double release_ms,
                                  double rejection) {
  const std::vector<float>& level = features.centre;
  const std::size_t n = level.size();
  if (n == 0) return {};
  // The score series always match the level's frame count; shorter ones
  // count as missing frames rather than being read past their end.
  const std::size_t usable = std::min({n, features.probability.size(), features.timbre_change.size(),
                                       features.motion.size()});
  const jsmath::ExactFloatScope exact;
  const double step = features.step;

  const std::vector<double> sorted = js::sorted(std::span<const float>(level));
  // With 100 frames this picks sorted[95]. The minimum of 1e-4 on ref keeps the later division by
  // it defined for silent input.
  const std::size_t at = js::to_index(std::floor(static_cast<double>(n) * 0.95));
  const double v = js::or_zero(at < n ? sorted[at] : 0.0);
  const double ref = js::max(1e-4, v);

  const double sens = std::isfinite(sensitivity) ? js::max(js::min(sensitivity, 1.0), 0.0) : 0.55;
  const double release = std::isfinite(release_ms) ? std::max(50.0, std::min(600.0, release_ms)) : 180.0;
  const double rej = std::isfinite(rejection) ? clamp01(rejection) : 0.0;

  const double thr = sens * -0.45 + 0.58;
  const double gate = js::max(1.5e-4, 0.08 * ref);

  std::vector<std::uint8_t> core(n, 0), near(n, 0), voiced(n, 0);
  double run = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // Frames without scores keep minus infinity, so they fail the threshold and break the run.
    double score = -std::numeric_limits<double>::infinity();
    if (i < usable) {
      const double p = features.probability[i];
      const double tc = features.timbre_change[i];
      const double mo = features.motion[i];
      score = (((tc * 0.9 + 0.1) * p) / js::max(1e-6, mo * 0.9 + 0.1)) * rej + p * (1.0 - rej);
    }
    if (score >= thr && static_cast<double>(level[i]) > gate) {
      run += step;
      core[i] = run >= 0.14;
    } else {
      run = 0.0;
    }
  }

  const double quiet = js::max(1.5 * gate, 0.24 * ref);
  double since = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    if (quiet < static_cast<double>(level[i])) {
      since = 0.0;
    } else {
      since = since + step;
    }
    near[i] = since < 0.1;
  }

  double held = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!near[i]) held = 0.0;
    if (core[i]) {
      voiced[i] = 1;
      // The core frame uses up one step itself. At 0.02 s steps ten more frames follow, not nine,
      // because rounding leaves a tiny positive rest.
      held = 0.2 - step;
    } else if (held > 0.0) {
      voiced[i] = 1;
      held -= step;
    }
  }

  bool flag = false;
  double hold = 0.0;
  for (std::size_t i = n; i-- > 0;) {
    if (!near[i]) {
      flag = false;
      hold = 0.0;
    }
    if (core[i]) {
      std::size_t j = i;
      double c = 0.0;
      // Looks for the start of the near stretch. If it lies within 0.7 s, flag carries voiced back
      // to it; a longer stretch, or one reaching frame 0, gets only the hold.
      while (near[j] && c * step < 0.7 && j > 0) {
        --j;
        c += 1.0;
      }
      flag = !near[j];
      voiced[i] = 1;
      hold = 0.14 - step;
    } else if (hold > 0.0) {
      voiced[i] = 1;
      hold -= step;
    } else if (flag) {
      voiced[i] = 1;
      hold -= step;
    } else {
      flag = false;
    }
  }

  std::vector<float> out(n);
  // A release of 180 ms gives 0.117 s; 50 ms gives 0.0325 s, raised to 0.06.
  const double rel = std::max(0.06, (release / 1000.0) * 0.65);
  // The step's factor for either time constant, worked out once.
  const double rise = jsmath::chrome::exp((-step) / 0.012);
  const double fall = jsmath::chrome::exp((-step) / rel);
  double y = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double target = voiced[i] ? clamp01(static_cast<double>(level[i]) / ref) : 0.0;
    const double a = y < target ? rise : fall;
    y = y + (1.0 - a) * (target - y);
    out[i] = static_cast<float>(y);
  }
  return out;
}

}  // namespace qvsound::voice
