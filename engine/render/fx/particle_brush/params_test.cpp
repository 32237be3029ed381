/*
 * Checks the effect's CPU side without drawing: how parameters resolve, what the blocks carry,
 * where the camera puts the picture and which steps Clock plans. The resolve cases are a table run
 * through brush_of, which uses the same resolve_brush as the effect. The clock cases are
 * sequences, because a plan depends on the frames finished before it; expect_sequence therefore
 * feeds one Clock from start to end and compares each plan on the way.
 */
#include "render/fx/particle_brush/params.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "particle_brush_shaders.h"
#include "render/fx/particle_brush/pass.h"
#include "render/fx/particle_brush/plan.h"
#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
using qv::fx::particle_brush::Brush;
using qv::fx::particle_brush::Clock;
using qv::fx::particle_brush::key_names;
using qv::fx::particle_brush::resolve_brush;
using qv::fx::particle_brush::Step;

// Room for 2,097,152 records of 64 bytes, more than max_particles, so the rows with this limit
// meet the cap of 2,000,000 and not the binding.
constexpr double device_limit = 134217728;  // lavapipe's storage binding limit

json defaults() { return qv::test::render_defaults("particleBrush"); }

Brush brush_of(const json& values, const json& fallbacks = defaults(), double limit = device_limit) {
  return resolve_brush(qv::test::params_of(key_names, values), fallbacks, limit);
}

TEST(ParticleBrushParams, KeysAreTheCommonKeysThenTheEffectsOwn) {
  // Indices 34 and 35 pin the seam: 35 common keys, then 23 of the effect's own.
  qv::test::expect_key_list(key_names, 58, {{0, "moves"}, {34, "motionAmountKey"}, {35, "count"}, {57, "zoom"}});
}

