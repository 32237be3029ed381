/*
 * Checks the number field's parameter code on the CPU, from JSON values to the packed block,
 * without making any GPU object. Most cases go through one helper that reads the scales, computes
 * the layout and packs, then compare single lanes with numbers worked out by hand. Defaults come
 * first, then one-key changes that hit each limit, then grid digits, canvas mode, the view ratios,
 * the atlas requests and the line bound.
 */
#include "render/fx/number_field/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/js/js.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
namespace nf = qv::fx::number_field;

json own_defaults() { return qv::test::render_defaults("numberField"); }

struct Packed {
  nf::Layout layout;
  qv::blocks::NfParams block;
};

// Keeps the order the code needs: dials, then layout, then pack, with one canvas size for all
// three. The parameters stay in a named local because the dials hold only a view of them. The
// phase of 0.25 is deliberately not zero, so a lane that must ignore it differs from one that
// passes it on.
Packed packed(const json& values, qv::Size canvas = {64, 48}, bool canvas_mode = false, double phase = 0.25) {
  const qv::params::Params p = qv::params::Params::from_json(nf::key_names, values);
  const nf::Dials dials = nf::dials_of(p, canvas_mode, canvas);
  const nf::Layout l = nf::layout_of(p, dials, canvas);
  return {l, nf::pack(p, dials, l, canvas, {4, 3, 10}, phase, own_defaults())};
}

TEST(NumberFieldParams, KeyList) {
  // The pairs tie positions 0, 35 and 68 to their names, and 69 is the length of the list. Adding
  // or removing a key means updating the total, and the positions of the keys behind it move too.
  qv::test::expect_key_list(nf::key_names, 69, {{0, "moves"}, {35, "bgColor"}, {68, "wander"}});
  qv::test::expect_sorted_keys(nf::key_names, 35, 69);
}

TEST(NumberFieldParams, DefaultsPackTheBlock) {
  // The defaults serve here both as the step's own values and as the fallback for colors. A canvas
  // of 64 x 48 with cells of 42 makes 2 x 2 cells.
  const Packed p = packed(own_defaults());
  const auto& b = p.block;
  EXPECT_EQ(b.size.x, 64);
  EXPECT_EQ(b.size.z, 2) << "ceil(64 / 42) columns";
  EXPECT_EQ(b.size.w, 2);
  qv::test::expect_lanes_hold_defaults(
      b, "numberField",
      {{"grid.x", "density", 42}, {"grid.y", "jitter", 0.45}, {"grid.z", "spacing", 2}, {"grid.w", "seed", 1337}, {"sizes.x", "minSize", 9},
       {"sizes.y", "maxSize", 30}, {"sizes.z", "sizeGamma", 1.4}, {"sizes.w", "threshold", 0.08}, {"tone.z", "gamma", 1},
       {"tone.w", "invert", 0}, {"lines.x", "lineCount", 20}, {"lines.w", "flowScale", 0.0045}, {"drift.x", "drift", 0},
       {"ink.w", "transparent", 0}});
  // Lanes whose defaults coincide, given apart so that a swapped lane fails.
  const json apart = qv::test::render_defaults("numberField", {{"invert", true}, {"drift", 0.5}});
  // By default these three lanes are all 0, so an exchange among them would go unseen; here they
  // hold 1, 0.5 and 0.
  qv::test::expect_lanes_hold(packed(apart).block, apart,
                              {{"tone.w", "invert", 1}, {"drift.x", "drift", 0.5}, {"ink.w", "transparent", 0}});
  // These lanes are derived rather than copied from a key. The steps come from 48 / 3.5 x 1.8 =
  // 24.7, the radius from 18.68 / 42 = 0.44, and the drift counts from floor(2.5) and floor(4.5)
  // at speed 1. The atlas lanes repeat the 4, 3, 10 that `packed` hands in.
  qv::test::expect_packed(b, {{"masks.w", 25, "ceil(48 / 3.5 x 1.8) steps"}, {"hdr.w", 26, "points = steps + 1"},
                              {"hdr.y", 1, "4 cells: one digit"}, {"hdr.z", 1, "ceil((30 x 0.556 + 2) / 42) = 1"},
                              {"drift.y", 0, "no loop phase without drift"}, {"drift.z", 2}, {"drift.w", 4},
                              {"ink.x", 1, "#ffffff"}, {"bg.x", 0}, {"bg.w", 1}, {"atlas.x", 4}, {"atlas.z", 10},
                              {"atlas.w", 1}, {"curves.x", 1}, {"curves.y", 1}, {"curves.z", 0}});
}

