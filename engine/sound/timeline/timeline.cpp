/*
 * Samples an analysis at song times and lists its grid points and drum hits over a window of host
 * time. snapshot is the per-block entry: the clip turns host time into song time, sample reads the
 * signals there, and collect_into runs twice, for grid points and then for hits. collect_into cuts
 * the host window into song windows, one per loop of a looped clip; collect_window walks a window,
 * samples its points and maps them back through HostMap. The Timeline itself is only read, and the
 * hit search relies on `hits` being ascending by time.
 */
#include "sound/timeline/timeline.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sound/jsmath/exact_float.h"
#include "sound/jsmath/jsmath.h"
#include "sound/jsmath/script.h"
#include "sound/timeline/unit.h"

namespace qvsound {

namespace {

using timeline_detail::clamp_unit;

// Indexed by the value of Sig, so the order must match the enum; both lookups below convert by
// position.
constexpr std::array<std::string_view, sig_count> sig_names{
    "mix", "voice", "synth", "bass", "drums", "kick", "snare", "hats", "guitar", "piano", "vocals",
};

// A vocals lane feeds the voice signal; sample copies voice to vocals once the lanes are done.
std::optional<Sig> lane_sig(std::string_view id) {
  if (id == "vocals") return Sig::voice;
  return sig_from_name(id);
}

// The value of one lane at local time lt (before the gain).
double lane_value(const Lane& lane, double lt, double release_ms) {
  const std::size_t n = lane.values.size();
  if (n == 0) return 0.0;
  if (lane.id == "kick" || lane.id == "snare") {
    auto after = std::upper_bound(lane.events.begin(), lane.events.end(), lt + 1e-9,
                                  [](double t, const Lane::Event& e) { return t < e.time; });
    if (after == lane.events.begin()) return 0.0;
    const Lane::Event& e = *(after - 1);
    // Only the latest hit sounds, fading exponentially: strength 0.9 with a 180 ms release is down
    // to 0.9/e, about 0.33, after 180 ms. The 1e-9 in the search counts a hit as begun when
    // rounding puts it just after lt, and the max then keeps the factor from exceeding 1.
    return e.strength * jsmath::chrome::exp(-std::max(lt - e.time, 0.0) / (release_ms / 1000.0));
  }
  // Linear reading between neighbours: lt 0.75 at step 0.5 gives u 1.5, so values[1] 0.2 and
  // values[2] 0.6 give 0.4. Past the last value both indices stop at n - 1 and that value is held.
  double u = lt / lane.step_seconds;
  double fu = std::floor(u);
  std::size_t i = std::min(js::to_index(fu), n - 1);
  std::size_t j = std::min(i + 1, n - 1);
  double vi = static_cast<double>(lane.values[i]);
  double vj = static_cast<double>(lane.values[j]);
  return (u - fu) * (vj - vi) + vi;
}

// How song times of one song window map back to host time.
struct HostMap {
  double base = 0.0;  // song seconds of earlier loops
  double offset = 0.0;
  double rate = 1.0;
  double host_start = 0.0;