TEST(ParticleBrushParams, ValuesResolveWithTheirFallbacksAndRanges) {
  struct Row {
    const char* why;
    json values;
    json fallbacks;
    double limit;
    double count, size, decay, lifeMin, zoom;
  };
  const json none = json::object();
  // In the row of unreadable values, zoom ends at 0.5 and not at its default: null reads as the
  // finite number 0, which is clamped up, while the text and the object are not finite and take
  // the defaults. Without defaults, size still gives 1.4 because resolve_brush has that number
  // built in; the other columns start from 0.
  const std::vector<Row> rows = {
      {"render defaults", defaults(), defaults(), device_limit, 600000, 1.4, 0.91, 1.5, 1},
      {"count lowered to the least", {{"count", 1000}}, defaults(), device_limit, 1000, 1.4, 0.91, 1.5, 1},
      {"a count of 5,000,000 holds at 2,000,000", {{"count", 5e6}}, defaults(), device_limit, 2e6, 1.4, 0.91, 1.5, 1},
      {"a small binding holds fewer", {{"count", 5e6}}, defaults(), 64e6, 1e6, 1.4, 0.91, 1.5, 1},
      {"a count below the least rises to it", {{"count", 12}}, defaults(), device_limit, 1000, 1.4, 0.91, 1.5, 1},
      {"a fractional count rounds", {{"count", 1500.6}}, defaults(), device_limit, 1501, 1.4, 0.91, 1.5, 1},
      {"size from the step stays unscaled", {{"size", 3}, {"__pixelScale", 2}}, defaults(), device_limit, 600000, 3,
       0.91, 1.5, 1},
      {"a missing size takes the default times the pixel scale", {{"__pixelScale", 2}}, defaults(), device_limit,
       600000, 2.8, 0.91, 1.5, 1},
      {"a size of 500 holds at 64", {{"size", 500}}, defaults(), device_limit, 600000, 64, 0.91, 1.5, 1},
      {"texts parse as numbers", {{"size", " 2 "}, {"decay", "0.5"}}, defaults(), device_limit, 600000, 2, 0.5, 1.5,
       1},
      {"unreadable values take the defaults", {{"count", "many"}, {"decay", json::object()}, {"zoom", nullptr}},
       defaults(), device_limit, 600000, 1.4, 0.91, 1.5, 0.5},
      {"decay holds below 1", {{"decay", 3}}, defaults(), device_limit, 600000, 1.4, 0.995, 1.5, 1},
      {"no defaults: zero fallbacks, raised to each range", none, none, device_limit, 1000, 1.4, 0, 0.2, 0.5},
      {"infinity is not finite", {{"lifeMin", std::numeric_limits<double>::infinity()}}, defaults(), device_limit,
       600000, 1.4, 0.91, 1.5, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const Brush b = brush_of(r.values, r.fallbacks, r.limit);
    // The count is a whole number and must match exactly; the others may differ by a few units in
    // the last place.
    EXPECT_EQ(b.count, r.count);
    EXPECT_DOUBLE_EQ(b.size, r.size);
    EXPECT_DOUBLE_EQ(b.decay, r.decay);
    EXPECT_DOUBLE_EQ(b.lifeMin, r.lifeMin);
    EXPECT_DOUBLE_EQ(b.zoom, r.zoom);
  }
}

TEST(ParticleBrushParams, BlocksCarryTheFrameValues) {
  const Brush b = brush_of({{"count", 1000}});
  // Tick 30 of 1/60 s steps is 0.5 s, and 64 / 32 gives the aspect of 2.
  const auto sim = qv::fx::particle_brush::sim_block(b, 30, true, {64, 32});
  EXPECT_DOUBLE_EQ(sim.time, 0.5);
  EXPECT_DOUBLE_EQ(sim.count, 1000);
  EXPECT_DOUBLE_EQ(sim.tick, 30);
  EXPECT_DOUBLE_EQ(sim.aspect, 2);
  EXPECT_DOUBLE_EQ(sim.reset, 1);
  EXPECT_DOUBLE_EQ(sim.planeDepth, 1);
  const auto view = qv::fx::particle_brush::view_block(b, 0, {64, 32});
  EXPECT_DOUBLE_EQ(view.viewport.z, 1.4);
  EXPECT_DOUBLE_EQ(view.viewport.w, 2.0 / 60);
  EXPECT_DOUBLE_EQ(view.look.z, 1);
  EXPECT_DOUBLE_EQ(view.look.w, 0.12);
  const auto fade = qv::fx::particle_brush::fade_block(b, {64, 32});
  EXPECT_DOUBLE_EQ(fade.floorV, 0.0015);
  EXPECT_DOUBLE_EQ(fade.texel.x, 1.0 / 64);
  // A thin stroke is drawn at least half a pixel wide.
  EXPECT_DOUBLE_EQ(qv::fx::particle_brush::view_block(brush_of({{"size", 0.2}}), 0, {8, 8}).viewport.z, 0.5);
}

TEST(ParticleBrushParams, TheCameraFramesThePicturePlane) {
  // Without orbit, the picture's corners land 2 % inside the view.
  const Brush b = brush_of({{"orbit", 0}});
  const auto m = qv::fx::particle_brush::camera(b, 0, 2);
  // Leaves out the third matrix column, so it holds for points on the plane z = 0. The picture
  // there spans -aspect to aspect in x and -1 to 1 in y.
  auto project = [&](float x, float y) {
    float c[4];
    for (int k = 0; k < 4; ++k) c[k] = m[k] * x + m[4 + k] * y + m[12 + k];
    return std::array<float, 2>{c[0] / c[3], c[1] / c[3]};
  };
  // At aspect 2 the corner is (2, 1). Dividing the focal length by the aspect cancels the 2, so
  // both coordinates come out the same.
  const auto corner = project(2, 1);
  EXPECT_NEAR(corner[0], 1 / 1.02, 1e-6);
  EXPECT_NEAR(corner[1], 1 / 1.02, 1e-6);
  // Clip w is minus the view depth, which makes it positive in front of the camera.
  EXPECT_FLOAT_EQ(m[11], -1);

  const qv::fx::particle_brush::Mat4 id{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  qv::fx::particle_brush::Mat4 a{};
  // The values 0.5 to 15.5 are exact in f32 and not symmetric, so a transposed product would fail.
  for (int i = 0; i < 16; ++i) a[i] = static_cast<float>(i) + 0.5f;
  EXPECT_EQ(qv::fx::particle_brush::mul(a, id), a);
  EXPECT_EQ(qv::fx::particle_brush::mul(id, a), a);
  // Summed in f64, rounded once: 2^24 + 1 - 2^24 keeps its 1.
  qv::fx::particle_brush::Mat4 p{}, q{};
  // Row 0 of p meets column 0 of q. An f32 sum would round 16777217 back to 16777216 and end at 0.
  p[0] = 16777216, p[4] = 1, p[8] = -16777216;
  q[0] = 1, q[1] = 1, q[2] = 1;
  EXPECT_EQ(qv::fx::particle_brush::mul(p, q)[0], 1.0f);
}

TEST(ParticleBrushParams, TheQuadsCoverTheWholeStroke) {
  // The stroke program covers as many particles an instance as the draw
  // (its corner table is checked on the GPU).
  const std::string strokes(qv::shaders::particle_brush::find("fx/particle_brush/brushStrokes.wgsl")->wgsl);
  EXPECT_NE(strokes.find("BRUSH_QUADS_PER_INSTANCE = " +
                         std::to_string(qv::fx::particle_brush::quads_per_instance) + "u;"),
            std::string::npos);
  // Rows of 256 are rounded up: 4 rows hold 1,024 for 1,000 particles, and 600,000 / 256 = 2343.75
  // needs 2,344.
  EXPECT_EQ(qv::fx::particle_brush::work_size(1000), (qv::Size{256, 4}));
  EXPECT_EQ(qv::fx::particle_brush::work_size(600000), (qv::Size{256, 2344}));
}

// The steps a sequence of frames takes, frame by frame.
struct Frame {
  // The time, count and trail go into Clock::start; the remaining fields are the plan expected
  // back.
  double time_s;
  uint64_t count = 1000;
  qv::Size trail{16, 16};
  std::vector<Step> steps;
  bool clear = false;
  bool new_particles = false;
};

void expect_sequence(const char* why, const std::vector<Frame>& frames) {
  SCOPED_TRACE(why);
  // One clock lives through the whole sequence, so each frame is planned from the state its
  // predecessors left.
  Clock clock;
  for (size_t f = 0; f < frames.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const auto plan = clock.start(frames[f].time_s, frames[f].count, frames[f].trail);
    // Stops this sequence on a mismatch, since the loop below indexes both lists together.
    ASSERT_EQ(plan.steps.size(), frames[f].steps.size());
    for (size_t i = 0; i < plan.steps.size(); ++i) {
      EXPECT_EQ(plan.steps[i].reset, frames[f].steps[i].reset) << i;
      EXPECT_EQ(plan.steps[i].tick, frames[f].steps[i].tick) << i;
    }
    EXPECT_EQ(plan.clear_trails, frames[f].clear);
    EXPECT_EQ(plan.new_particles, frames[f].new_particles);
    // The longest plan is a reset and six steps, as when time runs back from 0.2 to 0.1.
    EXPECT_LE(plan.steps.size(), 7u);
    // Commits the frame; the next start measures its steps from here.
    clock.finish(frames[f].time_s);
  }
}

TEST(ParticleBrushClock, FramesTakeTheirSteps) {
  const Step reset0{true, 0};
  expect_sequence("0, 1/60, 2/60: a reset, then one step a frame",
                  {{0, 1000, {16, 16}, {reset0}, true, true},
                   {1.0 / 60, 1000, {16, 16}, {{false, 1}}},
                   {2.0 / 60, 1000, {16, 16}, {{false, 2}}}});
  expect_sequence("a frame 60 steps ahead jumps with a reset",
                  {{0, 1000, {16, 16}, {reset0}, true, true}, {1, 1000, {16, 16}, {{true, 60}}, true}});
  // 0.1 s is tick 6, reached by steps 1 to 6. Seven more ticks lead to 13, which is taken by one
  // reset there.
  expect_sequence("six steps ahead catch up, seven jump",
                  {{0, 1000, {16, 16}, {reset0}, true, true},
                   {0.1, 1000, {16, 16}, {{false, 1}, {false, 2}, {false, 3}, {false, 4}, {false, 5}, {false, 6}}},
                   {0.1 + 7.0 / 60, 1000, {16, 16}, {{true, 13}}, true}});
  expect_sequence("0.5 twice: steps, then none",
                  {{0.5, 1000, {16, 16}, {{true, 30}}, true, true},
                   {0.5 + 3.0 / 60, 1000, {16, 16}, {{false, 31}, {false, 32}, {false, 33}}},
                   {0.5 + 3.0 / 60, 1000, {16, 16}, {}}});
  expect_sequence("the first frame twice resets both times",
                  {{0, 1000, {16, 16}, {reset0}, true, true}, {0, 1000, {16, 16}, {reset0}, true}});
  expect_sequence("a frame that only reset, drawn again, resets again",
                  {{1, 1000, {16, 16}, {{true, 60}}, true, true}, {1, 1000, {16, 16}, {{true, 60}}, true},
                   {1 + 1.0 / 60, 1000, {16, 16}, {{false, 61}}}, {1 + 1.0 / 60, 1000, {16, 16}, {}}});
  // The clock stood at tick 12 and tick 6 is asked for, so the run restarts at 0 and steps up to
  // 6.
  expect_sequence("time running back starts over",
                  {{0.2, 1000, {16, 16}, {{true, 12}}, true, true},
                   {0.1, 1000, {16, 16}, {{true, 0}, {false, 1}, {false, 2}, {false, 3}, {false, 4}, {false, 5},
                                          {false, 6}},
                    true}});
  expect_sequence("a new count starts over",
                  {{0, 600000, {16, 16}, {reset0}, true, true},
                   {1.0 / 60, 1000, {16, 16}, {{true, 0}, {false, 1}}, true, true}});
  // The last frame repeats the time with a wider trail. The trails are cleared and the particles
  // reseeded at tick 1, but new_particles stays false with the count unchanged.
  expect_sequence("a new source size clears the trails and reseeds",
                  {{0, 1000, {16, 16}, {reset0}, true, true},
                   {1.0 / 60, 1000, {16, 16}, {{false, 1}}},
                   {1.0 / 60, 1000, {32, 16}, {{true, 1}}, true}});
}

}  // namespace
