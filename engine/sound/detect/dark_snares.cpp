// Dark-snare recovery (band-1 onsets shaped like the song's detected
// snares) and the detection candidates of both kinds.
#include <algorithm>
#include <cmath>
#include <set>

#include "sound/detect/steps.h"
#include "sound/jsmath/jsmath.h"

namespace qvsound::detect {

// Measures the noise band around a body-band onset, so that a snare's noise can be judged against
// its shell. A hit without a frame is measured from frame 0.
Described describe_hit(const Context& c, const Hit& hit, const std::vector<Hit>& kicks,
                       const std::vector<Hit>& snares) {
  const std::uint64_t frame = hit.frame.value_or(0);
  const AttackProfile p = attack_profile(c.band(band_noise), frame, c.dt);
  Described d;
  d.hit = hit;
  d.shape = onset_shape(*c.spectral, candidate_kind_snare, hit.time);
  d.peak_strength = at(c.bands[band_noise].strength, static_cast<std::int64_t>(p.peak));
  // The 1e-8 floor avoids a division by zero where the body band does not rise.
  d.height_ratio = p.height / js::max(1e-8, at(c.bands[band_body].rise, static_cast<std::int64_t>(frame)));
  d.width_ms = p.width_ms;
  // Frames are unsigned, so the smaller is subtracted from the larger; the peak may lie on either
  // side of the hit.
  const double gap = p.peak > frame ? static_cast<double>(p.peak - frame) : static_cast<double>(frame - p.peak);
  d.delay = c.dt * gap;
  d.near_kick = any_within(kicks, hit.time, 0.06);
  d.near_snare = any_within(snares, hit.time, 0.04);
  return d;
}

// Learns a spectral template from onsets that coincide with accepted snares, then returns the
// unmatched onsets that fit it. `pool`, `anchors` and `best` point into `onsets`, which must not
// grow once they are filled.
std::vector<Hit> recover_dark_snares(const Context& c, const std::vector<Hit>& snares,
                                     const std::vector<Hit>& kicks) {
  std::vector<Described> onsets;
  for (const Hit& h : pick_hits(c, band_body, c.snare_threshold)) onsets.push_back(describe_hit(c, h, kicks, snares));

  std::vector<const Described*> pool;
  for (const Described& d : onsets) {
    if (!d.near_kick && d.near_snare && d.hit.lag <= 0.04 && d.height_ratio >= 0.06 && !d.shape.empty()) {
      pool.push_back(&d);
    }
  }
  // Rounded-up division spreads at most 128 anchors over the whole song: a pool of 300 gives
  // stride 3 and 100 anchors.
  const std::size_t stride = std::max<std::size_t>(1, (pool.size() + 127) / 128);
  std::vector<const Described*> anchors;
  for (std::size_t i = 0; i < pool.size() && anchors.size() < 128; i += stride) anchors.push_back(pool[i]);
  if (anchors.size() < 4) return {};

  std::vector<const Described*> best;
  for (const Described* anchor : anchors) {
    std::vector<const Described*> cluster;
    for (const Described* e : pool) {
      // Anchors are sampled, but each cluster is gathered from the full pool. On equal sizes the
      // earliest anchor's cluster stays.
      if (cosine(anchor->shape, e->shape) >= 0.97) cluster.push_back(e);
    }
    if (cluster.size() > best.size()) best = std::move(cluster);
  }
  // Enough anchors do not ensure enough agreement, so the winning cluster is counted as well.
  if (best.size() < 4) return {};

  std::vector<double> tmpl(best.front()->shape.size());
  std::vector<double> column;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    column.clear();
    for (const Described* e : best) column.push_back(i < e->shape.size() ? e->shape[i] : nan_value);
    // An element-wise median, so a few odd members barely move the template.
    tmpl[i] = js::quantile(std::span<const double>(column), 0.5);
  }
  const double norm = jsmath::chrome::hypot(std::span<const double>(tmpl));
  column.clear();
  for (const Described* e : best) column.push_back(e->hit.strength);
  const double median_strength = js::quantile(std::span<const double>(column), 0.5);

  std::vector<Hit> added;
  for (const Described& d : onsets) {
    if (d.near_kick) continue;
    if (any_within(snares, d.hit.time, 0.04)) continue;
    if (!(d.hit.lag <= 0.04 || d.hit.time < 0.04)) continue;
    // The ratio limit is looser than the 0.06 asked of the examples. These tests are written as
    // !(x >= limit) so that a NaN measurement rejects the onset.
    if (!(d.delay <= 0.07 && d.peak_strength >= 0.2 && d.height_ratio >= 0.012 && d.width_ms >= 20)) continue;
    if (!(d.hit.strength >= 0.6 * median_strength)) continue;
    // Cosine similarity ignores overall size, so the rise itself must also reach 0.6 of the
    // template's norm.
    if (!(jsmath::chrome::hypot(std::span<const double>(d.shape)) >= 0.6 * norm)) continue;
    if (!(cosine(d.shape, tmpl) >= 0.96)) continue;
    Hit h = d.hit;
    h.body_ms = d.width_ms;
    h.reason = reason_matching_snare;
    // Added hits are not compared with each other; the caller spaces them.
    added.push_back(std::move(h));
  }
  return added;
}

std::vector<Candidate> detection_candidates(const Context& c, const std::vector<Hit>& accepted, std::uint8_t kind) {
  std::vector<Hit> extra;
  if (kind == candidate_kind_snare) {
    extra = pick_hits(c, band_body, 0.08);
  } else {
    // Order matters: an onset found in several bands keeps the hit of the band listed first.
    for (std::size_t b : {band_kick, band_kick_40_140, band_kick_60_180, band_kick_80_220}) {
      for (Hit& h : pick_hits(c, b, 0.08)) extra.push_back(std::move(h));
    }
  }

  // Times already listed, for the proximity test.
  std::multiset<double> listed;
  std::vector<Hit> list;
  auto offer = [&](const Hit& h) {
    // A NaN key would also break the ordering of the multiset.
    if (std::isnan(h.time)) {  // never within any distance
      list.push_back(h);
      return;
    }
    // The 0.05 bounds only narrow the search; the strict 0.04 test decides, so a hit 30 ms from a
    // listed one is dropped and one 50 ms away is kept.
    for (auto it = listed.lower_bound(h.time - 0.05); it != listed.end() && *it <= h.time + 0.05; ++it) {
      if (std::abs(*it - h.time) < 0.04) return;
    }
    listed.insert(h.time);
    list.push_back(h);
  };
  // Accepted hits go first, so a picked onset close to one yields to it.
  for (const Hit& h : accepted) offer(h);
  for (const Hit& h : extra) offer(h);
  order_by_time(list);

  std::vector<Candidate> out;
  out.reserve(list.size());
  for (const Hit& h : list) out.push_back({onset_shape(*c.spectral, kind, h.time), h.time, h.strength});
  return out;
}

}  // namespace qvsound::detect
