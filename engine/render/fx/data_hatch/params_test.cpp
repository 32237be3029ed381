/*
 * Checks the parameter packing through its public functions, with tables whose rows hold a JSON
 * input, the expected number and a reason shown on failure. params_of turns JSON into typed
 * parameters, and packed adds a fixed frame around them, so that a row states just the values it
 * is about. The defaults of packed matter to the expected numbers: output and source are both 64 x
 * 48, the phase is 0.25 and the loop lasts 5 seconds.
 */
#include "render/fx/data_hatch/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
namespace dh = qv::fx::data_hatch;

qv::params::Params params_of(const json& values) { return qv::params::Params::from_json(dh::key_names, values); }

// Source and output have the same size by default, which selects the output-pixel grid and a zero
// canvas cell. Pass a different `src` to reach the canvas branch. The atlas is described as 3 x 3
// tiles holding 8 glyphs.
qv::blocks::HatchParams packed(const json& values, qv::Size out = {64, 48}, qv::Size src = {64, 48},
                               double phase = 0.25, double loop_s = 5) {
  qv::motion::LoopClock clock;
  clock.progress = phase;
  clock.loop = loop_s;
  return dh::pack_params(params_of(values), out, clock, 3, 3, 8, src, false);
}

TEST(DataHatchParams, KeyList) {
  qv::test::expect_key_list(dh::key_names, 59, {{35, "accentColor"}, {55, "transparent"}, {58, "animSpeed"}});
  qv::test::expect_sorted_keys(dh::key_names, 35, 56);
}

// The expected cell is in output pixels, the tile in document pixels. At scale 2 a "gridSize" of 2
// becomes 1, is raised to 4, and packs as 4 x 2 = 8, while the tile stays at its minimum of 16.
TEST(DataHatchParams, TileAndCells) {
  struct Row {
    json values;
    double tile, cell;
    const char* why;
  } rows[] = {
      {json::object(), 16, 12, "defaults: 12 px cells, tiles never below 16"},
      {{{"gridSize", 30}}, 30, 30, "tile follows the cell"},
      {{{"gridSize", 2}}, 16, 4, "at least 4 document pixels"},
      {{{"gridSize", 2}, {"__pixelScale", 2}}, 16, 8, "4 document pixels at scale 2"},
      {{{"gridSize", 20.5}}, 21, 20.5, "the tile is a whole number"},
      {{{"gridSize", "x"}}, 16, 12, "not a number: 12"},
      {{{"gridSize", " 24 "}}, 24, 24, "a numeric text"},
      {{{"gridSize", nullptr}}, 16, 12, "null: 12"},
  };
  // The tile is checked both directly and through the atlas request, since the shader and the
  // atlas must use the same size.
  for (const Row& r : rows) {
    const qv::params::Params p = params_of(r.values);
    EXPECT_EQ(dh::tile_of(p), r.tile) << r.why;
    EXPECT_EQ(packed(r.values).geom.x, r.cell) << r.why;
    EXPECT_EQ(dh::atlas_request(p)["tileSize"], r.tile) << r.why;
  }
}

// Rows with equal sizes take the ceiling of output pixels over the scaled cell; the two with a 32
// x 24 source take the canvas count. For the height in the third row, 24 / 10 is 2.4, which floors
// to 2, covers 20 and so becomes 3.
TEST(DataHatchParams, GridCounts) {
  struct Row {
    json values;
    qv::Size out, src;
    uint32_t cols, rows;
    const char* why;
  } rows[] = {
      {json::object(), {64, 48}, {64, 48}, 6, 4, "ceil(64 / 12), 48 / 12"},
      {{{"gridSize", 16}, {"__pixelScale", 2}}, {64, 48}, {32, 24}, 4, 3, "on the canvas: 32 / 8"},
      {{{"gridSize", 20}, {"__pixelScale", 2}}, {64, 48}, {32, 24}, 4, 3, "32 / 10 = 3.2: floor plus one"},
      {{{"gridSize", 100}}, {10, 10}, {10, 10}, 1, 1, "at least one cell"},
  };
  for (const Row& r : rows) {
    const dh::Grid g = dh::grid_of(params_of(r.values), r.out, r.src);
    EXPECT_EQ(g.columns, r.cols) << r.why;
    EXPECT_EQ(g.rows, r.rows) << r.why;
  }
}

