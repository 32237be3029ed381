// Kick detection: the lowest band alone when kicks stand clear of the bass,
// else groups of low-band hits judged by their likeness to the song's kick
// spectrum; then each kick moved onto the percussive peak, spaced, and the
// kicks the bass masked searched for in the separation.
#include <algorithm>
#include <bit>
#include <cmath>

#include "sound/detect/steps.h"
#include "sound/jsmath/jsmath.h"

namespace qvsound::detect {
namespace {

// A hit with the pass that found it: 0 for the band_kick pulses, 1 to 3 for the entries of upper
// in multi_band. The tag becomes a bit position in the group's eight-bit mask, so tags must stay
// below 8.
struct Tagged {
  Hit hit;
  std::uint8_t tag = 0;
};

// Hits close enough in time to count as one event. The first member sets the group's time, so
// start() needs a non-empty group and members must be added in time order.
struct Group {
  std::vector<Tagged> members;
  KickTemplate shape{};
  bool merged = false;
  std::uint8_t band_mask = 0;

  double start() const { return members.front().hit.time; }
  int band_count() const { return std::popcount(band_mask); }
};

// An empty kick_template means there were too few reference groups to build one; find_kicks then
// skips the masked-kick search.
struct MultiBand {
  std::vector<Hit> kicks;
  std::optional<KickTemplate> kick_template;
};

// Compares the energy of the envelope's running minimum over 17 frames with the energy of the
// envelope itself. A held bass note keeps the minimum close to the envelope, while separate kicks
// let it drop between them. A constant envelope gives equal sums and returns false, and so does
// silence, because 0 > 0 fails.
bool clear_of_bass(const Context& c) {
  const std::span<const float> e0 = c.band(band_kick);
  double s1 = 0.0, s2 = 0.0;
  for (std::int64_t j = 0; j < c.n; ++j) {
    const double m = range_min(e0, std::max<std::int64_t>(j - 8, 0), std::min(j + 8, c.n - 1));
    s1 += m * m;
    const double v = at(e0, j);
    s2 += v * v;
  }
  return 0.1 * s2 > s1;
}

MultiBand multi_band(const Context& c, const std::vector<Hit>& pulses) {
  std::vector<Tagged> tagged;
  for (const Hit& h : pulses) tagged.push_back({h, 0});
  const std::array<std::size_t, 3> upper{band_kick_40_140, band_kick_60_180, band_kick_80_220};
  for (std::size_t b = 0; b < upper.size(); ++b) {
    for (Hit& h : pick_hits(c, upper[b], c.kick_threshold)) {
      tagged.push_back({std::move(h), static_cast<std::uint8_t>(b + 1)});
    }
  }
  // The hits arrive one band after another, but the grouping below compares each one with the last
  // group alone, so they must be in time order first.
  stable_order(tagged, [](const Tagged& a, const Tagged& b) { return a.hit.time < b.hit.time; });

  std::vector<Group> groups;
  for (Tagged& t : tagged) {
    // The 35 ms are measured from the group's first hit, not its latest, so a chain of close hits
    // can't stretch a group. Hits at 0, 30 and 50 ms give two groups: 0 with 30, then 50.
    if (groups.empty() || !(t.hit.time - groups.back().start() <= 0.035)) groups.emplace_back();
    groups.back().band_mask |= static_cast<std::uint8_t>(1u << t.tag);
    groups.back().members.push_back(std::move(t));
  }

  for (std::size_t j = 0; j + 1 < groups.size(); ++j) {
    Group& a = groups[j];
    Group& b = groups[j + 1];
    const double d = b.start() - a.start();
    // Joins an early group seen in the two highest passes alone (mask bits 2 and 3) with a group
    // seen in the two lowest alone (bits 0 and 1) that starts 35 to 105 ms later. The joined group
    // keeps the earlier start, and its merged flag bars it from serving as a reference.
    if ((a.band_mask & 3) == 0 && (b.band_mask & 12) == 0 && 0.035 < d && d <= 0.105) {
      for (Tagged& m : b.members) a.members.push_back(std::move(m));
      a.band_mask |= b.band_mask;
      a.merged = true;
      groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(j) + 1);
    }
  }

