/*
 * Turns audio channels into band levels in decibels, derives from them how sharply each low band
 * rises, and reads the spectral shape of a single onset. Windowed transforms run in independent
 * chunks of frames, which write their own frames of the bands and one maximum each. The rises come
 * afterwards on the calling thread, because their clamp and reference need the loudest level of
 * the whole song. onset_shape works on the finished result and needs the same frame_seconds that
 * the bands were made with.
 */
#include "sound/onsets/spectral_rise.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/parallel.h"
#include "sound/jsmath/exact_float.h"
#include "sound/jsmath/jsmath.h"
#include "sound/jsmath/script.h"
#include "sound/onsets/fft.h"

namespace qvsound {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kAllBands = 26;
constexpr double kEdges[kAllBands + 1] = {23,   47,   70,   94,   117,  141,  164,  188,  211,
                                          234,  281,  328,  398,  480,  580,  700,  850,  1000,
                                          1300, 1700, 2200, 3000, 4000, 5500, 7500, 10000, 12000};

// 10^y as the studio computes it.
double pow10(double y) {
  // A NaN level has to come out as NaN: onset_shape marks reads past the last frame that way.
  if (std::isnan(y)) return kNaN;
  if (y == 2.0) return 100.0;
  return std::pow(10.0, y);
}

}  // namespace

