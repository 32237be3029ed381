/*
 * Checks the feature and separation series, gathers them into one shared Context, and runs the
 * detection steps over it in a fixed order. Kicks are found first because the snare steps and the
 * bass lane take them as input. Snares then pass through recovery and the burst step, with a
 * spacing pass after each. Candidates and bass are derived from the final lists, which are moved
 * into the result last. Invalid input ends the call before a Context is made.
 */
#include "sound/detect/detect.h"

#include <string>

#include "base/parallel.h"
#include "sound/detect/steps.h"
#include "sound/jsmath/jsmath.h"

namespace qvsound {
namespace {

// Indexed by band, in the order of Features::bands; handed to band_envelope as its ratio.
constexpr std::array<double, detector::BAND_COUNT> floor_ratios{0.3, 0.22, 0.22, 0.22, 0.3, 0.3, 0.3};

// Later steps index one series by the length of another, so equal lengths here are what keep those
// reads in range. Band 0 sets the expected length; zero frames pass.
qv::Result<void> check_inputs(const detector::Features& f, const Hpss* hpss) {
  const std::size_t n = f.bands[0].size();
  for (std::size_t k = 0; k < f.bands.size(); ++k) {
    if (f.bands[k].size() != n) {
      return qv::make_error(qv::ErrorKind::internal, "band envelope " + std::to_string(k) + " has " +
                                                         std::to_string(f.bands[k].size()) + " frames, not " +
                                                         std::to_string(n));
    }
  }
  if (f.peak.size() != n || f.rms.size() != n) {
    return qv::make_error(qv::ErrorKind::internal, "peak (" + std::to_string(f.peak.size()) + ") and rms (" +
                                                       std::to_string(f.rms.size()) + ") frames differ from " +
                                                       std::to_string(n) + " band frames");
  }
  // Written as a negated test so that NaN fails too; frame seconds are used as a divisor later.
  if (!(f.frame_seconds > 0.0 && std::isfinite(f.frame_seconds))) {
    return qv::make_error(qv::ErrorKind::internal,
                          "feature frame seconds (" + std::to_string(f.frame_seconds) + ") is not positive");
  }
  // A shorter separation is not checked because make_context ignores it. The limit of 5 must stay
  // the same in both places.
  if (hpss != nullptr && hpss->frames >= 5) {
    for (std::size_t i = 0; i < Hpss::series_count; ++i) {
      if (hpss->series(i).size() != hpss->frames) {
        return qv::make_error(qv::ErrorKind::internal, "separation series " + std::to_string(i) + " has " +
                                                           std::to_string(hpss->series(i).size()) +
                                                           " frames, not " + std::to_string(hpss->frames));
      }
    }
    if (!(hpss->frame_seconds > 0.0 && std::isfinite(hpss->frame_seconds))) {
      return qv::make_error(qv::ErrorKind::internal, "separation frame seconds (" +
                                                         std::to_string(hpss->frame_seconds) + ") is not positive");
    }
  }
  return {};
}

}  // namespace

detect::Context detect::make_context(const detector::Features& features, const Spectral& spectral, const Hpss* hpss,
                                     const detector::Config& config, unsigned workers) {
  detect::Context c;
  c.features = &features;
  c.spectral = &spectral;
  c.config = config;
  c.n = static_cast<std::int64_t>(features.bands[0].size());
  c.dt = features.frame_seconds;
  c.bands.resize(features.bands.size());
  // The vector is sized beforehand and each task writes only its own element, so no lock is needed
  // and the worker count cannot change the result.
  qv::parallel_for(features.bands.size(), workers, [&](std::size_t k) {
    const double ratio = k < floor_ratios.size() ? floor_ratios[k] : 0.22;
    c.bands[k] = band_envelope(features.bands[k], c.dt, ratio);
  });
  // Higher sensitivity lowers the threshold: 0 gives 0.55, 0.5 gives 0.325 and 1 gives 0.1. For
  // snares the same settings give 0.65, 0.425 and 0.2.
  c.kick_threshold = 0.55 - 0.45 * config.kick_sensitivity;
  c.snare_threshold = 0.65 - 0.45 * config.snare_sensitivity;
  // The setting can shorten the gaps but not stretch them past the caps: 200 ms gives 0.12 s for
  // kicks and 0.09 s for snares, while 60 ms gives 0.06 s for both.
  c.kick_gap = js::min(config.hit_gap_ms, 120.0) / 1000.0;
  c.snare_gap = js::min(config.hit_gap_ms, 90.0) / 1000.0;
  // Otherwise c.hpss stays null, the curves stay empty and the statistics stay 0, so steps must
  // test c.hpss before using them.
  if (hpss != nullptr && hpss->frames >= 5) {
    c.hpss = hpss;
    c.kick_curve.resize(hpss->frames);
    c.low_perc.resize(hpss->frames);
    for (std::size_t k = 0; k < hpss->frames; ++k) {
      const double curve = static_cast<double>(hpss->flux_80_220[k]) * 0.5 + static_cast<double>(hpss->flux_30_100[k]) * 0.5;
      c.kick_curve[k] = static_cast<float>(curve);
      // Combines both low bands as a root of summed squares: 0.3 and 0.4 give 0.5.
      c.low_perc[k] = static_cast<float>(jsmath::chrome::hypot(hpss->perc_30_100[k], hpss->perc_80_220[k]));
    }
    // High quantiles serve as song references instead of maxima, so a few extreme frames do not
    // set the scale.
    c.low_perc_ref = js::quantile(std::span<const float>(c.low_perc), 0.98);
    c.q95_80_220 = js::quantile(std::span<const float>(hpss->perc_80_220), 0.95);
    c.q95_30_100 = js::quantile(std::span<const float>(hpss->perc_30_100), 0.95);
    c.flux_ref = js::quantile(std::span<const float>(hpss->flux_80_220), 0.98);
    const MedianMad mm = median_mad(hpss->flux_80_220);
    c.flux_median = mm.median;
    c.flux_mad = mm.mad;
  }
  return c;
}

qv::Result<Detected> detect_features(const detector::Features& features, const Spectral& spectral,
                                     const Bursts& bursts, const Hpss* hpss, const detector::Config& config,
                                     unsigned workers) {
  QV_TRY(check_inputs(features, hpss));
  const detect::Context c = detect::make_context(features, spectral, hpss, config, workers);

  std::vector<Hit> kicks = detect::find_kicks(c);
  std::vector<Hit> snares = detect::find_snares(c, kicks);

  // Needs the snares found so far as its examples, so it cannot run before find_snares.
  std::vector<Hit> dark = detect::recover_dark_snares(c, snares, kicks);
  for (Hit& h : dark) snares.push_back(std::move(h));
  // Recovered hits were appended at the end and may crowd each other, so spacing is applied to the
  // joined list.
  snares = keep_spaced(std::move(snares), c.snare_gap);

  // Takes c.hpss, not the hpss argument, so a separation too short to use arrives as null here
  // too.
  snares = snares_from_bursts(std::move(snares), bursts, c.hpss, config.snare_sensitivity);
  snares = keep_spaced(std::move(snares), c.snare_gap);

  Detected out;
  // These three calls read kicks and snares, so they must stay ahead of the moves below, which
  // give the lists away.
  out.kick_candidates = detect::detection_candidates(c, kicks, candidate_kind_kick);
  out.snare_candidates = detect::detection_candidates(c, snares, candidate_kind_snare);
  out.bass = detect::bass_lane(c, kicks);
  out.kicks = std::move(kicks);
  out.snares = std::move(snares);
  out.config = config;
  out.frame_seconds = features.frame_seconds;
  out.duration_seconds = features.duration_seconds;
  return out;
}

}  // namespace qvsound