  std::vector<std::size_t> reference;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].band_count() >= 3 && !groups[g].merged) reference.push_back(g);
  }
  // At least four reference groups are needed for a template. With fewer, the plain pulses go back
  // unjudged.
  if (reference.size() <= 3) return {pulses, std::nullopt};

  const double sfs = c.spectral->frame_seconds;
  for (Group& g : groups) g.shape = rise_shape(*c.spectral, js::to_i64(js::round(g.start() / sfs)));

  KickTemplate tmpl{};
  for (std::size_t d = 0; d < tmpl.size(); ++d) {
    std::vector<double> column;
    for (std::size_t g : reference) column.push_back(groups[g].shape[d]);
    // The median of each row keeps one odd reference from bending the template. For an even count
    // this is the upper middle value: the third smallest of four.
    tmpl[d] = js::sorted(std::span<const double>(column))[column.size() / 2];
  }
  double tt = 0.0;
  for (double v : tmpl) tt += v * v;
  // Keeps the division by tt below defined when the template is all zeros.
  if (tt == 0.0 || std::isnan(tt)) tt = 1.0;

  std::size_t with_band0 = 0;
  for (std::size_t g : reference) with_band0 += (groups[g].band_mask & 1) ? 1 : 0;
  // The part of the reference kicks that the lowest band also caught. It tells how far a missing
  // or present band_kick hit can be trusted in this song, and steers the acceptance rules below.
  const double share = static_cast<double>(with_band0) / static_cast<double>(reference.size());

  struct Accepted {
    Hit hit;
    bool lead = false;
  };
  std::vector<Accepted> accepted;
  for (const Group& g : groups) {
    double dot = 0.0, ss = 0.0;
    for (std::size_t d = 0; d < tmpl.size(); ++d) {
      dot += g.shape[d] * tmpl[d];
      ss += g.shape[d] * g.shape[d];
    }
    // Two separate measures: proj is the group's size along the template, 1.0 for a match at full
    // level, while cos compares the form alone. A half-level copy of the template gives proj 0.5
    // but cos close to 1.
    const double proj = dot / tt;
    const double cos = dot / (std::sqrt(ss * tt) + 1e-9);
    const double start = g.start();
    bool trailing = false;
    for (const Hit& p : pulses) {
      if (p.time > start + 0.035 && p.time <= start + 0.105) {
        trailing = true;
        break;
      }
    }
    // Strong marks an event whose upper bands speak first, with a lowest-band pulse following 35
    // to 105 ms later, in a song where at least half the references have that pulse.
    const bool strong = share >= 0.5 && cos >= 0.92 && proj >= 0.7 && trailing;
    const int bands = g.band_count();
    const bool tag0 = (g.band_mask & 1) != 0;
    bool accept = false;
    // Three or more bands are accepted in whichever branch they land. With share 1.0, a lone
    // band_kick hit with cos 0.9 and proj 0.5 passes through the second branch; with share 0.9 it
    // falls to the last one, where strong is required, and is dropped because 0.9 is below 0.92.
    if (bands == 2 && proj >= 0.75 && cos >= 0.85) {
      accept = share < 0.95 ? true : (strong || tag0);
    } else if (bands != 2 && share >= 0.95 && cos >= 0.85 && tag0) {
      accept = bands >= 3 || strong || proj >= 0.4;
    } else {
      accept = bands >= 3 || strong;
    }
    if (!accept) continue;

    // The frame comes from the most confident member but the time from the group's start, so the
    // two may lie well apart. refine_on_curve relies on that distance.
    const Tagged* best = &g.members.front();
    double strength = -inf_value, confidence = -inf_value;
    for (const Tagged& m : g.members) {
      if (m.hit.confidence > best->hit.confidence) best = &m;
      strength = js::max(strength, m.hit.strength);
      confidence = js::max(confidence, m.hit.confidence);
    }
    Hit hit;
    hit.frame = best->hit.frame;
    hit.reason = low_bands_reason(g.band_mask);
    hit.time = start;
    hit.strength = strength;
    hit.confidence = confidence;
    hit.lag = nan_value;
    // A lead was accepted partly because of the pulse behind it. The flag lets the next loop
    // remove that pulse if it was accepted as a kick of its own.
    accepted.push_back({std::move(hit), bands < 3 && strong});
  }

  std::vector<Hit> kicks;
  for (const Accepted& a : accepted) {
    bool trails_lead = false;
    for (const Accepted& g : accepted) {
      // Leads are looked up among all accepted hits, so one that is itself dropped still removes
      // those behind it. Of leads at 0, 80 and 160 ms, the first stays.
      if (g.lead && a.hit.time > g.hit.time + 0.035 && a.hit.time <= g.hit.time + 0.105) {
        trails_lead = true;
        break;
      }
    }
    if (!trails_lead) kicks.push_back(a.hit);
  }
  return {std::move(kicks), tmpl};
}

