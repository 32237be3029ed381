/*
 * Checks the packing of parameters into the pattern block and the cell counts derived from it, all
 * on the CPU. `pack` turns a JSON object into a parameter set and packs it, by default for a 64 x
 * 48 output at the start of the loop, so a test names only the values it is about. The tests go
 * from fallbacks for missing values, through one reading at a time, to the animated values over a
 * loop and the lattice size.
 */
#include "render/fx/pattern/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/js/js.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::pattern::key_names;

// Loop and period are the same length here, so `progress` alone places the frame: 0.5 of a 5 s
// loop is a local time of 2.5 s.
qv::motion::LoopClock clock_at(double progress, double loop_s = 5) {
  qv::motion::LoopClock clock;
  clock.loop = loop_s;
  clock.period = loop_s;
  clock.progress = progress;
  clock.local = progress * loop_s;
  return clock;
}

qv::blocks::PatternParams pack(const json& values, qv::Size size = {64, 48},
                               const qv::motion::LoopClock& clock = clock_at(0)) {
  const qv::params::Params p = qv::params::Params::from_json(key_names, values);
  return qv::fx::pattern::pack_params(p, size, clock);
}

// Pins the order as well as the length: positions 34 and 35 stand on either side of the join
// between common and own keys, and 51 is the last of 52.
TEST(PatternParams, KeyListHasTheCommonKeysThenTheOwn) {
  qv::test::expect_key_list(key_names, 52,
                            {{0, "moves"}, {34, "motionAmountKey"}, {35, "animAmount"}, {51, "variety"}});
}

// An empty object leaves the readers on their fallbacks. `animate` is among the missing, so seed,
// offset and boil show their resting values.
TEST(PatternParams, MissingValuesFallBack) {
  const auto p = pack(json::object());
  qv::test::expect_packed(p, {{"fg.x", 0}, {"fg.w", 1}, {"bg.x", 1, "unreadable paper is white"}, {"bg.w", 1},
                              {"resolution.x", 64}, {"resolution.y", 48}, {"cellSize", 32}, {"variety", 0.85},
                              {"seed", 11}, {"offset.x", 0}, {"offset.y", 0}, {"brightness", 0}, {"contrast", 0},
                              {"gamma", 1}, {"colorMode", 0}, {"emissiveGain", 1}, {"forward", 0}, {"boilAmount", 0},
                              {"boilTicks", 1}, {"loops.x", 4}, {"loops.y", 2}});
}

TEST(PatternParams, EachKeyReadsFallsBackAndClamps) {
  using P = qv::blocks::PatternParams;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each row sets only the keys it names and looks at one field. The floors decide several: a
  // pixel scale of 1e-6 makes the least cell 8e-6, so the limit of 1 wins; an animSpeed of 0
  // counts as 0.1, and floor(5 x 0.09 + 0.5) = 0 is raised to 1 tick.
  const qv::test::NamedLaneRow<P> rows[] = {
      {"a cell of 4 at pixel scale 1 becomes 8", {{"cellSize", 4}}, [](const P& p) { return p.cellSize; }, 8},
      {"the least cell follows the pixel scale", {{"cellSize", 4}, {"__pixelScale", 2}},
       [](const P& p) { return p.cellSize; }, 16},
      {"a cell is never below one output pixel", {{"cellSize", 0.01}, {"__pixelScale", 1e-6}},
       [](const P& p) { return p.cellSize; }, 1},
      {"a cell not a number is 32", {{"cellSize", "x"}}, [](const P& p) { return p.cellSize; }, 32},
      {"variety above 1 is 1", {{"variety", 3}}, [](const P& p) { return p.variety; }, 1},
      {"variety below 0 is 0", {{"variety", -1}}, [](const P& p) { return p.variety; }, 0},
      {"variety not a number is 0.85", {{"variety", nan}}, [](const P& p) { return p.variety; }, 0.85},
      {"transparent paper wins over its opacity", {{"transparent", true}, {"backgroundOpacity", 0.8}},
       [](const P& p) { return p.bg.w; }, 0},
      {"paper opacity is clamped", {{"backgroundOpacity", 2}}, [](const P& p) { return p.bg.w; }, 1},
      {"a paper opacity not a number is 1", {{"backgroundOpacity", "?"}}, [](const P& p) { return p.bg.w; }, 1},
      {"ink colour", {{"foreground", "#ff0000"}}, [](const P& p) { return p.fg.x; }, 1},
      {"an unreadable ink is black", {{"foreground", 12}}, [](const P& p) { return p.fg.x; }, 0},
      {"paper colour", {{"background", "#808080"}}, [](const P& p) { return p.bg.y; }, qv::test::linear_of_byte(0x80)},
      {"colour multi", {{"colorMode", "multi"}}, [](const P& p) { return p.colorMode; }, 2},
      {"colour original", {{"colorMode", "original"}}, [](const P& p) { return p.colorMode; }, 1},
      {"another colour mode is mono", {{"colorMode", "rainbow"}}, [](const P& p) { return p.colorMode; }, 0},
      {"invert follows truthiness", {{"invert", "yes"}}, [](const P& p) { return p.invert; }, 1},
      {"edge glow is clamped", {{"edgeGlow", 4}}, [](const P& p) { return p.edgeGlow; }, 1},
      {"a negative gain is 0", {{"emissiveGain", -2}}, [](const P& p) { return p.emissiveGain; }, 0},
      {"a gain not a number is 1", {{"emissiveGain", "lots"}}, [](const P& p) { return p.emissiveGain; }, 1},
      {"brightness", {{"brightness", 12}}, [](const P& p) { return p.brightness; }, 12},
      {"a gamma not a number is 1", {{"gamma", "g"}}, [](const P& p) { return p.gamma; }, 1},
      {"scatter moves the cells", {{"scatterX", 2}}, [](const P& p) { return p.forward; }, 1},
      {"wobble moves the cells", {{"wobble", 1}}, [](const P& p) { return p.forward; }, 1},
      {"field scatter moves the cells", {{"fieldScatter", 0.5}}, [](const P& p) { return p.forward; }, 1},
      {"field settle moves the cells", {{"cellSettle", 0.5}}, [](const P& p) { return p.forward; }, 1},
      {"a field alone keeps the cells home", {{"fieldMode", "ripple"}}, [](const P& p) { return p.forward; }, 0},
      {"no animation: no boil", {{"animate", false}, {"animAmount", 1}}, [](const P& p) { return p.boilAmount; }, 0},
      {"boil strength is at most 1", {{"animate", true}, {"animAmount", 1.4}},
       [](const P& p) { return p.boilAmount; }, 1},
      {"an amount of 0 turns the boil off", {{"animate", true}, {"animAmount", 0}},
       [](const P& p) { return p.boilTicks; }, 1},
      {"boil ticks: loop x speed x 0.9, rounded", {{"animate", true}, {"animSpeed", 2}},
       [](const P& p) { return p.boilTicks; }, 9},
      {"boil ticks with the least speed", {{"animate", true}, {"animSpeed", 0}},
       [](const P& p) { return p.boilTicks; }, 1},
  };
  qv::test::expect_lanes(rows, [](const json& v) { return pack(v); }, qv::test::within_ulps);
}

