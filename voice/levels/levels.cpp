/*
 * Sums cross-faded energy per 10 ms frame chunk by chunk, then turns it into levels and drum hits
 * at the end. add_stems adds weighted mean squares to one vector and the weights to its twin;
 * finish divides the two, so overlapping chunks blend without knowing of each other. The drum stem
 * is split by filters into four band energies on a second, 5 ms grid, which finish hands to
 * extract_separated_drum_hits for onset curves, drum scores and at last peak picking in pick_hits.
 */
#include "levels/levels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "sound/jsmath/jsmath.h"

namespace qvvoice {
namespace {

namespace chrome = qvsound::jsmath::chrome;

// round_fixed needs more than 64 bits: a 53-bit mantissa times 10^5 takes 70.
__extension__ typedef unsigned __int128 Uint128;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// max and min that keep a not-a-number operand.
double max_nan(double a, double b) { return std::isnan(a) || std::isnan(b) ? nan_value : std::max(a, b); }
double min_nan(double a, double b) { return std::isnan(a) || std::isnan(b) ? nan_value : std::min(a, b); }
double clamp01(double v) { return std::isnan(v) ? v : std::min(std::max(v, 0.0), 1.0); }
double max0(double v) { return std::isnan(v) ? v : std::max(v, 0.0); }

// Sample `index` of a channel, not-a-number past its end.
double sample(std::span<const float> channel, double index) {
  // The negated test also catches a not-a-number index, which must not reach the cast.
  if (!(index >= 0) || index >= static_cast<double>(channel.size())) return nan_value;
  return channel[static_cast<std::size_t>(index)];
}

// Mean square of (left² + right²) / 2 over [lo, hi).
double mean_square(const StemView& stem, double lo, double hi) {
  double sum = 0;
  // One sample past the end of either channel makes the whole sum not-a-number.
  for (double k = lo; k < hi; k += 1) {
    double l = sample(stem.left, k), r = sample(stem.right, k);
    sum += (l * l + r * r) * 0.5;
  }
  // An empty window is divided by 1 and gives 0, not 0 / 0.
  return sum / std::max(hi - lo, 1.0);
}

// Triangular weight of position p in a chunk of `valid` samples, 1 in the middle and falling
// towards both ends. It is held to at least 0.001, so a frame seen only at a chunk's edge still
// has a weight to divide by. With 200 samples, p = 50 gives 1 - |100 / 199 - 1| = 0.5025.
double crossfade(double p, double valid, std::uint64_t count) {
  if (count == 1) return 1.0;
  double w = 1.0 - std::fabs(2.0 * p / std::max(valid - 1.0, 1.0) - 1.0);
  return std::isnan(w) ? w : std::max(w, 0.001);
}

// Maps float bits to integers that sort in total order: negatives are inverted, so larger
// magnitudes come first, and positives get the top bit, which puts them above. -1 (0xBF800000)
// becomes 0x407FFFFF and 1 (0x3F800000) becomes 0xBF800000.
uint32_t total_order_key(float v) {
  uint32_t b = std::bit_cast<uint32_t>(v);
  return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

double percentile_f32(std::vector<float> v, double fraction) {
  if (v.empty()) return 0;
  // std::sort needs a strict weak ordering, which plain < on floats is not once not-a-number is
  // present.
  std::sort(v.begin(), v.end(), [](float a, float b) { return total_order_key(a) < total_order_key(b); });
  // Five values at 0.95 give floor(4.75) = 4, the last one; a fraction of 1 gives 5 and is held to
  // 4.
  double at = std::floor(fraction * static_cast<double>(v.size()));
  std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(std::max(at, 0.0)));
  return v[i];
}

// Transposed direct form II biquad.
struct Biquad {
  // s1 and s2 are the filter's memory, so one object serves one stretch of samples, fed in order.
  double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
  double run(double x) {
    double y = b0 * x + s1;
    // s1 needs the old s2, so it is updated first.
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
  }
};

Biquad biquad(double f, double rate, bool high_pass) {
  // The corner stays below half the sample rate: at 8000 Hz, a request for 5200 Hz becomes 3600
  // Hz.
  double omega = 2 * M_PI * std::min(f, 0.45 * rate) / rate;
  double c = chrome::cos(omega), alpha = chrome::sin(omega) / 1.44;
  double a0 = 1 + alpha;
  Biquad q;
  if (high_pass) {
    q.b0 = q.b2 = (1 + c) / 2 / a0;
    q.b1 = -(1 + c) / a0;
  } else {
    q.b0 = q.b2 = (1 - c) / 2 / a0;
    q.b1 = (1 - c) / a0;
  }
  q.a1 = -2 * c / a0;
  q.a2 = (1 - alpha) / a0;
  return q;
}

// Weighted mean energy to rms. A frame without weight stays 0, while a not-a-number sum with a
// positive weight comes out as not-a-number.
std::vector<double> finished_levels(const std::vector<double>& sum, const std::vector<double>& weight) {
  std::vector<double> out(sum.size(), 0.0);
  for (std::size_t g = 0; g < sum.size(); ++g) {
    if (weight[g] > 0) out[g] = round_fixed(std::sqrt(sum[g] / weight[g]), 5);
  }
  return out;
}

// Mean of x over [u + s, u + t) from prefix sums.
double window_mean(const std::vector<double>& prefix, std::size_t n, std::size_t u, std::size_t s, std::size_t t) {
  // Near the end of the data the window shrinks and then is empty, giving 0 / 1 = 0. Needs s <= t,
  // as b - a is unsigned. With n = 10, u = 8, s = 1 and t = 8, just element 9 counts.
  std::size_t a = std::min(n, u + s), b = std::min(n, u + t);
  return (prefix[b] - prefix[a]) / static_cast<double>(std::max<std::size_t>(b - a, 1));
}

// p[i] is the sum of the first i values, so p[b] - p[a] sums [a, b) without a loop. One
// not-a-number value spoils all later entries.
std::vector<double> prefix_sums(std::span<const float> x, bool squares) {
  std::vector<double> p(x.size() + 1, 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    double v = x[i];
    p[i + 1] = p[i] + (squares ? v * v : v);
  }
  return p;
}

std::size_t frames_of(double seconds, double dt) { return static_cast<std::size_t>(round_half_up(seconds / dt)); }

double largest(std::span<const float> v) {
  double m = 0;
  for (float x : v) {
    if (!std::isnan(x) && x > m) m = x;
  }
  return m;
}

}  // namespace

double round_half_up(double x) {
  if (!std::isfinite(x)) return x;
  double f = std::floor(x);
  // Comparing the fraction avoids floor(x + 0.5), where the addition itself can round up. Halves
  // go up for negatives too: -2.5 gives -2.
  return x - f >= 0.5 ? f + 1 : f;
}

// Works in integers on the exact binary value, so a tie is judged on the double itself and not on
// a product already rounded. Sign is set aside and put back, so rounding goes by magnitude.
double round_fixed(double x, int decimals) {
  if (!std::isfinite(x) || std::fabs(x) >= 1e21) return x;
  if (x == 0) return 0.0;
  int exponent = 0;
  double mantissa = std::frexp(std::fabs(x), &exponent);  // |x| = mantissa x 2^exponent, mantissa in [0.5, 1)
  // A double has 53 significant bits, so this scaling makes the mantissa whole without loss.
  Uint128 m = static_cast<Uint128>(std::ldexp(mantissa, 53));
  exponent -= 53;
  Uint128 scaled = m;
  for (int i = 0; i < decimals; ++i) scaled *= 10;
  // Stays 0 for shifts of 127 and more: at five decimals `scaled` is below 2^70, far under half a
  // unit there.
  Uint128 n = 0;
  if (exponent >= 0) {
    // With |x| below 1e21 this fits in 128 bits for up to 17 decimals, since 1e38 is less than
    // 2^128.
    n = scaled << exponent;
  } else if (-exponent < 127) {
    int shift = -exponent;
    // Adding half the divisor first sends ties up: 0.015625 at five decimals is 1562.5 and becomes
    // 1563.
    n = (scaled + (static_cast<Uint128>(1) << (shift - 1))) >> shift;
  }
  double result = static_cast<double>(n) / std::pow(10.0, decimals);
  return x < 0 ? -result : result;
}

double percentile(std::span<const double> values, double fraction) {
  std::vector<float> v(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) v[i] = static_cast<float>(values[i]);
  return percentile_f32(std::move(v), fraction);
}

double percentile(std::span<const float> values, double fraction) {
  return percentile_f32({values.begin(), values.end()}, fraction);
}

// Levels at or below 2 % of the mix's 95th percentile are left out, so silent stretches don't pull
// the 90th percentile down. full is the largest of that percentile, 15 % of the reference and
// 0.0001, hence above zero even for silence. With a reference of 0.4 and active levels of 0.03,
// full is 0.06 and leak 0.008.
std::pair<double, double> voice_scale(std::span<const double> levels, std::span<const float> mix_rms) {
  double ref = percentile(mix_rms, 0.95);
  double floor = 0.02 * ref;
  std::vector<double> active;
  for (double v : levels) {
    if (v > floor) active.push_back(v);
  }
  double q = percentile(active, 0.9);
  return {round_fixed(max_nan(max_nan(q, 0.15 * ref), 0.0001), 5), round_fixed(floor, 5)};
}

std::vector<float> norm_by_percentiles(std::span<const float> v, double fraction) {
  // With a percentile as reference, the few values above it are clamped to 1 instead of shrinking
  // the rest.
  double ref = fraction >= 1 ? largest(v) : percentile(v, fraction);
  std::vector<float> out(v.size(), 0.0f);
  // Also taken when ref is not-a-number, so such input gives zeros, as near-silence does.
  if (!(ref > 1e-8)) return out;
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<float>(clamp01(v[i] * (1 / ref)));
  return out;
}

std::vector<float> onset_curve(std::span<const float> x, double dt) {
  std::vector<float> out(x.size(), 0.0f);
  if (x.empty()) return out;
  // At dt = 0.005, k is exp(-0.1437) = 0.866, so the average closes about 13 % of its gap per
  // frame.
  double k = chrome::exp(dt / -0.0348);
  double alpha = 1 - k;
  double s = x[0];
  for (std::size_t i = 1; i < x.size(); ++i) {
    // The average takes in x[i - 1], not x[i], so a jump at i is measured in full against the
    // past.
    s = (x[i - 1] - s) * alpha + s;
    out[i] = static_cast<float>(max0(x[i] - s));
  }
  return norm_by_percentiles(out, 0.995);
}

// Finds local peaks of q, drops those that fail the local threshold or a test of the rule, then
// walks back down the rise to date the hit. The rule's spans, apart from an empty extra, must
// cover q, as they are indexed without a check.
std::vector<qvsound::DrumHit> pick_hits(std::span<const float> q, const PickRule& rule, double dt) {
  const std::size_t n = q.size();
  std::vector<qvsound::DrumHit> hits;
  if (n < 3) return hits;
  const std::size_t W = std::max<std::size_t>(frames_of(1, dt), 8);
  const std::size_t G = std::max<std::size_t>(frames_of(rule.min_gap_seconds, dt), 1);
  const std::size_t B = std::max<std::size_t>(frames_of(0.025, dt), 2);
  auto s1 = prefix_sums(q, false), s2 = prefix_sums(q, true);
  // Starting at -G lets a first peak at any index pass the gap test.
  long long last = -static_cast<long long>(G);
  auto at = [&](std::size_t i) -> double { return i < n ? q[i] : 0.0; };
  for (std::size_t i = 1; i + 1 < n; ++i) {
    double qi = q[i];
    // Equal on the left is allowed but not on the right, so a flat top counts once, at its last
    // frame.
    if (!(qi >= q[i - 1] && qi > q[i + 1] && qi >= (i < 2 ? 0.0 : at(i - 2)) && qi >= at(i + 2))) continue;
    std::size_t lo = i - std::min(W, i), hi = std::min(n, i + W);
    double d = static_cast<double>(std::max<std::size_t>(hi - lo, 1));
    double mean = (s1[hi] - s1[lo]) / d;
    double var = (s2[hi] - s2[lo]) / d - mean * mean;
    // Mean plus 0.82 standard deviations over about a second each side, but at least 0.211.
    // Rounding can push var slightly below zero, hence the inner max before the root.
    double thr = std::max(std::sqrt(std::max(var, 0.0)) * 0.82 + mean, 0.211);
    double score = rule.score[i];
    // The gap runs from the last accepted peak; rejected ones don't count. With a rival_factor of
    // 1.371, a score of 0.5 survives a rival of up to 0.6855.
    if (thr > qi || rule.threshold > score || static_cast<long long>(i) - last < static_cast<long long>(G) ||
        rule.min_share > rule.share[i] || rule.rival[i] > rule.rival_factor * score ||
        (!rule.extra.empty() && rule.extra[i] * rule.extra_factor > score)) {
      continue;
    }
    // The walk back ends where q drops to this floor, or after B frames, which is 5 at dt = 0.005.
    double floor = std::max(mean, 0.3 * thr);
    std::size_t u = i;
    while (u > i - std::min(B, i) && q[u - 1] > floor) --u;
    // Time comes from the start of the rise, strength from the peak.
    hits.push_back({round_fixed(static_cast<double>(u) * dt, 4), round_fixed(clamp01(qi), 4)});
    last = static_cast<long long>(i);
  }
  return hits;
}

// Scores each frame as kick, snare and hat, and picks peaks from the first two; the hat score only
// competes. The other bands must have at least as many values as `low`.
qvsound::DrumHits extract_separated_drum_hits(std::span<const float> sub, std::span<const float> low,
                                              std::span<const float> mid, std::span<const float> high, double dt,
                                              double mix_level) {
  const std::size_t n = low.size();
  qvsound::DrumHits out;
  if (n < 3) return out;
  std::vector<float> total(n);
  for (std::size_t u = 0; u < n; ++u) total[u] = (low[u] + mid[u]) + high[u];
  // The stem has to stand out from the song: at a mix level of 0.4 its 95th percentile must exceed
  // 0.012.
  if (std::max(0.03 * mix_level, 0.0001) >= percentile(total, 0.95)) return out;

  std::vector<float> lc(n), mc(n), hc(n), hs(n);
  for (std::size_t u = 0; u < n; ++u) {
    lc[u] = static_cast<float>(std::log1p(80.0 * low[u]));
    mc[u] = static_cast<float>(std::log1p(55.0 * mid[u]));
    hc[u] = static_cast<float>(std::log1p(65.0 * high[u]));
  }
  for (std::size_t u = 0; u < n; ++u) {
    // The first and last frames stand in for their missing neighbours.
    double before = hc[u == 0 ? 0 : u - 1], after = hc[u + 1 < n ? u + 1 : n - 1];
    hs[u] = static_cast<float>(0.25 * before + 0.5 * hc[u] + 0.25 * after);
  }
  auto on_l = onset_curve(lc, dt), on_m = onset_curve(mc, dt), on_h = onset_curve(hs, dt);

  const std::size_t a1 = std::max<std::size_t>(frames_of(0.006, dt), 1);
  // Ends are kept past their starts, as window_mean needs. At dt = 0.005 the mid window covers
  // frames 1 to 7 after u, the high window 5 to 12 and the sub window 0 to 6.
  const std::size_t a2 = std::max<std::size_t>(frames_of(0.041, dt), a1 + 1);
  const std::size_t b1 = std::max<std::size_t>(frames_of(0.023, dt), 2);
  const std::size_t b2 = std::max<std::size_t>(frames_of(0.064, dt), b1 + 1);
  const std::size_t c = std::max<std::size_t>(frames_of(0.035, dt), 2);
  auto p_sub = prefix_sums(sub, false), p_mid = prefix_sums(mid, false), p_high = prefix_sums(high, false);

  std::vector<float> kick(n), snare(n), hat(n), kick_share(n), snare_share(n);
  for (std::size_t u = 0; u < n; ++u) {
    double mid_after = window_mean(p_mid, n, u, a1, a2);
    double high_after = window_mean(p_high, n, u, b1, b2);
    double sub_body = window_mean(p_sub, n, u, 0, c);
    double lo = low[u], mi = mid[u], hi = high[u];
    double s = lo + mi + hi + 1e-8;
    double low_share = lo / s, mid_share = mi / s, high_share = hi / s;
    // Each of these three factors runs from its added constant up to 1. Mid or sub energy that
    // lasts after the onset raises the snare or kick; high energy that lasts lowers the hat.
    double snare_body = clamp01(mid_after / (0.215 * lo + 0.02)) * 0.879 + 0.121;
    double kick_body = clamp01(sub_body / (0.476 * mi + 0.015)) * 0.813 + 0.187;
    double hat_decay = (1 - clamp01(high_after / (1.227 * hi + 0.015))) * 0.8280000000000001 + 0.172;
    double ol = on_l[u], om = on_m[u], oh = on_h[u];
    // Each onset gives up part of the others' onsets, so a hit that leaks across bands mainly
    // counts in its own.
    double kick_on = max0(ol - 0.259 * om);
    double hat_on = max0(oh - 0.128 * om - 0.042 * ol);
    double snare_on = max0(om - 0.177 * ol - 0.318 * oh);
    double k = kick_on * (2.4 * std::pow(low_share, 1.45) + 0.12) * (1 - 0.62 * high_share) * kick_body;
    // A large low share cuts the snare score, but a high share of 0.2 or more switches that cut
    // off, as 5 x 0.2 = 1.
    double sn = (2.15 * std::pow(mid_share, 1.25) + 0.16) * snare_on * (0.65 * min_nan(om + oh, 1) + 0.35) *
                snare_body * (1 - 0.88 * low_share * low_share * (1 - clamp01(5 * high_share)));
    double h = (2.55 * std::pow(high_share, 1.4) + 0.1) * hat_on * (1 - 0.62 * low_share) * hat_decay;
    kick[u] = static_cast<float>(k);
    snare[u] = static_cast<float>(sn);
    hat[u] = static_cast<float>(h);
    double t = static_cast<double>(kick[u]) + snare[u] + hat[u] + 1e-8;
    kick_share[u] = static_cast<float>(kick[u] / t);
    snare_share[u] = static_cast<float>(snare[u] / t);
  }

  // Scales to the largest score, so the fixed 0.211 in pick_hits is relative to the strongest hit.
  // The rules still get the unscaled scores.
  auto curve = [&](const std::vector<float>& v) {
    double m = largest(v);
    std::vector<float> out(n, 0.0f);
    if (m <= 1e-8) return out;
    for (std::size_t u = 0; u < n; ++u) out[u] = static_cast<float>(clamp01(v[u] * (1 / m)));
    return out;
  };
  auto kick_curve = curve(kick), snare_curve = curve(snare);
  // One threshold for both drums, so a drum that scores faintly beside the others yields no hits.
  double e = 0.142 * max_nan(max_nan(percentile(kick, 0.997), percentile(snare, 0.997)), percentile(hat, 0.997));

  // Kick and snare are each other's rival, and the snare must also hold against the hat. PickRule
  // holds only spans, so these vectors have to outlive the calls.
  out.kick = pick_hits(kick_curve, {kick, kick_share, 0.378, 0.095, snare, 1.371, {}, 0, e}, dt);
  out.snare = pick_hits(snare_curve, {snare, snare_share, 0.395, 0.085, kick, 1.8, hat, 0.887, e}, dt);
  return out;
}

VoiceLevels::VoiceLevels(std::span<const float> left, std::span<const float> right, double rate)
    : left_(left), right_(right), total_(left.size()), rate_(rate) {
  // The hop stays fractional so the grid doesn't drift: at 11025 Hz it is 110.25 samples, and only
  // the half window is rounded, to 110.
  hop_ = 0.01 * rate_;
  half_window_ = round_half_up(hop_);
  double frames = std::ceil(static_cast<double>(total_) / hop_);
  frames_ = frames > 0 ? static_cast<std::size_t>(frames) : 0;
  voice_sum_.assign(frames_, 0.0);
  voice_weight_.assign(frames_, 0.0);
  mix_rms_.assign(frames_, 0.0f);
  drum_step_ = std::max(0.005 * rate_, 1.0);
  double drum_frames = std::ceil(static_cast<double>(total_) / drum_step_);
  drum_frames_ = drum_frames > 0 ? static_cast<std::size_t>(drum_frames) : 0;
}

void VoiceLevels::add_stems(std::uint64_t index, const ChunkPlan& plan, const StemView& vocals,
                            const std::optional<StemView>& bass, const std::optional<StemView>& drums) {
  const std::uint64_t start = index * plan.step;
  if (start >= total_) return;
  // The last chunk can reach past the song, so only the remaining samples count; the check above
  // keeps the subtraction from wrapping.
  const std::uint64_t valid = std::min<std::uint64_t>(total_ - start, plan.segment);
  if (valid == 0) return;
  const double startd = static_cast<double>(start), validd = static_cast<double>(valid);
  // Non-empty vectors are how finish knows that bass was seen.
  if (bass && bass_sum_.empty()) {
    bass_sum_.assign(frames_, 0.0);
    bass_weight_.assign(frames_, 0.0);
  }
  const StemView song{left_, right_};
  if (frames_ > 0) {
    // Takes the frames centred inside this chunk: with a hop of 10, start 100 and 200 valid
    // samples, frames 10 to 29.
    const double first = std::ceil(startd / hop_);
    const double last = std::min(static_cast<double>(frames_ - 1), std::floor((startd + validd - 1) / hop_));
    for (double gd = first; gd <= last; gd += 1) {
      const auto g = static_cast<std::size_t>(gd);
      const double c = round_half_up(hop_ * gd);
      const double p = c - startd;
      const double w = crossfade(p, validd, plan.count);
      // The window is cut at the chunk's edges, and mean_square divides by the shortened length.
      const double lo = std::max(p - half_window_, 0.0), hi = std::min(validd, p + half_window_);
      voice_sum_[g] += mean_square(vocals, lo, hi) * w;
      voice_weight_[g] += w;
      if (bass) {
        bass_sum_[g] += mean_square(*bass, lo, hi) * w;
        bass_weight_[g] += w;
      }
      // Measured on the whole song, so the value doesn't depend on which chunk gets here first;
      // overlaps skip the work once it is non-zero.
      if (mix_rms_[g] == 0 || std::isnan(mix_rms_[g])) {
        const double mlo = std::max(c - half_window_, 0.0), mhi = std::min(static_cast<double>(total_), c + half_window_);
        mix_rms_[g] = static_cast<float>(std::sqrt(mean_square(song, mlo, mhi)));
      }
    }
  }

  if (!drums || drum_frames_ == 0) return;
  if (drum_sub_.empty()) {
    for (auto* list : {&drum_sub_, &drum_low_, &drum_mid_, &drum_high_, &drum_weight_}) list->assign(drum_frames_, 0.0);
  }
  // Filters start from zero state in each chunk. The mid band chains two of them, 240 Hz high-pass
  // into 5200 Hz low-pass.
  Biquad sub = biquad(95, rate_, false), low = biquad(190, rate_, false), mid_high = biquad(240, rate_, true),
         mid_low = biquad(5200, rate_, false), high = biquad(5200, rate_, true);
  // Samples past the drum stem's end are left out, whereas a voice or bass window there turns
  // not-a-number.
  const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(valid), drums->left.size(), drums->right.size()});
  double sums[4] = {0, 0, 0, 0};
  std::size_t count = 0, frame = 0, first_j = 0, last_j = 0;
  // Adds the gathered samples to their frame as mean energy times the cross-fade weight at their
  // midpoint.
  auto flush = [&]() {
    if (count == 0 || frame >= drum_frames_) return;
    double w = crossfade((static_cast<double>(first_j) + static_cast<double>(last_j)) / 2, validd, plan.count);
    double share = w / static_cast<double>(count);
    drum_sub_[frame] += sums[0] * share;
    drum_low_[frame] += sums[1] * share;
    drum_mid_[frame] += sums[2] * share;
    drum_high_[frame] += sums[3] * share;
    drum_weight_[frame] += w;
  };
  for (std::size_t j = 0; j < n; ++j) {
    double x = (static_cast<double>(drums->left[j]) + drums->right[j]) * 0.5;
    double bands[4] = {sub.run(x), low.run(x), mid_low.run(mid_high.run(x)), high.run(x)};
    double fe = std::floor((startd + static_cast<double>(j)) / drum_step_);
    std::size_t e = std::min<std::size_t>(drum_frames_ - 1, static_cast<std::size_t>(fe));
    // Samples come in order, so a new frame number means the previous frame is complete.
    if (count > 0 && e != frame) {
      flush();
      count = 0;
      for (double& s : sums) s = 0;
    }
    if (count == 0) {
      frame = e;
      first_j = j;
    }
    for (int b = 0; b < 4; ++b) sums[b] += bands[b] * bands[b];
    last_j = j;
    ++count;
  }
  // No later sample closes the last frame.
  flush();
}

