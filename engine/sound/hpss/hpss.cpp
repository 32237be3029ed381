/*
 * Separates percussive from harmonic energy with median filters and writes 23 values per frame.
 * compute_hpss checks its input, derives transform size, hop and median lengths, then turns
 * frequency limits into group ranges through bin_groups and group_range. The frames are cut into
 * chunks; each chunk has its own StftRing and scratch rows, reads the shared settings and writes
 * only its own frames of the presized output. Inside a chunk the frames must run in rising order,
 * because medians, flux and interpolated stereo values use rows left by earlier frames. The stereo
 * totals are compared after the last chunk and decide whether the centre and side levels stand.
 */
#include "sound/hpss/hpss.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "base/parallel.h"

#include "sound/hpss/spectral_frames.h"
#include "sound/jsmath/exact_float.h"
#include "sound/jsmath/jsmath.h"
#include "sound/jsmath/script.h"

namespace qvsound::hpss {

namespace chrome = jsmath::chrome;

namespace {

// Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3. NaN comes back as NaN.
double round_half_up(double v) {
  const double f = std::floor(v);
  return (v - f >= 0.5) ? f + 1.0 : f;
}

std::size_t to_count(double v) { return js::saturate<std::size_t>(v); }

// An empty range divides by 1, so its flux is 0 and not 0/0.
double divisor(const GroupRange& r) { return static_cast<double>(std::max<std::size_t>(1, r.end - r.begin)); }

// min(a, m): a when a < m or m is NaN, else m.
double min_or_value(double a, double m) { return (a < m || std::isnan(m)) ? a : m; }

}  // namespace

// Groups widen with the frequency of their first bin. For n = 1024 at 24000 Hz a bin is 23.4375 Hz
// and the top bin is floor(11500 / 23.4375) = 490. Bin 25 (586 Hz) still stands alone, bin 26 (609
// Hz) opens the pairs, bin 78 (1828 Hz) the fours and bin 174 (4078 Hz) the eights. A NaN rate
// fails the positive test and gives no groups, like n below 4.
BinGroups bin_groups(std::size_t n, double rate) {
  BinGroups groups;
  if (n < 4 || !(rate > 0.0)) return groups;
  const double bin_hz = rate / static_cast<double>(n);
  const double top_d = std::floor(std::min(0.48 * rate, 11500.0) / bin_hz);
  const std::size_t top = std::min(n / 2 - 1, to_count(top_d));
  std::size_t s = 1;
  while (s <= top) {
    const double at = static_cast<double>(s) * bin_hz;
    const std::size_t width = at < 600.0 ? 1 : at < 1800.0 ? 2 : at < 4000.0 ? 4 : 8;
    // The last group is cut at the top bin, so it may hold fewer bins than its width: 486 to 490
    // in the example above.
    const std::size_t end = std::min(top + 1, s + width);
    groups.starts.push_back(s);
    groups.ends.push_back(end);
    // Midpoint of the first and last bin of the group; bins 26 and 27 give 26.5 * 23.4375 = 621.09
    // Hz.
    groups.centres.push_back(static_cast<float>(bin_hz * (static_cast<double>(s + end - 1) * 0.5)));
    s = end;
  }
  return groups;
}

// Relies on centres in rising order, as bin_groups makes them. With 23.4375 Hz bins, 30 to 100 Hz
// skips centre 23.4, takes 46.9, 70.3 and 93.75, and stops at 117.2, which gives [1, 4).
GroupRange group_range(const BinGroups& groups, double lo, double hi, bool upper_f64) {
  const float lo_f = static_cast<float>(lo);
  const float hi_f = static_cast<float>(hi);
  const std::size_t g_count = groups.size();
  std::size_t start = 0;
  while (start < g_count && groups.centres[start] < lo_f) ++start;
  std::size_t end = start;
  const auto above = [&](float centre) { return upper_f64 ? static_cast<double>(centre) > hi : centre > hi_f; };
  while (end < g_count && !above(groups.centres[end])) ++end;
  // The single group taken here can lie above hi. When lo is beyond the last centre, start equals
  // g_count and the range stays empty.
  if (end == start && start < g_count) end = start + 1;
  return {start, end};
}

// The table must keep the order of the fields in the header, since callers address series by
// number. An index past the end is clamped and gives level.
std::vector<float>& Hpss::series(std::size_t i) {
  std::vector<float>* all[series_count] = {
      &flux_30_100,    &flux_80_220,      &flux_150_350,     &flux_1k_3k,   &flux_3k_8k,     &flux_7k_top,
      &perc_30_100,    &perc_80_220,      &perc_150_350,     &perc_1k_3k,   &perc_3k_8k,     &perc_7k_top,
      &perc_share_low, &perc_share_1k_8k, &perc_share_3k_8k, &flatness,     &harm_30_100,    &harm_30_250,
      &harm_180_3600,  &centre_level,     &side_level,       &level_180_3600, &level};
  return *all[std::min(i, series_count - 1)];
}

// The cast only reuses the lookup above, which picks a reference and changes nothing.
const std::vector<float>& Hpss::series(std::size_t i) const { return const_cast<Hpss*>(this)->series(i); }

std::optional<unsigned> hardware_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  // The standard library returns 0 when it cannot tell the count, so 0 must not reach use_fast as
  // a real number below 5.
  if (n == 0) return std::nullopt;
  return n;
}

