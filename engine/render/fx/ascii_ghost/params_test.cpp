/*
 * Checks the arithmetic that turns control values into a character grid, a glyph ramp, an atlas
 * request and one frame's uniform block. The grid, ramp and atlas tests hand a JSON object
 * straight to the function under test, while the block tests first build a Params over the
 * effect's key list through packed. The two table-driven tests carry a reason beside each expected
 * number, so a failing row names the rule it breaks. Nothing is drawn, so the expected values can
 * be worked out by hand.
 */
#include "render/fx/ascii_ghost/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
namespace ag = qv::fx::ascii_ghost;

// Output and source are both 64 x 48, which takes the same-size branch of the layout. The loop
// length doubles as its own switch: 0 means the document loop is off.
qv::blocks::AgParams packed(const json& values, double time_s = 0, double loop_s = 0) {
  const qv::params::Params p = qv::params::Params::from_json(ag::key_names, values);
  return ag::pack(p, {64, 48}, {4, 3, 10}, loop_s > 0, {64, 48}, time_s, loop_s);
}

TEST(AsciiGhostParams, KeyList) {
  qv::test::expect_key_list(ag::key_names, 57, {{35, "background"}, {55, "transparent"}, {56, "lookProfile"}});
  // "lookProfile" stands after "transparent", so alphabetical order cannot run through it; the
  // sorted stretch begins at "background".
  qv::test::expect_sorted_keys(ag::key_names, 35, 56);
}

TEST(AsciiGhostParams, Layout) {
  // The third row takes the document-pixel path: cell 3 is raised to 4 x 2 = 8 output pixels, or 8
  // / 2 = 4 document pixels, so the 50-pixel source gives floor(50 / 2.48) = 20 columns and
  // floor(50 / 4) = 12 rows. In the last row 10 / 0.5 = 20 document pixels give 620 / 12.4 = 50
  // columns.
  struct Row {
    json values;
    qv::Size output, source;
    double cell, columns, rows;
    const char* why;
  } rows[] = {
      {{{"cell", 10}}, {1000, 600}, {1000, 600}, 10, 161, 60, "same size: floor(1000 / 6.2) columns"},
      {{{"cell", 1}}, {100, 100}, {100, 100}, 4, 40, 25, "cell at least 4"},
      {{{"cell", 3}, {"__pixelScale", 2}}, {100, 100}, {50, 50}, 8, 20, 12, "at least 4 x pixel scale; on the source"},
      {{{"cell", "x"}}, {90, 90}, {90, 90}, 9, 16, 10, "cell not finite: 9"},
      {{{"cell", 50}}, {60, 40}, {60, 40}, 50, 2, 2, "one row and one column raised to two"},
      {{{"cell", 10}, {"__pixelScale", 0.5}}, {310, 100}, {620, 200}, 10, 50, 10, "document pixels"},
  };
  for (const Row& r : rows) {
    const ag::Layout l = ag::layout_of(r.values, r.output, r.source);
    EXPECT_EQ(l.cell, r.cell) << r.why;
    EXPECT_EQ(l.columns, r.columns) << r.why;
    EXPECT_EQ(l.rows, r.rows) << r.why;
    EXPECT_DOUBLE_EQ(l.cell_width, r.output.width / r.columns) << r.why;
    EXPECT_DOUBLE_EQ(l.cell_height, r.output.height / r.rows) << r.why;
    EXPECT_DOUBLE_EQ(l.tile, r.cell / 0.95) << r.why;
  }
  // 99.9999999995 document columns count as 100.
  const double m = 400.0 / (0.62 * 99.9999999995);
  // Output and source differ in size here, so the count is made on the source, where the tolerance
  // applies; a plain floor would give 99.
  const ag::Layout near = ag::layout_of(json{{"cell", m}, {"__pixelScale", 1}}, {10, 10}, {400, 400});
  EXPECT_EQ(near.columns, 100);
}

TEST(AsciiGhostParams, Ramps) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ag::ramp_of(json{{"charset", "classic"}}), (V{" ", ".", ":", "-", "=", "+", "*", "#", "%", "@"}));
  // Five shades, each given twice, keep the ramp at ten entries, so a ramp index means the same
  // darkness step in each charset.
  EXPECT_EQ(ag::ramp_of(json{{"charset", "blocks"}}),
            (V{" ", " ", "\u2591", "\u2591", "\u2592", "\u2592", "\u2593", "\u2593", "\u2588", "\u2588"}));
  // The name is matched exactly: a number or a different letter case falls through to this ramp.
  const V dotted{".", ".", ".", ":", "-", "=", "+", "%", "@", "@"};
  EXPECT_EQ(ag::ramp_of(json::object()), dotted);
  EXPECT_EQ(ag::ramp_of(json{{"charset", 3}}), dotted);
  EXPECT_EQ(ag::ramp_of(json{{"charset", "Blocks"}}), dotted);
  const json request = ag::atlas_request(json{{"fontFamily", ""}}, "Mono");
  EXPECT_EQ(request, (json{{"fontFamily", "Mono"}, {"glyphs", dotted}, {"layout", "center"}, {"tileSize", 64},
                           {"weight", 400}}));
  EXPECT_EQ(ag::atlas_request(json{{"fontFamily", "Serif"}}, "Mono")["fontFamily"], "Serif");
}

