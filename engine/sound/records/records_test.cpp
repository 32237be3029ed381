/*
 * Fixes the band numbering, the reason texts and the defaults of a new hit, which other detection
 * steps take for granted. Kick bands are turned into tag bits by a small helper, and the mask then
 * goes through low_bands_reason, so the numbering and the text are tested together.
 */
#include "sound/records/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

using namespace qvsound;

// Takes kick bands only: any other band has tag -1, and shifting by a negative count is undefined.
std::uint8_t tag_mask_of(std::initializer_list<std::size_t> bands) {
  std::uint8_t mask = 0;
  for (std::size_t b : bands) mask |= static_cast<std::uint8_t>(1u << kick_band_tag(b));
  return mask;
}

TEST(Records, KickBandTags) {
  struct Row {
    std::size_t band;
    int tag;
    const char* why;
  };
  const Row rows[] = {
      {band_kick, 0, "the lowest kick band"},
      {band_body, -1, "the body band is no kick band"},
      {band_snare, -1, "the snare band is no kick band"},
      {band_noise, -1, "the noise band is no kick band"},
      {band_kick_40_140, 1, "40-140 Hz"},
      {band_kick_60_180, 2, "60-180 Hz"},
      {band_kick_80_220, 3, "80-220 Hz"},
      {band_count, -1, "past the last band"},
  };
  for (const Row& r : rows) EXPECT_EQ(kick_band_tag(r.band), r.tag) << r.why;
}

TEST(Records, LowBandsReason) {
  struct Row {
    std::uint8_t mask;
    const char* text;
    const char* why;
  };
  const Row rows[] = {
      {tag_mask_of({band_kick, band_kick_40_140, band_kick_80_220}), "low bands 013", "bands 0, 4 and 6"},
      {tag_mask_of({band_kick_80_220, band_kick}), "low bands 03", "digits ascend whatever the order"},
      {tag_mask_of({band_kick_60_180}), "low bands 2", "one tag"},
      {15, "low bands 0123", "every tag"},
      {0xF0 | 0x2, "low bands 1", "bits above tag 3 are ignored"},
  };
  // Bands 0, 4 and 6 carry tags 0, 1 and 3, so their mask is 1 + 2 + 8 = 11 and the text ends in
  // 013.
  for (const Row& r : rows) EXPECT_EQ(low_bands_reason(r.mask), r.text) << r.why;
}

TEST(Records, ReasonTextsAreDistinctAndNonEmpty) {
  const std::string_view texts[] = {reason_low_band_pulse, reason_low_bands_prefix, reason_hpss_kick,
                                    reason_mid_band_noise, reason_body_noise,       reason_hpss_snare,
                                    reason_matching_snare, reason_burst_snare};
  std::set<std::string_view> seen;
  for (std::string_view t : texts) {
    EXPECT_FALSE(t.empty());
    // insert reports false in `second` for a text already seen, so a duplicate fails and is
    // printed.
    EXPECT_TRUE(seen.insert(t).second) << t;
  }
  EXPECT_EQ(reason_low_bands_prefix, "low bands ");
  EXPECT_EQ(reason_burst_snare, "noise burst like this track's snares");
}

TEST(Records, FreshHitMeasuresNothing) {
  // A hit made from a noise burst sets neither frame nor body; lag stays NaN
  // until a path measures it.
  Hit h;
  EXPECT_FALSE(h.frame.has_value());
  EXPECT_FALSE(h.body_ms.has_value());
  // NaN compares unequal even to itself, so an unmeasured lag has to be detected with isnan.
  EXPECT_TRUE(std::isnan(h.lag));
  EXPECT_EQ(hpss_snare_body_ms, 32.0);
}

}  // namespace