  // x is a song time inside the current loop. With offset 2, rate 2, host_start 10 and one 4 s
  // loop played (base 4), x 3 gives (3 + 4 - 2) / 2 + 10 = 12.5.
  double host_time(double x) const { return (x + base - offset) / rate + host_start; }
};

}  // namespace

std::string_view sig_name(Sig sig) {
  auto i = static_cast<std::size_t>(sig);
  return i < sig_count ? sig_names[i] : std::string_view{};
}

std::optional<Sig> sig_from_name(std::string_view name) {
  for (std::size_t i = 0; i < sig_count; ++i) {
    if (sig_names[i] == name) return static_cast<Sig>(i);
  }
  return std::nullopt;
}

Signals Signals::resting() {
  Signals s;
  for (std::size_t i = 0; i < sig_count; ++i) {
    if (static_cast<Sig>(i) != Sig::vocals) s.values[i] = 0.0;
  }
  return s;
}

SoundFrame SoundFrame::resting(double time) {
  SoundFrame frame;
  frame.signals = Signals::resting();
  frame.time = time;
  frame.dt = 0.0;
  return frame;
}

std::optional<Signals> Timeline::sample(double time, double sensitivity) const {
  jsmath::ExactFloatScope exact;
  if (!std::isfinite(time) || time < source_start - 1e-8 || time >= source_end) return std::nullopt;
  // A negative sensitivity mutes the signals instead of inverting them.
  double gain = sensitivity > 0.0 ? sensitivity : (sensitivity < 0.0 ? 0.0 : 1.0);
  double lt = time - source_start;
  // Song time past the analysed duration but before source_end reads as the point at duration; a
  // time up to 1e-8 before source_start reads as 0.
  lt = std::isnan(lt) ? duration : std::min(lt, duration);
  lt = std::max(lt, 0.0);

  Signals signals;
  // When two lanes give the same signal, the later one wins. Signals without a lane stay absent,
  // which differs from 0.
  for (const Lane& lane : lanes) {
    std::optional<Sig> sig = lane_sig(lane.id);
    if (!sig) continue;
    signals.set(*sig, clamp_unit(lane_value(lane, lt, release_ms) * gain));
  }
  signals.set(Sig::vocals, signals.get(Sig::voice));
  return signals;
}

std::vector<AnalysisFrame> Timeline::collect(const Clip& clip, bool include_start, bool grid, double from,
                                             double to, double sensitivity) const {
  jsmath::ExactFloatScope exact;
  std::vector<AnalysisFrame> out;
  collect_into(out, clip, include_start, grid, from, to, sensitivity);
  return out;
}

void Timeline::collect_into(std::vector<AnalysisFrame>& out, const Clip& clip, bool include_start, bool grid,
                            double from, double to, double sensitivity) const {
  const double s0 = clip.start_sec;
  const double d = std::max(clip.duration_sec, 0.0);
  if (!(d > 0.0)) return;  // also a NaN duration
  double a = std::isnan(from) ? s0 : std::max(from, s0);
  double b = std::isnan(to) ? s0 + d : std::min(to, s0 + d);
  if (a > b) return;
  // A window opening before the clip is cut to the clip's start, and a point exactly there belongs
  // to it.
  if (from < s0) include_start = true;

  // Only the size of the rate counts, so a negative rate maps times as its positive twin does. The
  // result is divided by in HostMap and must stay above 0.
  double rate = std::fabs(clip.playback_rate);
  if (rate == 0.0 || std::isnan(rate)) rate = 1.0;
  rate = std::max(rate, 0.05);
  const double offset = std::max(clip.offset_sec, 0.0);
  double end = clip.end_offset_sec;
  if (end == 0.0 || std::isnan(end)) end = source_end;
  end = std::max(end, offset);

  // Song seconds played since the clip's start, before offset and loops: a host window 1 to 3 s
  // into the clip at rate 2 gives p0 2 and p1 6.
  const double p0 = std::max((a - s0) * rate, 0.0);
  const double p1 = std::max((b - s0) * rate, p0);

  if (!clip.looped) {
    double t = offset + p1;
    collect_window(out, grid, offset + p0, std::isnan(t) ? end : std::min(t, end), include_start, t >= end, 0.0,
                   offset, rate, s0, sensitivity);
    return;
  }
  // An endless window would list loops without end.
  if (!std::isfinite(p1)) return;
  const double span = std::max(end - offset, 0.05);
  // First and last loop touched. With span 4, p0 3 and p1 9, loops 0 to 2 yield the windows 3 to
  // 4, 0 to 4 and 0 to 1, each relative to offset.
  const std::int64_t k1 = js::to_i64(std::floor(p0 / span));
  const std::int64_t k2 = js::to_i64(std::floor(p1 / span));
  for (std::int64_t k = k1; k <= k2; ++k) {
    double base = static_cast<double>(k) * span;
    double len = std::min(p1 - base, span);
    if (std::isnan(len)) len = span;
    double lo = std::max(p0 - base, 0.0);
    if (len >= 0.0 && !(lo > span)) {
      // A full loop leaves out its end because that instant is the start of the next loop, which
      // includes it. So when p1 falls exactly on a loop boundary, the last window has length 0 and
      // still yields the point at offset.
      collect_window(out, grid, offset + lo, offset + len, k > k1 || include_start, len >= span, base, offset, rate,
                     s0, sensitivity);
    }
    if (k == k2) break;  // k2 may be the largest count
  }
}

void Timeline::collect_window(std::vector<AnalysisFrame>& out, bool grid, double f, double t, bool start_included,
                              bool end_excluded, double base, double offset, double rate, double host_start,
                              double sensitivity) const {
  if (t < f) return;
  const HostMap w{base, offset, rate, host_start};

  if (grid) {
    double step = timing_resolution_ms / 1000.0;
    std::size_t m = 0;
    bool found = false;
    for (const Lane& lane : lanes) {
      // The first lane with values sets the grid step for the whole window, while the longest lane
      // sets how many points there are.
      if (!found && !lane.values.empty()) {
        step = lane.step_seconds;
        found = true;
      }
      m = std::max(m, lane.values.size());
    }
    step = std::max(step, 1e-6);
    if (m == 0) return;
    const double x0 = source_start;
    // The 1e-8, here a fraction of a step, absorbs division error. With step 0.01 and f 0.02 past
    // x0, an included start gives index 2 and an excluded one gives 3.
    double first_index = start_included ? std::ceil((f - x0) / step - 1e-8) : std::floor((f - x0) / step + 1e-8) + 1.0;
    std::int64_t first = std::max<std::int64_t>(js::to_i64(first_index), 0);
    const auto last_grid = static_cast<std::int64_t>(m - 1);
    double last_floor = std::floor((t - x0) / step + 1e-8);
    std::int64_t last = std::isnan(last_floor) ? last_grid : std::min(last_grid, js::to_i64(last_floor));
    for (std::int64_t k = first; k <= last; ++k) {
      // Multiplying from x0 keeps rounding errors from adding up over a long grid.
      double u = step * static_cast<double>(k) + x0;
      if (end_excluded && u >= t - 1e-8) break;
      if (auto s = sample(u, sensitivity)) {
        out.push_back(AnalysisFrame{*s, std::nullopt, 0.0, w.host_time(u), u, step});
      }
    }
    return;
  }

  // Binary search for the first hit inside the window; it works only because hits ascend by time,
  // so the test flips once.
  auto it = std::partition_point(hits.begin(), hits.end(), [&](const std::pair<double, Lane::Event>& h) {
    bool in = h.first > f || (start_included && f - h.first <= 1e-8);
    return !in;
  });
  const double span = timing_resolution_ms / 1000.0;
  for (; it != hits.end(); ++it) {
    double x = it->first;
    if (x > t + 1e-8 || (end_excluded && x >= t - 1e-8)) break;
    auto s = sample(x, sensitivity);
    if (!s) continue;
    out.push_back(AnalysisFrame{*s, sig_from_name(it->second.lane), clamp_unit(it->second.strength * sensitivity),
                                w.host_time(x), x, span});
  }
}

Timeline::Snapshot Timeline::snapshot(const Clip& clip, bool has_previous, bool fresh, double time, double previous,
                                      double sensitivity, double song_duration) const {
  jsmath::ExactFloatScope exact;
  Snapshot snap;
  // Set before sampling, so the resting result returned outside the clip or the analysis carries
  // both flags too.
  snap.events.exact = true;
  snap.events.fresh = fresh;
  Clip::SourceTime st = clip.source_time_at(time, song_duration);
  std::optional<Signals> sampled;
  if (st.inside) sampled = sample(st.time, sensitivity);
  if (!sampled) {
    snap.signals = Signals::resting();
    return snap;
  }
  snap.signals = *sampled;
  for (std::size_t i = 0; i < sig_count; ++i) {
    if (static_cast<Sig>(i) != Sig::vocals && !snap.signals.values[i]) snap.signals.values[i] = 0.0;
  }

  double w = clip.start_sec;
  // Blocks that continue cover (previous, time], so a point on the shared edge is reported once. A
  // previous time of 0 or NaN counts as none, and the window then opens at the clip's start.
  if (!fresh && has_previous && previous != 0.0 && !std::isnan(previous)) w = std::max(clip.start_sec, previous);

  std::vector<AnalysisFrame>& frames = snap.events.frames;
  collect_into(frames, clip, fresh, true, w, time, sensitivity);
  // Marks where the hits begin. They must be sorted into kicks, snares and hats before the sort
  // below mixes them with grid points.
  std::size_t hits_from = frames.size();
  collect_into(frames, clip, fresh, false, w, time, sensitivity);
  for (std::size_t i = hits_from; i < frames.size(); ++i) {
    const AnalysisFrame& f = frames[i];
    // A hit of strength 0 stays among the frames but is not listed as a kick, snare or hat.
    if (!(f.strength > 0.0) || !f.hit) continue;
    Events::Hit hit{f.time, f.strength};
    if (*f.hit == Sig::kick) {
      snap.events.kicks.push_back(hit);
    } else if (*f.hit == Sig::snare) {
      snap.events.snares.push_back(hit);
    } else {
      snap.events.hats.push_back(hit);
    }
  }
  // Being stable, the sort keeps a grid point ahead of a hit at the same host time.
  std::stable_sort(frames.begin(), frames.end(),
                   [](const AnalysisFrame& x, const AnalysisFrame& y) { return x.time < y.time; });
  return snap;
}

}  // namespace qvsound
