/*
 * Pins down the numbers the CCTV effect hands to the GPU: HUD request, grade, grain field,
 * scanline depth and call-out boxes. Each test lays a few overrides over the render defaults,
 * turns the result into Params and compares plain return values, so no GPU device is needed. The
 * animated grade is checked against the motion library's own wander, sampled from the same clock,
 * rather than against stored constants. The call-out test goes on to the uniform block, where the
 * packed layout is checked.
 */
#include "render/fx/cctv/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/js/js.h"
#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
using qv::fx::cctv::key_names;

// Values are looked up through the effect's own key list, so a test exercises the same names the
// effect reads.
qv::params::Params params(const json& values) { return qv::test::params_of(key_names, values); }
// An override of null stays in the merged result: the Grade row with a null contrast expects 0.5,
// where a dropped null would leave the default 1.05. Calling this with {} passes a null json
// rather than an empty object, and that yields the plain defaults.
json with(const json& over) { return qv::js::merge(qv::test::render_defaults("cctv"), over); }

// The clock is built from the same values as the effect's parameters, because loop settings such
// as motionRepeats are read from them. With the defaults the loop lasts 5 s.
qv::motion::LoopClock clock_at(const json& values, double t) {
  return qv::motion::loop_clock(params(values), false, t, 0);
}

TEST(CctvParams, KeysAndTheHudRequest) {
  // Counted from zero, index 56 is the last of the 57 keys, so a key appended or dropped shows up
  // here as well as in the count.
  qv::test::expect_key_list(key_names, 57, {{35, "animAmount"}, {56, "detectedObjects"}});

  const json req = qv::fx::cctv::hud_request(params(with({{"cameraId", 7}})), {64, 48});
  EXPECT_EQ(req["kind"], "cctv.hud");
  EXPECT_EQ(req["width"], 64);
  EXPECT_EQ(req["height"], 48);
  EXPECT_EQ(req["unit"], 1.0);
  ASSERT_EQ(req["params"].size(), 15u);
  EXPECT_EQ(req["params"]["cameraId"], 7) << "values pass on as they stand";
  EXPECT_EQ(req["params"]["detectedObjects"], nullptr) << "a value the step lacks is null";
  EXPECT_EQ(req["params"]["callouts"], nullptr);
  EXPECT_EQ(req["params"]["showWarning"], true);
  EXPECT_FALSE(req["params"].contains("grain")) << "only the fifteen HUD keys";

  // The unit falls back to 1 for zero, null and unreadable text, while numeric text is coerced, so
  // "2" gives 2. A fraction such as 0.5 is kept, since previews are drawn below full scale.
  struct Row {
    json scale;
    double unit;
  } rows[] = {{0, 1}, {"abc", 1}, {0.5, 0.5}, {"2", 2}, {nullptr, 1}};
  for (const Row& r : rows)
    EXPECT_EQ(qv::fx::cctv::hud_request(params(with({{"__pixelScale", r.scale}})), {8, 8})["unit"], r.unit)
        << r.scale.dump();
}

