/*
 * Turns song channels into per-frame voice measures in stages, each of which can be entered by
 * itself. Channels are filtered and resampled to 8 kHz, then voice_spectra transforms overlapping
 * frames into band powers, shares and a pitch candidate. The last extract_voice_features overload
 * joins these with the levels of the separation, and the shorter overloads end in it. There a
 * first pass over the frames fills the centre series and a second reads neighbouring frames to get
 * modulation, motion and probability, so the first must be complete before the second starts.
 * Workers split frames into pieces and write only to their own indices.
 */
#include "sound/voicefx/voice_features.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "base/parallel.h"
#include "sound/jsmath/exact_float.h"
#include "sound/jsmath/jsmath.h"
#include "sound/jsmath/script.h"
#include "sound/onsets/fft.h"
#include "sound/onsets/stable_order.h"

namespace qvsound::voice {

namespace chrome = jsmath::chrome;

namespace {

constexpr std::size_t kFrame = 1024;
constexpr std::size_t kHop = 160;
constexpr std::size_t kBins = 512;
constexpr double kBinHz = 7.8125;
// The bands join without gap or overlap from bin 12 (93.75 Hz) to bin 486 (about 3797 Hz). A
// frame's total is the sum over just these bins.
constexpr std::size_t kBandLo[8] = {12, 26, 45, 71, 109, 154, 231, 333};
constexpr std::size_t kBandHi[8] = {25, 44, 70, 108, 153, 230, 332, 486};  // inclusive

double clamp01(double x) { return js::max(0.0, js::min(1.0, x)); }

// Transposed direct form II low-pass section.
struct Section {
  // b2 equals b0 in this low-pass, so it has no field; z1 and z2 carry the state from sample to
  // sample, and each signal needs fresh sections.
  double b0 = 0, b1 = 0, a1 = 0, a2 = 0;
  double z1 = 0, z2 = 0;

