/*
 * Turns band envelopes into onset measures and hit lists into spaced hits and lane signals.
 * band_envelope gives each frame's rise over a delayed running minimum and scales it by local
 * loudness, and attack_profile describes the shape of a single hit around its peak. median_mad and
 * cosine supply the statistics for comparing hits. keep_spaced returns hits in ascending time, the
 * order that sample_signals relies on when it looks up the latest kick and snare. The functions
 * share no state.
 */
#include "sound/onsets/onset_evidence.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "sound/jsmath/exact_float.h"
#include "sound/jsmath/jsmath.h"
#include "sound/jsmath/script.h"
#include "sound/onsets/stable_order.h"

namespace qvsound {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using I = std::int64_t;

// Key that orders f32 values by the IEEE total order.
std::int32_t total_order_key(float v) {
  // Negative values get their lower 31 bits flipped, so a larger magnitude gives a smaller key. -0
  // becomes -1 and sorts just before +0, which is 0. NaNs get a fixed place too, whereas a plain <
  // on them would break the ordering that the sort requires.
  const std::int32_t bits = std::bit_cast<std::int32_t>(v);
  return bits ^ ((bits >> 31) & 0x7fffffff);
}

void sort_total(std::vector<float>& v) {
  std::stable_sort(v.begin(), v.end(), [](float a, float b) { return total_order_key(a) < total_order_key(b); });
}

}  // namespace

Band band_envelope(std::span<const float> values, double frame_seconds, double floor_ratio) {
  const std::size_t n = values.size();
  const jsmath::ExactFloatScope exact;
  Band out;
  // A frame length outside the contract still gives blocks of one frame.
  const I m = std::max<I>(1, js::to_i64(js::max(js::round(2.0 / frame_seconds), 1.0)));
  const I g = js::window_length(0.14, frame_seconds);
  const I f = std::max<I>(1, js::window_length(0.02, frame_seconds));

  out.reference = js::max(1e-4, js::quantile(values, 0.98));
  // No block's level falls below this share of the reference, so faint noise in a quiet passage is
  // not scaled up into strong onsets.
  const double e = floor_ratio * out.reference;

  const std::size_t md = static_cast<std::size_t>(m);
  std::vector<double> level;
  for (std::size_t at = 0; at < n; at += md) {
    const std::size_t len = std::min(md, n - at);
    level.push_back(js::max(js::max(e, js::quantile(values.subspan(at, len), 0.99)), 1e-4));
  }

  out.rise.resize(n);
  out.floor.resize(n);
  out.strength.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const I ii = static_cast<I>(i);
    // The first frames take the time before the signal as silence, so a sound that starts at once
    // counts with its full height. Later frames start from infinity and take the window's minimum.
    double fl = ii < g ? 0.0 : kInf;
    const I lo = std::max<I>(0, ii - g);
    const I hi = std::max<I>(0, ii - f);
    if (lo <= hi) {
      for (I j = lo; j <= hi; ++j) fl = js::min(fl, values[static_cast<std::size_t>(j)]);
    }
    out.floor[i] = static_cast<float>(fl);
    // The window ends a little before the current frame, so the floor can lie above the value. A
    // value of 0.2 over a floor of 0.5 gives a rise of 0.
    const double r = js::max(0.0, static_cast<double>(values[i]) - fl);
    out.rise[i] = static_cast<float>(r);

    // Interpolates between block centres. With 200-frame blocks, frame 100 uses level 0 alone and
    // frame 200 weighs levels 0 and 1 equally. Before the first centre and after the last, the
    // nearest level holds. Levels are at least 1e-4, so the division is defined.
    const double x = static_cast<double>(i) / static_cast<double>(m) - 0.5;
    const std::size_t low = std::min(level.size() - 1, js::to_index(js::max(0.0, std::floor(x))));
    const std::size_t up = std::min(level.size() - 1, low + 1);
    const double w = js::max(0.0, x - static_cast<double>(low));
    out.strength[i] =
        static_cast<float>(static_cast<double>(out.rise[i]) / (w * level[up] + (1.0 - w) * level[low]));
  }
  return out;
}

