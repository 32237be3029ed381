/*
 * Checks, without making a GPU device, how loosely typed project values become the numbers,
 * colours, sizes and uniform blocks of the spark field. Parameter sets come from two helpers: one
 * holds just the keys a test gives, the other lays them over the effect's defaults, so the choice
 * decides whether an unmentioned key is absent or has its default. Many tests walk a table of rows
 * under a `SCOPED_TRACE` that names the failing row. The star table test goes further and repeats
 * the shader's own arithmetic in f32 to prove which texels it reads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/defaults/defaults.h"
#include "render/fx/spark_field/color.h"
#include "render/fx/spark_field/ember.h"
#include "render/fx/spark_field/keys.h"
#include "render/fx/spark_field/params.h"
#include "render/node/block_testing.h"

namespace qv::fx::spark_field {
namespace {

using nlohmann::json;

// Holds only the keys in `values`; the key lookup tests rely on every other key reading as null.
params::Params with(const json& values) { return params::Params::from_json(key_names, values); }

// Follows JSON merge patch rules: a null in `over` removes the key from the copied defaults
// instead of storing a null. The object check matters because patching with a non-object would
// replace the defaults whole, and a bare `{}` argument arrives here as JSON null.
params::Params defaults_with(const json& over = json::object()) {
  json v = *defaults(effect_id);
  if (over.is_object()) v.merge_patch(over);
  return with(v);
}

void expect_rgb(const Rgb& got, double r, double g, double b) {
  const double want[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    // NaN is near nothing, itself included, so a channel that should be unreadable needs its own
    // check. The tolerance of 5e-6 is far below one 8-bit step (1/255, about 0.0039).
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << "channel " << i;
    else
      EXPECT_NEAR(got[i], want[i], 5e-6) << "channel " << i;
  }
}

TEST(SparkFieldKeys, TableNamesEveryKeyOnceAtItsPosition) {
  qv::test::expect_key_list(key_names, 214, {{0, "moves"}, {35, "bgMarks"}, {213, "vignette"}});
  // Also catches a name listed twice: `named` can give only one index for it, so the other
  // position fails.
  for (size_t i = 0; i < key_names.size(); ++i) {
    const auto k = named(key_names[i]);
    ASSERT_TRUE(k.has_value()) << key_names[i];
    EXPECT_EQ(k->index, i) << key_names[i];
  }
  // One letter in the wrong case is enough to miss, so the lookup is case-sensitive.
  EXPECT_FALSE(named("stardustpersonFill").has_value());
  EXPECT_FALSE(named("").has_value());
}

TEST(SparkFieldKeys, LookValuesReadTheCapitalisedKey) {
  const params::Params p = with({{"stardustPersonFill", 0.4}, {"emberOn", true}});
  // An ASSERT, since the next line dereferences the pointer.
  ASSERT_NE(lv(p, "stardust", "personFill"), nullptr);
  EXPECT_EQ(*lv(p, "stardust", "personFill"), 0.4);
  EXPECT_EQ(*lv(p, "ember", "on"), true);
  EXPECT_EQ(lv(p, "ember", "amount"), nullptr) << "a key that holds nothing";
  EXPECT_EQ(lv(p, "ember", "nothing"), nullptr) << "a name outside the table";
  // An empty name leaves the look's own name, with nothing to capitalise.
  EXPECT_EQ(look_key("stardust", ""), "stardust");
}

TEST(SparkFieldColor, HexTextsReadAsTheScriptsRead) {
  struct Row {
    json value;
    double r, g, b;
  };
  const double nan = NAN;
  // Any `#` is dropped, wherever it stands, then three characters are doubled, and the text is cut
  // into pairs. So "a#bc" reads as "aabbcc", "#12345" gives 12, 34 and a lone 5, and "12" leaves
  // green and blue with no digits, hence NaN. In "1z" only the leading 1 counts. Null, false, 0
  // and the empty text give white, while the number 123456 is read through its decimal text.
  const Row rows[] = {
      {"#ff8000", 1, 128 / 255.0, 0},
      {"abc", 0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0},
      {"#abc", 0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0},
      {"#12345", 0x12 / 255.0, 0x34 / 255.0, 0x5 / 255.0},
      {"zz", nan, nan, nan},
      {"12", 0x12 / 255.0, nan, nan},
      {nullptr, 1, 1, 1},
      {false, 1, 1, 1},
      {0, 1, 1, 1},
      {"", 1, 1, 1},
      {"a#bc", 0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0},
      {"1z3456", 1 / 255.0, 0x34 / 255.0, 0x56 / 255.0},
      {123456, 0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value.dump());
    expect_rgb(hex_to_rgb(&row.value), row.r, row.g, row.b);
  }
  // A null pointer is what `lv` returns for a key that holds nothing, so an absent colour is white
  // too.
  expect_rgb(hex_to_rgb(nullptr), 1, 1, 1);
}

TEST(SparkFieldColor, NonAsciiTextsAreCountedAndCutInTheSameUnits) {
  // "é" is one UTF-16 unit: three units double, and each channel is one
  // doubled unit, so the accented channel does not parse.
  const json accented = "aé3";
  expect_rgb(hex_to_rgb(&accented), 0xaa / 255.0, NAN, 0x33 / 255.0);
  // A character outside the basic plane counts two units, each doubled.
  const json astral = "a\xF0\x9F\x98\x80";
  expect_rgb(hex_to_rgb(&astral), 0xaa / 255.0, NAN, NAN);
  // Two letters and a surrogate pair make four units, so nothing is doubled: red takes "ab", green
  // takes the pair and blue gets an empty text.
  const json four = "ab\xF0\x9F\x98\x80";
  expect_rgb(hex_to_rgb(&four), 0xab / 255.0, NAN, NAN);
  // The literal is split because a hex escape takes in every hex digit after it, and "c" and "d"
  // are hex digits. The text has five units, cut as "ab", "éc" and "d"; counted in UTF-8 bytes it
  // would be six, and blue would wrongly read 0xcd.
  const json after = "ab\xC3\xA9" "cd";
  expect_rgb(hex_to_rgb(&after), 0xab / 255.0, NAN, 0xd / 255.0);
}

TEST(SparkFieldColor, ParseHexReadsTheLeadingDigits) {
  // Unlike `strtol`, no leading space, sign or "0x" style prefix is skipped, and a text without a
  // leading digit is NaN, not 0, so that callers can tell it from black.
  EXPECT_EQ(parse_hex("ff"), 255);
  EXPECT_EQ(parse_hex("1fz"), 31);
  EXPECT_EQ(parse_hex("A0"), 160);
  EXPECT_TRUE(std::isnan(parse_hex("")));
  EXPECT_TRUE(std::isnan(parse_hex(" 1")));
  EXPECT_TRUE(std::isnan(parse_hex("-1")));
  EXPECT_TRUE(std::isnan(parse_hex("x1")));
}

TEST(SparkFieldParams, ABadColourChangesOnlyWhatItColours) {
  const params::Params good = defaults_with();
  const params::Params bad = defaults_with({{"stardustColH", "zz"}, {"stardustWHi", "much"}});
  const auto a = pack_stardust(good, 1), b = pack_stardust(bad, 1);
  EXPECT_EQ(a.colH.x, b.colH.x) << "the default colour stands in";
  EXPECT_EQ(a.place.x, b.place.x) << "the default number stands in";
  // Real black must survive: a channel of 0 is a value, not a sign that the colour is missing.
  const params::Params other = defaults_with({{"stardustColH", "#000"}});
  const auto c = pack_stardust(other, 1);
  EXPECT_EQ(c.colH.x, 0);
  EXPECT_EQ(c.colM.x, a.colM.x) << "one colour changes only its own lanes";
  EXPECT_EQ(c.colS.x, a.colS.x);
  EXPECT_EQ(a.amount.y, 0) << "the cleared texel under the first draw";
  // Half a colour: the readable channel is kept.
  const auto d = pack_stardust(defaults_with({{"stardustColH", "00"}}), 1);
  EXPECT_EQ(d.colH.x, 0);
  EXPECT_EQ(d.colH.y, a.colH.y);
  for (const double v : {b.colH.x, b.colH.y, b.colH.z, b.place.x}) EXPECT_TRUE(std::isfinite(v));
}

TEST(SparkFieldParams, LightAndCompositeStayFiniteWithBadColours) {
  const params::Params p = defaults_with({{"stardustColH", "zz"}, {"stardustColM", "?"}, {"hue", "x"}});
  const auto light = pack_light(p, {8, 8}, false, 0.5);
  for (const double v : {light.tone.x, light.tone.y, light.tone.z}) EXPECT_TRUE(std::isfinite(v));
  // The composite block is packed from the light block, so a NaN left in the light's tone could
  // travel on into it.
  const auto comp = pack_comp(p, light, 0.5);
  EXPECT_EQ(comp.hue0.x, 1.0 - 0.0) << "hue read as its default 0 turns nothing";
}

TEST(SparkFieldParams, OnlyBooleanTrueTurnsALookOn) {
  // Only the JSON true counts as on, so the text "true" and the number 1 do not. The amount is
  // looser: the text "0.5" is read as a number, while null and "x" leave the look off. An amount
  // of exactly 0.001 is still off, as the threshold must be exceeded.
  const struct {
    json on, amount;
    bool active;
  } rows[] = {{true, 1, true}, {"true", 1, false}, {1, 1, false}, {true, 0.001, false},
              {true, "0.5", true}, {true, nullptr, false}, {true, "x", false}, {false, 1, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.on.dump() + " " + row.amount.dump());
    const params::Params p = with({{"emberOn", row.on}, {"emberAmount", row.amount}});
    EXPECT_EQ(look_amount(p, "ember") > 0, row.active);
  }
  // Ember is given before prism but must come out after it: the result follows `drawing_order`,
  // not the parameters. Stardust and phosphor have no on key here and drop out.
  const params::Params all = with({{"emberOn", true}, {"emberAmount", 1}, {"prismOn", true}, {"prismAmount", 1},
                                   {"dustfallOn", true}, {"dustfallAmount", 1}});
  const auto looks = active_looks(all);
  ASSERT_EQ(looks.size(), 3u);
  EXPECT_EQ(looks[0], "prism");
  EXPECT_EQ(looks[1], "ember");
  EXPECT_EQ(looks[2], "dustfall");
}

TEST(SparkFieldParams, DrawnOnClearedAloneOrFirstOfTheActive) {
  // The rows rest on stardust being on in the defaults. Turning prism on puts it ahead of
  // stardust, which then draws over it and loses the cleared target unless it has an appears
  // choice; ember comes after stardust, so it is not first.
  const struct {
    json over;
    std::string_view look;
    bool cleared;
  } rows[] = {
      {json::object(), "stardust", true},
      {{{"prismOn", true}, {"stardustAppears", "highlights"}}, "stardust", true},
      {{{"prismOn", true}}, "stardust", false},
      {{{"prismOn", true}}, "prism", true},
      {{{"emberOn", true}}, "ember", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.over.dump() + " " + std::string(row.look));
    const params::Params p = defaults_with(row.over);
    EXPECT_EQ(drawn_on_cleared(p, row.look, active_looks(p)), row.cleared);
  }
}

TEST(SparkFieldParams, MemoryClockKeepsDropsAndAdvances) {
  // In row order: no history yet; the same time again, which keeps everything and does not
  // advance; a normal step, keeping exp(-0.25 / 0.5), about 0.61; a gap of 0.6 s, which drops the
  // history although the decay alone would keep about 0.55; time running backwards, which drops it
  // with a step of 0; and a hold close to zero, which keeps nothing.
  const struct {
    bool has;
    double last, now, hold, dt, keep;
    bool advance;
  } rows[] = {
      {false, 0, 3, 1, 0, 0, true},   {true, 1, 1, 1, 0, 1, false},
      {true, 1, 1.25, 0.5, 0.25, std::exp(-0.5), true}, {true, 1, 1.6, 1, 0.6, 0, true},
      {true, 1, 0.9, 1, 0, 0, true},  {true, 1, 1.1, 0.0005, 0.1, 0, true},
  };
  for (const auto& r : rows) {
    const MemoryClock m = memory_clock(r.has, r.last, r.now, r.hold);
    EXPECT_NEAR(m.dt, r.dt, 1e-12);
    EXPECT_NEAR(m.keep, r.keep, 1e-12);
    EXPECT_EQ(m.advance, r.advance);
  }
}

TEST(SparkFieldParams, GlowLevelsFollowTheFrame) {
  // For these 16:9 frames the levels run 960x540, 480x270 and so on down to 30x16, halving and
  // rounding down, and a 4K frame starts no larger. Levels that do not fit the frame are skipped
  // and counted: 640x360 loses the first, 32x18 the first five. 16x9 is smaller than all six, so
  // its single level is the frame's own size.
  const struct {
    Size frame;
    size_t count;
    Size first, last;
    uint32_t skipped;
  } rows[] = {
      {{1920, 1080}, 6, {960, 540}, {30, 16}, 0}, {{3840, 2160}, 6, {960, 540}, {30, 16}, 0},
      {{640, 360}, 5, {480, 270}, {30, 16}, 1},   {{32, 18}, 1, {30, 16}, {30, 16}, 5},
      {{16, 9}, 1, {16, 9}, {16, 9}, 6},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.frame.width) + "x" + std::to_string(r.frame.height));
    const GlowLevels g = glow_levels(r.frame);
    // Stops here on a wrong count, because `front` and `back` on an empty vector are undefined.
    ASSERT_EQ(g.levels.size(), r.count);
    EXPECT_EQ(g.levels.front().width, r.first.width);
    EXPECT_EQ(g.levels.front().height, r.first.height);
    EXPECT_EQ(g.levels.back().width, r.last.width);
    EXPECT_EQ(g.levels.back().height, r.last.height);
    EXPECT_EQ(g.skipped, r.skipped);
  }
}

TEST(SparkFieldParams, WorkSizesRoundUpAndStayAtLeastOne) {
  EXPECT_EQ(quarter({1, 1}).width, 1u);
  EXPECT_EQ(quarter({17, 9}).width, 5u);
  EXPECT_EQ(quarter({17, 9}).height, 3u);
  EXPECT_EQ(half({17, 9}).width, 9u);
  EXPECT_EQ(half({17, 9}).height, 5u);
  // A column count of zero or below must still give a cell, as a texture cannot have a zero side.
  const params::Params zero = with({{"phosphorCols", 0}, {"prismCols", -3}});
  EXPECT_GE(phosphor_cells(zero, {64, 32}).width, 1u);
  EXPECT_GE(prism_cells(zero, {64, 32}).width, 1u);
}

// The star table spans the star grid from one cell before the frame to past
// its far edges; a size too large or not finite keeps it small, as the
// stardust pass works any cell outside the table out itself.
TEST(SparkFieldParams, StarTableCoversTheStarGrid) {
  // Only the second lane, the star size, varies.
  const auto cells = [](double star_size, Size frame) {
    blocks::ParamsStardust u;
    u.star = {0.8, star_size, 0.5, 1};
    return star_cells(u, frame);
  };
  // Size 0.5 gives 150 * 0.5 + 42 * 0.5 = 96 cells over the width and 96 * 1080 / 1920 = 54 over
  // the height; the table adds four to each, making 100 by 58.
  EXPECT_EQ(cells(0.5, {1920, 1080}).width, 100u);  // 96 cells across
  EXPECT_EQ(cells(0.5, {1920, 1080}).height, 58u);  // 54 down
  // Size -100 would ask for 10950 cells and is cut at the largest side; size 3, further down,
  // gives -174 and ends at one.
  EXPECT_EQ(cells(-100, {1920, 1080}).width, 1024u);
  EXPECT_EQ(cells(std::nan(""), {1920, 1080}).width, 1u);
  EXPECT_EQ(cells(3, {64, 32}).height, 1u);
  const auto whole = [](double star_size, Size frame) {
    blocks::ParamsStardust u;
    u.star = {0.8, star_size, 0.5, 1};
    return star_table_whole(u, frame);
  };
  EXPECT_TRUE(whole(0.5, {1920, 1080})) << "the pass reads the table unchecked";
  // 96 * 680 / 64 = 1020 rows, and four more fill the 1024 exactly. One more pixel row brings the
  // count to 1021.5, which no longer fits.
  EXPECT_TRUE(whole(0.5, {64, 680})) << "1024 rows";
  EXPECT_FALSE(whole(0.5, {64, 681})) << "rows cut at the largest side";
  EXPECT_FALSE(whole(-100, {1920, 1080})) << "columns cut at the largest side";
  EXPECT_FALSE(whole(std::nan(""), {1920, 1080}));
  EXPECT_FALSE(whole(3, {64, 32})) << "a count below one cell";
}

// The table's count of cells repeats the stardust pass's own count of its
// star grid (sn in stardust.wgsl) to within rounding. Walking every pixel
// centre through the pass's cell formula in f32 (lab rows run up), every
// texel read (a pixel's own cell and the ones either side, one texel past
// the cell) lies in the table with a cell to spare for that rounding, and
// the table ends at most one cell past the reach of the frame's far edge.
// The pass then reads it unchecked.
TEST(SparkFieldParams, EveryTexelTheStardustPassReadsLiesInTheStarTable) {
  struct Row {
    float star_size;
    Size frame;
  };
  const Row rows[] = {
      {0.3f, {1920, 1080}}, {0.77f, {333, 77}}, {0.15f, {300, 1900}}, {0.9f, {64, 64}},
      {0.5f, {1920, 1080}},  // 96 cells across, a whole number
      {0.0f, {1280, 720}},   // 150
      {1.0f, {32, 32}},      // 42
      {0.9f, {1, 1}},         {0.4f, {8, 8}},         {0.6f, {257, 101}},
      {0.5f, {64, 680}},  // 1024 rows, the largest side
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.star_size) + " at " + std::to_string(r.frame.width) + "x" +
                 std::to_string(r.frame.height));
    blocks::ParamsStardust u;
    u.star = {0.8, r.star_size, 0.5, 1};
    // Kept in float on purpose: in double the products would round differently from the shader's
    // and could land in another cell at a boundary.
    const float sn = 150.0f * (1.0f - r.star_size) + 42.0f * r.star_size;
    const float w = float(r.frame.width), h = float(r.frame.height);
    // Texels of a cell's right or upper neighbour.
    const auto reach = [](float at) { return int(std::floor(at)) + 1 + 1; };
    // The largest count of texels along a side: one cell past the far edge's reach.
    const auto most = [&](float at) { return reach(at) + 2; };
    int low = 0, right = 0, top = 0;
    for (uint32_t x = 0; x < r.frame.width; ++x) {
      const int cell = int(std::floor((float(x) + 0.5f) / w * sn));
      // The first 1 steps to the left neighbour, the second shifts cells to texels, because the
      // table starts at cell -1. `low` therefore goes negative only if a read falls before the
      // table.
      low = std::min(low, cell - 1 + 1);
      right = std::max(right, cell + 1 + 1);
    }
    for (uint32_t y = 0; y < r.frame.height; ++y) {
      const float lab_y = 1.0f - (float(y) + 0.5f) / h;
      // Rows are scaled by the width as well, so cells are square and a tall frame needs more rows
      // than columns.
      const int cell = int(std::floor(lab_y * h / w * sn));
      low = std::min(low, cell - 1 + 1);
      top = std::max(top, cell + 1 + 1);
    }
    EXPECT_EQ(low, 0) << "texel 0 is the cell before the first";
    const Size table = star_cells(u, r.frame);
    // For 1920 pixels and 96 cells the last pixel lies in cell 95 and its right neighbour is texel
    // 97, so texel 98 is the spare one in a table of 100.
    EXPECT_LT(right + 1, int(table.width)) << "the last column read, and one to spare";
    EXPECT_LT(top + 1, int(table.height)) << "the last row read, and one to spare";
    EXPECT_LE(int(table.width), most(1.0f * sn)) << "at most one column past the far edge's reach";
    EXPECT_LE(int(table.height), most(1.0f * h / w * sn)) << "at most one row past the far edge's reach";
    EXPECT_TRUE(star_table_whole(u, r.frame));
  }
}

TEST(SparkFieldEmber, LatticeOfTheDefaults) {
  const EmberLattice l = ember_lattice(defaults_with(), {1920, 1080});
  EXPECT_DOUBLE_EQ(l.unit, 1);
  EXPECT_NEAR(l.pitch_x, 15.47, 1e-9);
  EXPECT_DOUBLE_EQ(l.pitch_y, 7);
  // 1920 / 15.47 is about 124.1, so 125 columns cover the width and three more make 128; the rows
  // come to 155 + 3 = 158.
  EXPECT_EQ(l.columns, std::ceil(1920 / l.pitch_x) + 3);
  EXPECT_EQ(l.rows, std::ceil(1080 / 7.0) + 3);
  EXPECT_DOUBLE_EQ(ember_lattice(defaults_with({{"emberRowGap", 0.2}}), {1920, 1080}).pitch_y, 3.5);
  // The null removes the key from the defaults, so this is the absent case, which must give the
  // same pitch as the default.
  EXPECT_DOUBLE_EQ(ember_lattice(defaults_with({{"emberRowGap", nullptr}}), {1920, 1080}).pitch_y, 7);
  EXPECT_DOUBLE_EQ(ember_lattice(with({}), {1920, 1080}).pitch_x, 2) << "no spacing: the smallest pitch";
}

TEST(SparkFieldEmber, ColoursFollowThePaletteAndTheChange) {
  const json hex = "#8c0ce8";
  const Rgb violet = hex_to_rgb(&hex);
  const auto at = [](const json& over, double t) { return ember_colors(defaults_with(over), t); };
  EXPECT_EQ(at({}, 0)[0], violet);
  // The extra 0.001 s steps clear of the swap itself, where rounding could pick either side.
  EXPECT_EQ(at({}, 1.0 / 15 + 0.001)[1], violet) << "flip at rate 15 swaps every 1/15 s";
  EXPECT_EQ(at({{"emberColorChange", "hold"}}, 0.1)[0], violet);
  EXPECT_EQ(at({{"emberChangeRate", 0}}, 0.1)[0], violet);
  EXPECT_EQ(at({{"emberPalette", "blue"}}, 0)[1], violet);
  const auto custom = at({{"emberPalette", "custom"}, {"emberColorA", "#000"}, {"emberColorChange", "hold"}}, 0);
  EXPECT_EQ(custom[0][0], 0);
  // Black whitened by 0.65 is 0 + (1 - 0) * 0.65.
  EXPECT_NEAR(custom[2][0], 0.65, 1e-12) << "the core is its colour whitened";
  const auto smooth = at({{"emberColorChange", "smooth"}, {"emberChangeRate", 1}}, 0.5);
  const json b = "#1458e6";
  // At rate 1, half a second is halfway between the two colours: red goes from 140 and 20 to 80
  // out of 255.
  EXPECT_NEAR(smooth[0][0], (violet[0] + hex_to_rgb(&b)[0]) / 2, 1e-12);
}

TEST(SparkFieldEmber, BlockOfTheDefaults) {
  const params::Params p = defaults_with();
  const EmberLattice l = ember_lattice(p, {1920, 1080});
  const auto b = pack_ember(p, {1920, 1080}, l, false, 0.5, 0.75);
  EXPECT_EQ(b.grid.z, 15) << "floor(30 * 0.5) ticks";
  EXPECT_EQ(b.mode.x, 1) << "everything";
  EXPECT_EQ(b.grade.w, 0.75);
  EXPECT_NEAR(b.grade.x, std::exp2(0.15), 1e-12);
  EXPECT_NEAR(b.stars.w, 34, 1e-12);
  EXPECT_GE(b.mode.z, 0);
  EXPECT_LT(b.mode.z, 1);
  // 0.6 s is tick 18 where 0.5 s is tick 15; the same tick would give the same jitter.
  EXPECT_NE(b.mode.z, pack_ember(p, {1920, 1080}, l, false, 0.6, 0.75).mode.z) << "the jitter follows the tick";
  EXPECT_EQ(pack_ember(p, {1920, 1080}, l, true, 0.5, 0.75).mode.x, 0);
}

}  // namespace
}  // namespace qv::fx::spark_field