// The two clamped rows push each value past both ends: tint and grain stay within 0 to 1, contrast
// within 0.5 to 2. Null and unreadable input differ: null counts as 0 and is then clamped, so
// contrast lands on 0.5 and not on its fallback.
TEST(CctvParams, Grade) {
  struct Row {
    json over;
    double tint, contrast, grain;
    const char* why;
  } rows[] = {
      {json::object(), 0.45, 1.05, 0.2, "render defaults"},
      {{{"monoTint", "x"}, {"contrast", nullptr}, {"grain", json::object()}}, 0.45, 0.5, 0.2,
       "not finite: the fallbacks; null is 0, then the contrast floor"},
      {{{"monoTint", 3}, {"contrast", 9}, {"grain", -1}}, 1, 2, 0, "clamped"},
      {{{"monoTint", -1}, {"contrast", 0.1}, {"grain", 4}}, 0, 0.5, 1, "clamped the other way"},
  };
  for (const Row& r : rows) {
    // Grade and clock must come from the same merged values. The time of 1.3 s has no influence
    // here, because the defaults leave the animation off.
    const auto g = qv::fx::cctv::cctv_grade(params(with(r.over)), clock_at(with(r.over), 1.3));
    EXPECT_DOUBLE_EQ(g.tint, r.tint) << r.why;
    EXPECT_DOUBLE_EQ(g.contrast, r.contrast) << r.why;
    EXPECT_DOUBLE_EQ(g.grain, r.grain) << r.why;
  }
  // Animated: the wander of seed 83 moves all three, within their bounds.
  const json animated = with({{"animate", true}, {"animAmount", 1.5}});
  // With an amount of 1.5 the contrast swings by up to 0.06 of itself per unit of wander, and the
  // tint by 0.15. The grain term first maps a wander of -1 to 1 onto 0 to 1, so within that range
  // grain only rises from its base of 0.2, by at most 0.225.
  const auto a = qv::fx::cctv::cctv_grade(params(animated), clock_at(animated, 1.3));
  const auto w = qv::motion::loop_wander(clock_at(animated, 1.3), 1, 83);
  EXPECT_DOUBLE_EQ(a.contrast, 1.05 * (1 + w[3] * 0.04 * 1.5));
  EXPECT_DOUBLE_EQ(a.tint, std::clamp(0.45 + w[1] * 0.1 * 1.5, 0.0, 1.0));
  EXPECT_DOUBLE_EQ(a.grain, std::clamp(0.2 + (w[0] * 0.5 + 0.5) * 0.15 * 1.5, 0.0, 1.0));
  const json slow = with({{"animate", true}, {"animSpeed", 0}});
  const auto s = qv::fx::cctv::cctv_grade(params(slow), clock_at(slow, 1.3));
  // A speed of 0 is raised to 0.05, so the expected wander is sampled at that speed. The trailing
  // factor 0.5 is the animation amount in force when the override leaves it out.
  const auto ws = qv::motion::loop_wander(clock_at(slow, 1.3), 0.05, 83);
  EXPECT_DOUBLE_EQ(s.contrast, 1.05 * (1 + ws[3] * 0.04 * 0.5)) << "speed at least 0.05";
  const auto still = qv::fx::cctv::cctv_grade(params(with({})), clock_at(with({}), 3.1));
  EXPECT_DOUBLE_EQ(still.tint, 0.45) << "animate false: constant over time";
}

TEST(CctvParams, GrainFramesAndScanlineDepth) {
  // A 5 s loop: 300 fields, one every 1/60 s.
  EXPECT_EQ(qv::fx::cctv::grain_frame(clock_at(with({}), 0)), 0);
  // The extra nanosecond puts the time clearly past the field boundary, so rounding in 1.0 / 60
  // cannot leave the result at field 0.
  EXPECT_EQ(qv::fx::cctv::grain_frame(clock_at(with({}), 1.0 / 60 + 1e-9)), 1);
  EXPECT_EQ(qv::fx::cctv::grain_frame(clock_at(with({}), 2.5)), 150);
  EXPECT_EQ(qv::fx::cctv::grain_frame(clock_at(with({}), 5.0 + 2.5)), 150) << "repeats with the loop";
  // Two repeats halve the period to 2.5 s. At 3.75 s the second repeat is 1.25 s old, and 1.25 x
  // 60 gives field 75, where an unrepeated loop would give 225.
  EXPECT_EQ(qv::fx::cctv::grain_frame(clock_at(with({{"motionRepeats", 2}}), 2.5 + 1.25)), 75)
      << "and with each repeat";

  EXPECT_NEAR(qv::fx::cctv::scanline_depth(0.5), 0.732, 1e-3);
  EXPECT_NEAR(qv::fx::cctv::scanline_depth(0.25), 0.052, 1e-3);
  EXPECT_EQ(qv::fx::cctv::scanline_depth(1), 1);
  EXPECT_EQ(qv::fx::cctv::scanline_depth(2), 1);
}

