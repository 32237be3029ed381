/*
 * Tests the preview helpers with small hand-checked inputs; no engine is started, so
 * `DesignerRenderer::render` is not covered. Most tests run a table whose last column explains the
 * row. The `PreviewHistory` test is different: its calls share one object and depend on their
 * order.
 */
#include "designer/preview.h"

#include <cmath>

#include <gtest/gtest.h>

namespace qvdesigner {
namespace {

TEST(Preview, TierSizes) {
  struct Row {
    uint32_t w, h, fast_w, fast_h, standard_w, standard_h;
    const char* why;
  };
  // The square row shows the area limit and the even rounding together: the standard tier works
  // out at about 734.8, rounds to 735 and goes up to 736. The 1000 wide row stays under the area
  // limits, so only the side limit scales it, by 0.64 and 0.96.
  const Row rows[] = {
      {1920, 1080, 640, 360, 960, 540, "a full HD clip"},
      {1600, 1600, 490, 490, 736, 736, "square frames are cut by pixel count"},
      {1000, 562, 640, 360, 960, 540, "359.68 and 539.52 round up to even sizes"},
      {320, 180, 320, 180, 320, 180, "no tier is larger than the frames"},
      {9, 7, 9, 7, 9, 7, "tiny frames stay as they are"},
  };
  for (const Row& r : rows) {
    // The source is passed as twice the frame width, which is why the hd tier's render scale has
    // to be 0.5 in each row.
    const std::vector<QualityTier> t = size_tiers(r.w, r.h, r.w * 2, 3);
    EXPECT_EQ(t[kFast].w, r.fast_w) << r.why;
    EXPECT_EQ(t[kFast].h, r.fast_h) << r.why;
    EXPECT_EQ(t[kStandard].w, r.standard_w) << r.why;
    EXPECT_EQ(t[kStandard].h, r.standard_h) << r.why;
    EXPECT_EQ(t[kHd].w, r.w) << r.why;
    EXPECT_DOUBLE_EQ(t[kHd].render_scale, 0.5) << r.why;
    EXPECT_EQ(t[kFast].before_jpeg_cache.size(), 3u) << r.why;
    EXPECT_EQ(t[kHd].scaled_frames.size(), 0u) << "the hd tier uses the frames themselves";
  }
  EXPECT_FLOAT_EQ(size_tiers(64, 64, 64, 1)[kFast].jpeg_q, 0.86f);
  EXPECT_DOUBLE_EQ(size_tiers(1920, 1080, 0, 1)[kFast].render_scale, 1) << "no source width";
  EXPECT_DOUBLE_EQ(size_tiers(1920, 1080, 100000, 1)[kFast].render_scale, 0.05) << "clamped below";
}

TEST(Preview, QualityWords) {
  EXPECT_EQ(tier_of("fast"), kFast);
  EXPECT_EQ(tier_of("hd"), kHd);
  EXPECT_EQ(tier_of("standard"), kStandard);
  EXPECT_EQ(tier_of("HD"), kStandard);
}

TEST(Preview, FrameForTime) {
  std::vector<PreviewFrame> frames(3);
  frames[0].offset_seconds = 0;
  frames[1].offset_seconds = 0.5;
  frames[2].offset_seconds = 1.0;
  struct Row {
    double span, time;
    size_t frame;
    const char* why;
  };
  // All rows use a request time of 10. Time 11.6 is 1.6 after it, which wraps over 1.5 to 0.1 and
  // so returns to frame 0.
  const Row rows[] = {
      {1.5, 10.0, 0, "the request's own time"},
      {1.5, 10.6, 1, "past the second offset"},
      {1.5, 11.2, 2, "past the last offset"},
      {1.5, 11.6, 0, "wraps after the span"},
      {1.5, 9.9, 2, "before the request wraps backwards"},
      {0.0, 11.2, 0, "no span shows the first frame"},
  };
  for (const Row& r : rows) EXPECT_EQ(frame_for_time(frames, r.span, r.time, 10.0), r.frame) << r.why;
  frames[0].offset_seconds = 0.2;
  EXPECT_EQ(frame_for_time(frames, 1.5, 10.05, 10.0), 0u) << "before the first frame's offset";
  EXPECT_EQ(frame_for_time(std::vector<PreviewFrame>(1), 1.5, 11.2, 10.0), 0u) << "one frame";
}

TEST(Preview, Downscale) {
  // Chosen for rounding: 0 and 255 average 127.5 and give 128, 100 and 101 give 101, while 200 and
  // 0 divide evenly.
  const std::vector<uint8_t> two = {0, 100, 200, 255, 255, 101, 0, 255};
  std::vector<uint8_t> one(4);
  downscale_rgba(two.data(), 2, 1, one.data(), 1, 1);
  EXPECT_EQ(one, (std::vector<uint8_t>{128, 101, 100, 255})) << "two pixels average, rounded";
  // The target starts at 9, so a pixel the resize failed to write would show up.
  std::vector<float> constant(8 * 6 * 4, 0.25f), small(4 * 3 * 4, 9.0f);
  downscale_rgba(constant.data(), 8, 6, small.data(), 4, 3);
  for (float v : small) EXPECT_FLOAT_EQ(v, 0.25f);
  std::vector<uint8_t> same(two.size());
  downscale_rgba(two.data(), 2, 1, same.data(), 2, 1);
  EXPECT_EQ(same, two) << "equal sizes copy";
  std::vector<uint8_t> untouched(4, 7);
  downscale_rgba(two.data(), 0, 1, untouched.data(), 1, 1);
  EXPECT_EQ(untouched, std::vector<uint8_t>(4, 7)) << "a zero size does nothing";
}

TEST(Preview, DisplayBytes) {
  // One pixel covers four cases: zero, a middle value, one above the range and the alpha. With a
  // transfer, 0.5 is step 2048 and reads 188 from the table, while alpha stays at 128.
  const std::vector<float> px = {0.0f, 0.5f, 1.5f, 0.5f};
  std::vector<uint8_t> out;
  DesignerRenderer::display_bytes({1, 1, nullptr, px.data()}, 0, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 128, 255, 128}));
  DesignerRenderer::display_bytes({1, 1, nullptr, px.data()}, 2, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 188, 255, 128})) << "colour through the sRGB table, alpha by 255";
  EXPECT_EQ(display_byte(0), 0);
  EXPECT_EQ(display_byte(4096), 255);
}

