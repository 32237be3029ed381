// Bass level lane: the song's sustained bass without its kick drum, from the
// harmonic bass of the separation with a dip carved under every kick, or
// from band 0 without the separation; running minimum over +-80 ms, scaled
// by a song level, fast attack and the release setting's fall.
#include <algorithm>
#include <cmath>

#include "sound/detect/steps.h"
#include "sound/jsmath/jsmath.h"

namespace qvsound::detect {
namespace {

// Script max from 0 of band 0 over 0 ... min(its length, n) - 1.
double band0_top(const Context& c) {
  const std::span<const float> e0 = c.band(band_kick);
  return range_max(e0, 0, std::min(size_of(e0), c.n) - 1);
}

std::vector<float> smooth(const std::vector<double>& x, double attack, double release, double dt) {
  std::vector<float> out(x.size());
  // The step's factor for either time constant, worked out once.
  const double rise = 1.0 - jsmath::chrome::exp(-dt / attack);
  const double fall = 1.0 - jsmath::chrome::exp(-dt / release);
  double y = 0.0;
  for (std::size_t t = 0; t < x.size(); ++t) {
    // A NaN input takes the fall branch and makes every later value NaN.
    y = y + (x[t] > y ? rise : fall) * (x[t] - y);
    out[t] = static_cast<float>(y);
  }
  return out;
}

// Everything after the resampling runs on envelope frames. The g - 1 clamps need at least one
// separation frame, which a non-null c.hpss guarantees.
std::vector<float> from_separation(const Context& c, const std::vector<Hit>& kicks) {
  const Hpss& hp = *c.hpss;
  const std::int64_t n = c.n;
  const double dt = c.dt;
  const double h = hp.frame_seconds;
  const auto g = static_cast<std::int64_t>(hp.frames);
  const std::span<const float> harm = hp.harm_30_250;
  const std::int64_t r15 = c.frames(0.015), r40 = c.frames(0.04), r80 = c.frames(0.08), r140 = c.frames(0.14),
                     r180 = c.frames(0.18);

  std::vector<float> up(static_cast<std::size_t>(n));
  for (std::int64_t t = 0; t < n; ++t) {
    // Linear interpolation: with dt 0.01 and h 0.004, frame 1 sits at 2.5, halfway between
    // separation frames 2 and 3. Past the end both indexes are g - 1, so b - a is 0 and the last
    // value is held whatever w is.
    const double pos = static_cast<double>(t) * dt / h;
    const std::int64_t i0 = std::min(std::max<std::int64_t>(js::to_i64(std::floor(pos)), 0), g - 1);
    const std::int64_t i1 = std::min(i0 + 1, g - 1);
    const double w = js::max(0.0, pos - static_cast<double>(i0));
    const double a = at(harm, i0), b = at(harm, i1);
    up[static_cast<std::size_t>(t)] = static_cast<float>(w * (b - a) + a);
  }

  // Dips are computed from the untouched `up` and written here, so overlapping kicks do not
  // compound.
  std::vector<float> duck = up;
  const std::span<const float> ups = up;
  double ramp = static_cast<double>(r15) * dt;
  if (ramp == 0.0) ramp = 0.015;
  // The dip's fall after its hold, by frames past the kick.
  std::vector<double> fall(static_cast<std::size_t>(std::max<std::int64_t>(r140, 0)) + 1, 1.0);
  for (std::int64_t m = 0; m <= r140; ++m) {
    const double d = static_cast<double>(m) * dt;
    // Full depth lasts 55 ms, then decays with a 45-ms time constant: 100 ms past the kick the
    // gain is exp(-1) = 0.37.
    if (!(d < 0.055)) fall[static_cast<std::size_t>(m)] = jsmath::chrome::exp((d - 0.055) / -0.045);
  }
  for (const Hit& kick : kicks) {
    const std::int64_t k = clamp_index(js::to_i64(js::round(kick.time / dt)), 0, n - 1);
    // The bass assumed under the kick: the lower of the levels 40 ms before and 180 ms after it,
    // held inside the song.
    const double base = js::min(at(ups, std::max<std::int64_t>(k - r40, 0)), at(ups, std::min(k + r180, n - 1)));
    for (std::int64_t m = std::max<std::int64_t>(k - r15, 0); m <= std::min(k + r140, n - 1); ++m) {
      const double d = static_cast<double>(m - k) * dt;
      double gain;
      if (d < 0.0) {
        gain = std::clamp(d / ramp + 1.0, 0.0, 1.0);
      } else if (d < 0.055) {
        gain = 1.0;
      } else {
        gain = fall[static_cast<std::size_t>(m - k)];
      }
      // Full gain keeps 5 % of what stands above base: a level of 0.8 over base 0.2 becomes 0.05 x
      // 0.6 + 0.2 = 0.23. Where the level is below base, v comes out higher than it, and the test
      // below leaves the sample alone.
      const double v = (gain * -0.95 + 1.0) * (at(ups, m) - base) + base;
      float& slot = duck[static_cast<std::size_t>(m)];
      if (static_cast<double>(slot) > v) slot = static_cast<float>(v);
    }
  }

  std::vector<float> low(static_cast<std::size_t>(n));
  for (std::int64_t t = 0; t < n; ++t) {
    double m = inf_value;
    for (std::int64_t j = std::max<std::int64_t>(t - r80, 0); j <= std::min(t + r80, n - 1); ++j) {
      const double v = duck[static_cast<std::size_t>(j)];
      if (v < m) m = v;  // NaN ignored
    }
    low[static_cast<std::size_t>(t)] = static_cast<float>(m);
  }

  // The band-0 term keeps a faint residue from being scaled up to a full lane: with a quantile of
  // 0.1 and a band-0 top of 1, the level is 0.26 and 0.1 maps to 0.38.
  const double level =
      js::max(js::max(js::quantile(std::span<const float>(low), 0.95), 1e-4), 0.26 * band0_top(c));
  std::vector<double> x(static_cast<std::size_t>(n));
  for (std::size_t t = 0; t < x.size(); ++t) {
    const double v = low[t];
    x[t] = v < 1e-4 ? 0.0 : clamp01(v / level);
  }
  return smooth(x, 0.055, c.config.release_ms / 1000.0, dt);
}

// Kicks are not carved out here; the minimum alone removes pulses shorter than its window. Unlike
// the loop above, range_min lets a NaN through.
std::vector<float> from_band0(const Context& c) {
  const std::int64_t n = c.n;
  const std::span<const float> e0 = c.band(band_kick);
  const std::int64_t r80 = c.frames(0.08);
  const double level = js::max(1e-4, band0_top(c));
  std::vector<double> x(static_cast<std::size_t>(n));
  for (std::int64_t t = 0; t < n; ++t) {
    const double m = range_min(e0, std::max<std::int64_t>(t - r80, 0), std::min(t + r80, n - 1));
    x[static_cast<std::size_t>(t)] = m < 1e-4 ? 0.0 : clamp01(m / level);
  }
  return smooth(x, 0.06, c.config.release_ms / 1000.0, c.dt);
}

}  // namespace

std::vector<float> bass_lane(const Context& c, const std::vector<Hit>& kicks) {
  return c.hpss != nullptr ? from_separation(c, kicks) : from_band0(c);
}

}  // namespace qvsound::detect