// Each row reads one lane of the packed block. The rate rows rest on the 5 second loop: speed 2
// over a 5 second period is 0.4 a second, six times that is 2.4, and over the loop this makes 12.
// With a period of 10 the plain rate gives 0.5 counts, which rounds up to 1.
TEST(DataHatchParams, Readings) {
  const qv::test::LaneRow<qv::blocks::HatchParams> rows[] = {
      {{{"hatchChar", "*"}}, [](const auto& p) { return p.glyph.x; }, 1, "star"},
      {{{"hatchChar", "X"}}, [](const auto& p) { return p.glyph.x; }, 2, "x in either case"},
      {{{"hatchChar", "**"}}, [](const auto& p) { return p.glyph.x; }, 0, "anything else is the plus"},
      {{{"colorTheme", "original"}}, [](const auto& p) { return p.mode.x; }, 2, "original"},
      {{{"colorTheme", "neon"}}, [](const auto& p) { return p.mode.x; }, 0, "unknown: monochrome"},
      {{{"transparent", 1}}, [](const auto& p) { return p.mode.y; }, 0, "only true is transparent"},
      {{{"transparent", true}}, [](const auto& p) { return p.bg.w; }, 0, "transparent plate"},
      {{{"transparent", true}}, [](const auto& p) { return p.mode.z; }, 0, "no axis on a transparent plate"},
      {{{"showHudAxis", 0}}, [](const auto& p) { return p.mode.z; }, 1, "only false hides the axis"},
      {{{"hudOffset", "x"}}, [](const auto& p) { return p.mode.w; }, 0.5, "offset 0.5 when unreadable"},
      {{{"stripeHeight", "x"}}, [](const auto& p) { return p.geom.y; }, 0.8, "stripe 0.8 when unreadable"},
      {{{"barColorLight", "#ff0000"}}, [](const auto& p) { return p.colors0.x; }, 1, "sRGB values"},
      {{{"barColorLight", "#ff00"}}, [](const auto& p) { return p.colors0.x; }, 0xbc / 255.0, "malformed: default"},
      {{{"barColorLight", "#zz0000"}}, [](const auto& p) { return p.colors0.x; }, 0xbc / 255.0, "not hex: default"},
      {{{"bgColor", "#1f0000"}}, [](const auto& p) { return p.bg.x; }, 0x1f / 255.0, "plate"},
      {{{"emissiveGain", 100}}, [](const auto& p) { return p.cells.z; }, 64, "gain at most 64"},
      {{{"drift", 2}}, [](const auto& p) { return p.anim.y; }, 1.5, "amount at most 1.5"},
      {{{"animate", true}}, [](const auto& p) { return p.anim.y; }, 0.5, "old steps: animAmount 0.5"},
      {{{"animate", true}, {"drift", 0}}, [](const auto& p) { return p.anim.y; }, 0, "drift wins"},
      {{{"drift", 1}}, [](const auto& p) { return p.anim.z; }, 1, "1 / 5 cycles a second over 5 s"},
      {{{"drift", 1}, {"driftSpeed", 2}}, [](const auto& p) { return p.anim.w; }, 12, "6 x 2 / 5 x 5"},
      {{{"drift", 1}, {"loopDuration", 10}}, [](const auto& p) { return p.anim.z; }, 1, "period 10: 0.5 cycles"},
      {json::object(), [](const auto& p) { return p.anim.x; }, 0.25, "loop phase"},
      {json::object(), [](const auto& p) { return p.atlas.w; }, 0, "no canvas cell on a same-size source"},
  };
  qv::test::expect_lanes(rows, [](const json& v) { return packed(v); }, qv::test::within(1e-9));
  // The one lane that needs a source smaller than the output: 16 at scale 2 is a canvas cell of 8.
  EXPECT_EQ(packed({{"gridSize", 16}, {"__pixelScale", 2}}, {64, 48}, {32, 24}).atlas.w, 8) << "canvas cell";
}

TEST(DataHatchParams, AtlasRequest) {
  const json r = dh::atlas_request(params_of(json::object()));
  EXPECT_EQ(r["glyphs"], json({"+", "*", "x", "+", "-", ".", "+", "-"}));
  EXPECT_EQ(r["weight"], 700);
  EXPECT_EQ(r["layout"], "center");
  EXPECT_EQ(r["fontFamily"], "JetBrains Mono, SFMono-Regular, Consolas, monospace");
  EXPECT_EQ(r["fontSizes"], json({9, 9, 9, 10, 10, 10, 8, 8}));
  // An empty font name must behave like a missing one, while any other text passes through
  // unchanged.
  EXPECT_EQ(dh::atlas_request(params_of({{"fontFamily", ""}}))["fontFamily"],
            "JetBrains Mono, SFMono-Regular, Consolas, monospace");
  EXPECT_EQ(dh::atlas_request(params_of({{"fontFamily", "Mono"}}))["fontFamily"], "Mono");
}

}  // namespace