AttackProfile attack_profile(std::span<const float> values, std::uint64_t index, double frame_seconds) {
  AttackProfile out;
  const I n = static_cast<I>(values.size());
  if (index >= values.size()) return out;
  const auto v = [&](I j) { return static_cast<double>(values[static_cast<std::size_t>(j)]); };
  const I idx = static_cast<I>(index);
  const I a = js::window_length(0.07, frame_seconds);

  I peak = idx;
  // Starting from the given index with a strict comparison means an equally high neighbour does
  // not move the peak.
  for (I j = std::max<I>(0, idx - a); j <= std::min(n - 1, idx + a); ++j) {
    if (v(j) > v(peak)) peak = j;
  }

  const I from = std::max<I>(0, peak - js::window_length(0.1, frame_seconds));
  const I to = std::min(n, peak + js::window_length(0.12, frame_seconds));
  const double med =
      to > from ? js::quantile(values.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)), 0.5)
                : js::quantile(std::span<const float>{}, 0.5);

  const double p = v(peak);
  const double d = js::max(1e-8, p * p - med * med);

  double width = 0.0;
  // Each frame adds its excess energy as a fraction of the peak's. With a median of 0, values 0.5,
  // 1, 0.5 add up to 1.5 frames, or 15 ms at 10 ms a frame.
  for (I j = std::max<I>(0, peak - js::window_length(0.04, frame_seconds));
       j <= std::min(n - 1, peak + js::window_length(0.06, frame_seconds)); ++j) {
    width += js::max(0.0, v(j) * v(j) - med * med) / d;
  }

  double tail = 0.0;
  double count = 0.0;
  // Covers about 30 to 70 ms after the peak. If the signal ends earlier, count stays 0 and the
  // tail is 0.
  for (I j = peak + js::window_length(0.03, frame_seconds); j <= std::min(n - 1, peak + a); ++j) {
    if (j < 0) continue;
    tail += js::max(0.0, v(j) * v(j) - med * med);
    count += 1.0;
  }

  out.peak = static_cast<std::uint64_t>(peak);
  out.height = js::max(1e-8, p - med);
  out.width_ms = (frame_seconds * width) * 1000.0;
  out.tail = std::sqrt(tail / js::max(1.0, count)) / js::max(1e-8, p);
  return out;
}

MedianMad median_mad(std::span<const float> values) {
  if (values.empty()) return {};
  std::vector<float> s(values.begin(), values.end());
  sort_total(s);
  const std::size_t mid = s.size() / 2;
  const float median = s[mid];
  // Reuses the buffer for the deviations, reading the untouched input. For 1, 2, 3, 10 the median
  // is 3, the deviations sort to 0, 1, 2, 7, and the MAD is 2.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::fabs(values[i] - median);
  sort_total(s);
  return {static_cast<double>(median), static_cast<double>(s[mid])};
}

double cosine(std::span<const double> a, std::span<const double> b) {
  double dot = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) dot += a[i] * (i < b.size() ? b[i] : kNaN);
  // The small constant makes an all-zero vector give 0 instead of 0 / 0. Entries of b beyond a's
  // length still count in its norm.
  return dot / (jsmath::chrome::hypot(a) * jsmath::chrome::hypot(b) + 1e-10);
}

std::vector<Hit> keep_spaced(std::vector<Hit> hits, double gap) {
  // Going from the most confident down, each hit is compared with kept hits only, so a dropped one
  // suppresses nothing. With a gap of 0.1 and falling confidence at 1.00, 1.08 and 1.16 s, the
  // first and last stay. Equal confidence favours the earlier in the list, and a distance of
  // exactly `gap` is allowed.
  order::stable_sort_by(hits, [](const Hit& a, const Hit& b) { return a.confidence > b.confidence; });
  std::vector<Hit> kept;
  kept.reserve(hits.size());
  for (Hit& hit : hits) {
    bool close = false;
    for (const Hit& k : kept) {
      if (gap > std::fabs(k.time - hit.time)) {
        close = true;
        break;
      }
    }
    if (!close) kept.push_back(std::move(hit));
  }
  order::stable_sort_by(kept, [](const Hit& a, const Hit& b) { return a.time < b.time; });
  return kept;
}

namespace {

double decaying(const std::vector<Hit>& hits, double t, double release_ms) {
  // The binary search needs hits in ascending time. Only the latest hit at or before t counts, so
  // a weak new hit replaces the remains of a strong one.
  const auto after = std::partition_point(hits.begin(), hits.end(), [t](const Hit& h) { return h.time <= t; });
  if (after == hits.begin()) return 0.0;
  const Hit& h = *(after - 1);
  // release_ms is the time constant: at 100 ms, a hit 50 ms old gives exp(-0.5), about 0.61 of its
  // strength.
  return jsmath::chrome::exp((t - h.time) / (release_ms / -1000.0)) * h.strength;
}

}  // namespace

SignalSample sample_signals(const Detected& detected, double t) {
  if (t < 0.0 || t >= detected.duration_seconds) return {};
  const double pos = t / detected.frame_seconds;
  const std::size_t i = js::to_index(std::floor(pos));
  const double frac = pos - std::floor(pos);
  const std::vector<float>& bass = detected.bass;
  const std::size_t n = bass.size();
  const double a = i < n ? js::or_zero(bass[i]) : 0.0;
  // The last frame has no successor and is used twice, which holds its level. Position 2.25 mixes
  // three quarters of frame 2 with one quarter of frame 3.
  const double b = (i < n && i + 1 < n) ? static_cast<double>(bass[i + 1]) : (i < n ? static_cast<double>(bass[i]) : 0.0);
  SignalSample out;
  out.level = frac * b + (1.0 - frac) * a;
  out.kick = decaying(detected.kicks, t, detected.config.release_ms);
  out.snare = decaying(detected.snares, t, detected.config.release_ms);
  return out;
}

}  // namespace qvsound
