// Drift lines through the exported functions. The engine starts every step
// afresh on each render (start_fresh), so each frame is a new simulation run
// up to its time, at most eight batches of 30 ticks: the picture depends on
// the time and the values alone, whatever came before, and survives a
// restart of the engine and a lost device.
#include <gtest/gtest.h>

#include "plugin/engine/road_testing.h"
#include "plugin/engine/shared_gpu.h"

namespace {

using qv::test::Picture;
using qv::test::RoadEngine;

const std::string stack = qv::test::step_stack("driftLines", "{}");

Picture source() {
  return qv::test::picture(64, 32, [](uint32_t x, uint32_t y) {
    const float v = 0.1f + 0.8f * static_cast<float>((x / 16 + y / 8) % 2);
    return std::array<float, 3>{v, 0.5f * v, 0.3f};
  });
}

std::vector<float> fresh(const std::string& s, double seconds) {
  RoadEngine engine;
  return engine.draw(s, source(), 0, seconds);
}

TEST(DriftLinesRoad, EveryFrameIsItsOwnSimulation) {
  const Picture in = source();
  RoadEngine engine;
  ASSERT_TRUE(engine.set(stack));
  const auto first = engine.render(in, 0, 0);
  int lit = 0, plate = 0;
  for (size_t i = 0; i < first.size() / 4; ++i) {
    lit += first[i * 4] > 0.1f;
    plate += first[i * 4] == 0 && first[i * 4 + 1] == 0 && first[i * 4 + 2] == 0;
  }
  EXPECT_GT(lit, 200) << "columns of dots";
  EXPECT_GT(plate, 200) << "over the black plate between them";

  struct Step {
    double seconds;
    const char* why;
  } steps[] = {{0.5, "a frame after time 0"}, {1.0, "the next"}, {0.25, "a seek back"}, {9.0, "a jump forward"}};
  std::vector<float> previous = first;
  for (const Step& s : steps) {
    const auto got = engine.render(in, 0, s.seconds);
    EXPECT_NE(got, previous) << s.why << ": the lines drift";
    EXPECT_EQ(got, fresh(stack, s.seconds)) << s.why << ": the picture of a new engine at that time";
    previous = got;
  }
  const std::string wider = qv::test::step_stack("driftLines", R"({"spacing": 120})");
  const auto changed = engine.draw(wider, in, 0, 1.0);
  EXPECT_NE(changed, fresh(stack, 1.0)) << "a spacing change draws other lines";
  EXPECT_EQ(changed, fresh(wider, 1.0));
}

TEST(DriftLinesRoad, ALostDeviceIsRebuiltAndDrawsTheSamePicture) {
  const Picture in = source();
  RoadEngine engine;
  const auto before = engine.draw(stack, in, 0, 0.5);
  auto shared = qv::shared_gpu();
  ASSERT_TRUE(shared.ok()) << shared.message();
  testing::internal::CaptureStderr();
  wgpuDeviceForceLoss((*shared)->gpu->device(), WGPUDeviceLostReason_Unknown, wgpu_text("forced by a test"));
  wgpuInstanceProcessEvents((*shared)->gpu->instance());
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(engine.render(in, 0, 0.5), before) << "the simulation is seeded again on the new device";
}

}  // namespace
