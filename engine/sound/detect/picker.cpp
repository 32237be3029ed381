// Band hit picker: peaks of one band envelope that rise clearly above its
// floor, stand out from the mix, start with a short attack and, on the low
// bands, are percussive rather than a swelling bass note.
#include <algorithm>
#include <cmath>

#include "sound/detect/context.h"

namespace qvsound::detect {
namespace {

// Mid bands take the shorter route through pick_hits: a lower presence limit, no sustain or
// percussion check, and snare spacing in place of merge_low.
bool is_mid_band(std::size_t k) { return k == 1 || k == 2 || k == 3; }

// Lengths in envelope frames, named by their milliseconds. pick_hits fills them by position, so
// the order here must match the one there.
struct Windows {
  std::int64_t r10, r30, r40, r60, r100, r140, r250;
};

// Step 9: the low-band percussion check on the separation.
bool passes_percussion(const Context& c, std::int64_t i) {
  // Needs c.hpss; pick_hits tests it before calling. The maxima cover 85 ms before the peak to 25
  // ms after it, since the percussive attack comes ahead of the envelope's top.
  const Hpss& hp = *c.hpss;
  const double h = hp.frame_seconds;
  const auto frames = static_cast<std::int64_t>(hp.frames);
  const double t = static_cast<double>(i) * c.dt;
  const std::int64_t lo = js::to_i64(std::max(std::floor((t - 0.085) / h), 0.0));
  const std::int64_t hi = std::min(js::to_i64(std::max(std::ceil((t + 0.025) / h), 0.0)), frames - 1);
  double w = 0.0, ylow = 0.0, ysub = 0.0, xall = 0.0, xlm = 0.0;
  auto take = [](double& acc, double v) {
    if (v > acc) acc = v;  // NaN ignored
  };
  for (std::int64_t k = lo; k <= hi; ++k) {
    const double lp = at(c.low_perc, k);
    take(w, lp);
    take(ylow, at(hp.perc_80_220, k));
    take(ysub, at(hp.perc_30_100, k));
    // The ratio is formed frame by frame before taking the maximum, so one clearly percussive
    // frame is enough even if the level peaks elsewhere in the window.
    take(xall, lp / js::max(1e-6, at(hp.level, k)));
    take(xlm, lp / js::max(1e-6, at(hp.perc_150_350, k)));
  }
  const double ks = c.config.kick_sensitivity;
  // A strong low percussive peak, 0.44 of the reference at ks 0.5, fails only when it is weak
  // against 150-350 Hz and also short of sub-bass. A weaker one has to prove itself through both
  // ratios, and through its 80-220 Hz peak when its share of the level is under 0.45.
  if (w >= c.low_perc_ref * (0.52 - 0.16 * ks)) {
    return !(xlm < 0.72 && ysub < 0.5 * c.q95_30_100);
  }
  if (!(xall >= 0.34 && xlm >= 0.92)) return false;
  return !(xall < 0.45 && ylow < 0.85 * c.q95_80_220);
}

// Step 5: a peak on a sustained note needs a sharp transient in band 6.
bool passes_sustain(const Context& c, std::span<const float> e, std::int64_t i, double v, double rise,
                    const Windows& r) {
  const double u = slice_min(e, i + r.r40, i + r.r100);
  // A drop of a quarter of the rise within 40 to 100 ms counts as decay and passes at once. With v
  // 2.0 and rise 1.0, a low of 1.7 passes, while 1.9 goes on to the transient test.
  if (!(0.25 * rise > v - u)) return true;
  const std::span<const float> g = c.band(band_kick_80_220);
  std::int64_t top = i;
  for (std::int64_t j = std::max<std::int64_t>(i - r.r60, 1); j <= i; ++j) {
    if (at(g, j) > at(g, top)) top = j;
  }
  const double p = at(g, top);
  // The transient must climb by more than 30% of its height and lose half of that climb soon
  // after. For p 1.0 over a low of 0.5, the envelope must come back to 0.75. The last line then
  // allows the original band up to 250 ms to fall.
  const double d = p - range_min(g, std::max<std::int64_t>(top - r.r140, 0), top);
  if (!(d > 0.3 * p)) return false;
  if (!(p - slice_min(g, top + r.r40, top + r.r100) >= 0.5 * d)) return false;
  return 0.25 * rise <= v - slice_min(e, i + r.r40, i + r.r250);
}

// Low-band merge after the scan: companion test, spacing by confidence and
// the move onto each kept hit's lead-in.
std::vector<Hit> merge_low(const Context& c, std::span<const float> e, const std::vector<Hit>& hits,
                           const Windows& r) {
  const std::span<const float> body = c.bands[band_body].strength;
  // The scan made the hits in ascending frame order, so the earlier hits
  // within 0.3 s are the ones just before each hit.
  std::vector<Hit> kept;
  for (std::size_t idx = 0; idx < hits.size(); ++idx) {
    const Hit& h = hits[idx];
    const auto f = static_cast<std::int64_t>(*h.frame);
    const double companion =
        range_max(body, std::max<std::int64_t>(f - r.r30, 0), std::min(f + r.r10, size_of(body) - 1));
    // A hit with body-band support stays. Without it, the hit is dropped if a higher peak came in
    // the 0.3 s before, even when that peak was itself dropped, because the loop reads hits and
    // not kept.
    bool keep = companion >= 0.3;
    if (!keep) {
      keep = true;
      for (std::size_t g = idx; g-- > 0;) {
        const auto gf = static_cast<std::int64_t>(*hits[g].frame);
        if (!(static_cast<double>(f - gf) * c.dt <= 0.3)) break;
        if (at(e, gf) > at(e, f)) {
          keep = false;
          break;
        }
      }
    }
    if (keep) kept.push_back(h);
  }

  // Confidence order lets the surest hit claim its place first, so a weaker neighbour can't push
  // it out. Time order is restored afterwards.
  std::vector<Hit> by_confidence = kept;
  stable_order(by_confidence, [](const Hit& a, const Hit& b) { return a.confidence > b.confidence; });
  std::vector<Hit> taken;
  for (const Hit& h : by_confidence) {
    if (!any_within(taken, h.time, c.kick_gap)) taken.push_back(h);
  }
  order_by_time(taken);

  for (Hit& s : taken) {
    double best = s.time;
    for (const Hit& k : kept) {
      // Moves the time to the earliest near hit with at least 80% of the confidence: for 0.9 that
      // means 0.72 or more. The distance is taken from the unmoved s.time, so moves don't chain,
      // and the frame stays on the confident peak.
      if (*k.frame < *s.frame && c.kick_gap > s.time - k.time && 0.8 * s.confidence <= k.confidence &&
          k.time < best) {
        best = k.time;
      }
    }
    s.time = best;
  }
  return taken;
}

}  // namespace

std::vector<Hit> pick_hits(const Context& c, std::size_t k, double threshold) {
  const bool mid = is_mid_band(k);
  const std::span<const float> e = c.band(k);
  const Band& band = c.bands[k];
  const std::span<const float> rms = c.features->rms;
  const std::span<const float> body = c.band(band_body);
  const Windows r{c.frames(0.01), c.frames(0.03), c.frames(0.04), c.frames(0.06),
                  c.frames(0.1),  c.frames(0.14), c.frames(0.25)};
  const double ks = c.config.kick_sensitivity;
  const double dt = c.dt;
  const bool check_percussion = !mid && c.hpss != nullptr && c.low_perc_ref > 1e-5;

  std::vector<Hit> hits;
  // The bounds leave a neighbour on both sides; fewer than three frames give no hits.
  for (std::int64_t i = 1; i + 2 <= c.n; ++i) {
    const double v = at(e, i);
    if (at(e, i - 1) > v || at(e, i + 1) >= v) continue;
    const double s = at(band.strength, i);
    if (threshold > s) continue;

    const double m = mid ? 0.045 : 0.25;
    const std::int64_t wlo = std::max<std::int64_t>(i - r.r100, 0);
    const std::int64_t whi = std::min(i + r.r40, size_of(rms) - 1);
    // The peak must reach a set part of the loudest mix level around it. With an RMS of 0.4, a low
    // band needs 0.1 and a mid band 0.018.
    const double w = wlo <= whi ? m * range_max(rms, wlo, whi) : 0.0;
    const bool present = !(w > v) && !(v < 1e-4);

    const double rise = at(band.rise, i);
    if (mid) {
      if (!present) continue;
    } else {
      const double ref = rise / js::max(s, 1e-8);
      const double kk = v / ref;
      const double a = 0.3 * ks;
      if (v < 1.08 * at(e, std::max<std::int64_t>(i - r.r40, 0))) continue;
      // Ranks the peak's full height against the scale implied by rise and strength. At ks 0.5,
      // 0.79 or more needs presence alone, 0.515 up to 0.79 must also fall quickly and top the
      // body band, and anything lower is rejected.
      if (!(0.94 - a > kk)) {
        if (!present) continue;
      } else if (0.665 - a <= kk) {
        const bool falls = at(e, i + r.r30) <= 0.9 * v;
        const bool above_body = i < size_of(body) && v >= 1.2 * at(body, i);
        if (!(falls && above_body && present)) continue;
      } else {
        continue;
      }
      if (!passes_sustain(c, e, i, v, rise, r)) continue;
    }

    // Onset walk back to the floor.
    const std::int64_t span = r.r140;
    const double f = at(band.floor, i);
    const double hi = 0.75 * rise + f;
    const double lo = 0.15 * rise + f;
    const std::int64_t start = std::max<std::int64_t>(i - span, 0);
    std::int64_t top = i, onset = i;
    if (!(at(e, i) <= lo) && span > 0) {
      // Walks back from the peak: top ends on the earliest visited frame still at 75% of the rise,
      // onset on the first at 15% or less. For floor 0.2 and rise 1.0 these levels are 0.95 and
      // 0.35. Low bands also stop in a valley, so an earlier note isn't taken for this attack.
      // With neither found, the onset stays on the peak.
      for (std::int64_t l = i;; --l) {
        if (l >= 0 && l < size_of(e)) {
          if (at(e, l) >= hi) top = l;
          if (at(e, l) <= lo) {
            onset = l;
            break;
          }
        }
        if (!mid && l < i && l > 0 && at(e, l - 1) > at(e, l)) {
          onset = l;
          break;
        }
        if (l <= start) {
          onset = i;
          break;
        }
      }
    }
    const double lag = static_cast<double>(top - onset) * dt;
    // A slow climb is a swell, not a strike. Low bands get 80 ms at ks 0.5.
    const double limit = mid ? 0.07 : 0.04 + 0.08 * ks;
    if (lag > limit) continue;
    const double time = js::max(0.0, static_cast<double>(onset + (mid ? 1 : 0)) * dt);

    if (check_percussion && !passes_percussion(c, i)) continue;

    Hit hit;
    hit.frame = static_cast<std::uint64_t>(i);
    hit.time = time;
    hit.strength = clamp01(rise / band.reference);
    hit.confidence = clamp01(s / 1.5);
    hit.lag = lag;
    hits.push_back(std::move(hit));
  }

  if (mid) return keep_spaced(std::move(hits), c.snare_gap);
  // merge_low reads the frame of each hit without a check, so it relies on the loop above setting
  // it.
  return merge_low(c, e, hits, r);
}

}  // namespace qvsound::detect
