/*
 * Finds short bursts of broadband noise in audio samples and uses them to correct a list of snare
 * hits. The first stage turns the channels into six band levels in dB and a flatness value per
 * frame of about 5 ms, scores how sharply the upper bands rise, and passes the score's peaks
 * through a chain of tests. Survivors are thinned so that no two lie close together. The second
 * stage learns a typical profile from bursts that coincide with known hits, drops hits without
 * support and adds bursts that resemble the profile. It needs the first stage's result, including
 * the weaker peaks kept beside the bursts.
 */
#include "sound/onsets/bursts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/parallel.h"
#include "sound/jsmath/exact_float.h"
#include "sound/jsmath/jsmath.h"
#include "sound/jsmath/script.h"
#include "sound/onsets/fft.h"
#include "sound/onsets/onset_evidence.h"
#include "sound/onsets/stable_order.h"

namespace qvsound {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kBands = 6;
// The bands are octaves, and each starts where the one before ends. Bins are read half-open, from
// lower edge up to but not including the upper, so no bin counts in two bands. Bands 3, 4 and 5,
// from 1200 to 9600 Hz, drive the score and the tests.
constexpr double kBandLo[kBands] = {150, 300, 600, 1200, 2400, 4800};
constexpr double kBandHi[kBands] = {300, 600, 1200, 2400, 4800, 9600};

// a >= b where a NaN on either side passes.
bool at_least(double a, double b) { return !(a < b); }

}  // namespace