TEST(CctvParams, Callouts) {
  const qv::Size size{200, 100};
  const auto defaults = qv::fx::cctv::pack_callouts(params(with({})), size);
  ASSERT_EQ(defaults.count, 3u);
  // Call-out 2: source 70 x 16 px against a box of 44 x 18: narrowed about its centre.
  const auto& c2 = defaults.slots[1];
  EXPECT_DOUBLE_EQ(c2.box.x, 10);
  EXPECT_DOUBLE_EQ(c2.box.w, 44);
  // The height is kept and the width follows the box's aspect: 16 x 44 / 18 is about 39.1 pixels.
  EXPECT_NEAR(c2.drawn.h, 16, 1e-12);
  EXPECT_NEAR(c2.drawn.w, 16 * 44.0 / 18, 1e-12);
  EXPECT_NEAR(c2.drawn.x + c2.drawn.w / 2, 70 + 44.0 / 2, 1e-9) << "the centre stays";

  // A source taller than its box: keeps its width.
  const json tall = json::parse(R"([{"srcX": 0, "srcY": 0, "srcW": 0.1, "srcH": 0.8, "dstX": 0, "dstY": 0,
                                     "dstW": 0.5, "dstH": 0.5}])");
  const auto t = qv::fx::cctv::pack_callouts(params(with({{"callouts", tall}})), size);
  ASSERT_EQ(t.count, 1u);
  // In pixels the source is 20 x 80 and the box 100 x 50, an aspect of 2. Keeping the width of 20
  // makes the height 10, and holding the centre at y 40 puts the top at 35.
  EXPECT_DOUBLE_EQ(t.slots[0].drawn.w, 20);
  EXPECT_DOUBLE_EQ(t.slots[0].drawn.h, 10);
  EXPECT_DOUBLE_EQ(t.slots[0].drawn.y, 35);

  const json face = {{"x", 0.4}, {"y", 0.2}, {"w", 0.1}, {"h", 0.15}};
  const auto f = qv::fx::cctv::pack_callouts(params(with({{"detectedFace", face}})), size);
  // The expected source is taller than the face, 0.222 against 0.15, but shares its centre: 0.164
  // + 0.111 and 0.2 + 0.075 are both 0.275, or 27.5 pixels.
  EXPECT_NEAR(f.slots[0].drawn.y + f.slots[0].drawn.h / 2, (0.164 + 0.222 / 2) * 100, 1e-9)
      << "the face source, cut about its centre";
  const auto no_face =
      qv::fx::cctv::pack_callouts(params(with({{"detectedFace", face}, {"autoDetectFace", false}})), size);
  EXPECT_DOUBLE_EQ(no_face.slots[0].drawn.x + no_face.slots[0].drawn.w / 2, 90) << "its own source";

  json twenty = json::array();
  for (int i = 0; i < 20; ++i) twenty.push_back({{"dstX", 0.01 * i}, {"dstW", 0.1}, {"dstH", 0.1}, {"srcW", 0.1}});
  EXPECT_EQ(qv::fx::cctv::pack_callouts(params(with({{"callouts", twenty}})), size).count, 16u);
  // An explicit list that is empty or not an array means no call-outs; the three default ones do
  // not come back.
  for (json none : {json::array(), json("boxes"), json(3)})
    EXPECT_EQ(qv::fx::cctv::pack_callouts(params(with({{"callouts", none}})), size).count, 0u) << none.dump();

  const auto block = qv::fx::cctv::compose_block(t, size);
  EXPECT_EQ(block.size.z, 1);
  // Each call-out takes two entries, its box and then its drawn source. Entry 1 is therefore the
  // first call-out's source, with its height of 10 in w, and entry 2 would start the second
  // call-out.
  EXPECT_EQ(block.callouts[1].w, 10);
  EXPECT_EQ(block.callouts[2].z, 0) << "slots past the count are zero";
}

}  // namespace