  // c and s are the cosine and sine of the cutoff angle, and q is twice the usual quality factor,
  // hence alpha = s / q without a 2. Dividing by a0 gives unity gain at DC.
  Section(double c, double s, double q) {
    const double alpha = s / q;
    const double a0 = 1.0 + alpha;
    b0 = (0.5 * (1.0 - c)) / a0;
    b1 = (1.0 - c) / a0;
    a1 = (-2.0 * c) / a0;
    a2 = (1.0 - alpha) / a0;
  }
  double step(double x) {
    const double y = z1 + b0 * x;
    // z1 takes the old z2, so it must be updated before z2 is overwritten.
    z1 = z2 + (b1 * x - a1 * y);
    z2 = b0 * x - a2 * y;
    return y;
  }
};

// Linear interpolation into a series of f32 values at time x (in its frames).
double sample_series(const std::vector<float>& v, double x) {
  // Positions before the start read the first value and positions past the end hold the last,
  // because both neighbours are then the same element. For {1, 3}, x = 0.25 gives 1.5.
  const std::size_t n = v.size();
  if (n == 0) return 0.0;
  const std::size_t i = std::min(n - 1, js::to_index(std::max(0.0, std::floor(x))));
  const double f = js::max(0.0, x - static_cast<double>(i));
  const double a = v[i];
  const double b = v[std::min(i + 1, n - 1)];
  return (b - a) * f + a;
}

// Keeps log2 away from 0 and infinity, where it has no finite value.
bool valid_ratio(double q) { return q != std::numeric_limits<double>::infinity() && q != 0.0; }

}  // namespace

std::vector<float> downsample(std::span<const float> samples, double rate, const qv::Arrival* arrival) {
  if (!(rate > 0.0) || !std::isfinite(rate)) return {};
  // The length is rounded up, so 4 samples at 24 kHz give ceil(1.33) = 2 outputs.
  const double m_d = std::ceil((static_cast<double>(samples.size()) * 8000.0) / rate);
  const std::size_t m = js::to_index(m_d);
  std::vector<float> out(m, 0.0f);
  // 21362.83 is 2 pi times 3400, which makes w the cutoff in radians per input sample.
  const double w = 21362.83004441059 / rate;
  const double c = chrome::cos(w);
  const double s = chrome::sin(w);
  // Two second-order sections in series make the fourth-order response; the two q values are the
  // Butterworth pair for that order.
  Section first(c, s, 1.0823922);
  Section second(c, s, 2.613126);
  double prev = 0.0;
  std::size_t i = 0;
  constexpr std::size_t block = 16384;
  for (std::size_t j = 0; j < samples.size(); ++j) {
    // Waits before the first read of each block of 16384 samples. If the wait returns false the
    // loop ends, and the result keeps its full length with 0 in the outputs not yet reached.
    if (arrival != nullptr && j % block == 0 && !arrival->wait(std::min(samples.size(), j + block))) break;
    double x = samples[j];
    if (!std::isfinite(x)) x = 0.0;
    const double y = second.step(first.step(x));
    const double jd = static_cast<double>(j);
    // Output i lies at input position i * rate / 8000 and is made once the input has reached it.
    // At 44.1 kHz output 1 lies at 5.5125, so it is made at j = 6 with frac 0.5125 between
    // filtered samples 5 and 6. Below 8 kHz one input can complete several outputs, hence a loop.
    while (i < m && (static_cast<double>(i) * rate) / 8000.0 <= jd) {
      const double frac = clamp01((static_cast<double>(i) * rate) / 8000.0 - (jd - 1.0));
      out[i] = static_cast<float>(frac * (y - prev) + prev);
      ++i;
    }
    prev = y;
  }
  return out;
}

Pitch pitch_features(std::span<const double> p, double total, PitchScratch& scratch) {
  Pitch best;
  if (p.size() < kBins) return best;
  // Keeps the division in the score defined when the frame has no power.
  const double v_floor = js::max(1e-12, total);
  scratch.peaks.clear();
  scratch.tried.clear();
  // Strictly above the left neighbour but only at least equal to the right one, so a flat top
  // counts once, at its left edge, and a flat spectrum has no peak. The range also keeps b - 1 and
  // b + 1 inside the spectrum.
  for (std::size_t b = 12; b <= 434; ++b) {
    if (p[b] > p[b - 1] && p[b] > 0.002 * total && p[b] >= p[b + 1]) scratch.peaks.push_back(b);
  }
  // Strongest first, as only the first eight are used. Equal peaks stay in bin order, which
  // decides ties between candidates later.
  order::stable_sort_by(scratch.peaks, [&](std::size_t a, std::size_t b) { return p[a] > p[b]; });
  const std::size_t used = std::min<std::size_t>(8, scratch.peaks.size());
  double best_score = 0.0;
  for (std::size_t u = 0; u < used; ++u) {
    const std::size_t b = scratch.peaks[u];
    // A parabola through the log powers of the three bins places the peak between bins. Equal
    // neighbours give delta 0, so bin 32 is exactly 250 Hz; the 1e-12 keeps the logarithm finite
    // on empty bins.
    const double a = chrome::log(p[b - 1] + 1e-12);
    const double m2 = 2.0 * chrome::log(p[b] + 1e-12);
    const double c = chrome::log(p[b + 1] + 1e-12);
    const double delta = js::max(-0.5, js::min(0.5, ((a - c) * 0.5) / ((a - m2) + c)));
    const double f0 = (static_cast<double>(b) + delta) * kBinHz;
    // The peak may be a harmonic, not the fundamental, so it is also tried as the second, third
    // and fourth. A peak at 750 Hz is out of range itself but offers 375, 250 and 187.5 Hz.
    for (int d = 1; d <= 4; ++d) {
      const double f = f0 / d;
      if (!(f >= 85.0 && f <= 650.0)) continue;
      // Candidates that round to the same hertz are scored once, and the first one met is kept.
      // Eight peaks with four divisors give at most 32 keys.
      const double key = js::round(f);
      const auto bits = std::bit_cast<std::uint64_t>(key);
      if (std::any_of(scratch.tried.begin(), scratch.tried.end(),
                      [&](double t) { return std::bit_cast<std::uint64_t>(t) == bits; })) {
        continue;
      }
      scratch.tried.push_back(key);
      double sum = 0.0, strong = 0.0;
      // Each harmonic takes three bins, so a partial slightly off its predicted place still
      // counts.
      for (double h = 1.0; f * h < 3400.0; h += 1.0) {
        const std::size_t bin = js::to_index(js::round((f * h) / kBinHz));
        if (bin == 0 || bin + 1 >= kBins) break;
        const double e = (p[bin - 1] + p[bin]) + p[bin + 1];
        if (e > 0.012 * total) strong += 1.0;
        sum += e;
      }
      // Three bins span 23.4375 Hz, so a flat spectrum would already put about 23.4375 / f of its
      // power on the harmonics. That share is scored as 0: at 250 Hz it is 0.094, and a harmonic
      // share of 0.5 scores (0.5 - 0.094) / 0.906 = 0.45.
      const double fl = js::min(0.8, 23.4375 / f);
      const double score = clamp01((sum / v_floor - fl) / (1.0 - fl));
      // Strictly greater, so on a tie the earlier candidate stays. If none scores above 0, the
      // result remains all zero.
      if (score > best_score) {
        best_score = score;
        best.pitch_hz = f;
        best.harmonicity = score;
        best.harmonic_count = strong;
      }
    }
  }
  return best;
}

qv::Result<VoiceFeatures> extract_voice_features(std::span<const std::vector<float>> channels, const Hpss* hpss,
                                                 double rate, unsigned workers) {
  if (channels.empty()) return qv::make_error(qv::ErrorKind::internal, "voice features need a channel (0 given)");
  const jsmath::ExactFloatScope exact;
  // Declared outside the branch because hpss may point at it until the final call returns.
  Hpss own;
  if (hpss == nullptr) {
    auto computed = hpss::compute_hpss(channels, hpss::HpssOptions{}, rate);
    if (!computed.ok()) return computed.error().context("computing the separation for the voice features");
    own = std::move(computed.value());
    hpss = &own;
  }

  return extract_voice_features(channels, downsampled(channels, rate, workers), *hpss, rate, workers);
}

std::vector<std::vector<float>> downsampled(std::span<const std::vector<float>> channels, double rate,
                                            unsigned workers, const qv::Arrival* arrival) {
  std::vector<std::vector<float>> low(channels.size());
  // Each channel has its own slot in low and its own filter state, so the workers share no written
  // data.
  qv::parallel_for(channels.size(), workers, [&](std::size_t c) {
    const jsmath::ExactFloatScope exact;
    low[c] = downsample(channels[c], rate, arrival);
  });
  return low;
}

VoiceSpectra voice_spectra(std::span<const std::vector<float>> low, bool two_apart, unsigned workers) {
  VoiceSpectra spectra;
  const std::size_t nc = low.size();
  const bool stereo = two_apart && nc >= 2;
  // Records the reading really used, not the request: one channel asked for as two_apart is stored
  // as false, and a later comparison with the separation still matches.
  spectra.stereo = stereo;
  if (nc == 0) return spectra;
  const jsmath::ExactFloatScope exact;
  const std::size_t len = low[0].size();
  // Rounded up so a partial last hop gets a frame. The first channel sets the count; where another
  // channel is shorter, read supplies zeros.
  const std::size_t frames = (len + kHop - 1) / kHop;
  VoiceFeatures& out = spectra.features;
  for (auto* v : {&out.frame_rms, &out.centre, &out.centre_ratio, &out.centre_weight, &out.modulation, &out.pitch_hz,
                  &out.harmonicity, &out.harmonic_count, &out.voice_band_share, &out.motion, &out.timbre_change,
                  &out.probability}) {
    v->assign(frames, 0.0f);
  }
  std::vector<float>& shares = spectra.shares;
  shares.assign(frames * 8, 0.0f);

  std::vector<double> window(kFrame);
  for (std::size_t k = 0; k < kFrame; ++k) {
    window[k] = 0.5 - 0.5 * chrome::cos((static_cast<double>(k) * 6.283185307179586) / 1023.0);
  }
  const Fft fft(kFrame);
  const std::vector<std::uint32_t>& order = fft.order();
  std::vector<double> window_ordered(kFrame);
  // The samples go into the transform already permuted, so the window is permuted once here to
  // match.
  for (std::size_t k = 0; k < kFrame; ++k) window_ordered[k] = window[order[k]];

  // Frames overhang both ends of the signal, and positions outside it read as 0. NaN and negative
  // zero also become plain 0.
  const auto read = [&](const std::vector<float>& x, std::int64_t at) -> double {
    if (at < 0 || at >= static_cast<std::int64_t>(x.size())) return 0.0;
    const double v = x[static_cast<std::size_t>(at)];
    return (v == 0.0 || std::isnan(v)) ? 0.0 : v;
  };
  const auto mean_of = [](const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x;
    // 0.0009765625 is 1 / 1024 and must follow kFrame.
    return s * 0.0009765625;
  };

  // Each frame writes only its own values, so pieces of frames run on the
  // workers with scratch of their own.
  constexpr std::size_t piece = 256;
  const std::size_t pieces = (frames + piece - 1) / piece;
  qv::parallel_for(pieces, workers, [&](std::size_t part) {
    const jsmath::ExactFloatScope piece_exact;
    std::vector<double> re(kFrame), im(kFrame), power(kBins), a(kFrame), b(kFrame);
    PitchScratch scratch;
    scratch.peaks.reserve(kBins);
    scratch.tried.reserve(32);
    for (std::size_t t = part * piece; t < std::min(frames, (part + 1) * piece); ++t) {
      // Centres frame t on t * 20 ms: frame 0 covers samples -512 to 511. The cast to a signed
      // type comes before the subtraction, which would otherwise wrap.
      const std::int64_t start = static_cast<std::int64_t>(t * kHop) - 512;
      std::fill(power.begin(), power.end(), 0.0);
      if (stereo) {
        for (std::size_t k = 0; k < kFrame; ++k) {
          const double l = read(low[0], start + static_cast<std::int64_t>(k));
          const double r = read(low[1], start + static_cast<std::int64_t>(k));
          a[k] = (l + r) * 0.5;
          b[k] = (l - r) * 0.5;
        }
        const double ma = mean_of(a), mb = mean_of(b);
        // Mid goes in as the real part and side as the imaginary part, so one transform serves
        // both. Removing each mean first keeps a constant offset from leaking into the low bins.
        for (std::size_t k = 0; k < kFrame; ++k) {  // straight into the transform's order
          re[k] = (a[order[k]] - ma) * window_ordered[k];
          im[k] = (b[order[k]] - mb) * window_ordered[k];
        }
        fft.run_reordered(re, im);
        // Starts at 1 because bin k is paired with bin 1024 - k, which for 0 lies past the end;
        // power[0] stays 0.
        for (std::size_t k = 1; k < kBins; ++k) {
          // The symmetry of a real signal's spectrum separates the two again: sums and differences
          // of bins k and 1024 - k give the mid and side magnitudes.
          const double m = chrome::hypot((re[k] + re[kFrame - k]) * 0.5, (im[k] - im[kFrame - k]) * 0.5);
          const double s = chrome::hypot((im[k] + im[kFrame - k]) * 0.5, (re[kFrame - k] - re[k]) * 0.5) * 0.75;
          // Side is taken off mid at three quarters strength. Identical channels keep all their
          // power, a sound in one channel only keeps a quarter of its mid magnitude, and opposite
          // channels give 0.
          const double d = js::max(0.0, m - s);
          power[k] = d * d;
        }
      } else {
        const double ncd = static_cast<double>(nc);
        for (std::size_t c = 0; c < nc; ++c) {
          for (std::size_t k = 0; k < kFrame; ++k) a[k] = read(low[c], start + static_cast<std::int64_t>(k));
          const double ma = mean_of(a);
          for (std::size_t k = 0; k < kFrame; ++k) {
            re[k] = (a[order[k]] - ma) * window_ordered[k];
            im[k] = 0.0;
          }
          fft.run_reordered(re, im);
          // Averages the powers, not the samples, so channels in opposite phase do not cancel.
          for (std::size_t k = 0; k < kBins; ++k) power[k] = power[k] + (im[k] * im[k] + re[k] * re[k]) / ncd;
        }
      }

      double bands[8];
      double total = 0.0;
      for (std::size_t i = 0; i < 8; ++i) {
        double s = 0.0;
        for (std::size_t k = kBandLo[i]; k <= kBandHi[i]; ++k) s += power[k];
        bands[i] = s;
        total += s;
      }
      const double v_floor = js::max(1e-12, total);
      for (std::size_t i = 0; i < 8; ++i) {
        // The squares of a frame's eight shares add up to about 1, so comparing two frames
        // compares the shape of the spectrum and not its loudness.
        shares[t * 8 + i] = static_cast<float>(std::sqrt(static_cast<double>(static_cast<float>(bands[i])) / v_floor));
      }
      // Doubling counts the mirrored upper half of the spectrum. 393216 is 1024 * 1024 * 0.375,
      // where 0.375 is the mean square of the Hann window, so a sine of amplitude 1 gives about
      // 0.707.
      out.frame_rms[t] = static_cast<float>(std::sqrt((total + total) / 393216.0));
      out.voice_band_share[t] = static_cast<float>((((bands[3] + bands[4]) + bands[5]) + bands[6]) / v_floor);
      // Near silence the pitch search is skipped and the three pitch series keep their 0.
      if (static_cast<double>(out.frame_rms[t]) > 1e-4) {
        const Pitch pitch = pitch_features(power, total, scratch);
        out.pitch_hz[t] = static_cast<float>(pitch.pitch_hz);
        out.harmonicity[t] = static_cast<float>(pitch.harmonicity);
        out.harmonic_count[t] = static_cast<float>(pitch.harmonic_count);
      }
    }
  });
  return spectra;
}

// Picks stereo by the same test as the overload it calls, so the spectra made here are not made a
// second time.
qv::Result<VoiceFeatures> extract_voice_features(std::span<const std::vector<float>> channels,
                                                 std::span<const std::vector<float>> low, const Hpss& separation,
                                                 double rate, unsigned workers) {
  // The spectra on the separation's own reading; the inputs are checked there.
  return extract_voice_features(channels, low, voice_spectra(low, channels.size() >= 2 && separation.stereo, workers),
                                separation, rate, workers);
}

qv::Result<VoiceFeatures> extract_voice_features(std::span<const std::vector<float>> channels,
                                                 std::span<const std::vector<float>> low, VoiceSpectra spectra,
                                                 const Hpss& separation, double rate, unsigned workers) {
  if (channels.empty() || low.size() != channels.size()) {
    return qv::make_error(qv::ErrorKind::internal, "voice features need a channel and its 8 kHz copy (" +
                                                       std::to_string(channels.size()) + " and " +
                                                       std::to_string(low.size()) + " given)");
  }
  const jsmath::ExactFloatScope exact;
  const Hpss* const hpss = &separation;
  const std::size_t nc = channels.size();
  const std::size_t len = low[0].size();
  const std::size_t frames = (len + kHop - 1) / kHop;
  const bool stereo = nc >= 2 && hpss->stereo;
  // Spectra made on another guess of the separation's stereo are made again.
  if (spectra.stereo != stereo || spectra.features.frame_rms.size() != frames || spectra.shares.size() != frames * 8)
    spectra = voice_spectra(low, stereo, workers);

  // Moves only the features out; shares stays in spectra and is read through the reference until
  // the end.
  VoiceFeatures out = std::move(spectra.features);
  const std::vector<float>& shares = spectra.shares;
  out.step = 0.02;
  out.duration = static_cast<double>(channels[0].size()) / rate;

  constexpr std::size_t piece = 256;
  const std::size_t pieces = (frames + piece - 1) / piece;
  qv::parallel_for(pieces, workers, [&](std::size_t part) {
    const jsmath::ExactFloatScope piece_exact;
    for (std::size_t t = part * piece; t < std::min(frames, (part + 1) * piece); ++t) {
      // Converts the frame's time to a position in the separation's frames: with frame_seconds
      // 0.04, frame 50 at 1 s reads position 25.
      const double x = (static_cast<double>(t) * 0.02) / hpss->frame_seconds;
      const double centre = sample_series(hpss->centre_level, x);
      const double side = sample_series(hpss->side_level, x);
      const double full = sample_series(hpss->level, x);
      out.centre[t] = static_cast<float>(centre);
      out.centre_ratio[t] = static_cast<float>(centre / js::max(1e-6, full));
      out.centre_weight[t] = stereo ? static_cast<float>(centre / js::max(1e-6, side + centre)) : 1.0f;
    }
  });

  const std::size_t n = frames;
  // Of the series written in this pass, a frame reads only its own entries; neighbours are read
  // from series that are already finished. With no frames there are no pieces, so n - 1 is not
  // evaluated.
  qv::parallel_for(pieces, workers, [&](std::size_t part) {
    const jsmath::ExactFloatScope piece_exact;
    for (std::size_t t = part * piece; t < std::min(n, (part + 1) * piece); ++t) {
      const std::size_t lo = t >= 10 ? t - 10 : 0;
      const std::size_t hi = std::min(n - 1, t + 10);
      double sum = 0.0;
      for (std::size_t j = lo; j <= hi; ++j) sum += out.centre[j];
      const double mean = sum / js::max(1.0, static_cast<double>(hi - lo + 1));
      if (mean > 1e-5) {
        double d = 0.0, k = 0.0;
        for (std::size_t j = lo; j + 2 <= hi; ++j) {
          d += std::fabs(static_cast<double>(out.centre[j + 2]) - static_cast<double>(out.centre[j]));
          k += 1.0;
        }
        // Mean change of the centre level over two frames, relative to its mean within 10 frames
        // either side: 0.08 or less gives 0, 0.21 gives 0.5 and 0.34 gives 1.
        out.modulation[t] = static_cast<float>(clamp01(((d / js::max(1.0, k)) / mean - 0.08) / 0.26));
      }

      double jitter = 0.0, distance = 0.0, accepted = 0.0;
      // Pairs lie two frames apart, so u starts at 2 at the earliest. A song of one or two frames
      // has no pair and gets motion 0.
      const std::size_t u_lo = std::max<std::size_t>(2, t >= 8 ? t - 8 : 0);
      const std::size_t u_hi = std::min(n - 1, t + 4);
      for (std::size_t u = u_lo; u <= u_hi; ++u) {
        const double rms_u = out.frame_rms[u], rms_p = out.frame_rms[u - 2];
        const double h_u = out.harmonicity[u], h_p = out.harmonicity[u - 2];
        // Written as a negated test so that a NaN also skips the pair.
        if (!(rms_u >= 1e-4 && rms_p >= 1e-4 && h_u >= 0.65 && h_p >= 0.65)) continue;
        const double ratio = rms_u / rms_p;
        if (!(ratio >= 0.55 && ratio <= 1.8)) continue;
        const double p_u = out.pitch_hz[u], p_p = out.pitch_hz[u - 2];
        if (p_u != 0.0 && p_p != 0.0) {
          const double q = p_u / p_p;
          if (!(q < 0.0)) {
            // A leap of more than 150 cents is taken as another note or a tracking jump, and the
            // pair is dropped: 200 to 215 Hz (125 cents) passes, 200 to 220 Hz (165 cents) does
            // not.
            if (!valid_ratio(q) || !(std::fabs(1200.0 * chrome::log2(q)) <= 150.0)) continue;
          }
        }
        const double p_1 = out.pitch_hz[u - 1];
        const double h_1 = out.harmonicity[u - 1];
        if (p_u != 0.0 && p_1 != 0.0 && h_u > 0.35 && h_1 > 0.35) {
          const double r = p_u / p_1;
          if (!(r < 0.0) && valid_ratio(r)) {
            const double cents = std::fabs(1200.0 * chrome::log2(r));
            // Steps of 100 cents or more add nothing here, but the pair still counts in accepted
            // and so lowers the mean.
            if (cents < 100.0) jitter += cents;
          }
        }
        double sq = 0.0;
        for (std::size_t i = 0; i < 8; ++i) {
          const double dv = static_cast<double>(shares[u * 8 + i]) - static_cast<double>(shares[(u - 2) * 8 + i]);
          sq += dv * dv;
        }
        distance += std::sqrt(sq);
        accepted += 1.0;
      }
      out.timbre_change[t] = static_cast<float>(clamp01((distance / js::max(1.0, accepted) - 0.025) / 0.135));
      // A mean pitch step of 1 cent or less gives 0, 6.5 cents 0.5 and 12 cents 1. Without
      // accepted pairs both this and timbre_change are 0.
      const double j = clamp01((jitter / js::max(1.0, accepted) - 1.0) / 11.0);

      const double tc = out.timbre_change[t];
      const double ratio = out.centre_ratio[t];
      // Where the centre is weak, pitch jitter counts fully only if the timbre moves too: j = 1
      // with tc = 0 gives 0.18 instead of 1.
      out.motion[t] = static_cast<float>(js::max(tc, ratio < 0.65 ? (tc * 0.82 + 0.18) * j : j));

      // Ranges from 0.85 to 1.15, so the product below can pass 1 and needs its clamp.
      const double fx = ratio < 0.65 ? static_cast<double>(out.modulation[t]) * 0.3 + 0.85 : 1.0;
      const double fy = clamp01((static_cast<double>(out.harmonicity[t]) - 0.25) / (0.7 - 0.25));
      // One strong harmonic gives 0, two give 0.5, three or more give 1.
      const double fz = clamp01((static_cast<double>(out.harmonic_count[t]) - 1.0) * 0.5);
      const double fv = clamp01((static_cast<double>(out.voice_band_share[t]) - 0.002) / 0.033);
      const double fr = clamp01((ratio - 0.06) / 0.12);
      const double fs = stereo ? clamp01((static_cast<double>(out.centre_weight[t]) - 0.32) / 0.18) : 1.0;
      const double motion = out.motion[t];
      // A product, so a single factor at 0 rules the voice out, while a motionless frame still
      // keeps a tenth. With the other factors at 1, motion 0.5 gives 0.55. The brackets fix the
      // order of multiplication and with it the last bits of the result.
      out.probability[t] = static_cast<float>(clamp01((((fx * ((motion * 0.9 + 0.1) * ((fy * fz) * fv))) * fr) * fs)));
    }
  });
  return out;
}

}  // namespace qvsound::voice