// Returns an empty result when there are no channels or the rate cannot carry the bands. At 24000
// Hz the window is 512 samples and the hop 120. At 16000 Hz the window is 256, the top edge falls
// on bin 154, past the 128 usable bins, and nothing is returned.
Bursts noise_bursts(std::span<const std::vector<float>> channels, double sr, unsigned workers,
                    const qv::Arrival* arrival) {
  Bursts out;
  if (channels.empty()) return out;
  const jsmath::ExactFloatScope exact;

  const double k = js::round(jsmath::chrome::log2(0.02133 * sr));
  const std::size_t n = std::isnan(k) ? 0 : js::to_index(jsmath::pow(2.0, k));
  const std::size_t h = js::to_index(js::round(0.005 * sr));
  // The transform size must be a power of two, and a zero hop would divide by zero in the frame
  // count below. A NaN exponent has already become size 0 and leaves here.
  if (n < 2 || (n & (n - 1)) != 0 || n > (std::size_t{1} << 24) || h == 0) return out;
  const double nd = static_cast<double>(n);
  const std::size_t half = n / 2;

  std::size_t band_a[kBands], band_e[kBands];
  for (std::size_t b = 0; b < kBands; ++b) {
    const double a = js::round(kBandLo[b] * nd / sr);
    const double e = std::max(js::round(kBandHi[b] * nd / sr), a);
    // Written as negated comparisons so that a NaN edge also returns, before it could be turned
    // into an index.
    if (!(e <= static_cast<double>(half)) || !(a >= 0.0)) return out;
    band_a[b] = js::to_index(a);
    band_e[b] = js::to_index(e);
  }
  const double flat_lo = js::round(1200.0 * nd / sr);
  const double flat_hi = js::round(9600.0 * nd / sr);
  if (!(flat_hi <= static_cast<double>(half)) || !(flat_lo >= 0.0)) return out;
  const std::size_t fa = js::to_index(flat_lo);
  const std::size_t fe = js::to_index(flat_hi);

  std::size_t read_bins = fe;  // the bins the bands and the flatness read
  for (std::size_t b = 0; b < kBands; ++b) read_bins = std::max(read_bins, band_e[b]);
  // The first channel alone sets the number of frames. Other channels may be shorter, since the
  // reads below check each channel's own size.
  const std::size_t len = channels[0].size();
  const std::size_t frames = (len + h - 1) / h;

  std::vector<double> w(n);
  for (std::size_t j = 0; j < n; ++j) w[j] = 0.5 - 0.5 * jsmath::chrome::cos((static_cast<double>(j) * 6.283185307179586) / nd);
  const Fft fft(n);
  const std::vector<std::uint32_t>& order = fft.order();
  // The window is stored a second time in the transform's input order, so the fast path can
  // multiply and reorder in one pass.
  std::vector<double> w_ordered(n);
  for (std::size_t k = 0; k < n; ++k) w_ordered[k] = w[order[k]];
  std::vector<std::vector<float>> level(kBands, std::vector<float>(frames));
  std::vector<float> flatness(frames);

  // Frames are independent: chunks of them run on the workers, each with
  // its own transform buffers.
  const std::size_t chunk = std::max<std::size_t>(256, (frames + 63) / 64);
  const std::size_t chunks = (frames + chunk - 1) / chunk;
  qv::parallel_for(chunks, workers, [&](std::size_t part) {
    // The scope is opened again because this body may run on a worker instead of the thread that
    // opened the outer one.
    const jsmath::ExactFloatScope chunk_exact;
    const std::size_t last = std::min(frames, (part + 1) * chunk);
    // Frame f reads the samples before f * h + h.
    if (arrival != nullptr && !arrival->wait(std::min(len, last * h))) return;
    // The logarithms go four at a time: the lanes past the band read 1.
    std::vector<double> re(n), im(n), p(half), shifted((fe - fa + 3) / 4 * 4, 1.0), logs_of(shifted.size());
    for (std::size_t f = part * chunk; f < last; ++f) {
      std::fill(p.begin(), p.end(), 0.0);
      // The window ends with the frame's own hop and looks back from there. Early starts are
      // negative, -392 for frame 0 at 24000 Hz, so the arithmetic must be signed; samples before
      // the song read as 0.
      const std::int64_t start = static_cast<std::int64_t>(f * h + h) - static_cast<std::int64_t>(n);
      for (const std::vector<float>& s : channels) {
        // The transform works in place and leaves its output here, so the imaginary part must be
        // cleared for every channel.
        std::fill(im.begin(), im.end(), 0.0);
        if (start >= 0 && static_cast<std::size_t>(start) + n <= s.size()) {
          // The whole window inside the song, read straight into the
          // transform's order.
          const float* const from = s.data() + start;
          for (std::size_t k = 0; k < n; ++k) {
            double x = from[order[k]];
            // A single NaN or infinity would spread to all bins of the frame.
            if (!std::isfinite(x)) x = 0.0;
            re[k] = x * w_ordered[k];
          }
          fft.run_reordered(re, im);
        } else {
          for (std::size_t l = 0; l < n; ++l) {
            const std::int64_t at = start + static_cast<std::int64_t>(l);
            double x = 0.0;
            if (at >= 0 && at < static_cast<std::int64_t>(s.size())) {
              x = s[static_cast<std::size_t>(at)];
              if (!std::isfinite(x)) x = 0.0;
            }
            re[l] = x * w[l];
          }
          fft.run(re, im);
        }
        // Channels are added as power, not as samples, so opposite phases do not cancel.
        for (std::size_t b = 0; b < read_bins; ++b) p[b] = p[b] + (im[b] * im[b] + re[b] * re[b]);
      }
      double shifted_sums[8] = {1, 1, 1, 1, 1, 1, 1, 1}, logs10[8];  // four at a time, the last two lanes spare
      static_assert(kBands <= 8);
      for (std::size_t b = 0; b < kBands; ++b) {
        double sum = 0.0;
        for (std::size_t i = band_a[b]; i < band_e[b]; ++i) sum += p[i];
        // The small term keeps the logarithm finite: a silent band reads -120 dB.
        shifted_sums[b] = sum + 1e-12;
      }
      jsmath::chrome::log10_many(shifted_sums, logs10);
      for (std::size_t b = 0; b < kBands; ++b) level[b][f] = static_cast<float>(10.0 * logs10[b]);
      for (std::size_t i = fa; i < fe; ++i) shifted[i - fa] = p[i] + 1e-12;
      jsmath::chrome::log_many(shifted, logs_of);
      double logs = 0.0, total = 0.0;
      for (std::size_t i = fa; i < fe; ++i) {
        logs += logs_of[i - fa];
        total += p[i];
      }
      const double c = fe > fa ? static_cast<double>(fe - fa) : 0.0;
      // Flatness is the geometric mean of the bins over their arithmetic mean, near 1 for noise
      // and near 0 for a pure tone. Silence also reads 1, because both means fall to the 1e-12
      // floor, so flatness means little without the level tests. An empty range gives NaN.
      flatness[f] = c > 0.0 ? static_cast<float>(jsmath::chrome::exp(logs / c) / (total / c + 1e-12))
                            : std::numeric_limits<float>::quiet_NaN();
    }
  });

  double ceiling[kBands];
  // The 97th percentile stands for the band's loud level, so a few extreme frames do not set it.
  for (std::size_t b = 0; b < kBands; ++b) ceiling[b] = js::quantile(std::span<const float>(level[b]), 0.97);

  // Measures a frame against the quietest of the frames two to six before it; the frame directly
  // before is left out, as its window overlaps this one. The floor at 40 dB under the ceiling
  // keeps silence from inflating the rise: with ceiling -10, past -120 and level -15 the result is
  // 35, not 105. Frames 0 and 1 have no past and give minus infinity.
  const auto rise = [&](std::size_t b, std::size_t i) {
    double m = kInf;
    if (i >= 2) {
      for (std::size_t j = i >= 6 ? i - 6 : 0; j <= i - 2; ++j) m = js::min(m, static_cast<double>(level[b][j]));
    }
    return static_cast<double>(level[b][i]) - js::max(m, ceiling[b] - 40.0);
  };

  std::vector<float> score(frames, 0.0f);
  if (frames >= 7) {
    for (std::size_t i = 6; i < frames; ++i) {
      const double r3 = js::max(0.0, rise(3, i));
      const double r4 = js::max(0.0, rise(4, i));
      const double r5 = js::max(0.0, rise(5, i));
      score[i] = static_cast<float>((r3 + r4) + 0.5 * r5);
    }
  }

  std::vector<Burst> found;
  const double frame_s = static_cast<double>(h) / sr;
  if (frames >= 9) {
    const std::vector<float>& l3 = level[3];
    const std::vector<float>& l4 = level[4];
    const std::vector<float>& l5 = level[5];
    for (std::size_t pos = 6; pos + 2 < frames; ++pos) {
      const float s = score[pos];
      // The uneven comparisons pick the last frame of a plateau, once: in 4, 9, 9, 3 only the
      // second 9 passes.
      if (!(s >= score[pos - 1] && s > score[pos + 1])) continue;
      const double r4 = rise(4, pos);
      const double r3 = rise(3, pos);
      if (!at_least(r4, 5.0) || !at_least(r3, 1.0)) continue;
      // Recorded before the stricter tests, so a weak rise can still support an existing hit in
      // snares_from_bursts without being able to add one.
      out.peaks.push_back(static_cast<double>(pos) * frame_s);
      if (!at_least(r4, 6.0)) continue;

      double peak4 = -kInf;
      for (std::size_t j = pos; j < std::min(frames, pos + 6); ++j) peak4 = js::max(peak4, static_cast<double>(l4[j]));
      if (!at_least(peak4, ceiling[4] - 20.0)) continue;

      double flat_peak = 0.0;
      std::size_t o = pos;
      // Finds the loudest band 4 frame among the first four; the tail tests below count from it,
      // not from the score's peak.
      for (std::size_t j = pos; j < std::min(frames, pos + 4); ++j) {
        flat_peak = js::max(flat_peak, static_cast<double>(flatness[j]));
        if (l4[j] > l4[o]) o = j;
      }
      if (!at_least(flat_peak, 0.3)) continue;

      double tail4 = -kInf;
      // Looks 7 to 11 frames after the loudest, about 35 to 55 ms, where a click has already died
      // away. Near the song's end no such frame may exist; the tail then stays minus infinity and
      // the candidate is rejected.
      for (std::size_t j = o + 7; j <= std::min(frames - 1, o + 11); ++j) tail4 = js::max(tail4, static_cast<double>(l4[j]));
      if (!at_least(tail4, static_cast<double>(l4[o]) - 18.0)) continue;

      // Rejects bursts that sit almost wholly in the top band.
      if (!at_least(static_cast<double>(l3[o]) - static_cast<double>(l5[o]), -18.0)) continue;

      double flat_sum = 0.0;
      double tail5 = -kInf;
      std::size_t t_count = 0;
      for (std::size_t j = o + 7; j <= std::min(frames - 1, o + 12); ++j) {
        flat_sum += flatness[j];
        tail5 = js::max(tail5, static_cast<double>(l5[j]));
        ++t_count;
      }
      const double flat_mean = t_count == 0 ? 0.0 : flat_sum / static_cast<double>(std::max<std::size_t>(1, t_count));
      if (!at_least(flat_mean, 0.18) || !at_least(tail5, static_cast<double>(l5[o]) - 10.0)) continue;

      // The onset is placed where the score first climbs above a third of its peak, at most six
      // frames back. With a peak of 30 after 4, 12 and 20, the limit is 9.9 and the time moves
      // back two frames. The search starts at frame 6, so the index cannot go below 0.
      const double x = 0.33 * static_cast<double>(s);
      std::size_t back = 0;
      while (back < 6 && static_cast<double>(score[pos - back - 1]) > x) ++back;

      Burst burst;
      for (std::size_t b = 0; b < kBands; ++b) {
        double m = 0.0;
        for (std::size_t j = pos; j < std::min(frames, pos + 4); ++j) m = js::max(m, rise(b, j));
        burst.profile[b] = m;
      }
      burst.time = static_cast<double>(pos - back) * frame_s;
      burst.score = s;
      burst.level = peak4 - ceiling[4];
      found.push_back(burst);
    }
  }

  out.bursts = spaced_bursts(std::move(found));
  return out;
}