struct Peak {
  std::int64_t frame = 0;
  double value = 0.0;
};

// The largest local maximum above 0 of the kick curve between two times.
std::optional<Peak> curve_peak(const Context& c, double a, double b) {
  // Reads c.hpss without a check, so callers must make sure the separation exists.
  const Hpss& hp = *c.hpss;
  const double h = hp.frame_seconds;
  const auto frames = static_cast<std::int64_t>(hp.frames);
  // The bounds are kept to 1 and frames - 2 because the peak test reads both neighbours of a
  // frame. A window with no frame left returns nothing.
  const std::int64_t lo = std::max<std::int64_t>(js::to_i64(std::floor(js::max(a, 0.0) / h)), 1);
  const std::int64_t hi = std::min(
      js::to_i64(js::max(std::ceil(js::min(b, c.features->duration_seconds) / h), 0.0)), frames - 2);
  if (hi < lo) return std::nullopt;
  const std::span<const float> curve = c.kick_curve;
  std::optional<Peak> best;
  double top = 0.0;
  for (std::int64_t k = lo; k <= hi; ++k) {
    const double v = at(curve, k);
    if (v >= at(curve, k - 1) && v >= at(curve, k + 1) && v > top) {
      top = v;
      best = Peak{k, v};
    }
  }
  return best;
}

// Moves a kick's time onto a nearby curve peak, trying the place around its present time first and
// more distant places when that peak is weak. The frame, strength and confidence are left alone.
void refine_on_curve(const Context& c, Hit& kick) {
  const double t = kick.time;
  std::optional<Peak> found = curve_peak(c, t - 0.032, t + 0.025);
  double p = found ? found->value : 0.0;
  if (p < 0.14) {
    const double m = kick.frame ? static_cast<double>(*kick.frame) * c.dt : t + 0.03;
    // Applies when the envelope peak lies more than 75 ms after the start time; a kick without a
    // frame gets 30 ms here and so skips it. The later peak must clearly win: with p at 0.10 it
    // has to exceed 0.16.
    if (m - t > 0.075) {
      const std::optional<Peak> later = curve_peak(c, m - 0.055, m + 0.005);
      if (later && later->value > js::max(0.14, 1.6 * p)) {
        found = later;
        p = later->value;
      }
    }
  }
  // A later peak taken above exceeds 0.14, so this backward search can't override it. With p at
  // 0.10 the earlier peak must exceed 0.15; with no peak at all, 0.08 is enough.
  if (p < 0.12) {
    const std::optional<Peak> earlier = curve_peak(c, t - 0.155, t - 0.02);
    if (earlier && earlier->value > js::max(0.08, 1.5 * p)) {
      found = earlier;
      p = earlier->value;
    }
  }
  if (!found || !(p >= 0.05)) return;
  std::int64_t g = found->frame;
  // Steps back at most one frame when the curve had already reached 55% of the peak there, which
  // puts the time on the attack. Shifts under 8 ms are ignored below.
  if (g > 1 && at(c.kick_curve, g - 1) >= 0.55 * p) --g;
  const double e = js::max(0.0, static_cast<double>(g) * c.hpss->frame_seconds);
  if (std::abs(e - t) >= 0.008) kick.time = e;
}

