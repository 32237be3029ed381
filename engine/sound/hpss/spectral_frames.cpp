/*
 * Turns windowed stretches of audio into band magnitudes, flatness and centre and side levels, and
 * selects medians for later filtering. An FftPlan holds tables that fft_in_place only reads;
 * StftRing points at one plan and reuses its work buffers in compute_frame, so a frame's results
 * last in its slot and in two running totals. The first two channels share one complex transform
 * and further channels take one each. Median selection is independent of the ring: MedianNetwork
 * works on blocks of eight columns and falls back to median_of.
 */
#include "sound/hpss/spectral_frames.h"

#include <bit>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "sound/jsmath/clones.h"
#include "sound/jsmath/lanes.h"
#include "sound/jsmath/jsmath.h"


namespace qvsound::hpss {

namespace chrome = jsmath::chrome;

FftPlan FftPlan::build(std::size_t n) {
  FftPlan plan;
  // n & (n - 1) clears the lowest set bit, so only a power of two gives 0: 1000 & 999 is 992 and
  // is refused. The upper limit keeps indices within the 32-bit bitrev entries.
  if (n < 2 || (n & (n - 1)) != 0 || n > (std::size_t{1} << 30)) return plan;
  plan.size = n;
  plan.bitrev.assign(n, 0);
  for (std::size_t i = 1; i < n; ++i) {
    // Adds one to the previous entry with the bits mirrored: the carry starts at the top bit and
    // runs downwards. For n = 8, entry 4 has its top bit set, so that bit is cleared and the next
    // one set, giving 2; the whole table is 0, 4, 2, 6, 1, 5, 3, 7.
    std::size_t v = plan.bitrev[i - 1];
    std::size_t bit = n / 2;
    while (bit != 0 && (v & bit) != 0) {
      v &= ~bit;
      bit >>= 1;
    }
    v |= bit;
    plan.bitrev[i] = static_cast<std::uint32_t>(v);
  }
  const double nd = static_cast<double>(n);
  plan.cos.resize(n / 2);
  plan.sin.resize(n / 2);
  for (std::size_t k = 0; k < n / 2; ++k) {
    const double angle = (static_cast<double>(k) * -6.283185307179586) / nd;
    plan.cos[k] = chrome::cos(angle);
    plan.sin[k] = chrome::sin(angle);
  }
  // Stages are appended smallest first, so the one of half h begins after 1 + 2 + ... + h / 2 = h
  // - 1 entries. fft_in_place computes its table offsets from this order.
  for (std::size_t half = 1; half < n; half *= 2) {
    for (std::size_t i = 0; i < half; ++i) {
      plan.stage_cos.push_back(plan.cos[i * (n / (2 * half))]);
      plan.stage_sin.push_back(plan.sin[i * (n / (2 * half))]);
    }
  }
  plan.window.resize(n);
  double power = 0.0;
  // For n = 4 the window is 0, 0.5, 1, 0.5 and the power 1.5, which is 3/8 of n. StftRing divides
  // by this sum to make levels independent of the window.
  for (std::size_t i = 0; i < n; ++i) {
    const double c = chrome::cos((static_cast<double>(i) * 6.283185307179586) / nd);
    plan.window[i] = 0.5 - c * 0.5;
    power += plan.window[i] * plan.window[i];
  }
  plan.window_power = power;
  return plan;
}

const FftPlan& cached_plan_1024() {
  // Built once per process and never freed.
  static const FftPlan PLAN_1024 = FftPlan::build(1024);
  return PLAN_1024;
}

using lanes::butterflies;
using lanes::Four;

QV_FMA_CLONES void fft_in_place(std::span<double> re, std::span<double> im, const FftPlan& plan) {
  const std::size_t n = plan.size;
  if (n == 0 || re.size() != n || im.size() != n) return;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = plan.bitrev[i];
    // Reversal is its own inverse, so swapping only when i < j moves each pair once; without the
    // test the second visit would undo the first.
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  double* const r = re.data();
  double* const m = im.data();
  std::size_t span = 2;
  if (n >= 16) {
    // In the stage of half 2 the twiddle step is n / 4, hence entries 0 and n / 4 of the full
    // table.
    const double w2r[2] = {plan.cos[0], plan.cos[n / 4]}, w2i[2] = {plan.sin[0], plan.sin[n / 4]};
    lanes::first_two_stages(r, m, n, plan.cos[0], plan.sin[0], w2r, w2i);
    lanes::later_stages(r, m, n, plan.stage_cos.data(), plan.stage_sin.data(), 4);
    return;
  }
  // Reached only for n = 2, 4 and 8. Four butterflies at once fit only the last stage of n = 8;
  // the other stages run singly.
  for (; span <= n; span *= 2) {
    const std::size_t half = span / 2;
    const double* const wr = plan.stage_cos.data() + (half - 1);
    const double* const wi = plan.stage_sin.data() + (half - 1);
    for (std::size_t b = 0; b < n; b += span) {
      std::size_t i = 0;
      for (; i + 4 <= half; i += 4) butterflies<Four>(wr + i, wi + i, r + b + i, m + b + i, half);
      for (; i < half; ++i) butterflies<double>(wr + i, wi + i, r + b + i, m + b + i, half);
    }
  }
}

float median_of(std::span<float> v, std::size_t n) {
  if (n == 0 || n > v.size()) return 0.0f;
  using I = std::ptrdiff_t;
  const I k = static_cast<I>(n / 2);
  I lo = 0;
  I hi = static_cast<I>(n) - 1;
  // Index k is the one place that must end up right, so each round keeps only the part holding it.
  // {4, 1, 3, 2} becomes 1, 2, 3, 4 around pivot 2 with j = 0 and i = 2; lo moves to 2 and the
  // next round settles v[2] = 3.
  while (lo < hi) {
    const I mid = (lo + hi) / 2;
    if (v[lo] > v[mid]) std::swap(v[lo], v[mid]);
    float pivot = v[mid];
    if (pivot > v[hi]) {
      v[mid] = v[hi];
      v[hi] = pivot;
      if (v[lo] > v[mid]) std::swap(v[lo], v[mid]);
      pivot = v[mid];
    }
    I i = lo;
    I j = hi;
    // Values equal to the pivot stop both scans and are swapped, so i and j still advance over
    // duplicates. The range tests bound the scans even when a NaN defeats the ordering of the
    // three sampled values.
    do {
      while (i <= hi && v[i] < pivot) ++i;
      while (j >= lo && v[j] > pivot) --j;
      if (i <= j) {
        std::swap(v[i], v[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    // If k lies strictly between j and i, it already holds the pivot value; both limits then cross
    // and the outer loop ends.
    if (j < k) lo = i;
    if (k < i) hi = j;
  }
  return v[k];
}

MedianNetwork::MedianNetwork(std::size_t n) : n_(n) {
  // Sizes outside 2 to 64 leave pairs_ empty, which medians takes as the sign to work column by
  // column. Its block buffer has 64 rows, so the upper limit must not grow alone.
  if (n < 2 || n > 64) return;
  // Batcher's odd-even merge sort for n values.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> all;
  for (std::size_t p = 1; p < n; p <<= 1) {
    for (std::size_t k = p; k >= 1; k >>= 1) {
      for (std::size_t j = k % p; j + k < n; j += 2 * k) {
        for (std::size_t i = 0; i < std::min(k, n - j - k); ++i) {
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p)) {
            all.emplace_back(static_cast<std::uint16_t>(i + j), static_cast<std::uint16_t>(i + j + k));
          }
        }
      }
    }
  }
  // Only the comparators that can reach index n/2.
  std::vector<bool> needed(n, false);
  needed[n / 2] = true;
  // Walks backwards from the wanted output: a comparator matters if either of its outputs is
  // needed later, and then both inputs are. For n = 8 the last comparators are (1,2), (3,4),
  // (5,6), and only (3,4) touches index 4.
  for (std::size_t c = all.size(); c-- > 0;) {
    const auto [a, b] = all[c];
    if (!needed[a] && !needed[b]) continue;
    needed[a] = needed[b] = true;
    pairs_.push_back(all[c]);
  }
  std::reverse(pairs_.begin(), pairs_.end());
}

namespace {

using Eight = float __attribute__((vector_size(32)));
constexpr std::size_t kEight = 8;

QV_FMA_CLONES void run_network(std::span<const std::pair<std::uint16_t, std::uint16_t>> pairs, Eight* v) {
  for (const auto& [a, b] : pairs) {
    // Both values are copied first because v[a] is overwritten before v[b] is formed. The choice
    // is made per lane, the smaller going to a.
    const Eight x = v[a], y = v[b];
    v[a] = y < x ? y : x;
    v[b] = y < x ? x : y;
  }
}

}  // namespace

void MedianNetwork::medians(std::span<const float* const> rows, std::size_t count, float* out) const {
  const std::size_t n = n_;
  if (n == 0 || rows.size() < n) {
    for (std::size_t c = 0; c < count; ++c) out[c] = 0.0f;
    return;
  }
  std::vector<float> one(n);
  // Gathers the column into a scratch copy, since median_of needs contiguous values and reorders
  // them.
  const auto alone = [&](std::size_t c) {
    for (std::size_t r = 0; r < n; ++r) one[r] = rows[r][c];
    out[c] = median_of(one, n);
  };
  if (pairs_.empty()) {
    for (std::size_t c = 0; c < count; ++c) alone(c);
    return;
  }
  Eight v[64];
  for (std::size_t c0 = 0; c0 < count; c0 += kEight) {
    const std::size_t width = std::min(kEight, count - c0);
    std::uint32_t top = 0;  // above 0x7f800000: NaN or signed negative
    for (std::size_t r = 0; r < n; ++r) {
      const float* row = rows[r] + c0;
      for (std::size_t l = 0; l < kEight; ++l) {
        // A short last block fills its spare lanes with its own first column, so nothing past
        // count is read and no new value enters the check below. With count = 21 the last block
        // has width 5.
        const float x = row[l < width ? l : 0];
        v[r][l] = x;
        top = std::max(top, std::bit_cast<std::uint32_t>(x));
      }
    }
    // One such value sends the whole block to median_of. Negative zero counts too: it compares
    // equal to 0.0 but has other bits.
    if (top > 0x7f800000u) {
      for (std::size_t l = 0; l < width; ++l) alone(c0 + l);
      continue;
    }
    run_network(pairs_, v);
    for (std::size_t l = 0; l < width; ++l) out[c0 + l] = v[n / 2][l];
  }
}

}  // namespace qvsound::hpss

namespace qvsound::compute_hpss {

namespace chrome = jsmath::chrome;

StftRing::StftRing(const Setup& setup)
    : plan_(setup.plan),
      channels_(setup.channels),
      nc_(setup.channels.size()),
      frames_(setup.frames),
      hop_(setup.hop),
      groups_(setup.groups),
      slots_(setup.slots),
      c0_(setup.centre_begin),
      c1_(setup.centre_end),
      f0_(setup.flatness_begin),
      f1_(setup.flatness_end) {
  const std::size_t n = plan_->size;
  const std::size_t g = groups_->size();
  // At least 1, so the row stride stays valid when the centre range is empty.
  cn_ = std::max<std::size_t>(1, c1_ > c0_ ? c1_ - c0_ : 0);
  scale_ = 2.0 / (static_cast<double>(n) * plan_->window_power);
  band_.assign(slots_ * g, 0.0f);
  flatness_.assign(slots_, 0.0f);
  re_.assign(n, 0.0);
  im_.assign(n, 0.0);
  // Holds bins below n / 2 only, so no group may end beyond that; bin 0 is never filled.
  power_.assign(n / 2, 0.0);
  if (nc_ >= 2) {
    centre_.assign(slots_ * cn_, 0.0f);
    side_.assign(slots_ * cn_, 0.0f);
    cpow_.assign(n / 2, 0.0);
    spow_.assign(n / 2, 0.0);
  }
}

void StftRing::compute_frame(std::int64_t t, std::size_t slot) {
  const std::size_t n = plan_->size;
  const std::size_t g_count = groups_->size();
  if (g_count == 0 || slot >= slots_ || frames_ == 0) return;
  const std::int64_t last = static_cast<std::int64_t>(frames_) - 1;
  const std::int64_t clamped = std::clamp<std::int64_t>(t, 0, last);
  // Negative near the start: with hop 128 and n = 1024, frame 0 begins at -512. sample gives 0
  // outside the channel, so sample 0 meets the window's peak.
  const std::int64_t p = static_cast<std::int64_t>(hop_) * clamped - static_cast<std::int64_t>(n / 2);
  const std::size_t e = groups_->ends.back();
  const auto& window = plan_->window;

  const auto sample = [&](std::size_t c, std::size_t i) -> double {
    const std::int64_t at = p + static_cast<std::int64_t>(i);
    const std::vector<float>& x = channels_[c];
    if (at < 0 || at >= static_cast<std::int64_t>(x.size())) return 0.0;
    return static_cast<double>(x[static_cast<std::size_t>(at)]);
  };

  if (nc_ == 1) {
    for (std::size_t i = 0; i < n; ++i) {
      re_[i] = sample(0, i) * window[i];
      im_[i] = 0.0;
    }
    hpss::fft_in_place(re_, im_, *plan_);
    for (std::size_t k = 1; k < e; ++k) power_[k] = im_[k] * im_[k] + re_[k] * re_[k];
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      re_[i] = sample(0, i) * window[i];
      im_[i] = window[i] * sample(1, i);
    }
    hpss::fft_in_place(re_, im_, *plan_);
    // An empty centre range makes ce equal cb, so no bin qualifies; the index is clamped because
    // c0_ may then lie past the last group.
    const std::size_t cb = groups_->starts[c0_ < g_count ? c0_ : g_count - 1];
    const std::size_t ce = c1_ > c0_ ? groups_->ends[c1_ - 1] : cb;
    for (std::size_t k = 1; k < e; ++k) {
      const double o = re_[k], tt = im_[k];
      const double u = re_[n - k], v = im_[n - k];
      // Separates the two real channels packed as real and imaginary part, using bin k and its
      // mirror n - k: a + ib is the first spectrum, c + id the second. Starting at k = 1 keeps n -
      // k inside the buffer.
      const double a = (o + u) * 0.5;
      const double b = (tt - v) * 0.5;
      const double c = (tt + v) * 0.5;
      const double d = (u - o) * 0.5;
      power_[k] = (d * d + ((b * b + a * a) + c * c)) * 0.5;
      if (k >= cb && k < ce) {
        // Half the sum and half the difference of the channels. Spectrum values 3 and 1 give 4 and
        // 1, which add up to the mean power 5.
        const double mr = (a + c) * 0.5, mi = (b + d) * 0.5;
        const double sr = (a - c) * 0.5, si = (b - d) * 0.5;
        cpow_[k] = mr * mr + mi * mi;
        spow_[k] = sr * sr + si * si;
      }
    }
    if (nc_ > 2) {
      const double ncd = static_cast<double>(nc_);
      // power_ holds the mean of two channels, so 2 / nc turns it into their share of the mean
      // over all; the loop adds the rest. Centre and side still come from the first two.
      const double share = 2.0 / ncd;
      for (std::size_t k = 1; k < e; ++k) power_[k] = power_[k] * share;
      for (std::size_t c = 2; c < nc_; ++c) {
        for (std::size_t i = 0; i < n; ++i) {
          re_[i] = sample(c, i) * window[i];
          im_[i] = 0.0;
        }
        hpss::fft_in_place(re_, im_, *plan_);
        for (std::size_t k = 1; k < e; ++k) power_[k] = (im_[k] * im_[k] + re_[k] * re_[k]) / ncd + power_[k];
      }
    }
  }

  float* band = band_.data() + slot * g_count;
  double sum_log = 0.0, sum_q = 0.0;
  std::size_t m = 0;
  flat_in_.clear();
  for (std::size_t g = 0; g < g_count; ++g) {
    double s = 0.0;
    for (std::size_t k = groups_->starts[g]; k < groups_->ends[g]; ++k) s += power_[k];
    const double scaled = s * scale_;
    band[g] = static_cast<float>(std::sqrt(scaled));
    if (g >= f0_ && g < f1_) {
      const double q = scaled / static_cast<double>(groups_->ends[g] - groups_->starts[g]);
      // The small offset keeps the logarithm finite for a silent group; the same offset in the
      // divisor below makes total silence come out near 1.
      flat_in_.push_back(q + 1e-18);
      sum_q += q;
      ++m;
    }
  }
  // The logs at once, then summed in group order.
  flat_log_.resize(flat_in_.size());
  chrome::log_many(flat_in_, flat_log_);
  for (const double l : flat_log_) sum_log += l;
  if (m > 0) {
    const double md = static_cast<double>(m);
    // Geometric mean over arithmetic mean of the groups' power per bin: 1 and 4 give 2 / 2.5 =
    // 0.8.
    flatness_[slot] = static_cast<float>(chrome::exp(sum_log / md) / (sum_q / md + 1e-18));
  } else {
    flatness_[slot] = 0.0f;
  }

  if (nc_ >= 2 && c1_ > c0_) {
    // Tests t, not the clamped frame, so repeated edge frames fill their slots without adding to
    // the totals. Computing a song frame twice counts it twice.
    const bool real = t >= 0 && t <= last && t >= total_from_ && t < total_to_;
    for (std::size_t g = c0_; g < c1_; ++g) {
      double cs = 0.0, ss = 0.0;
      for (std::size_t k = groups_->starts[g]; k < groups_->ends[g]; ++k) {
        cs += cpow_[k];
        ss += spow_[k];
      }
      cs = cs * scale_;
      ss = ss * scale_;
      centre_[slot * cn_ + (g - c0_)] = static_cast<float>(std::sqrt(cs));
      side_[slot * cn_ + (g - c0_)] = static_cast<float>(std::sqrt(ss));
      if (real) {
        centre_total_ += cs;
        side_total_ += ss;
      }
    }
  }
}

}  // namespace qvsound::compute_hpss