// Greedy by score: a burst is dropped only if a stronger one already kept lies within 70 ms. With
// scores 30, 20 and 10 at 1.00, 1.06 and 1.12 s, the second goes but the third stays, since
// dropped bursts block nothing. The last sort restores time order.
std::vector<Burst> spaced_bursts(std::vector<Burst> found) {
  order::stable_sort_by(found, [](const Burst& a, const Burst& b) { return a.score > b.score; });
  std::vector<Burst> kept;
  for (const Burst& b : found) {
    const bool close = std::any_of(kept.begin(), kept.end(),
                                   [&](const Burst& k) { return std::fabs(k.time - b.time) < 0.07; });
    if (!close) kept.push_back(b);
  }
  order::stable_sort_by(kept, [](const Burst& a, const Burst& b) { return a.time < b.time; });
  return kept;
}

namespace {

double clamp01(double v) { return js::max(0.0, js::min(1.0, v)); }

double pow10(double x) {
  if (std::isnan(x)) return kNaN;
  if (x == 2.0) return 100.0;
  return std::pow(10.0, x);
}

bool near_any(const std::vector<Hit>& hits, double time, double within) {
  return std::any_of(hits.begin(), hits.end(), [&](const Hit& h) { return std::fabs(h.time - time) < within; });
}

}  // namespace