// Kicks under sustained bass, found in the separation's 80-220 Hz flux.
std::vector<Hit> masked_kicks(const Context& c, const std::vector<Hit>& kicks, const KickTemplate& tmpl) {
  const Hpss& hp = *c.hpss;
  const double h = hp.frame_seconds;
  const auto frames = static_cast<std::int64_t>(hp.frames);
  auto count = [h](double span) { return js::to_i64(js::round(span / h)); };
  const double ks = c.config.kick_sensitivity;

  // The kicks already found set the scale: the medians of their local peaks are what the
  // candidates are measured against. The caller's minimum of three kicks keeps these lists from
  // being empty.
  std::vector<double> m7, mb, m6, m1, strengths;
  for (const Hit& k : kicks) {
    const std::int64_t f = hpss_frame(hp, k.time);
    const std::int64_t lo = std::max<std::int64_t>(f - 2, 0), hi = std::min(f + 3, frames - 1);
    m7.push_back(range_max(hp.perc_80_220, lo, hi));
    mb.push_back(range_max(c.low_perc, lo, hi));
    m6.push_back(range_max(hp.perc_30_100, lo, hi));
    m1.push_back(range_max(hp.flux_80_220, lo, hi));
    strengths.push_back(k.strength);
  }
  const double med7 = js::quantile(std::span<const double>(m7), 0.5);
  const double medb = js::quantile(std::span<const double>(mb), 0.5);
  const double med6 = js::quantile(std::span<const double>(m6), 0.5);
  const double med1 = js::quantile(std::span<const double>(m1), 0.5);
  double mstr = js::quantile(std::span<const double>(strengths), 0.5);
  if (mstr == 0.0) mstr = 0.7;

  // Higher sensitivity lowers the bar. At ks 0.5 it is the larger of the median plus 3.7 times
  // flux_mad plus max(0.16, 0.44 flux_ref), and 0.46 of the known kicks' median flux.
  const double threshold =
      js::max(c.flux_median + c.flux_mad * (5.2 - 3.0 * ks) + js::max(0.16, c.flux_ref * (0.55 - 0.22 * ks)),
              (0.56 - 0.2 * ks) * med1);
  const std::int64_t n85 = std::max<std::int64_t>(count(0.085), 3);
  std::int64_t n35 = count(0.035);
  if (n35 < 3) n35 = 2;

  const Band& b0 = c.bands[band_kick];
  const std::span<const float> s5 = c.bands[band_kick_60_180].strength;
  const std::span<const float> s6 = c.bands[band_kick_80_220].strength;
  const std::span<const float> x = hp.flux_80_220;
  const std::span<const float> p7s = hp.perc_80_220;
  std::vector<Hit> found;
  if (!(frames - 2 > 2)) return found;
  for (std::int64_t j = 2; j <= frames - 3; ++j) {
    const double xj = at(x, j);
    // On a flat top the last frame counts as the peak, so a plateau yields one candidate.
    if (at(x, j - 1) > xj || threshold > xj || at(x, j + 1) >= xj) continue;
    const std::int64_t o = at(x, j - 1) >= 0.55 * xj ? j - 1 : j;
    const double t = static_cast<double>(o) * h;
    if (any_within(kicks, t, c.kick_gap)) continue;
    bool after_kick = false;
    for (const Hit& k : kicks) {
      const double d = t - k.time;
      // A candidate needs a known kick between kick_gap and 260 ms before it. The test reads kicks
      // and not found, so one masked kick can't justify the next.
      if (c.kick_gap <= d && d <= 0.26) {
        after_kick = true;
        break;
      }
    }
    if (!after_kick) continue;
    // Three frame clocks meet here: j and o count separation frames, i counts envelope frames of
    // c.dt, and rise_shape takes spectral frames. Go through seconds when converting between them.
    const std::int64_t i = clamp_index(js::to_i64(js::round(t / c.dt)), 0, c.n - 1);
    // Without a raised floor in the lowest band there is no sustained bass to hide a kick.
    if (at(b0.floor, i) < 0.24 * b0.reference) continue;
    const double upper = js::max(range_max(s5, i, std::min(i + 5, size_of(s5) - 1)),
                                 range_max(s6, i, std::min(i + 5, size_of(s6) - 1)));
    if (upper < 0.62 * c.kick_threshold) continue;

    const std::int64_t end = std::min(j + 2, frames - 1);
    const double b = range_max(c.low_perc, j, end);
    const double s = range_max(hp.perc_30_100, j, end);
    const double l = range_max(hp.perc_150_350, j, end);
    const double mm = range_max(hp.perc_1k_3k, j, end);
    const double mh = range_max(hp.perc_3k_8k, j, end);
    const double a = range_max(hp.level, j, end);
    double p7 = 0.0;
    std::int64_t bf = j;
    for (std::int64_t k = j; k <= end; ++k) {
      if (at(p7s, k) > p7) {
        p7 = at(p7s, k);
        bf = k;
      }
    }
    // From here the low percussive peak must hold its own: against the median of known kicks (45%
    // at ks 0.5), then against the 150-350 Hz part, the overall level and the upper ranges, which
    // would dominate for other drums.
    if ((0.55 - 0.2 * ks) * medb > b) continue;
    if (p7 < (0.65 - 0.22 * ks) * med7) continue;
    if (med6 > 1e-4 && s < 0.25 * med6) continue;
    if (0.95 * l > b) continue;
    if (b / js::max(1e-6, a) < 0.32) continue;
    if (1.5 * jsmath::chrome::hypot({mm, mh}) > b) continue;

    // The peak must stand out on both sides. For p7 of 1.0, the frames before must dip to about
    // 0.61 or lower, and those after to 0.4 or lower, which a held note would not do.
    const double pre = 1.65 * range_min(p7s, std::max<std::int64_t>(j - n35, 0), j - 1);
    const double post = range_min(p7s, bf + 2, std::min(bf + n85, frames - 1));
    if (p7 < pre || post > 0.4 * p7) continue;

    const KickTemplate shape = rise_shape(*c.spectral, js::to_i64(js::round(t / c.spectral->frame_seconds)));
    double dot = 0.0, cc = 0.0, tt2 = 0.0;
    // The first two rows are left out of both sums, so tt2 is not the tt of multi_band. The limits
    // are looser here too: 0.74 for the form and 0.4 for the size.
    for (std::size_t d = 2; d < shape.size(); ++d) {
      dot += shape[d] * tmpl[d];
      cc += shape[d] * shape[d];
      tt2 += tmpl[d] * tmpl[d];
    }
    if (dot / (std::sqrt(cc * tt2) + 1e-9) < 0.74 || dot / js::max(1e-9, tt2) < 0.4) continue;
    const std::span<const float> e0 = c.band(band_kick);
    if (range_max(e0, std::max<std::int64_t>(i - 1, 0), std::min(i + 4, c.n - 1)) < 0.35 * b0.reference) continue;

    Hit hit;
    hit.frame = static_cast<std::uint64_t>(i);
    hit.reason = reason_hpss_kick;
    hit.time = t;
    // A candidate as strong as the median kick gets the median strength, and one half as strong
    // gets half of it.
    hit.strength = clamp01(b / js::max(1e-6, medb) * mstr);
    hit.confidence = clamp01(xj / js::max(1e-6, 1.5 * med1));
    hit.lag = nan_value;
    found.push_back(std::move(hit));
  }
  return found;
}

}  // namespace