TEST(NumberFieldParams, Readings) {
  // Each row gives the values, the lane to look at, the expected number and the reason. Only the
  // named keys are set, so other numbers come from the fallbacks inside `pack` and `layout_of`,
  // while a null color takes the effect's defaults. The radius row with density 10 depends on
  // this: 7 x 5 = 35 cells give its 2 digits, and the absent spacing gives its 2.
  const qv::test::LaneRow<Packed> rows[] = {
      {{{"seed", 1337.4}}, [](const Packed& p) { return p.block.grid.w; }, 1337, "seed rounded half up"},
      {{{"seed", 1336.5}}, [](const Packed& p) { return p.block.grid.w; }, 1337, "seed rounded half up"},
      {{{"lineCount", 0}}, [](const Packed& p) { return p.block.lines.x; }, 1, "line count at least 1"},
      {{{"lineCount", "x"}}, [](const Packed& p) { return p.block.lines.x; }, 20, "unreadable: 20"},
      {{{"lineCount", 7.5}}, [](const Packed& p) { return p.block.lines.x; }, 8, "rounded half up"},
      {{{"jitter", -1}}, [](const Packed& p) { return p.block.grid.y; }, 0, "jitter at least 0"},
      {{{"spacing", -3}}, [](const Packed& p) { return p.block.grid.z; }, 0, "padding at least 0"},
      {{{"gamma", 0}}, [](const Packed& p) { return p.block.tone.z; }, 0.0001, "gamma at least 0.0001"},
      {{{"invert", "yes"}}, [](const Packed& p) { return p.block.tone.w; }, 1, "truthy"},
      {{{"transparent", 1}}, [](const Packed& p) { return p.block.ink.w; }, 1, "truthy"},
      {{{"lineWidth", -1}}, [](const Packed& p) { return p.block.lines.z; }, 0, "line width at least 0"},
      {{{"imageBias", -1}}, [](const Packed& p) { return p.block.flow.z; }, 0, "image bias at least 0"},
      {{{"edgeGlow", 3}}, [](const Packed& p) { return p.block.masks.x; }, 1, "clamped to 1"},
      {{{"colorInk", -1}}, [](const Packed& p) { return p.block.masks.z; }, 0, "clamped to 0"},
      {{{"drift", 9}}, [](const Packed& p) { return p.block.drift.x; }, 1.5, "drift at most 1.5"},
      {{{"drift", 0.5}}, [](const Packed& p) { return p.block.drift.y; }, 0.25, "loop phase while drifting"},
      {{{"driftSpeed", 0}}, [](const Packed& p) { return p.block.drift.z; }, 1, "speed at least 0.05: one march"},
      {{{"driftSpeed", 2}}, [](const Packed& p) { return p.block.drift.w; }, 8, "boil ticks floor(4 x 2 + 0.5)"},
      {{{"emissiveGain", 99}}, [](const Packed& p) { return p.block.hdr.x; }, 64, "gain at most 64"},
      {{{"density", 0.5}}, [](const Packed& p) { return p.block.grid.x; }, 1, "cell at least the scale"},
      {{{"density", 0.5}, {"__pixelScale", 2}}, [](const Packed& p) { return p.block.grid.x; }, 2, "at least 2"},
      {{{"density", 100}}, [](const Packed& p) { return p.block.size.z; }, 1, "narrower than one cell: 1 column"},
      {{{"density", 5}}, [](const Packed& p) { return p.block.size.z; }, 13, "ceil(64 / 5)"},
      {{{"density", 10}, {"maxSize", 30}}, [](const Packed& p) { return p.block.hdr.z; }, 4,
       "ceil((30 x 0.556 x 2 + 2) / 10) = 4"},
      {{{"density", 4}, {"maxSize", 60}}, [](const Packed& p) { return p.block.hdr.z; }, 4, "radius at most 4"},
      {{{"contrast", 50}}, [](const Packed& p) { return p.block.curves.y; }, 1.5, "1 + contrast / 100"},
      {{{"gamma", 2}}, [](const Packed& p) { return p.block.curves.x; }, 0.5, "1 / gamma"},
      {{{"inkColor", nullptr}}, [](const Packed& p) { return p.block.ink.y; }, 1, "null: the own default"},
      {{{"bgColor", json::array({0.25, 0.5, 0.75})}}, [](const Packed& p) { return p.block.bg.z; }, 0.75,
       "a list is linear"},
      {{{"flowScale", 0.009}, {"__pixelScale", 2}}, [](const Packed& p) { return p.block.lines.w; }, 0.0045,
       "flow scale over the scale"},
  };
  // The tolerance leaves room for rounding in quotients such as 0.009 / 2, yet still tells the
  // gamma floor of 0.0001 from 0.
  qv::test::expect_lanes(rows, [](const json& v) { return packed(v); }, qv::test::within(1e-7));
}

TEST(NumberFieldParams, DigitsPerLabelFollowTheGrid) {
  // Density 1 at pixel scale 1 makes each cell one pixel, so the grid equals the canvas and the
  // digits can be read off the product. The sizes sit around the step from one digit to two, and
  // the last has nine digits, 400000000, to reach the cap. That grid is only arithmetic here; no
  // texture of its size is made.
  struct Row {
    qv::Size canvas;
    double density;
    uint32_t columns, rows, digits;
  } rows[] = {
      {{12, 10}, 1, 12, 10, 3},      // 120 cells: labels 0..119
      {{3, 3}, 1, 3, 3, 1},          // 9 cells
      {{10, 1}, 1, 10, 1, 2},        // 10 cells: label 9 at most, digits of 10
      {{100, 100}, 1, 100, 100, 5},  // 10000 cells
      {{20000, 20000}, 1, 20000, 20000, 8},  // 4e8 cells: capped at the digits pass's 8
  };
  for (const Row& r : rows) {
    const Packed p = packed({{"density", r.density}}, r.canvas);
    EXPECT_EQ(p.layout.columns, r.columns);
    EXPECT_EQ(p.layout.rows, r.rows);
    EXPECT_EQ(p.layout.digits, r.digits) << r.canvas.width << "x" << r.canvas.height;
  }
}