TEST(Preview, PreviousFrameRule) {
  const std::string vhs = R"({"steps":[{"id":"vhs"}]})", other = R"({"steps":[{"id":"riso"}]})";
  PreviewHistory h;
  // A new history holds no stack, so nothing counts as rendered yet and the 40 ms gap decides.
  // This call stores 1.04, which the next one finds as its previous frame.
  EXPECT_TRUE(h.needs_previous(vhs, 1.04, 1.0)) << "VHS frames 40 ms apart";
  EXPECT_FALSE(h.needs_previous(vhs, 1.08, 1.04)) << "the frame before was the last one rendered";
  EXPECT_FALSE(h.needs_previous(vhs, 1.08, 1.04)) << "this frame was the last one rendered";
  EXPECT_FALSE(h.needs_previous(vhs, 2.0, 1.9)) << "more than 0.05005 s apart";
  EXPECT_FALSE(h.needs_previous(vhs, 3.0, 3.0)) << "the first frame";
  // The gap of 40 ms would pass and the stack is new, so only the missing effect can make this
  // false.
  EXPECT_FALSE(h.needs_previous(other, 4.04, 4.0)) << "only the VHS effect asks";
}

TEST(Preview, RenderScaleInjection) {
  struct Row {
    std::string stack;
    double scale;
    std::string expect;
    const char* why;
  };
  const double nan = std::nan("");
  // The last row has a closing brace inside a string; counting it would put the new field in the
  // middle of that string.
  const Row rows[] = {
      {R"({"doc":{"loopSeconds":6}})", 0.5, R"({"doc":{"loopSeconds":6,"renderScale":0.5}})", "appended"},
      {R"({"doc":{"renderScale":1}})", 1.0 / 3, R"({"doc":{"renderScale":0.333333}})", "replaced, %.6g"},
      {R"({"doc":{}})", 0, R"({"doc":{"renderScale":0.05}})", "0 becomes 0.05"},
      {R"({"doc":{}})", 7, R"({"doc":{"renderScale":1}})", "7 becomes 1"},
      {R"({"doc":{}})", nan, R"({"doc":{"renderScale":1}})", "NaN becomes 1"},
      {R"({"steps":[]})", 0.5, R"({"steps":[]})", "no doc, no render scale"},
      {R"({"doc":{"a":"}"}})", 0.5, R"({"doc":{"a":"}","renderScale":0.5}})", "braces in strings"},
  };
  for (const Row& r : rows) EXPECT_EQ(inject_render_scale(r.stack, r.scale), r.expect) << r.why;
  // Searches for the field alone, so the test does not depend on the rest of the default stack.
  EXPECT_NE(inject_render_scale("", 0.5).find("\"renderScale\":0.5"), std::string::npos) << "the default stack";
}

TEST(Preview, SamplePicture) {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> bytes;
  build_fallback_preview_frame(w, h, bytes);
  ASSERT_EQ(w, 1280u);
  ASSERT_EQ(h, 720u);
  ASSERT_EQ(bytes.size(), 1280u * 720 * 4);
  // Row 345 is where the vertical offset is nearly 0 (0.48 * 719 is about 345). The sphere height
  // there is about 1, which gives a red of roughly 211.
  const uint8_t* centre = &bytes[(345 * 1280 + 640) * 4];
  const uint8_t* corner = &bytes[0];
  EXPECT_GT(centre[0], 150) << "the lit ball";
  EXPECT_LT(corner[0], 60) << "the dark vignette";
  // The corner works out at red 13 and blue 14, so this holds by a single step; darkening the
  // background could make them equal.
  EXPECT_GT(corner[2], corner[0]) << "blue-grey";
  EXPECT_EQ(corner[3], 255);
}

}  // namespace
}  // namespace qvdesigner