bool use_fast(HpssMode mode, double duration_seconds, std::optional<unsigned> threads) {
  switch (mode) {
    case HpssMode::Full: return false;
    case HpssMode::Fast: return true;
    case HpssMode::Auto: break;
  }
  if (duration_seconds > 90.0) return true;
  return threads.has_value() && *threads < 5;
}

// Blocks hold 480 samples at 24 kHz and never fewer than 64. All channels of a block go into one
// mean square, divided by the real block length, so a short last block is not diluted.
float track_loud_rms(std::span<const std::vector<float>> channels, double rate) {
  if (channels.empty() || channels[0].empty()) return 0.0f;
  const std::size_t len = channels[0].size();
  const std::size_t block = std::max<std::size_t>(64, to_count(round_half_up(rate * 0.02)));
  const std::size_t count = (len + block - 1) / block;
  const double nc = static_cast<double>(channels.size());
  std::vector<float> values(count);
  for (std::size_t b = 0; b < count; ++b) {
    const std::size_t from = b * block;
    const std::size_t to = std::min(len, from + block);
    double sum = 0.0;
    for (const std::vector<float>& ch : channels) {
      const std::size_t stop = std::min(to, ch.size());
      for (std::size_t i = from; i < stop; ++i) {
        const double x = ch[i];
        // Skipped samples still count in the divisor, as if they were 0. Leaving them out also
        // keeps NaN away from std::sort, which needs a consistent order.
        if (!std::isfinite(x)) continue;
        sum += x * x;
      }
    }
    values[b] = static_cast<float>(std::sqrt(sum / (static_cast<double>(to - from) * nc)));
  }
  std::sort(values.begin(), values.end());
  // With 100 blocks this picks index 95; with one block floor(0.95) = 0 picks that block.
  const std::size_t at = std::min(count - 1, to_count(std::floor(static_cast<double>(count) * 0.95)));
  return values[at];
}

qv::Result<Hpss> compute_hpss(std::span<const std::vector<float>> channels, const HpssOptions& options, double rate) {
  return compute_hpss(channels, options, rate, hardware_threads());
}

