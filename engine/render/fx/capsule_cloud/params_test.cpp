/*
 * Checks pack_capsule and restores_display on the CPU, with JSON values in and block fields out.
 * The pack helper reads the values through the effect's key list, takes the loop clock at a fixed
 * time and packs for a small output. The block still holds f64 here, so results can be compared
 * exactly.
 */
#include "render/fx/capsule_cloud/params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/js/js.h"
#include "render/node/block_testing.h"

namespace qv::fx::capsule_cloud {
namespace {

using nlohmann::json;

// At 1.25 s the fallback loop of 5 s stands at phase 0.25, where the ticker is neither at rest nor
// at its peak.
CapsuleFrame pack(const json& values, Size out = {64, 32}, Facts facts = {}) {
  const params::Params p = params::Params::from_json(params::KeyList(key_names), values);
  const motion::LoopClock clock = motion::loop_clock(p, false, 1.25, 0);
  return pack_capsule(p, out, clock, facts);
}

TEST(CapsuleParamsTest, KeysAreTheCommonKeysThenTheEffectsOwn) {
  // Fixes the count and three positions, index 69 being the last, so a key added or moved past
  // them shows up here.
  qv::test::expect_key_list(key_names, 70, {{35, "animAmount"}, {66, "lookProfile"}, {69, "__lookLayoutGrade"}});
}

TEST(CapsuleParamsTest, SizesAndFallbacks) {
  struct Row {
    const char* why;
    json values;
    double pill, gap, row_gap, rows;
  };
  // Rows are ceil(32 / (pill + row gap)): 32 / 28 gives 2, 32 / 14 gives 3. At scale 2 the least
  // pill is 16, while the gap of 6 already exceeds its least of 4.
  const std::vector<Row> rows = {
      {"defaults", json::object(), 22, 6, 6, 2},
      {"a pill of 2 px is raised to 8", {{"capsuleHeight", 2}}, 8, 6, 6, 3},
      {"gap 0 is raised to 2 px", {{"capsuleGap", 0}, {"rowGap", 0}}, 22, 2, 2, 2},
      {"unreadable numbers fall back", {{"capsuleHeight", "x"}, {"capsuleGap", json::object()}}, 22, 6, 6, 2},
      {"pixel scale 2 doubles the least sizes", {{"capsuleHeight", 2}, {"__pixelScale", 2}}, 16, 6, 6, 2},
  };
  for (const Row& r : rows) {
    const CapsuleFrame f = pack(r.values);
    EXPECT_EQ(f.block.pill.x, r.pill) << r.why;
    EXPECT_EQ(f.block.pill.y, r.gap) << r.why;
    EXPECT_EQ(f.block.pill.z, r.row_gap) << r.why;
    EXPECT_EQ(f.block.size.z, r.rows) << r.why;
  }
  // An output 2 px tall still has one row.
  EXPECT_EQ(pack(json::object(), {64, 2}).rows, 1u);
  // Font size floor(0.55 H / ps) ps.
  EXPECT_EQ(pack({{"capsuleHeight", 30}}).block.text.x, 16);
}

TEST(CapsuleParamsTest, SlotsAndStepsAreCapped) {
  // Smallest advance: max(ps, min(max(8, 6 + G), 2 max(2, 0.12 H) + minWidth F + G)) = 12 at rest.
  const CapsuleFrame f = pack(json::object(), {64, 32});
  EXPECT_EQ(f.block.size.w, std::ceil((128 + 780) / 12.0) + 2);
  EXPECT_EQ(f.block.motion.w, f.block.size.w);
  // min_width_em 0 and the gap raised to 2 make the advance 2 * 2.64 + 2 = 7.28, so the row would
  // want ceil(40780 / 7.28) + 2 = 5604 slots, over both caps.
  const CapsuleFrame wide = pack({{"capsuleGap", 0}}, {20000, 32}, Facts{1, 1, 0, 1, 1, 1, 1});
  EXPECT_EQ(wide.block.size.w, most_slots);
  EXPECT_EQ(wide.block.motion.w, most_walk_steps);
}

TEST(CapsuleParamsTest, TickerAndWander) {
  // animated false: still ticker and no wander, whatever the amount.
  const CapsuleFrame still = pack({{"animated", false}, {"animAmount", 1}, {"capsuleGap", 10}});
  EXPECT_EQ(still.block.motion.x, 0);
  EXPECT_EQ(still.block.pill.y, 10);
  // animAmount 0: the ticker moves, the gaps stay.
  const CapsuleFrame ticking = pack({{"animAmount", 0}, {"capsuleGap", 10}, {"speed", 2}});
  EXPECT_GT(ticking.block.motion.x, 0);
  EXPECT_EQ(ticking.block.pill.y, 10);
  // 3 v ps L (1 - cos 2 pi phase): L 5 s, phase 0.25.
  EXPECT_NEAR(ticking.block.motion.x, 3 * 2 * 5 * (1 - std::cos(0.5 * 3.141592653589793)), 1e-9);
  // Only a speed above 0 moves the ticker, so a negative one does not run it backwards.
  EXPECT_EQ(pack({{"speed", 0}}).block.motion.x, 0);
  EXPECT_EQ(pack({{"speed", -1}}).block.motion.x, 0);
  const CapsuleFrame moving = pack({{"animAmount", 1}, {"capsuleGap", 10}});
  EXPECT_NE(moving.block.pill.y, 10) << "the gap wanders with motion on";
}

TEST(CapsuleParamsTest, PlateThemeAndColours) {
  const json red = json::array({0.5, 0, 0});
  EXPECT_EQ(pack({{"background", red}}).block.bg.x, 0.5);
  EXPECT_EQ(pack({{"background", "#fff"}}).block.bg.x, 1);
  const json dark = "#0A0A0A";
  // Unreadable text falls to a different dark than an absent background does.
  EXPECT_EQ(pack({{"background", "nope"}}).block.bg.x, (*js::hex_to_linear(&dark))[0]);
  // transparent wins over the footage backdrop.
  EXPECT_EQ(pack({{"transparent", true}, {"backdrop", "source"}}).block.text.w, 0);
  EXPECT_EQ(pack({{"backdrop", "source"}}).block.text.w, 1);
  EXPECT_EQ(pack({{"backdrop", true}}).block.text.w, 1);
  EXPECT_EQ(pack({{"colorTheme", "word"}}).block.style.x, 2);
  EXPECT_EQ(pack({{"colorTheme", "other"}}).block.style.x, 0);
  EXPECT_EQ(pack({{"emissiveGain", "2"}}).block.shadow.w, 0) << "a text holding 2 counts as 0";
  EXPECT_EQ(pack({{"emissiveGain", 100}}).block.shadow.w, 64);
  EXPECT_EQ(pack({{"customColor1", "#00ff00"}}).block.custom0.y, 1);
  EXPECT_EQ(pack(json::object()).block.custom1.y, 0.94);
  EXPECT_EQ(pack({{"shadowStrength", 0}}).block.shadow.x, 0);
  EXPECT_EQ(pack({{"lookProfile", 1}}).block.profile.x, 1);
  EXPECT_EQ(pack({{"lookProfile", "1"}}).block.profile.x, 0);
}

TEST(CapsuleParamsTest, RestoringTheToneCurve) {
  const auto restores = [](const json& v, bool moves) {
    return restores_display(params::Params::from_json(params::KeyList(key_names), v), moves);
  };
  const json base{{"lookProfile", 1}, {"lookFinish", {{"glow", 0}}}, {"__lookToneCurve", true}};
  EXPECT_TRUE(restores(base, false));
  EXPECT_FALSE(restores(base, true));
  // Each variant copies the passing base and spoils one thing, so a false result has one cause.
  json glow = base;
  glow["lookFinish"]["glow"] = 0.5;
  EXPECT_FALSE(restores(glow, false));
  json off = base;
  // A number 1 is not true for this flag, though a truthy value would do for lookFinish.
  off["__lookToneCurve"] = 1;
  EXPECT_FALSE(restores(off, false));
  EXPECT_FALSE(restores(json::object(), false));
}

}  // namespace
}  // namespace qv::fx::capsule_cloud
