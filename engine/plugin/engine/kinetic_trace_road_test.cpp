// The kinetic trace through the exported functions: a clip render walks the
// clip's earlier frames through the host's frame fetch and paints where the
// square moved; a later render goes on from the frames it walked, a seek
// back walks again from the start, a frame reached by a walk is the frame
// reached by playing, and a frame the host cannot give fails the render.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

constexpr uint32_t w = 48, h = 32;

// Clip frame k: a dark plate with a bright square moving right 3 px a frame.
qv::test::Picture clip_frame(int64_t k) {
  return qv::test::picture(w, h, [k](uint32_t x, uint32_t y) {
    const bool square = x >= uint32_t(4 + 3 * k) && x < uint32_t(14 + 3 * k) && y >= 10 && y < 20;
    const float v = square ? 0.9f : 0.05f;
    return std::array<float, 3>{v, v, v};
  });
}

struct Clip {
  std::set<int64_t> asked;
  int64_t missing = -1;  // the frame the host has no picture for
};

int32_t fetch(void* user, int64_t frame, float* destination, size_t row_bytes, uint32_t width, uint32_t height) {
  auto* clip = static_cast<Clip*>(user);
  clip->asked.insert(frame);
  if (frame == clip->missing || width != w || height != h || row_bytes != size_t{w} * 16) return 1;
  const qv::test::Picture p = clip_frame(frame);
  std::copy(p.px.begin(), p.px.end(), destination);
  return 0;
}

const char* trace_values = R"({"mode": "trace", "material": "smooth", "style": "silver", "background": "black",
                               "feedback": 0, "feedbackZoom": 0})";

struct Drawn {
  int32_t result = -1;
  std::vector<float> px;
};

Drawn render_clip(qv::test::RoadEngine& engine, Clip& clip, int64_t frame) {
  const qv::test::Picture in = clip_frame(frame);
  Drawn d{0, std::vector<float>(in.px.size(), -1)};
  const size_t row = size_t{w} * 16;
  d.result = qv_engine_render_clip_rgba32f(engine.get(), in.px.data(), row, d.px.data(), row, w, h, 0, 0, fetch,
                                           &clip, frame / 30.0, 30);
  return d;
}

float light(const std::vector<float>& px, uint32_t x, uint32_t y) {
  const size_t i = (size_t{y} * w + x) * 4;
  return px[i] + px[i + 1] + px[i + 2];
}

TEST(KineticTraceRoad, AClipRenderWalksTheEarlierFrames) {
  qv::test::RoadEngine engine;
  ASSERT_TRUE(engine.set(qv::test::step_stack("kineticTrace", trace_values)));
  Clip clip;
  const Drawn d = render_clip(engine, clip, 4);
  ASSERT_EQ(d.result, 0) << qv_engine_last_error(engine.get());
  EXPECT_TRUE(clip.asked.count(0) && clip.asked.count(1) && clip.asked.count(2) && clip.asked.count(3))
      << "the earlier frames are fetched";
  EXPECT_FALSE(clip.asked.count(4)) << "the current frame comes with the render";
  float trail = 0, still = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      ASSERT_TRUE(std::isfinite(light(d.px, x, y)));
      const bool swept = x >= 4 && x < 26 && y >= 10 && y < 20;
      const bool far = x >= 34 || y < 6 || y >= 24;
      if (swept) trail = std::max(trail, light(d.px, x, y));
      if (far) still = std::max(still, light(d.px, x, y));
    }
  EXPECT_GT(trail, 0.3f) << "the square's path is inked";
  EXPECT_EQ(still, 0.0f) << "where nothing moved the ground stays black";

  // The next frame walks on: only the frame before it is new.
  clip.asked.clear();
  const Drawn next = render_clip(engine, clip, 5);
  ASSERT_EQ(next.result, 0) << qv_engine_last_error(engine.get());
  EXPECT_FALSE(clip.asked.count(0)) << "frames walked before are not fetched again";

  // A seek back walks from the start again and gives the first render's picture.
  clip.asked.clear();
  const Drawn again = render_clip(engine, clip, 4);
  ASSERT_EQ(again.result, 0) << qv_engine_last_error(engine.get());
  EXPECT_TRUE(clip.asked.count(0)) << "the walk starts over";
  EXPECT_EQ(again.px, d.px) << "the same frame gives the same picture";
}

TEST(KineticTraceRoad, AWalkedFrameIsTheFramePlayedUpTo) {
  for (const char* values : {trace_values, "{}"}) {
    SCOPED_TRACE(values);
    qv::test::RoadEngine walked, played;
    ASSERT_TRUE(walked.set(qv::test::step_stack("kineticTrace", values)));
    ASSERT_TRUE(played.set(qv::test::step_stack("kineticTrace", values)));
    Clip clip;
    const Drawn jump = render_clip(walked, clip, 6);
    ASSERT_EQ(jump.result, 0) << qv_engine_last_error(walked.get());
    Drawn step;
    for (int64_t k = 0; k <= 6; ++k) {
      step = render_clip(played, clip, k);
      ASSERT_EQ(step.result, 0) << qv_engine_last_error(played.get());
    }
    EXPECT_EQ(jump.px, step.px) << "frames walked unseen leave the memory as frames played";
  }
}

TEST(KineticTraceRoad, AFrameTheHostCannotGiveFailsTheRender) {
  qv::test::RoadEngine engine;
  ASSERT_TRUE(engine.set(qv::test::step_stack("kineticTrace", trace_values)));
  Clip clip;
  clip.missing = 2;
  const Drawn d = render_clip(engine, clip, 4);
  EXPECT_EQ(d.result, -1);
  EXPECT_NE(std::string(qv_engine_last_error(engine.get())).find("the clip's frame 2"), std::string::npos)
      << qv_engine_last_error(engine.get());
  clip.missing = -1;
  const Drawn after = render_clip(engine, clip, 4);
  EXPECT_EQ(after.result, 0) << "the next render recovers: " << qv_engine_last_error(engine.get());
}

TEST(KineticTraceRoad, RendersWithoutAClipAsAStill) {
  qv::test::RoadEngine engine;
  const std::vector<float> out = engine.draw(qv::test::step_stack("kineticTrace", "{}"), clip_frame(0), 0, 0.2);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(light(out, x, y), 0.0f) << "a still picture never moves";
}

}  // namespace
