/*
 * Checks how voronoi settings become shader block values. Most tests feed a small JSON object
 * through the local helper, which runs the real key list and packing, and compare single lanes of
 * the result. Tables of rows cover the size floors and the swim fallbacks, each row carrying a
 * reason that is printed on failure. The last test goes through the effect's frame blocks instead,
 * to cover what the packing leaves to its caller.
 */
#include "render/fx/voronoi/params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/fx/voronoi/pass.h"
#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
using qv::fx::voronoi::key_names;

// The output is fixed at 40 by 20, and the document loop is off with length 0, so a loop length
// can come only from the values themselves.
qv::blocks::VoronoiParams pack(const json& values, double time_s = 0) {
  const qv::params::Params p = qv::params::Params::from_json(key_names, values);
  return qv::fx::voronoi::pack_params(p, {40, 20}, false, time_s, 0);
}

// Index 52 is the last of the 53 keys, so adding, dropping or moving a key means updating these
// numbers.
TEST(VoronoiParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
  qv::test::expect_key_list(key_names, 53, {{35, "background"}, {49, "seamStrength"}, {52, "animSpeed"}});
}

TEST(VoronoiParams, RenderDefaultsAndFallbacks) {
  const auto d = pack(qv::test::render_defaults("voronoi"));
  // Each entry names a lane, the key that feeds it and the expected default.
  qv::test::expect_lanes_hold_defaults(
      d, "voronoi",
      {{"cellSize", "cellSize", 30}, {"edgeWidth", "edgeWidth", 1.1}, {"randomize", "randomize", 0.8},
       {"drift", "drift", 0}, {"driftSpeed", "driftSpeed", 1}, {"brightness", "brightness", 0},
       {"contrast", "contrast", 0}, {"gamma", "gamma", 1}, {"seamStrength", "seamStrength", 0.35},
       {"emissiveGain", "emissiveGain", 1}});
  // Lanes whose defaults coincide, given apart so that a swapped lane fails.
  const json apart = qv::test::render_defaults("voronoi", {{"drift", 0.5}, {"brightness", 10}, {"contrast", 20},
                                                           {"gamma", 1.5}, {"driftSpeed", 2}, {"emissiveGain", 3}});
  // The same JSON is both packed and used as the expectation. By default drift, brightness and
  // contrast are all 0, while gamma, driftSpeed and emissiveGain are all 1, so a swap within
  // either group would pass the check above.
  qv::test::expect_lanes_hold(pack(apart), apart,
                              {{"drift", "drift", 0.5}, {"brightness", "brightness", 10}, {"contrast", "contrast", 20},
                               {"gamma", "gamma", 1.5}, {"driftSpeed", "driftSpeed", 2},
                               {"emissiveGain", "emissiveGain", 3}});
  EXPECT_EQ(d.colorMode, 2) << "multi";
  EXPECT_EQ(d.bg.w, 1);
  EXPECT_EQ(d.fg.w, 1);
  EXPECT_EQ(d.resolution.x, 40);
  EXPECT_EQ(d.needsEdge, 0);

  // One call mixes three kinds of bad input: unreadable values take the fallback, out-of-range
  // numbers are clamped (4 to 1, -2 to 0), and a null is read as a number.
  const auto bad = pack({{"foreground", "nope"}, {"background", 3}, {"cellSize", "x"}, {"edgeWidth", nullptr},
                         {"randomize", "y"}, {"seamStrength", 4}, {"emissiveGain", -2}, {"colorMode", "odd"},
                         {"backgroundOpacity", "z"}, {"gamma", "g"}});
  EXPECT_EQ(bad.fg.x, 1) << "unreadable ink is white";
  EXPECT_EQ(bad.bg.x, 0) << "unreadable paper is black";
  EXPECT_EQ(bad.cellSize, 30);
  EXPECT_DOUBLE_EQ(bad.edgeWidth, 0.1) << "null reads 0, raised to 0.1 canvas pixel";
  EXPECT_DOUBLE_EQ(bad.randomize, 0.8);
  EXPECT_EQ(bad.seamStrength, 1);
  EXPECT_EQ(bad.emissiveGain, 0);
  EXPECT_EQ(bad.colorMode, 0) << "any other text is mono";
  EXPECT_EQ(bad.bg.w, 1);
  EXPECT_EQ(bad.gamma, 1);
}

