// Snare detection: snare-band peaks confirmed by noise, body-band hits that
// carry noise, and a scan of the percussive separation over three bands;
// weak snares that only echo a kick are then removed.
#include <algorithm>
#include <cmath>

#include "sound/detect/steps.h"
#include "sound/jsmath/jsmath.h"

namespace qvsound::detect {
namespace {

// Window lengths in frames, each named after its length in milliseconds: r20 holds c.frames(0.02).
// find_snares fills them by position, so the field order here must match its list.
struct Windows {
  std::int64_t r20, r30, r50, r70, r80, r100, r140, r300;
};

// Mean of v[lo ... hi]; 0 for an empty range.
double window_mean(std::span<const float> v, std::int64_t lo, std::int64_t hi) {
  return range_mean(v, lo, hi);
}

// Takes local peaks of the snare band through tests of strength, contrast and attack, then looks
// for a matching noise attack near each. A higher snare_sensitivity lowers the limits that contain
// ss. Hits come out in ascending frame order.
std::vector<Hit> snare_band_scan(const Context& c, const Windows& r) {
  const std::span<const float> s = c.band(band_snare);
  const std::span<const float> noise = c.band(band_noise);
  const Band& b2 = c.bands[band_snare];
  const std::span<const float> body = c.bands[band_body].strength;
  const std::span<const float> kick = c.bands[band_kick].strength;
  const std::span<const float> e0 = c.band(band_kick);
  const double ss = c.config.snare_sensitivity;
  const double thr = c.snare_threshold;
  const double dt = c.dt;
  const std::int64_t n = c.n;

  std::vector<Hit> hits;
  for (std::int64_t i = 1; i + 2 <= n; ++i) {
    const double v = at(s, i);
    // On a flat top the last frame counts as the peak: in 1, 2, 2, 1 the second 2 passes. Two
    // strict tests would give two hits there, two loose ones none.
    if (at(s, i - 1) > v || at(s, i + 1) >= v) continue;
    const double st = at(b2.strength, i);
    if (st < thr - 0.25) continue;
    // Ends r20 + 1 frames before the peak, so the hit's own attack does not raise its background.
    // Near the start the range is empty and 1e-4 is the limit. With ss = 0.55 the peak must reach
    // 1.3 times this mean.
    const double before = window_mean(s, std::max<std::int64_t>(i - r.r300, 0), i - r.r20 - 1);
    if (v < js::max(1e-4, before * (1.85 - ss))) continue;

    // Onset walk as the band hit picker does it for a mid band.
    const double rise = at(b2.rise, i);
    const double f = at(b2.floor, i);
    const double hi = 0.75 * rise + f;
    const double lo = 0.15 * rise + f;
    const std::int64_t start = std::max<std::int64_t>(i - r.r140, 0);
    std::int64_t top = i, onset = i;
    if (!(v <= lo) && r.r140 > 0) {
      // Walks back from the peak to the nearest frame at or below lo; top ends as the earliest
      // frame passed that still reaches hi. If start is reached first, onset falls back to i, so
      // top - onset is not positive and the 50 ms test passes.
      for (std::int64_t l = i;; --l) {
        if (l >= 0 && l < size_of(s)) {
          if (at(s, l) >= hi) top = l;
          if (at(s, l) <= lo) {
            onset = l;
            break;
          }
        }
        if (l <= start) {
          onset = i;
          break;
        }
      }
    }
    if (static_cast<double>(top - onset) * dt > 0.05) continue;

    const AttackProfile p = attack_profile(noise, static_cast<std::uint64_t>(i), dt);
    const auto a = static_cast<std::int64_t>(p.peak);
    const double e = at(noise, a);
    if (static_cast<double>(std::abs(i - a)) * dt > 0.04) continue;
    if (e < window_mean(noise, std::max<std::int64_t>(a - r.r300, 0), a - r.r20 - 1) * (1.85 - ss)) continue;

    const double m = v;
    const double late = at(noise, std::min(a + r.r80, n - 1));
    const bool still = !(0.7 * e > late);
    const std::int64_t nlo = std::max<std::int64_t>(i - r.r30, 0);
    const bool bodyless = !(range_max(body, nlo, std::min(i + r.r20, size_of(body) - 1)) >= 0.15);
    // Two kinds of doubtful peak need more proof: one up to 0.25 under the threshold, and one
    // whose noise is weak against the snare band, below 0.885 of it at ss = 0.55. Other peaks skip
    // both branches.
    if (st < thr) {
      if (!(e / m >= 1 && p.tail >= 0.25 && !still && p.width_ms >= 30 && !bodyless)) continue;
      if (!(range_max(kick, nlo, std::min(i + r.r20, size_of(kick) - 1)) < 0.3)) continue;
    } else if (e / m < 1.05 - 0.3 * ss) {
      if (!(!bodyless && e / m >= 0.4 && st >= thr + 0.3 && !still)) continue;
      const std::int64_t wlo = std::max<std::int64_t>(i - r.r20, 0), whi = std::min(i + r.r20, n - 1);
      if (!(range_max(s, wlo, whi) >= 0.25 * range_max(e0, wlo, whi))) continue;
      if (!(v * 0.5 > at(s, std::min(i + r.r50, n - 1)))) continue;
    }
    if (p.width_ms < 26.4 - 8 * ss && !(p.tail >= 0.154 - 0.08 * ss)) continue;

    const double z = range_min(noise, std::max<std::int64_t>(a - r.r100, 0), std::max<std::int64_t>(a - r.r20, 1) - 1);
    // Looks back for the frame where the noise is down to 15% of its climb above the quiet level
    // z: z = 0.1 and e = 0.5 give 0.16. With no such frame, k stays at the noise peak.
    std::int64_t k = a;
    for (std::int64_t q = a; q >= std::max<std::int64_t>(a - r.r70, 0); --q) {
      if (at(noise, q) <= z + (e - z) * 0.15) {
        k = q;
        break;
      }
    }

    Hit hit;
    hit.frame = static_cast<std::uint64_t>(i);
    hit.body_ms = p.width_ms;
    hit.reason = reason_mid_band_noise;
    // The later of the two onsets wins, each taken one frame after its low point: onset 40 and k
    // 42 give 43 * dt. The frame field keeps the peak, so frame * dt need not equal time.
    hit.time = js::max(js::max(0.0, static_cast<double>(onset + 1) * dt), static_cast<double>(k + 1) * dt);
    hit.strength = clamp01(rise / b2.reference);
    hit.confidence = clamp01(st / 1.5);
    hit.lag = nan_value;
    hits.push_back(std::move(hit));
  }
  return hits;
}

// Starts from the body-band hits of pick_hits and keeps those with a noise attack close by. Frame,
// time and strength stay as picked; body_ms and reason are replaced. Every hit needs a frame, as
// it is dereferenced unchecked.
std::vector<Hit> body_with_noise(const Context& c) {
  const std::span<const float> noise = c.band(band_noise);
  const double ss = c.config.snare_sensitivity;
  const double sp = c.config.snare_separation;
  const double thr = c.snare_threshold;
  std::vector<Hit> out;
  for (Hit& h : pick_hits(c, band_body, thr)) {
    const auto f = static_cast<std::int64_t>(*h.frame);
    const AttackProfile p = attack_profile(noise, *h.frame, c.dt);
    const auto pk = static_cast<std::int64_t>(p.peak);
    if (static_cast<double>(std::abs(f - pk)) * c.dt > 0.02 - 0.01 * sp) continue;
    if (thr > at(c.bands[band_noise].strength, pk)) continue;
    if (p.height / at(c.bands[band_body].rise, f) < 0.06) continue;
    if (p.width_ms < 28 - 8 * ss && !(p.tail >= 0.18 - 0.08 * ss)) continue;
    if (c.hpss != nullptr) {
      const Hpss& hp = *c.hpss;
      const std::int64_t g = static_cast<std::int64_t>(hp.frames);
      const std::int64_t k0 = hpss_frame(hp, h.time);
      const std::int64_t lo = std::max<std::int64_t>(k0 - 1, 0), hi = std::min(k0 + 2, g - 1);
      double a = 0.0, b = 0.0, r = 0.0;
      for (std::int64_t k = lo; k <= hi; ++k) {
        a = js::max(a, at(hp.perc_share_1k_8k, k));
        b = js::max(b, jsmath::chrome::hypot({at(hp.perc_1k_3k, k), 0.75 * at(hp.perc_3k_8k, k)}));
        r = js::max(r, at(hp.perc_7k_top, k));
      }
      // Rejects hits whose percussive energy sits mainly at the very top: b = 0.3 against r = 0.4
      // fails, as 0.3 < 0.34. When r is near zero the comparison says nothing and is skipped.
      if (r > 1e-5 && b < 0.85 * r) continue;
      if (p.tail < 0.3 && a < 0.25) continue;
    }
    h.body_ms = p.width_ms;
    h.reason = reason_body_noise;
    out.push_back(std::move(h));
  }
  return out;
}

// Needs c.hpss to be set, which find_snares checks before the call. Peaks of a weighted flux curve
// are tested for noise content, level and decay, then dropped if an earlier hit is close.
std::vector<Hit> hpss_three_band(const Context& c, const std::vector<Hit>& earlier) {
  const Hpss& hp = *c.hpss;
  const double hs = hp.frame_seconds;
  const auto g = static_cast<std::int64_t>(hp.frames);
  const double ss = c.config.snare_sensitivity;
  auto count = [hs](double span) { return js::to_i64(js::round(span / hs)); };
  // The smallest result is 2: counts 0 to 2 give 2, and 3 stays 3.
  auto at_least_3 = [](std::int64_t v) { return v < 3 ? std::int64_t{2} : v; };
  const std::int64_t w16 = at_least_3(count(0.016));
  const std::int64_t w30 = at_least_3(count(0.03));
  const std::int64_t w25 = at_least_3(count(0.025));
  // The + 1 here and below keeps w25 < w55 < w110 even when coarse frames round the spans to the
  // same count.
  const std::int64_t w55 = std::max(count(0.055), w25 + 1);
  const std::int64_t w110 = std::max(count(0.11), w55 + 1);

  std::vector<float> mix(hp.frames), noise(hp.frames);
  for (std::size_t k = 0; k < hp.frames; ++k) {
    const double m = static_cast<double>(hp.flux_3k_8k[k]) * 0.44 +
                     (static_cast<double>(hp.flux_1k_3k[k]) * 0.44 + static_cast<double>(hp.flux_150_350[k]) * 0.12);
    mix[k] = static_cast<float>(m);
    noise[k] = static_cast<float>(jsmath::chrome::hypot({hp.perc_1k_3k[k], hp.perc_3k_8k[k]}));
  }
  const MedianMad mm = median_mad(mix);
  const double qmix = js::quantile(std::span<const float>(mix), 0.95);
  const double qnoise = js::quantile(std::span<const float>(noise), 0.95);
  const double qhigh = js::quantile(std::span<const float>(hp.perc_3k_8k), 0.95);
  const double qlm = js::quantile(std::span<const float>(hp.perc_150_350), 0.95);
  const double u = 0.1 * ss;
  // Adapts to the song through its median, spread and 95th percentile, but adds at least 0.11, so
  // an all-zero curve gets a threshold of 0.11 rather than 0.
  const double threshold = (4.8 - 3.2 * ss) * mm.mad + mm.median + js::max(0.11, (1.58 - 0.65 * ss) * qmix);
  const std::span<const float> x = mix;
  const std::span<const float> body = c.bands[band_body].strength;

  std::vector<Hit> hits;
  if (!(g - 2 >= 3)) return hits;
  for (std::int64_t j = 2; j <= g - 3; ++j) {
    const double xj = at(x, j);
    if (xj < at(x, j - 1) || xj <= at(x, j + 1) || threshold > xj) continue;
    const double f13 = at(hp.flux_1k_3k, j), f38 = at(hp.flux_3k_8k, j);
    if (0.28 - u > f13 + f38 || f13 < 0.14 - 0.05 * ss || f38 < 0.14 - 0.05 * ss) continue;

    // The search goes two frames past w16, so a peak with no low frame behind it gets rise = w16 +
    // 2 and is rejected. Near the start j caps the limit: with j = 2 and w16 = 2, rise is 2 and
    // the peak passes even if no low frame was found.
    const std::int64_t limit = std::min(j, w16 + 2);
    std::int64_t rise = limit;
    for (std::int64_t q = 1; q <= limit; ++q) {
      if (at(x, j - q) < 0.25 * xj) {
        rise = q;
        break;
      }
    }
    if (rise > w16) continue;

    const std::int64_t lo = std::max<std::int64_t>(j - 1, 0), hi = std::min(j + 2, g - 1);
    const double sh = range_max(hp.perc_share_1k_8k, lo, hi);
    const double sx = range_max(hp.perc_share_3k_8k, lo, hi);
    const double fl = range_max(hp.flatness, lo, hi);
    const double pm = range_max(hp.perc_1k_3k, lo, hi);
    const double ph = range_max(hp.perc_3k_8k, lo, hi);
    const double pr = range_max(hp.perc_7k_top, lo, hi);
    const double z = range_max(noise, lo, hi);
    const double low = range_max(c.low_perc, lo, hi);
    const double lm = range_max(hp.perc_150_350, lo, hi);
    if (sx < 0.54 - u || sh < 0.45 - u || fl < 0.48 - u || ph < 0.35 * pm) continue;
    if (ph < js::max(1e-4, (0.85 - 0.28 * ss) * qhigh)) continue;
    if (z < js::max(0.09 * hp.loud_rms, (0.82 - 0.3 * ss) * qnoise)) continue;
    if (low > 1.8 * z && ph < 0.95 * qhigh) continue;
    if (pr > 1e-5) {
      if (pm / pr < 0.24 || jsmath::chrome::hypot({pm, 0.75 * ph}) / pr < 1.15 - 0.25 * ss) continue;
    }
    const double before = range_mean(noise, std::max<std::int64_t>(j - w30, 0), j - 2);
    if (z < before * (1.95 - 0.55 * ss)) continue;

    // The noise must ring on, then fade: at ss = 0.55 some frame between w25 and w55 must hold
    // 0.196 of z, and at w110 the level may be at most 0.85 of z.
    const std::int64_t tlo = std::min(j + w25, g - 1), thi = std::min(j + w55, g - 1);
    if (range_max(noise, tlo, thi) < (0.24 - 0.08 * ss) * z) continue;
    if (range_mean(hp.flatness, tlo, thi) < 0.3) continue;
    if (at(noise, std::min(j + w110, g - 1)) > 0.85 * z) continue;

    const std::int64_t o = at(x, j - 1) >= 0.5 * xj ? j - 1 : j;
    const double t = static_cast<double>(o) * hs;
    // Converts from HPSS frames to envelope frames by way of seconds, since hs and c.dt are
    // separate steps.
    const std::int64_t i = clamp_index(js::to_i64(js::round(t / c.dt)), 0, c.n - 1);
    if (qlm > 0.015 && lm < 0.22 * qlm) {
      const double bm = range_max(body, std::max<std::int64_t>(i - 2, 0), std::min(i + 2, size_of(body) - 1));
      if (z < 1.18 * qnoise && bm < 0.14) continue;
    }
    // The list holds hits of the first two scans, not those found in this loop; close pairs among
    // the latter are left to keep_spaced.
    if (any_within(earlier, t, 0.045)) continue;

    Hit hit;
    hit.frame = static_cast<std::uint64_t>(i);
    hit.body_ms = hpss_snare_body_ms;
    hit.reason = reason_hpss_snare;
    hit.time = t;
    hit.strength = clamp01(z / js::max(1e-5, 1.35 * qnoise));
    hit.confidence = clamp01(xj / js::max(1e-5, 2.2 * qmix));
    hit.lag = nan_value;
    hits.push_back(std::move(hit));
  }
  return hits;
}

// Removes weak snares that coincide with a kick, judged against the
// medians of the snares that stand free of every kick.
void drop_kick_echoes(const Context& c, const std::vector<Hit>& kicks, std::vector<Hit>& snares, std::int64_t r20) {
  const std::span<const float> s = c.band(band_snare);
  auto tone_of = [&](const Hit& h) {
    const auto f = static_cast<std::int64_t>(h.frame.value_or(0));
    return range_max(s, std::max<std::int64_t>(f - r20, 0), std::min(f + r20, c.n - 1));
  };
  auto wire_of = [&](const Hit& h) {
    if (c.hpss == nullptr) return 1.0;
    const Hpss& hp = *c.hpss;
    const std::int64_t k0 = hpss_frame(hp, h.time);
    return range_max(hp.perc_3k_8k, std::max<std::int64_t>(k0 - 1, 0),
                     std::min(k0 + 2, static_cast<std::int64_t>(hp.frames) - 1));
  };
  std::vector<double> tones, wires;
  for (const Hit& h : snares) {
    bool free = true;
    for (const Hit& k : kicks) {
      // Negated so that a gap of exactly 0.035 s, or a NaN one, counts as touching a kick. The
      // inclusive test further down uses the same limit.
      if (!(std::abs(k.time - h.time) > 0.035)) {
        free = false;
        break;
      }
    }
    if (!free) continue;
    tones.push_back(tone_of(h));
    wires.push_back(wire_of(h));
  }
  // Without a free snare there is nothing to compare with, so all snares stay.
  if (tones.empty()) return;
  const std::vector<double> st = js::sorted(std::span<const double>(tones));
  const std::vector<double> sw = js::sorted(std::span<const double>(wires));
  // Takes the lower middle value for an even count: tones 0.2, 0.4, 0.6 and 0.8 give 0.4, hence a
  // limit of 0.26.
  const double min_tone = 0.65 * st[(st.size() - 1) / 2];
  const double min_wire = 0.6 * sw[(sw.size() - 1) / 2];
  // Runs backwards so that an erase does not shift the entries still to be visited.
  for (std::size_t idx = snares.size(); idx-- > 0;) {
    const Hit& h = snares[idx];
    if (!any_within_inclusive(kicks, h.time, 0.035)) continue;
    bool drop = tone_of(h) < min_tone;
    if (!drop && c.hpss != nullptr) drop = wire_of(h) < min_wire;
    if (drop) snares.erase(snares.begin() + static_cast<std::ptrdiff_t>(idx));
  }
}

}  // namespace

// Appends the results of the scans one after another, so the list is not in time order as a whole.
// Kick echoes go before the spacing step; otherwise an echo could compete there with a real
// neighbour.
std::vector<Hit> find_snares(const Context& c, const std::vector<Hit>& kicks) {
  const Windows r{c.frames(0.02), c.frames(0.03), c.frames(0.05),  c.frames(0.07),
                  c.frames(0.08), c.frames(0.1),  c.frames(0.14), c.frames(0.3)};
  std::vector<Hit> snares = snare_band_scan(c, r);
  for (Hit& h : body_with_noise(c)) snares.push_back(std::move(h));
  if (c.hpss != nullptr) {
    std::vector<Hit> extra = hpss_three_band(c, snares);
    for (Hit& h : extra) snares.push_back(std::move(h));
  }
  drop_kick_echoes(c, kicks, snares, r.r20);
  return keep_spaced(std::move(snares), c.snare_gap);
}

}  // namespace qvsound::detect