// Offsets are held to bounds rather than exact values, since the wander comes from the shared
// motion code; the bounds are what the wrapping and clamping keep for any finite wander.
TEST(PatternParams, AnimationDriftsTheLatticeAndDealsSeedsOnWholeTicks) {
  const json values = {{"animate", true}, {"animSpeed", 1}, {"animAmount", 1}, {"cellSize", 20}};
  // floor(11.5) = 11, so seeds run from 11 to 21.
  const double ticks = std::floor(2.2 * 1 * 5 + 0.5);
  // One frame may happen to land on a zero offset, so movement is gathered over all six.
  bool moved = false;
  for (double v : {0.0, 0.13, 0.37, 0.5, 0.81, 0.99}) {
    SCOPED_TRACE(v);
    const auto p = pack(values, {64, 48}, clock_at(v));
    EXPECT_GE(p.offset.x, 0);
    EXPECT_LT(p.offset.x, 20) << "wrapped into the cell";
    EXPECT_GE(p.offset.y, 0);
    EXPECT_LT(p.offset.y, 20);
    EXPECT_GE(p.seed, 11);
    EXPECT_LT(p.seed, 11 + ticks);
    EXPECT_EQ(p.seed, std::floor(p.seed)) << "seeds are whole";
    EXPECT_EQ(p.time, v);
    EXPECT_GE(p.variety, 0);
    EXPECT_LE(p.variety, 1);
    EXPECT_EQ(p.boilAmount, 1);
    // floor(4.5 + 0.5) = 5 boil ticks, apart from the 11 seed ticks of the same loop.
    EXPECT_EQ(p.boilTicks, std::floor(5 * 0.9 + 0.5));
    moved |= p.offset.x != 0 || p.offset.y != 0;
  }
  EXPECT_TRUE(moved);
  // The merge changes `animate` alone; the speed and amount still present must then have no
  // effect, even away from the loop's start.
  const auto still = pack(qv::js::merge(values, {{"animate", false}}), {64, 48}, clock_at(0.37));
  EXPECT_EQ(still.offset.x, 0);
  EXPECT_EQ(still.seed, 11);
  EXPECT_EQ(still.variety, 0.85);
}

TEST(PatternParams, CellsRecordAndCount) {
  auto p = pack({{"cellSize", 10}});
  const auto c = qv::fx::pattern::cells_params(p);
  EXPECT_EQ(c.cellSize, 10);
  EXPECT_EQ(c.fg.x, p.fg.x);
  EXPECT_EQ(c.boilTicks, p.boilTicks);
  const auto n = qv::fx::pattern::cell_count(p, {64, 48});
  EXPECT_EQ(n.columns, 8u) << "ceil(64 / 10) + 1";
  EXPECT_EQ(n.rows, 6u) << "ceil(48 / 10) + 1";
  // An offset takes its length off the extent before the division, so both counts fall by one
  // here.
  p.offset = {4, 8};
  const auto shifted = qv::fx::pattern::cell_count(p, {64, 48});
  EXPECT_EQ(shifted.columns, 7u) << "ceil(60 / 10) + 1";
  EXPECT_EQ(shifted.rows, 5u) << "ceil(40 / 10) + 1";
  // NaN fails `cell > 0`, so both counts stay 0 and so does their product.
  p.cellSize = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(qv::fx::pattern::cell_count(p, {64, 48}).total(), 0u);
}

}  // namespace
