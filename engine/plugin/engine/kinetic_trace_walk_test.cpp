// A kinetic trace clip walk on the engine object across a device loss: the
// render that meets the lost device rebuilds the GPU, walks the clip afresh
// and gives the picture the walk gave before.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/engine/engine.h"
#include "render/gpu/gpu_testing.h"

namespace {

// Renders frame 4 of a synthetic clip twice on one engine, with the loss forced in between, and
// compares the two outputs float by float. clip_frame supplies both the current input and the
// earlier frames handed over by the fetch callback, so both walks see identical pixels. The fetch
// counter shows how much was walked and has to be zeroed between the renders.
constexpr uint32_t w = 32, h = 24;

// For k = 4 the square covers x 15..22; it stays whole inside the 32 pixel width up to k = 7,
// where it covers x 24..31.
std::vector<float> clip_frame(int64_t k) {
  std::vector<float> px(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const bool square = x >= uint32_t(3 + 3 * k) && x < uint32_t(11 + 3 * k) && y >= 8 && y < 16;
      float* p = px.data() + (size_t{y} * w + x) * 4;
      p[0] = p[1] = p[2] = square ? 0.9f : 0.05f;
      p[3] = 1;
    }
  return px;
}

TEST(KineticTraceWalk, ADeviceLossRebuildsAndWalksAgain) {
  qv::test::use_temp_home("kinetic_trace_walk", false);
  auto made = qv::Engine::create();
  ASSERT_TRUE(made.ok()) << made.message();
  qv::Engine& engine = **made;
  ASSERT_TRUE(engine
                  .set_slot_json(R"({"steps": [{"id": "kineticTrace", "params": {"mode": "trace",
                     "material": "smooth", "style": "silver"}}]})")
                  .ok());
  int fetched = 0;
  auto render = [&](std::vector<float>& out) {
    const std::vector<float> in = clip_frame(4);
    // The -1 marks any value the render leaves unwritten.
    out.assign(in.size(), -1);
    auto frame = qv::validate_float_frame(in.data(), size_t{w} * 16, out.data(), size_t{w} * 16, w, h, 0, 0);
    // Spelled out as Result<void> because both returns of the lambda must deduce the same type.
    if (!frame.ok()) return qv::Result<void>(frame.error());
    qv::FloatRequest r;
    r.frame = *frame;
    r.input = in;
    r.output = out;
    r.width = w;
    r.height = h;
    r.seconds = 4 / 30.0;
    r.fps = 30;
    r.fetch = [&](uint64_t k, std::span<float> destination) -> qv::Result<void> {
      ++fetched;
      const std::vector<float> p = clip_frame(static_cast<int64_t>(k));
      std::copy(p.begin(), p.end(), destination.begin());
      return {};
    };
    return engine.render_rgba32f_fmt(r);
  };
  std::vector<float> before, after;
  auto first = render(before);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(fetched, 4) << "frames 0 to 3";
  testing::internal::CaptureStderr();
  wgpuDeviceForceLoss(engine.gpu().device(), WGPUDeviceLostReason_Unknown, wgpu_text("forced by a test"));
  // Pumps the instance's events so that a pending loss callback runs before the next render.
  wgpuInstanceProcessEvents(engine.gpu().instance());
  (void)testing::internal::GetCapturedStderr();
  fetched = 0;
  auto again = render(after);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_FALSE(engine.gpu().is_lost());
  EXPECT_EQ(fetched, 4) << "the walk starts over on the new GPU";
  EXPECT_EQ(after, before);
  float lit = 0;
  // Without this check two black pictures would satisfy the equality above.
  for (size_t i = 0; i < before.size(); i += 4) lit = std::max(lit, before[i]);
  EXPECT_GT(lit, 0.1f) << "the square's path is inked";
}

}  // namespace