std::vector<Hit> snares_from_bursts(std::vector<Hit> hits, const Bursts& bursts, const Hpss* hpss,
                                    double sensitivity) {
  if (bursts.bursts.empty()) return hits;
  const jsmath::ExactFloatScope exact;
  std::vector<const Burst*> matched;
  for (const Burst& b : bursts.bursts) {
    if (near_any(hits, b.time, 0.04)) matched.push_back(&b);
  }
  // Fewer than three matches are too few for medians, so the hits go back unchanged.
  if (matched.size() <= 2) return hits;

  std::array<double, 6> tmpl{};
  std::vector<double> column(matched.size());
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    for (std::size_t m = 0; m < matched.size(); ++m) column[m] = matched[m]->profile[i];
    // A median per band keeps one odd burst from bending the template.
    tmpl[i] = js::quantile(std::span<const double>(column), 0.5);
  }
  for (std::size_t m = 0; m < matched.size(); ++m) column[m] = matched[m]->level;
  const double median_level = js::quantile(std::span<const double>(column), 0.5);
  std::vector<double> strengths(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) strengths[i] = hits[i].strength;
  double median_strength = js::quantile(std::span<const double>(strengths), 0.5);
  if (median_strength == 0.0 || std::isnan(median_strength)) median_strength = 0.7;

  // Higher sensitivity loosens both floors: at 0.55 they are 0.92 and 14 dB under the median
  // level, at 1.0 they are 0.83 and 23 dB under.
  const double sim_floor = 0.92 - 0.2 * (sensitivity - 0.55);
  const double level_floor = median_level - (20.0 * (sensitivity - 0.55) + 14.0);

  std::vector<Hit> result;
  for (const Hit& hit : hits) {
    // Hits with either of these reasons stay without further support; others need a similar burst
    // or a weak peak within 40 ms.
    bool keep = hit.reason == reason_hpss_snare || hit.reason == reason_mid_band_noise;
    if (!keep) {
      keep = std::any_of(bursts.bursts.begin(), bursts.bursts.end(), [&](const Burst& b) {
        return std::fabs(b.time - hit.time) < 0.04 && cosine(b.profile, tmpl) >= 0.8;
      });
    }
    if (!keep) {
      keep = std::any_of(bursts.peaks.begin(), bursts.peaks.end(),
                         [&](double t) { return std::fabs(t - hit.time) < 0.04; });
    }
    if (keep) result.push_back(hit);
  }

  const bool use_hpss = hpss != nullptr && hpss->frames > 0;
  std::size_t hpss_frames = 0;
  if (use_hpss) {
    // The shortest array sets the limit, so one index is valid in all of them.
    hpss_frames = std::min({hpss->frames, hpss->perc_share_1k_8k.size(), hpss->perc_1k_3k.size(),
                            hpss->perc_3k_8k.size(), hpss->perc_7k_top.size()});
  }
  for (const Burst& b : bursts.bursts) {
    // Compared with the incoming hits, including those just dropped, so a burst does not bring a
    // dropped hit back at nearly the same place.
    if (near_any(hits, b.time, 0.06)) continue;
    const double sim = cosine(b.profile, tmpl);
    // Unlike the gates in noise_bursts, a NaN fails here and nothing is added.
    if (!(sim >= sim_floor)) continue;
    if (!(b.level >= level_floor)) continue;
    if (use_hpss && hpss_frames > 0) {
      const std::size_t last = hpss_frames - 1;
      const std::size_t c = std::min(last, js::to_index(js::round(b.time / hpss->frame_seconds)));
      double share = 0.0, body = 0.0, ref = 0.0;
      for (std::size_t j = c >= 2 ? c - 2 : 0; j <= std::min(c + 2, last); ++j) {
        share = js::max(share, static_cast<double>(hpss->perc_share_1k_8k[j]));
        body = js::max(body, jsmath::chrome::hypot({static_cast<double>(hpss->perc_1k_3k[j]),
                                                    0.75 * static_cast<double>(hpss->perc_3k_8k[j])}));
        ref = js::max(ref, static_cast<double>(hpss->perc_7k_top[j]));
      }
      // With 0.4 in both middle bands, body is hypot(0.4, 0.3) = 0.5, which passes against a top
      // of 0.6 but not 0.7.
      if (!(share >= 0.3 && body >= 0.75 * ref)) continue;
    }
    Hit hit;
    hit.reason = std::string(reason_burst_snare);
    hit.time = b.time;
    // The level difference in dB becomes an amplitude ratio: 6 dB under the median with a median
    // strength of 0.7 gives about 0.35.
    hit.strength = clamp01(pow10((b.level - median_level) / 20.0) * median_strength);
    hit.confidence = clamp01(sim);
    hit.lag = kNaN;
    result.push_back(std::move(hit));
  }
  // Added hits were appended after the kept ones, so the list must be put back in time order.
  order::stable_sort_by(result, [](const Hit& a, const Hit& b) { return a.time < b.time; });
  return result;
}

}  // namespace qvsound