Spectral spectral_rise(std::span<const std::vector<float>> channels, double r, unsigned workers,
                       const qv::Arrival* arrival) {
  Spectral out;
  const jsmath::ExactFloatScope exact;
  const double hop_d = js::round(0.005 * r);
  const std::size_t hop = js::to_index(hop_d);
  // Taken from the rounded hop, not from 0.005: at 22050 Hz the hop is 110 samples and a frame
  // lasts about 4.989 ms. It is set before the early returns, so a result without frames carries
  // it too.
  out.frame_seconds = static_cast<double>(hop) / r;
  if (channels.empty() || channels[0].empty() || hop == 0) return out;

  // Picks the power of two nearest to 42.67 ms on a log scale: 24000 Hz gives log2(1024.08), so n
  // = 1024; 48000 Hz gives 2048.
  const double e = js::round(jsmath::chrome::log2(0.04267 * r));
  const std::size_t n = e == 2.0 ? 4 : js::to_index(std::pow(2.0, e));
  if (n < 4 || (n & (n - 1)) != 0 || n > (std::size_t{1} << 24)) return out;

  const std::size_t len = channels[0].size();
  const std::size_t frames = (len + hop - 1) / hop;
  const double nd = static_cast<double>(n);

  std::vector<double> w(n);
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = 0.5 - 0.5 * jsmath::chrome::cos((static_cast<double>(i) * 6.283185307179586) / nd);
  }
  const double bin_width = r / nd;
  std::size_t lo[kAllBands], hi[kAllBands];
  for (std::size_t b = 0; b < kAllBands; ++b) {
    // Bins are 23.4375 Hz wide at 24 kHz, so band 0 (23 to 47 Hz) is bin 1 alone and band 25
    // covers bins 427 to 511. The lower limit of 1 keeps the constant component out, and l + 1
    // leaves at least one bin in a band narrower than a bin.
    const double l = std::max(1.0, js::round(kEdges[b] / bin_width));
    const double h = js::max(l + 1.0, js::min(nd / 2.0, js::round(kEdges[b + 1] / bin_width)));
    lo[b] = std::min(n / 2, js::to_index(l));
    hi[b] = std::min(n / 2 + 1, js::to_index(h));  // k and n - k stay inside the transform
  }

  for (auto& band : out.bands) band.assign(frames, 0.0f);
  const Fft fft(n);
  const std::vector<std::uint32_t>& order = fft.order();
  std::vector<double> w_ordered(n);
  // The fast path loads samples already permuted, so the window has to be permuted the same way.
  for (std::size_t k = 0; k < n; ++k) w_ordered[k] = w[order[k]];

  const auto sample = [&](const std::vector<float>& x, std::size_t f, std::size_t i) -> double {
    // Frames are centred on f * hop, so the first ones start before sample 0; the signed index
    // keeps that from wrapping.
    const std::int64_t at =
        static_cast<std::int64_t>(f * hop + i) - static_cast<std::int64_t>(n / 2);
    if (at < 0 || at >= static_cast<std::int64_t>(x.size())) return 0.0;
    const double v = x[static_cast<std::size_t>(at)];
    return std::isfinite(v) ? v : 0.0;
  };

  // Frames are independent: each chunk keeps its own buffers and the largest
  // level it saw; the chunks' maxima are combined in order afterwards.
  const std::size_t chunk = std::max<std::size_t>(256, (frames + 63) / 64);
  const std::size_t chunks = (frames + chunk - 1) / chunk;
  std::vector<double> tops(chunks, -kInf);
  qv::parallel_for(chunks, workers, [&](std::size_t part) {
    const jsmath::ExactFloatScope chunk_exact;
    const std::size_t end = std::min(frames, (part + 1) * chunk);
    // Frame f reads the samples before f * hop + n / 2.
    if (arrival != nullptr && !arrival->wait(std::min(len, (end - 1) * hop + n / 2))) return;
    std::vector<double> re(n), im(n);
    double sums[kAllBands];
    double top = -kInf;
    for (std::size_t f = part * chunk; f < end; ++f) {
      std::fill(std::begin(sums), std::end(sums), 0.0);
      std::size_t c = 0;
      // Frame f reads samples [f * hop - n / 2, f * hop + n / 2).
      const bool inside = f * hop >= n / 2 && f * hop + n / 2 <= len;
      for (; c + 1 < channels.size(); c += 2) {
        // The unchecked reads need both channels to be as long as channel 0, since `inside` was
        // tested against that length alone.
        if (inside && channels[c].size() == len && channels[c + 1].size() == len) {
          // Read straight into the transform's order.
          const float* const a = channels[c].data() + (f * hop - n / 2);
          const float* const b = channels[c + 1].data() + (f * hop - n / 2);
          for (std::size_t k = 0; k < n; ++k) {
            const double x = a[order[k]], y = b[order[k]];
            re[k] = (std::isfinite(x) ? x : 0.0) * w_ordered[k];
            im[k] = (std::isfinite(y) ? y : 0.0) * w_ordered[k];
          }
          fft.run_reordered(re, im);
        } else {
          for (std::size_t i = 0; i < n; ++i) {
            re[i] = sample(channels[c], f, i) * w[i];
            im[i] = sample(channels[c + 1], f, i) * w[i];
          }
          fft.run(re, im);
        }
        for (std::size_t b = 0; b < kAllBands; ++b) {
          for (std::size_t k = lo[b]; k < hi[b]; ++k) {
            // Two real channels share one complex transform, one as the real and one as the
            // imaginary part. Bins k and n - k separate them again: a and bb give twice the first
            // spectrum, cc and d twice the second, hence the 0.25 on the squares.
            const double a = im[k] - im[n - k];
            const double bb = re[k] + re[n - k];
            const double cc = im[k] + im[n - k];
            const double d = re[k] - re[n - k];
            sums[b] += (((a * a + bb * bb) + cc * cc) + d * d) * 0.25;
          }
        }
      }
      if (c < channels.size()) {
        for (std::size_t i = 0; i < n; ++i) {
          re[i] = sample(channels[c], f, i) * w[i];
          im[i] = 0.0;
        }
        fft.run(re, im);
        for (std::size_t b = 0; b < kAllBands; ++b) {
          for (std::size_t k = lo[b]; k < hi[b]; ++k) sums[b] += re[k] * re[k] + im[k] * im[k];
        }
      }
      // The logarithms go four at a time: the lanes past the bands read 1.
      double shifted[(kAllBands + 3) / 4 * 4], logs[(kAllBands + 3) / 4 * 4];
      std::fill(std::begin(shifted), std::end(shifted), 1.0);
      // Silence becomes -120 dB instead of minus infinity; onset_shape uses the same -120 as its
      // level for silence.
      for (std::size_t b = 0; b < kAllBands; ++b) shifted[b] = sums[b] + 1e-12;
      jsmath::chrome::log10_many(shifted, logs);
      for (std::size_t b = 0; b < kAllBands; ++b) {
        const float v = static_cast<float>(10.0 * logs[b]);
        // Bands 17 to 25 are not stored, yet they still count towards the loudest level.
        if (b < Spectral::band_count) out.bands[b][f] = v;
        top = js::max(top, static_cast<double>(v));
      }
    }
    tops[part] = top;
  });
  double top = -kInf;
  for (double t : tops) top = js::max(top, t);

  const std::size_t p = js::to_index(std::floor(static_cast<double>(frames - 1) * 0.95));
  for (std::size_t b = 0; b < Spectral::rise_count; ++b) {
    std::vector<float>& x = out.bands[b];
    // Overwrites the stored bands 0 to 12, while bands 13 to 16 keep their unclamped levels.
    for (float& v : x) v = static_cast<float>(js::max(top - 80.0, static_cast<double>(v)));
    const std::vector<double> s = js::sorted(std::span<const float>(x));
    const double ref = js::max(s[std::min(p, s.size() - 1)], top - 10.0);
    std::vector<float>& rise = out.rise[b];
    rise.assign(frames, 0.0f);
    for (std::size_t i = 1; i < frames; ++i) {
      const std::size_t k = std::min<std::size_t>(i, 4);
      double prev = x[i - k];
      for (std::size_t j = i - k + 1; j < i; ++j) prev = js::min(prev, static_cast<double>(x[j]));
      const double xi = x[i];
      // The gate opens from 0 at ref - 45 to 1 at ref - 15. With ref = -20, xi = -40 and prev =
      // -70 it is 25 / 30, the rise counts from -50, and the result is about 8.3.
      const double gate = js::max(0.0, js::min(1.0, (xi - (ref - 45.0)) / 30.0));
      rise[i] = static_cast<float>(gate * js::max(0.0, xi - js::max(ref - 30.0, prev)));
    }
  }
  return out;
}

