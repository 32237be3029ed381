/*
 * Checks the parameter functions against tables of JSON values, mostly with exact expected
 * numbers. The tests follow the data: the key list, the choice of drawings, the grid and stamp
 * count, then the plate and tile records and a slot's geometry. `of` builds the parameters for the
 * tests that read them. Table rows carry a `why` text that is printed on failure, since the loops
 * would not otherwise show which row broke.
 */
#include "render/fx/vector_tiling/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/node/block_testing.h"

namespace qv::fx::vector_tiling {
namespace {

params::Params of(const nlohmann::json& values) { return params::Params::from_json(key_names, values); }

TEST(VectorTilingParams, TheKeyListHasTheCommonKeysThenTheEffectsOwn) {
  // Positions count from zero, so 59 is the last of the 60 keys.
  qv::test::expect_key_list(key_names, 60, {{0, "moves"}, {35, "backgroundOpacity"}, {59, "strokeWidth"}});
}

TEST(VectorTilingParams, SlotsTakeLibraryIndicesOrTheUsersDrawings) {
  // The two leading spaces matter: the slot must be recognised as markup and still return the text
  // with its spaces.
  const std::string svg = "  <svg viewBox=\"0 0 1 1\"><path d=\"M0 0H1V1Z\"/></svg>";
  struct Row {
    nlohmann::json values;
    // A markup entry here is a view into `svg`, which therefore has to outlive the table.
    std::array<SlotSource, slot_count> expected;
    const char* why;
  };
  // In the third row only 7 is a whole number within 0..9, so the other four slots keep their own
  // index. In the last row "some words" does not start with '<', so that slot takes 6 from the
  // selections.
  const Row rows[] = {
      {nlohmann::json::object(), {0, 1, 2, 3, 4}, "the slots' own indices"},
      {{{"defaultVectorSelections", {9, 9, 9, 9, 9}}}, {9, 9, 9, 9, 9}, "one drawing in every slot"},
      {{{"defaultVectorSelections", {2.5, 7, 12, "3", nullptr}}}, {0, 7, 2, 3, 4}, "only integral 0..9 counts"},
      {{{"defaultVectorSelections", {-1, 7.0}}}, {0, 7, 2, 3, 4}, "negative and short lists"},
      {{{"customVectors", {svg, "some words", "", 4, "   "}}, {"defaultVectorSelections", {5, 6, 7, 8, 9}}},
       {std::string_view(svg), 6, 7, 8, 9}, "markup replaces the slot; other texts are ignored"},
  };
  for (const Row& row : rows) {
    // Kept in a named variable because the returned views point into its strings; a temporary
    // would leave them dangling.
    const params::Params p = of(row.values);
    auto got = slot_sources(p);
    ASSERT_TRUE(got.ok()) << row.why;
    for (int s = 0; s < slot_count; ++s) {
      if (std::holds_alternative<int>(row.expected[s])) {
        // The kind is asserted first, since `std::get` on the wrong alternative throws and would
        // lose the row's message.
        ASSERT_TRUE(std::holds_alternative<int>((*got)[s])) << row.why << " slot " << s;
        EXPECT_EQ(std::get<int>((*got)[s]), std::get<int>(row.expected[s])) << row.why << " slot " << s;
      } else {
        ASSERT_TRUE(std::holds_alternative<std::string_view>((*got)[s])) << row.why << " slot " << s;
        EXPECT_EQ(std::get<std::string_view>((*got)[s]), svg);
      }
    }
  }
  // The empty first slot is passed over. The second has a leading space and capitals, so both
  // trimming and case folding are needed to recognise it.
  const params::Params url = of({{"customVectors", {"", " DATA:IMAGE/SVG+XML;base64,AAAA"}}});
  auto failed = slot_sources(url);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "vectorTiling: a custom motif given as an SVG data URL is not ported");
}

TEST(VectorTilingParams, TheGridCountsCellsAndBoundsTheStamps) {
  struct Row {
    nlohmann::json values;
    Size2 output;
    uint64_t columns, rows;
    uint32_t instances;
    const char* why;
  };
  // The default row is 1920 / 32 = 60 by 1080 / 32 rounded up to 34, or 2040 stamps. With gridSize
  // -5 and scale -1 the cell is -1, the larger of the two, which gives no columns or rows but
  // still one instance.
  const Row rows[] = {
      {nlohmann::json::object(), {1920, 1080}, 60, 34, 2040, "the default cell of 32"},
      {{{"gridSize", 0}}, {64, 32}, 64, 32, 2048, "gridSize 0 takes the pixel scale"},
      {{{"gridSize", "abc"}}, {64, 64}, 2, 2, 4, "unreadable falls back to 32"},
      {{{"gridSize", 0}, {"__pixelScale", 0.001}}, {1920, 1080}, 1920000, 1080000, max_instances,
       "a tiny cell is bounded"},
      {{{"gridSize", -5}, {"__pixelScale", -1}}, {64, 64}, 0, 0, 1, "a negative cell makes no grid"},
      {{{"gridSize", 1e300}}, {64, 64}, 1, 1, 1, "a huge cell is one tile"},
  };
  for (const Row& row : rows) {
    const params::Params p = of(row.values);
    const auto counts = tile_counts(p, row.output);
    EXPECT_EQ(counts[0], row.columns) << row.why;
    EXPECT_EQ(counts[1], row.rows) << row.why;
    EXPECT_EQ(instance_count(p, row.output), row.instances) << row.why;
  }
}

TEST(VectorTilingParams, ThePlateTakesTheToneCurveAndOpacity) {
  // Opacity 2 is clamped to 1, and white passes through the default tone curve unchanged.
  const params::Params plain = of({{"customBgColor", "#ffffff"}, {"backgroundOpacity", 2}});
  EXPECT_EQ(pack_plate(plain, {8, 4}).bg, (std::array<double, 4>{1, 1, 1, 1}));
  EXPECT_EQ(pack_plate(plain, {8, 4}).resolution, (std::array<double, 2>{8, 4}));
  // The plate colour is multiplied by opacity, so grey at opacity 0 leaves zero in all four lanes.
  const params::Params clear = of({{"customBgColor", "#808080"}, {"backgroundOpacity", 0}});
  EXPECT_EQ(pack_plate(clear, {8, 4}).bg, (std::array<double, 4>{0, 0, 0, 0}));
  // Black becomes (0 - 0.5) × 1 + 0.5 + 1 = 1, which is also 1 in linear light.
  const params::Params bright = of({{"customBgColor", "#000"}, {"brightness", 100}});
  EXPECT_EQ(pack_plate(bright, {8, 4}).bg[0], 1);
  // The tiles' background colour takes no tone curve, and keeps its colour at opacity 0.
  const std::array<Slot, slot_count> slots{};
  // The same black and brightness that gave the plate 1 must leave the tiles' colour at 0.
  const params::Params tiles = of({{"customBgColor", "#000"}, {"brightness", 100}, {"backgroundOpacity", 0}});
  EXPECT_EQ(pack_tiles(tiles, {8, 4}, slots, false, 0, 0).bg, (std::array<double, 4>{0, 0, 0, 0}));
  // An unreadable colour falls back to black, while opacity keeps its default of 1.
  const params::Params bad = of({{"customBgColor", "nope"}});
  EXPECT_EQ(pack_plate(bad, {8, 4}).bg, (std::array<double, 4>{0, 0, 0, 1}));
}

TEST(VectorTilingParams, TilesPackTheirLanes) {
  const std::array<Slot, slot_count> slots{};
  // The temporary parameters may go after the call because the record holds only numbers. Time 0
  // with the document loop off gives the phase of 0 expected in `style`.
  auto pack = [&](const nlohmann::json& v) { return pack_tiles(of(v), {64, 32}, slots, false, 0, 0); };
  const TileRecord defaults = pack(nlohmann::json::object());
  // A 64 by 32 output with the default cell of 32 makes two columns and one row.
  EXPECT_EQ(defaults.grid, (std::array<double, 2>{2, 1}));
  EXPECT_EQ(defaults.place, (std::array<double, 4>{32, 0.65, 0.75, 0}));
  EXPECT_EQ(defaults.tone, (std::array<double, 4>{0, 1.1, 1.8, 0}));
  EXPECT_EQ(defaults.style, (std::array<double, 4>{0, 0, 0, 1}));
  EXPECT_EQ(defaults.finish, (std::array<double, 4>{1, 0, 1, 0}));
  EXPECT_EQ(defaults.accent, (std::array<double, 4>{1, 1, 1, 1}));
  struct Lane {
    double got, expected;
    const char* why;
  };
  // Each entry sets only the values its lane depends on. Exact comparison works because the
  // results are clamp limits, codes, whole numbers or values passed through unchanged.
  const Lane lanes[] = {
      {pack({{"driftSpeed", 0.2}}).style[3], 1, "0.2 gives one sway cycle"},
      {pack({{"driftSpeed", 2.5}}).style[3], 3, "2.5 rounds to 3"},
      {pack({{"drift", 9}}).style[1], 1.5, "drift is at most 1.5"},
      {pack({{"colorTheme", "original"}}).style[0], 3, "theme code"},
      {pack({{"colorTheme", "Accent"}}).style[0], 0, "theme names are exact"},
      {pack({{"shapeMapping", "mixed"}}).tone[3], 1, "mixed mapping"},
      {pack({{"invertTonalScale", "yes"}}).place[3], 1, "truthy inversion"},
      {pack({{"emissiveGain", -2}}).finish[0], 0, "gain is at least 0"},
      {pack({{"motifSoften", -1}}).finish[1], 0, "negative softening is none"},
      {pack({{"__pixelScale", 0.5}, {"gridSize", 0.1}}).place[0], 0.5, "the cell is at least the pixel scale"},
  };
  for (const Lane& lane : lanes) EXPECT_EQ(lane.got, lane.expected) << lane.why;
}

TEST(VectorTilingParams, SlotsCarryTheirTextureGeometry) {
  Field field;
  field.width = 98;
  field.height = 178;
  field.frame_w = 257.67;
  field.frame_h = 518.14;
  const Slot slot = slot_of(field);
  // 98 × 0.00625 × 0.5 equals 98 / 320, but 0.00625 has no exact binary form, so the comparison
  // allows for rounding.
  EXPECT_DOUBLE_EQ(slot.info[0], 98 / 320.0);
  EXPECT_DOUBLE_EQ(slot.info[1], 178 / 320.0);
  EXPECT_EQ(slot.info[2], 0.05);
  EXPECT_EQ(slot.info[3], 0.25);
  EXPECT_DOUBLE_EQ(slot.box[0], 257.67 / 518.14);
  // The height is the larger side and is divided by itself, so exactly 1 is expected.
  EXPECT_EQ(slot.box[1], 1);
  // A slot without a field keeps ones as its extents and reaches, not zeros.
  const Slot empty;
  EXPECT_EQ(empty.info, (std::array<double, 4>{1, 1, 1, 1}));
}

}  // namespace
}  // namespace qv::fx::vector_tiling