TEST(AsciiGhostParams, Packs) {
  using P = const qv::blocks::AgParams&;
  // An empty object shows a lane's default. For the tick rows, speed 2 over a 5-second loop is 2 x
  // 5 = 10 ticks, and speed 0 is still raised to 1.
  const qv::test::LaneRow<qv::blocks::AgParams> rows[] = {
      {json::object(), [](P p) { return p.tone.x; }, 1, "exposure 1"},
      {{{"exposure", 0}}, [](P p) { return p.tone.x; }, 20, "exposure at least 0.05"},
      {{{"drift", 5}}, [](P p) { return p.drift.x; }, 1.5, "drift clamped"},
      {{{"drift", "x"}}, [](P p) { return p.drift.x; }, 0, "drift not finite"},
      {{{"driftSpeed", 0}}, [](P p) { return p.drift.z; }, 1, "one tick at least"},
      {{{"driftSpeed", 2}}, [](P p) { return p.drift.z; }, 10, "ticks per 5-second loop"},
      {{{"transparent", "true"}}, [](P p) { return p.bg.w; }, 1, "a text is not true"},
      {{{"transparent", true}}, [](P p) { return p.layers.w; }, 1, "exactly true"},
      {{{"transparent", true}}, [](P p) { return p.bg.w; }, 0, "no plate"},
      {json::object(), [](P p) { return p.layers.z; }, 1, "blend absent: additive"},
      {{{"blend", false}}, [](P p) { return p.layers.z; }, 0, "blend false"},
      {{{"blend", 0}}, [](P p) { return p.layers.z; }, 1, "only false is false"},
      {{{"saturation", -2}}, [](P p) { return p.color.z; }, 0, "saturation at least 0"},
      {{{"saturation", "x"}}, [](P p) { return p.color.z; }, 1.5, "saturation not finite"},
      {json::object(), [](P p) { return p.color.w; }, 1.1, "contrast"},
      {json::object(), [](P p) { return p.tone.w; }, 10, "ten glyphs"},
      {json::object(), [](P p) { return p.tone.z; }, 0.9, "type strength"},
      {{{"rhythm", -1}}, [](P p) { return p.tone.y; }, 0, "rhythm at least 0"},
      {{{"photo", "x"}}, [](P p) { return p.layers.x; }, 0.55, "photo"},
      {json::object(), [](P p) { return p.layers.y; }, 0.55, "bloom without drift"},
      {{{"emissiveGain", 99}}, [](P p) { return p.hdr.x; }, 64, "gain clamped"},
      {{{"lookProfile", 1}}, [](P p) { return p.hdr.y; }, 1, "profile"},
      {{{"lookProfile", true}}, [](P p) { return p.hdr.y; }, 0, "only the number 1"},
      {json::object(), [](P p) { return p.atlas.z; }, 10, "atlas count"},
      {json::object(), [](P p) { return p.size.z; }, 11, "columns of the 64-pixel output"},
  };
  // A function pointer would lose the default arguments of packed, so a lambda calls it at time 0
  // with no loop.
  qv::test::expect_lanes(rows, [](const json& v) { return packed(v); });

  // The loop phase and the breathing bloom under drift.
  const auto p = packed(json{{"drift", 1}, {"bloom", 0.5}}, 2, 8);
  // Time 2 in a loop of 8 is phase 0.25, where the sine is 1, so a bloom of 0.5 swells by a tenth
  // to 0.55.
  EXPECT_DOUBLE_EQ(p.drift.y, 0.25);
  EXPECT_DOUBLE_EQ(p.layers.y, 0.5 * (1 + 0.1 * std::sin(6.283185307179586 * 0.25)));
  EXPECT_EQ(p.drift.w, 2);
  EXPECT_EQ(packed(json{{"drift", 0}}, 2, 8).drift.y, 0) << "no drift, no phase";
  const auto plate = packed(json{{"background", "#ffffff"}});
  EXPECT_EQ(plate.bg.x, 1);
  // The tolerance can be this tight because the packed block still holds f64 values.
  EXPECT_NEAR(packed(json::object()).floorInk.x, qv::test::linear_of_byte(0xcd), 1e-12);
}

}  // namespace