qvsound::Voice VoiceLevels::finish() && {
  qvsound::Voice voice;
  voice.rms = finished_levels(voice_sum_, voice_weight_);
  voice.dt = 0.01;
  std::tie(voice.full, voice.leak) = voice_scale(voice.rms, mix_rms_);
  // Computed again because voice_scale returns only rounded values derived from it.
  const double ref = percentile(mix_rms_, 0.95);
  if (!bass_sum_.empty()) {
    qvsound::StemEnvelope bass;
    bass.rms = finished_levels(bass_sum_, bass_weight_);
    bass.dt = 0.01;
    const double floor = 0.02 * ref;
    std::vector<double> active;
    for (double v : bass.rms) {
      if (v > floor) active.push_back(v);
    }
    bass.full = round_fixed(max_nan(max_nan(percentile(active, 0.95), 0.15 * ref), 0.0001), 5);
    bass.leak = round_fixed(floor, 5);
    voice.bass = std::move(bass);
  }
  if (!drum_sub_.empty()) {
    std::vector<float> bands[4];
    const std::vector<double>* sums[4] = {&drum_sub_, &drum_low_, &drum_mid_, &drum_high_};
    for (int b = 0; b < 4; ++b) {
      bands[b].assign(drum_frames_, 0.0f);
      for (std::size_t k = 0; k < drum_frames_; ++k) {
        if (drum_weight_[k] > 0) bands[b][k] = static_cast<float>(std::sqrt((*sums[b])[k] / drum_weight_[k]));
      }
    }
    // Set even when no hit is found, so a record without drums differs from one with silent drums.
    voice.drums = extract_separated_drum_hits(bands[0], bands[1], bands[2], bands[3], 0.005, ref);
  }
  return voice;
}

}  // namespace qvvoice