// The expected floors are 12 and 0.1 times "__pixelScale", so at scale 2 they are 24 and 0.2. The
// last row gives no sizes and gets the defaults 30 and 1.1, both above the floors.
TEST(VoronoiParams, SizesHaveCanvasFloors) {
  struct Row {
    json values;
    double cell, edge;
    const char* why;
  } rows[] = {
      {{{"cellSize", 5}, {"edgeWidth", 0.01}}, 12, 0.1, "below 12 and 0.1 canvas pixels"},
      {{{"cellSize", 5}, {"edgeWidth", 0.01}, {"__pixelScale", 2}}, 24, 0.2, "canvas pixels at scale 2"},
      {{{"cellSize", 40}, {"edgeWidth", 3}, {"__pixelScale", 2}}, 40, 3, "output pixels above the floors"},
      {{{"randomize", -2}}, 30, 1.1, "randomize is not clamped"},
  };
  for (const Row& r : rows) {
    const auto p = pack(r.values);
    EXPECT_DOUBLE_EQ(p.cellSize, r.cell) << r.why;
    EXPECT_DOUBLE_EQ(p.edgeWidth, r.edge) << r.why;
  }
  // The rows have no column for randomize, so its pass-through is checked here.
  EXPECT_EQ(pack({{"randomize", -2}}).randomize, -2);
}

// The rows fix the order of precedence: "drift" if present and not null, then "animate" with its
// amount, then stillness. In the last row "animSpeed" is 3 but the tempo is 1, because an
// unreadable "driftSpeed" still counts as present.
TEST(VoronoiParams, SwimAmountAndTempoWithTheOlderNames) {
  struct Row {
    json values;
    double drift, speed;
    const char* why;
  } rows[] = {
      {json::object(), 0, 1, "nothing: still"},
      {{{"animate", true}}, 0.5, 1, "animate without an amount swims at 0.5"},
      {{{"animate", true}, {"animAmount", 3}, {"animSpeed", 2}}, 1.5, 2, "older names, clamped"},
      {{{"animate", true}, {"animAmount", "x"}}, 0.5, 1, "an unreadable amount"},
      {{{"animate", true}, {"drift", 0.2}, {"animAmount", 1}}, 0.2, 1, "drift present: animate ignored"},
      {{{"animate", true}, {"drift", nullptr}, {"animAmount", 1}}, 1, 1, "null drift counts as absent"},
      {{{"drift", "x"}}, 0, 1, "an unreadable drift is 0"},
      {{{"drift", 1}, {"driftSpeed", 0}}, 1, 0.05, "tempo floored at 0.05"},
      {{{"drift", 1}, {"driftSpeed", "fast"}, {"animSpeed", 3}}, 1, 1, "an unreadable tempo is 1"},
  };
  for (const Row& r : rows) {
    const auto p = pack(r.values);
    EXPECT_DOUBLE_EQ(p.drift, r.drift) << r.why;
    EXPECT_DOUBLE_EQ(p.driftSpeed, r.speed) << r.why;
  }
  // Time and loop length match the next check, so only the zero drift can explain the zero phase.
  EXPECT_EQ(pack({{"drift", 0}, {"loopDuration", 4}}, 1).driftPhase, 0) << "still: no phase";
  // One second into a loop of four is a quarter of the way, hence 0.25.
  EXPECT_DOUBLE_EQ(pack({{"drift", 1}, {"loopDuration", 4}}, 1).driftPhase, 0.25);
}

TEST(VoronoiParams, FrameBlocksCarryTheSizesAndTheMoves) {
  namespace fx = qv::fx::voronoi;
  const auto b = qv::test::edge_frame_blocks(fx::frame_blocks, fx::key_names, fx::effect_id);
  // The packing leaves needsEdge at 0, so the 1 expected here must be set on the way through
  // frame_blocks.
  qv::test::expect_edge_frame(b, b.params, {{"resolution.x", 40}, {"resolution.y", 20}, {"needsEdge", 1}});
}

}  // namespace