// Takes the highest rise of each row from two frames before f to four after, so a small timing
// error barely changes the shape. Frames outside the row and NaN count as 0, and negative values
// lose to 0, so f may lie outside the song.
KickTemplate rise_shape(const Spectral& spectral, std::int64_t f) {
  KickTemplate shape{};
  for (std::size_t r = 0; r < Spectral::rise_count; ++r) {
    const std::span<const float> row = spectral.rise[r];
    double top = 0.0;
    for (std::int64_t j = f - 2; j <= f + 4; ++j) {
      double v = (j >= 0 && j < size_of(row)) ? static_cast<double>(row[static_cast<std::size_t>(j)]) : 0.0;
      if (v == 0.0 || std::isnan(v)) v = 0.0;
      top = std::max(top, v);
    }
    shape[r] = top;
  }
  return shape;
}

std::vector<Hit> find_kicks(const Context& c) {
  std::vector<Hit> pulses = pick_hits(c, band_kick, c.kick_threshold);
  // Set before the branch because the pulses may be returned as they are, either here or by
  // multi_band when it lacks references.
  for (Hit& h : pulses) h.reason = reason_low_band_pulse;

  std::vector<Hit> kicks;
  std::optional<KickTemplate> tmpl;
  if (clear_of_bass(c)) {
    kicks = std::move(pulses);
  } else {
    MultiBand mb = multi_band(c, pulses);
    kicks = std::move(mb.kicks);
    tmpl = mb.kick_template;
  }

  if (c.hpss != nullptr) {
    // Refining comes before spacing, since moved times can bring two kicks closer than kick_gap.
    for (Hit& k : kicks) refine_on_curve(c, k);
  }
  kicks = keep_spaced(std::move(kicks), c.kick_gap);

  if (c.hpss != nullptr && tmpl && kicks.size() >= 3) {
    std::vector<Hit> extra = masked_kicks(c, kicks, *tmpl);
    if (!extra.empty()) {
      for (Hit& h : extra) kicks.push_back(std::move(h));
      // The masked kicks were compared with the known kicks but not with one another, so the
      // joined list is spaced again.
      kicks = keep_spaced(std::move(kicks), c.kick_gap);
    }
  }
  return kicks;
}

}  // namespace qvsound::detect