std::vector<double> onset_shape(const Spectral& spectral, std::uint8_t kind, double time) {
  // Far-off times read no frames either way; the clamp keeps at + 8 in range.
  constexpr std::int64_t far = std::int64_t{1} << 52;
  const std::int64_t at = std::clamp<std::int64_t>(js::to_i64(js::round(time / spectral.frame_seconds)), -far, far);
  const std::size_t first = kind == 1 ? 4 : 0;
  std::vector<double> shape;
  shape.reserve(13);
  for (std::size_t b = first; b < first + 13; ++b) {
    const std::vector<float>& x = spectral.bands[b];
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    double top = -120.0;
    for (std::int64_t j = std::max<std::int64_t>(0, at); j < std::min(n, at + 8); ++j) {
      top = js::max(top, static_cast<double>(x[static_cast<std::size_t>(j)]));
    }
    // Near the start, the time before the song counts as silence. The base window ends at at - 3,
    // so the two frames just before the onset belong to neither window.
    double base = at < 4 ? -120.0 : kInf;
    for (std::int64_t j = std::max<std::int64_t>(0, at - 8); j <= at - 3; ++j) {
      base = js::min(base, j >= n ? kNaN : static_cast<double>(x[static_cast<std::size_t>(j)]));
    }
    // Subtracts powers, not decibels, then returns to amplitude: -40 dB over -100 dB gives about
    // 0.01. A base above the top gives 0, while NaN passes through.
    shape.push_back(std::sqrt(js::max(0.0, pow10(top / 10.0) - pow10(base / 10.0))));
  }
  return shape;
}

}  // namespace qvsound