qv::Result<Hpss> compute_hpss(std::span<const std::vector<float>> channels, const HpssOptions& options, double rate,
                              std::optional<unsigned> threads, unsigned workers) {
  // The emptiness tests come first because channels[0] is read next. Writing the rate test as a
  // negated >= also rejects NaN.
  if (channels.empty() || channels[0].empty() || !std::isfinite(rate) || !(rate >= 16000.0)) {
    return qv::make_error(qv::ErrorKind::internal,
                          "assertion failed: !channels.is_empty() && !channels[0].is_empty() && "
                          "sample_rate.is_finite() &&\n    sample_rate >= 16000.0");
  }
  // Frame count and duration come from channel 0 alone, so the other channels must match its
  // length.
  const std::size_t len = channels[0].size();
  for (std::size_t c = 1; c < channels.size(); ++c) {
    if (channels[c].size() != len) {
      return qv::make_error(qv::ErrorKind::internal, "channel " + std::to_string(c) + " holds " +
                                                         std::to_string(channels[c].size()) + " samples, channel 0 " +
                                                         std::to_string(len));
    }
  }
  jsmath::ExactFloatScope exact;

  Hpss out;
  const std::size_t nc = channels.size();
  const double len_d = static_cast<double>(len);
  const bool fast = use_fast(options.mode, len_d / rate, threads);

  // Picks the power of two nearest on a log scale to rate * 0.04267. 44100 Hz gives 1881.6, whose
  // log2 of 10.88 rounds to 11, so n = 2048; 16000 Hz gives 512, which is raised to 1024.
  const double r = round_half_up(chrome::log2(rate * 0.042666666666666665));
  std::size_t n = to_count(jsmath::pow(2.0, r));
  if (n < 1025) n = 1024;
  if (n > (std::size_t{1} << 24)) {
    return qv::make_error(qv::ErrorKind::invalid, "transform size (" + std::to_string(n) + ") is too large");
  }
  // own_plan stays in this scope because every chunk reads it through the pointer; the 1024-point
  // plan comes from a shared cache instead.
  FftPlan own_plan;
  const FftPlan* plan = &cached_plan_1024();
  if (n != 1024) {
    own_plan = FftPlan::build(n);
    plan = &own_plan;
  }

  std::size_t hop = 0;
  if (options.hop.has_value() && *options.hop != 0) {
    hop = *options.hop;
  } else {
    // At 24 kHz this is 128 samples in full mode and 256 in fast mode.
    hop = to_count(round_half_up(rate * (fast ? 0.010666666666666666 : 0.005333333333333333)));
  }
  hop = std::max<std::size_t>(hop, 64);
  const double frame_seconds = static_cast<double>(hop) / rate;
  const std::size_t frames = (len + hop - 1) / hop;

  const std::size_t tm = options.time_median ? std::max<std::size_t>(*options.time_median, 7) : (fast ? 11 : 13);
  const std::size_t qm = options.freq_median ? std::max<std::size_t>(*options.freq_median, 7) : (fast ? 11 : 13);
  if (tm > 4096 || qm > 4096) {
    return qv::make_error(qv::ErrorKind::invalid,
                          "median length (" + std::to_string(std::max(tm, qm)) + ") is above 4096");
  }
  // Setting the low bit makes the window odd, so it has a middle frame: a length of 8 gives 9
  // slots and ht = 4. slots equals 2 * ht + 1 for even and odd lengths alike, and the ring
  // indexing depends on that.
  const std::size_t slots = tm | 1;
  const std::size_t ht = tm / 2;
  const std::size_t qspan = qm | 1;
  const std::size_t hq = qm / 2;

  const BinGroups groups = bin_groups(n, rate);
  const std::size_t g_count = groups.size();

  const float loud = track_loud_rms(channels, rate);
  const double loud_d = loud;
  // Scales the loud level to 45 before the logarithm, so flux hardly depends on how loud the song
  // was mastered. At or below 1e-5 the gain stays at 45 / 1e-5, which also avoids dividing by zero
  // on silence.
  const double gain = loud_d > 1e-5 ? 45.0 / loud_d : 4500000.0;

  const GroupRange r30_100 = group_range(groups, 30, 100, false);
  const GroupRange r80_220 = group_range(groups, 80, 220, false);
  const GroupRange r150_350 = group_range(groups, 150, 350, false);
  const GroupRange r1k_3k = group_range(groups, 1000, 3000, false);
  const GroupRange r3k_8k = group_range(groups, 3000, 8000, false);
  const GroupRange r7k_top = group_range(groups, 7000, std::min(0.48 * rate, 11500.0), true);
  const GroupRange r30_250 = group_range(groups, 30, 250, false);
  const GroupRange r180_3600 = group_range(groups, 180, 3600, false);
  const GroupRange r1200_top = group_range(groups, 1200, std::min(0.47 * rate, 9600.0), true);
  // The order matches the indices of perc and flux below; reordering it would send values to the
  // wrong series.
  const GroupRange flux_ranges[6] = {r30_100, r80_220, r150_350, r1k_3k, r3k_8k, r7k_top};

  // The setup holds pointers to the plan and the groups, so both must outlive every ring built
  // from it.
  compute_hpss::StftRing::Setup setup;
  setup.plan = plan;
  setup.channels = channels;
  setup.frames = frames;
  setup.hop = hop;
  setup.groups = &groups;
  setup.slots = slots;
  setup.centre_begin = r180_3600.begin;
  setup.centre_end = r180_3600.end;
  setup.flatness_begin = r1200_top.begin;
  setup.flatness_end = r1200_top.end;

  // Sizes are fixed before the chunks start, because the chunks write by index and must not resize
  // a shared vector. The zeros also remain as the flux of the frames before the lag.
  for (std::size_t i = 0; i < Hpss::series_count; ++i) out.series(i).assign(frames, 0.0f);

  // Frames of 5.3 ms compare with the frame two back, frames of 10.7 ms with the one before.
  const std::size_t lag = frame_seconds < 0.008 ? 2 : 1;
  // Maps a frame to its ring slot, also for the negative frames before the start. With 13 slots
  // and ht = 6, frame -6 goes to slot 0, frame 0 to slot 6, and frame 7 takes slot 0 again once
  // frame -6 is no longer needed.
  const auto t_slot = [&](std::int64_t f) {
    const std::int64_t s = static_cast<std::int64_t>(slots);
    return static_cast<std::size_t>(((f + static_cast<std::int64_t>(ht)) % s + s) % s);
  };

  // Frames [t0, t1) with a ring of their own. Every value of a frame depends
  // only on the frames around it, so a chunk starts two frames early (the
  // flux lag and the centre of the last even frame) and runs one frame past
  // its end (the centre of an odd last frame is the mean of its
  // neighbours), writing only its own frames. The chunks are the same for
  // any worker count; the stereo totals add up chunk by chunk in order.
  const auto run_chunk = [&](std::size_t t0, std::size_t t1, double& centre_total, double& side_total) {
    jsmath::ExactFloatScope chunk_exact;
    compute_hpss::StftRing ring(setup);
    // Passes the chunk's own frames and not the wider walk a to b, since overlap frames belong to
    // a neighbouring chunk's totals.
    ring.count_totals(static_cast<std::int64_t>(t0), static_cast<std::int64_t>(t1));
    const std::size_t cn = ring.centre_count();
    std::vector<float> compressed((lag + 1) * g_count, 0.0f);  // row f % (lag + 1)
    std::vector<float> hm(g_count, 0.0f);
    // The medians of a frame, all groups at once: over the slots (time) and
    // over the groups around each group, the edge groups repeated (frequency).
    const hpss::MedianNetwork time_median(slots), freq_median(qspan);
    // Shared by the time and frequency medians, hence the larger of the two lengths.
    std::vector<const float*> rows(std::max(slots, qspan));
    std::vector<float> hmeds(g_count), pmeds(g_count), padded(g_count + 2 * hq);
    std::vector<float> cms(cn), sms(cn);
    float last_centre = 0.0f, last_side = 0.0f;
    // For frames 77 to 153 the walk covers 75 to 154.
    const std::size_t a = t0 >= 2 ? t0 - 2 : 0;
    const std::size_t b = std::min(t1 + 1, frames);
    const auto own = [&](std::size_t t) { return t >= t0 && t < t1; };

    // Fills every slot with the window around frame a. After this each step needs just one new
    // frame.
    for (std::int64_t f = static_cast<std::int64_t>(a) - static_cast<std::int64_t>(ht);
         f <= static_cast<std::int64_t>(a + ht); ++f) {
      ring.compute_frame(f, t_slot(f));
    }

    for (std::size_t t = a; t < b; ++t) {
      const std::int64_t ti = static_cast<std::int64_t>(t);
      // Must come before the medians: it replaces frame t - ht - 1, which has left the window,
      // with frame t + ht.
      if (t > a) ring.compute_frame(ti + static_cast<std::int64_t>(ht), t_slot(ti + static_cast<std::int64_t>(ht)));
      const std::size_t s = t_slot(ti);
      const bool mine = own(t);
      if (mine) out.flatness[t] = ring.flatness(s);
      float* comp = compressed.data() + (t % (lag + 1)) * g_count;
      double perc[6] = {0, 0, 0, 0, 0, 0};
      double harm_30_100 = 0, harm_30_250 = 0, harm_180_3600 = 0;
      double level = 0, level_180_3600 = 0;
      double low_w = 0, low_x = 0, mid_w = 0, mid_x = 0, hi_w = 0, hi_x = 0;
      // Rows go in slot order, not time order, which makes no difference to a median.
      for (std::size_t k = 0; k < slots; ++k) rows[k] = ring.band_row(k).data();
      time_median.medians(std::span<const float* const>(rows.data(), slots), g_count, hmeds.data());
      if (g_count > 0) {
        const std::span<const float> row = ring.band_row(s);
        // Pads hq copies of the edge groups on each side. Row d is the padded row shifted by d, so
        // position g across the qspan rows sees groups g - hq to g + hq. An empty row has no edge
        // value to repeat, hence the guard.
        std::fill(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(hq), row[0]);
        std::copy(row.begin(), row.end(), padded.begin() + static_cast<std::ptrdiff_t>(hq));
        std::fill(padded.begin() + static_cast<std::ptrdiff_t>(hq + g_count), padded.end(), row[g_count - 1]);
        for (std::size_t d = 0; d < qspan; ++d) rows[d] = padded.data() + d;
        freq_median.medians(std::span<const float* const>(rows.data(), qspan), g_count, pmeds.data());
      }
      for (std::size_t g = 0; g < g_count; ++g) {
        const double x = ring.band(s, g);
        const double hmed = hmeds[g];
        const double pmed = pmeds[g];
        // Soft mask from the squared medians: hmed = 3 and pmed = 1 give pm = 0.1 and hmask = 0.9.
        // The small term turns 0/0 in silence into pm = 0.
        const double pm = (pmed * pmed) / ((hmed * hmed + pmed * pmed) + 1e-18);
        const double hmask = 1.0 - pm;
        hm[g] = static_cast<float>(hmask);
        // Stored for overlap frames too, because the flux of later frames reads it.
        comp[g] = static_cast<float>(std::log1p(gain * (pm * x)));
        const double pxv = pm * x;
        const double hxv = hmask * x;
        const double p2 = pxv * pxv;
        const double h2 = hxv * hxv;
        const double x2 = x * x;
        // Energy weighted by the mask, so each share below is the energy-weighted mean of pm over
        // its groups.
        const double w = pm * x2;
        for (std::size_t i = 0; i < 6; ++i) {
          if (flux_ranges[i].contains(g)) perc[i] += p2;
        }
        if (r30_100.contains(g)) harm_30_100 += h2;
        if (r30_250.contains(g)) harm_30_250 += h2;
        if (r180_3600.contains(g)) {
          harm_180_3600 += h2;
          level_180_3600 += x2;
        }
        level += x2;
        if (r30_100.contains(g)) {
          low_w += w;
          low_x += x2;
        }
        // A separate test, not an else: a group in both low ranges adds twice to weight and energy
        // alike, so the share stays between 0 and 1.
        if (r80_220.contains(g)) {
          low_w += w;
          low_x += x2;
        }
        if (r1k_3k.contains(g)) {
          mid_w += w;
          mid_x += x2;
        }
        if (r3k_8k.contains(g)) {
          mid_w += w;
          mid_x += x2;
          hi_w += w;
          hi_x += x2;
        }
      }

      if (mine) {
        out.perc_30_100[t] = static_cast<float>(std::sqrt(perc[0]));
        out.perc_80_220[t] = static_cast<float>(std::sqrt(perc[1]));
        out.perc_150_350[t] = static_cast<float>(std::sqrt(perc[2]));
        out.perc_1k_3k[t] = static_cast<float>(std::sqrt(perc[3]));
        out.perc_3k_8k[t] = static_cast<float>(std::sqrt(perc[4]));
        out.perc_7k_top[t] = static_cast<float>(std::sqrt(perc[5]));
        out.harm_30_100[t] = static_cast<float>(std::sqrt(harm_30_100));
        out.harm_30_250[t] = static_cast<float>(std::sqrt(harm_30_250));
        out.harm_180_3600[t] = static_cast<float>(std::sqrt(harm_180_3600));
        out.level_180_3600[t] = static_cast<float>(std::sqrt(level_180_3600));
        out.level[t] = static_cast<float>(std::sqrt(level));
        // Next to no energy gives a share of 0 and avoids dividing by zero.
        out.perc_share_low[t] = low_x > 1e-18 ? static_cast<float>(low_w / low_x) : 0.0f;
        out.perc_share_1k_8k[t] = mid_x > 1e-18 ? static_cast<float>(mid_w / mid_x) : 0.0f;
        out.perc_share_3k_8k[t] = hi_x > 1e-18 ? static_cast<float>(hi_w / hi_x) : 0.0f;
      }

      if (nc < 2) {
        if (mine) {
          out.centre_level[t] = out.harm_180_3600[t];
          out.side_level[t] = 0.0f;
        }
      } else if (t % 2 == 0 || t + 1 == frames || frame_seconds >= 0.008) {
        // Short frames get this work only when even or last; the odd ones between are
        // interpolated, which halves the median cost. Frames of 8 ms or more are all computed.
        double sy = 0.0, sx = 0.0;
        const std::size_t used = r180_3600.end > r180_3600.begin ? std::min(cn, r180_3600.end - r180_3600.begin) : 0;
        for (std::size_t j = 0; j < slots; ++j) rows[j] = ring.centre_row(j);
        time_median.medians(std::span<const float* const>(rows.data(), slots), used, cms.data());
        for (std::size_t j = 0; j < slots; ++j) rows[j] = ring.side_row(j);
        time_median.medians(std::span<const float* const>(rows.data(), slots), used, sms.data());
        for (std::size_t k = 0; k < used; ++k) {
          // The median over time, plus 15 percent, caps each value, so a short burst cannot raise
          // the levels while a steady voice passes.
          const double cm = 1.15 * static_cast<double>(cms[k]);
          const double sm = 1.15 * static_cast<double>(sms[k]);
          const double h = hm[r180_3600.begin + k];
          const double xv = h * min_or_value(ring.side(s, k), sm);
          // Takes 85 percent of the side part off the centre part: 0.5 and 0.2 with h = 1 leave
          // 0.33. A negative or NaN result becomes 0.
          double yv = xv * -0.85 + h * min_or_value(ring.centre(s, k), cm);
          if (!(yv > 0.0)) yv = 0.0;
          sx += xv * xv;
          sy += yv * yv;
        }
        const float centre = static_cast<float>(std::sqrt(sy));
        const float side = static_cast<float>(std::sqrt(sx));
        if (mine) {
          out.centre_level[t] = centre;
          out.side_level[t] = side;
        }
        // Once frame 6 is known, frame 5 gets the mean of frames 4 and 6.
        if (t >= 2 && frame_seconds < 0.008 && own(t - 1)) {
          out.centre_level[t - 1] = (centre + last_centre) * 0.5f;
          out.side_level[t - 1] = (side + last_side) * 0.5f;
        }
        // Kept for overlap frames as well, since the first own frame may need the value before it.
        last_centre = centre;
        last_side = side;
      } else if (mine) {
        // Provisional: the next frame is computed in the same chunk and replaces it with the mean.
        out.centre_level[t] = last_centre;
        out.side_level[t] = last_side;
      }

      if (t >= lag && mine) {
        const float* prev = compressed.data() + ((t - lag) % (lag + 1)) * g_count;
        double flux[6] = {0, 0, 0, 0, 0, 0};
        for (std::size_t g = 0; g < g_count; ++g) {
          const double cur = comp[g];
          const double cv = prev[g];
          const double lv = g > 0 ? static_cast<double>(prev[g - 1]) : cv;
          const double rv = g + 1 < g_count ? static_cast<double>(prev[g + 1]) : cv;
          // The largest of the earlier group and its two neighbours. Earlier values 2, 1, 0 and a
          // current 1.5 give no rise, so a tone that slides by one group does not count as an
          // onset.
          const double ref = !(cv < lv) ? (rv < cv ? cv : rv) : (rv < lv ? lv : rv);
          const double d = cur - ref;
          if (d > 0.0) {
            for (std::size_t i = 0; i < 6; ++i) {
              if (flux_ranges[i].contains(g)) flux[i] += d;
            }
          }
        }
        out.flux_30_100[t] = static_cast<float>(flux[0] / divisor(flux_ranges[0]));
        out.flux_80_220[t] = static_cast<float>(flux[1] / divisor(flux_ranges[1]));
        out.flux_150_350[t] = static_cast<float>(flux[2] / divisor(flux_ranges[2]));
        out.flux_1k_3k[t] = static_cast<float>(flux[3] / divisor(flux_ranges[3]));
        out.flux_3k_8k[t] = static_cast<float>(flux[4] / divisor(flux_ranges[4]));
        out.flux_7k_top[t] = static_cast<float>(flux[5] / divisor(flux_ranges[5]));
      }
    }
    centre_total = ring.centre_total();
    side_total = ring.side_total();
  };

  // A requested size of 0 becomes 1, which keeps the division below valid.
  const std::size_t chunk_frames = std::max<std::size_t>(options.chunk_frames.value_or(2048), 1);
  const std::size_t chunks = (frames + chunk_frames - 1) / chunk_frames;
  std::vector<double> centre_parts(chunks, 0.0), side_parts(chunks, 0.0);
  qv::parallel_for(chunks, workers, [&](std::size_t c) {
    run_chunk(c * chunk_frames, std::min(frames, (c + 1) * chunk_frames), centre_parts[c], side_parts[c]);
  });

  if (nc >= 2) {
    double ct = 0.0, st = 0.0;
    // Floating-point sums depend on order, so the parts are added by chunk index and not as chunks
    // finish.
    for (std::size_t c = 0; c < chunks; ++c) {
      ct += centre_parts[c];
      st += side_parts[c];
    }
    // Centre energy of 0.01 percent or less of the total falls back to the mono values. The
    // negated test sends two zero totals, and NaN, the same way.
    if (!(ct > (ct + st) * 0.0001)) {
      out.centre_level = out.harm_180_3600;
      std::fill(out.side_level.begin(), out.side_level.end(), 0.0f);
      out.stereo = false;
    } else {
      out.stereo = true;
    }
  }

  out.frame_seconds = frame_seconds;
  out.duration_seconds = len_d / rate;
  out.frames = frames;
  out.sample_rate = rate;
  out.fft_size = n;
  out.hop = hop;
  out.loud_rms = loud_d;
  out.fast = fast;
  return out;
}

}  // namespace qvsound::hpss