TEST(NumberFieldParams, CanvasModeReadsLengthsInCanvasPixels) {
  // Output 2x the canvas: the engine has doubled the pixel keys.
  const json values = {{"__pixelScale", 2}, {"density", 20}, {"minSize", 18}, {"lineWidth", 1.6}, {"jitter", 0.3}};
  // The canvas is 30 x 20 and the pixel scale 2, so the length keys are halved: 20 to 10, 18 to 9
  // and 1.6 to 0.8. Jitter is a plain ratio and must come through as given.
  const Packed p = packed(values, {30, 20}, true);
  EXPECT_EQ(p.block.grid.x, 10) << "20 / 2";
  EXPECT_EQ(p.block.sizes.x, 9);
  EXPECT_DOUBLE_EQ(p.block.lines.z, 0.8);
  EXPECT_DOUBLE_EQ(p.block.grid.y, 0.3) << "not a length";
  EXPECT_EQ(p.block.size.z, 3) << "30 / 10 is whole";
  EXPECT_EQ(p.block.atlas.w, 1) << "no look frame: canvas scale 1";
  // A look frame half the canvas: lengths in the look's pixels, doubled.
  const Packed framed = packed({{"__pixelScale", 2}, {"density", 20}, {"lookFrameWidth", 15}}, {30, 20}, true);
  // The look frame of 15 on a canvas 30 wide makes the canvas scale 2, which multiplies the length
  // after the pixel scale has divided it. The same scale must reach the atlas lane, since the
  // layout takes it in canvas mode.
  EXPECT_EQ(framed.block.grid.x, 20) << "2 x (20 / 2)";
  EXPECT_EQ(framed.block.atlas.w, 2);
  // A quotient within 1e-9 of a whole number is that number in canvas mode.
  const Packed near = packed({{"density", 10.000000000001}}, {30, 20}, true);
  EXPECT_EQ(near.block.size.z, 3);
}

TEST(NumberFieldParams, ViewMapsBothWays) {
  // The two axes have different ratios, 30 / 60 and 20 / 80, so exchanged axes or exchanged
  // directions would show.
  const auto v = nf::view_of({30, 20}, {60, 80});
  EXPECT_EQ(v.toCanvas.x, 0.5);
  EXPECT_EQ(v.toCanvas.y, 0.25);
  EXPECT_EQ(v.toOutput.x, 2);
  EXPECT_EQ(v.toOutput.y, 4);
}

TEST(NumberFieldParams, AtlasRequests) {
  const qv::params::Params own = qv::params::Params::from_json(nf::key_names, {{"fontFamily", "Serif"}});
  const json list = nf::atlas_request(own, own_defaults());
  ASSERT_EQ(list.size(), 3u);
  const json digits = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  const int weights[] = {400, 600, 700};
  // Whole objects are compared, so a missing, extra or renamed field fails as well as a wrong
  // value, and the order of the weights is fixed too.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i], json({{"glyphs", digits}, {"tileSize", 64}, {"fontFamily", "Serif"}, {"weight", weights[i]},
                             {"layout", "center"}}));
  }
  const qv::params::Params none = qv::params::Params::from_json(nf::key_names, json::object());
  EXPECT_EQ(nf::atlas_request(none, own_defaults())[0]["fontFamily"], "Arial, Helvetica, sans-serif");
  // A null JSON value stands for an effect without defaults: it is not an object, so it is never
  // searched and the family stays empty.
  EXPECT_EQ(nf::atlas_request(none, json())[0]["fontFamily"], "");
  const qv::params::Params empty = qv::params::Params::from_json(nf::key_names, {{"fontFamily", ""}});
  EXPECT_EQ(nf::atlas_request(empty, own_defaults())[1]["fontFamily"], "") << "an empty text passes through";
}

TEST(NumberFieldParams, LineLimitAndSwitches) {
  EXPECT_EQ(nf::line_limit(8192), 2048u);
  EXPECT_EQ(nf::line_limit(1024), 1024u) << "never more than the texture side";
  // The number 0 is falsy in JavaScript but is not the boolean false, so the lines must stay on.
  const qv::params::Params p =
      qv::params::Params::from_json(nf::key_names, {{"showLines", 0}, {"showNumbers", false}});
  EXPECT_TRUE(nf::shown(p, nf::key("showLines"))) << "only false switches off";
  EXPECT_FALSE(nf::shown(p, nf::key("showNumbers")));
}

}  // namespace
