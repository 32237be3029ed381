/*
 * Runs MotifCache with a shared_ptr as the texture, so an evicted drawing shows up as a lower use
 * count. Each test builds its own cache and Probe and hands the probe's two callbacks to `get`,
 * which calls them only on a miss. The upload count therefore tells a hit from a miss, and the
 * refusal count tells how often a note was reported. The tests cover the bound on user drawings,
 * sharing between slots, eviction order and remembered failures.
 */
#include "render/fx/vector_tiling/motif_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qv::fx::vector_tiling {
namespace {

// A stand-in texture: every live copy shares the probe, so the probe's use
// count tells how many textures the cache holds.
using Texture = std::shared_ptr<int>;

struct Probe {
  Texture token = std::make_shared<int>(0);
  int uploads = 0;
  int refusals = 0;
  // The callback holds a pointer to this probe, so the probe must stay in place while the callback
  // is in use.
  auto upload() {
    return [this](const Field&) -> std::optional<Texture> {
      ++uploads;
      return token;
    };
  }
  auto refused() {
    return [this](const std::string&) { ++refusals; };
  }
  // The probe's own token is one of the owners, so it is taken off: 21 cached copies make a use
  // count of 22.
  long live() const { return token.use_count() - 1; }
};

// A small drawing whose text differs by `n` (same length for every n).
std::string drawing(int n) {
  char number[8];
  // Zero padding keeps every key the same length; the byte totals compared below would differ
  // without it.
  std::snprintf(number, sizeof number, "%05d", n);
  return std::string(R"(<svg viewBox="0 0 100 100"><rect x="10" y="10" width="80" height="80"/><!--)") + number +
         "--></svg>";
}

TEST(VectorTilingCache, ALongRunOfUserDrawingsKeepsMemoryFlat) {
  auto library = motif_markups();
  ASSERT_TRUE(library.ok());
  MotifCache<Texture> cache;
  Probe probe;
  for (int s = 0; s < 5; ++s) cache.get((*library)[s], true, probe.upload(), probe.refused());
  size_t held_after_warm_up = 0;
  for (int n = 0; n < 120; ++n) {
    const auto& m = cache.get(drawing(n), false, probe.upload(), probe.refused());
    ASSERT_TRUE(m.slot.has_value()) << n;
    EXPECT_LE(cache.custom_count(), custom_capacity);
    // At n = 32 the cache has been full since n = 15 and has evicted on every new drawing since n
    // = 16, so this is a steady-state size.
    if (n == 2 * static_cast<int>(custom_capacity)) held_after_warm_up = cache.bytes();
  }
  EXPECT_EQ(cache.custom_count(), custom_capacity);
  EXPECT_EQ(cache.bytes(), held_after_warm_up) << "every edit beyond the bound replaces one";
  EXPECT_EQ(probe.live(), static_cast<long>(5 + custom_capacity)) << "textures of evicted drawings are released";
  const int uploads = probe.uploads;
  for (int s = 0; s < 5; ++s) cache.get((*library)[s], true, probe.upload(), probe.refused());
  EXPECT_EQ(probe.uploads, uploads) << "built-in drawings are never evicted";
}

TEST(VectorTilingCache, OneDrawingInEverySlotIsReadOnce) {
  auto library = motif_markups();
  ASSERT_TRUE(library.ok());
  MotifCache<Texture> cache;
  Probe probe;
  // The key is the markup alone, so ten calls make one miss and nine hits.
  for (int frame = 0; frame < 2; ++frame)
    for (int s = 0; s < slot_count; ++s) cache.get((*library)[9], true, probe.upload(), probe.refused());
  EXPECT_EQ(probe.uploads, 1) << "one field and one texture for Oak Sprig in all five slots";
  EXPECT_EQ(cache.custom_count(), 0u);
}

TEST(VectorTilingCache, TheLeastRecentlyUsedDrawingLeavesFirst) {
  MotifCache<Texture> cache;
  Probe probe;
  // 99999 lies outside the loop's 0 to 99, so this text never equals one of the others.
  const std::string kept = drawing(99999);
  for (int n = 0; n < 100; ++n) {
    // Asking again moves `kept` to the front before the next insertion evicts from the back.
    cache.get(kept, false, probe.upload(), probe.refused());
    cache.get(drawing(n), false, probe.upload(), probe.refused());
  }
  EXPECT_EQ(probe.uploads, 101) << "the drawing asked for every frame is read once";
  // The oldest of the last `custom_capacity` others is still held; the one before it is not.
  const int before = probe.uploads;
  // The cache now holds `kept` and drawings 85 to 99, sixteen in all. 100 - 16 + 1 = 85 is the
  // last in line, so it must be a hit.
  cache.get(drawing(100 - static_cast<int>(custom_capacity) + 1), false, probe.upload(), probe.refused());
  EXPECT_EQ(probe.uploads, before);
  // Drawing 0 left when drawing 15 came in, so this call reads it anew.
  cache.get(drawing(0), false, probe.upload(), probe.refused());
  EXPECT_EQ(probe.uploads, before + 1);
}

TEST(VectorTilingCache, AbsentAndRefusedDrawingsAreRememberedAndToldOnce) {
  MotifCache<Texture> cache;
  Probe probe;
  const std::string malformed = R"(<svg viewBox="0 0 10 10"><path d="M0 0 L"/></svg>)";
  std::string many = R"(<svg viewBox="0 0 10 10">)";
  // `<=` adds one element more than the limit, the smallest count that is refused.
  for (size_t i = 0; i <= shape_limits.elements; ++i) many += R"(<rect width="1" height="1"/>)";
  many += "</svg>";
  for (int frame = 0; frame < 3; ++frame) {
    const auto& a = cache.get(malformed, false, probe.upload(), probe.refused());
    EXPECT_FALSE(a.slot.has_value());
    EXPECT_TRUE(a.note.empty()) << "malformed path data is no drawing, without a note";
    const auto& b = cache.get(many, false, probe.upload(), probe.refused());
    EXPECT_FALSE(b.slot.has_value());
    EXPECT_EQ(b.note, "more than 256 drawable elements");
  }
  // Three frames give one refusal: later frames hit the stored entry, and the malformed drawing
  // has no note to report.
  EXPECT_EQ(probe.refusals, 1);
  EXPECT_EQ(probe.uploads, 0);
}

}  // namespace
}  // namespace qv::fx::vector_tiling
