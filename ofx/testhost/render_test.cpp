// Frames rendered through the plug-in by the test host: the pixels the
// engine gives for the same stack, pass-through cases, and what a failed
// render does while previewing and while a file is written.
#include <cmath>
#include <cstring>
#include <vector>

#include "plugin/engine/quorvel_engine.h"
#include "plugin/frames.h"
#include "tables/effect_tables.h"
#include "testhost/fixture.h"
#include "testhost/render_testing.h"

namespace qvhost {
namespace {

constexpr int kW = 8, kH = 8;

class RenderTest : public HostTest {
 protected:
  // May return null after a failed EXPECT, so callers assert on the result.
  Instance* make_threshold() {
    OfxStatus status = kOfxStatFailed;
    Instance* q = host_->create_instance(layers(), kOfxImageEffectContextFilter, &status);
    EXPECT_EQ(status, kOfxStatOK);
    if (q) {
      // The choice's value is one more than the table row. An unknown key would give -1 + 1 = 0,
      // which stands for no row of the table.
      EXPECT_EQ(host_->user_set(q, "L1_fx", effect_row("threshold") + 1), kOfxStatOK);
    }
    return q;
  }
  // The failure tests pass interactive as 0 for a file being written and 1 for previewing; the
  // default of -1 behaves like 1 there.
  RenderArgs args(int width, int height, int interactive = -1) {
    RenderArgs a;
    a.window = {0, 0, width, height};
    a.interactive = interactive;
    return a;
  }
};

TEST_F(RenderTest, AThresholdLayerGivesTheEnginesOwnPixels) {
  Instance* q = make_threshold();
  ASSERT_NE(q, nullptr);
  // Rows of the direct path and, with rows running downward, the copied path.
  for (int row_bytes : {16 * kW, -16 * kW - 32}) {
    Image* src = host_->put_image(q, kOfxImageEffectSimpleSourceClipName, 0, 0, kW, kH, row_bytes);
    Image* out = host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, kW, kH, row_bytes);
    fill(src, kW, kH);
    ASSERT_EQ(host_->render(q, args(kW, kH)), kOfxStatOK) << log_text();

    // rows_of packs the rows bottom first whatever the stride, so both layouts give the engine the
    // same input and compare float by float.
    std::vector<float> in = rows_of(src, kW, kH);
    // The engine gets the stack text of this very instance, so the comparison tests how the
    // plug-in carries pixels to and from the engine, not whether the threshold itself is right.
    const std::vector<float> want = engine_pixels(stack_of(*host_, q), in, kW, kH);
    const std::vector<float> got = rows_of(out, kW, kH);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-6) << "float " << i << ", rows " << row_bytes;
    // Without this, an effect that does nothing would pass the comparison above as well.
    EXPECT_NE(got, in) << "the threshold changed the picture";
  }
  EXPECT_NE(log_text().find(" first frame: 1 layers, 8x8, "), std::string::npos);
}

TEST_F(RenderTest, WithoutAnEnabledLayerTheSourcePassesThrough) {
  Instance* q = make_threshold();
  ASSERT_NE(q, nullptr);
  // The threshold stays chosen in L1_fx; only the layer's switch is off.
  host_->param(q, "L1_on")->value[0] = 0;
  Image* src = host_->put_image(q, kOfxImageEffectSimpleSourceClipName, 0, 0, kW, kH, 16 * kW);
  Image* out = host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, kW, kH, 16 * kW);
  fill(src, kW, kH);
  ASSERT_EQ(host_->render(q, args(kW, kH)), kOfxStatOK);
  EXPECT_EQ(rows_of(out, kW, kH), rows_of(src, kW, kH));
}

TEST_F(RenderTest, ASourceShortOfTheWindowGivesZeros) {
  Instance* q = make_threshold();
  ASSERT_NE(q, nullptr);
  // Six rows of source for a window of eight.
  Image* src = host_->put_image(q, kOfxImageEffectSimpleSourceClipName, 0, 0, kW, kH - 2, 16 * kW);
  Image* out = host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, kW, kH, 16 * kW);
  fill(src, kW, kH - 2);
  // Filled with 0.5 first, so that the zeros expected below must have been written by the render.
  // They cover the whole output, even the six rows the source does have.
  std::fill(out->pixels.begin(), out->pixels.end(), 0.5f);
  ASSERT_EQ(host_->render(q, args(kW, kH)), kOfxStatOK);
  EXPECT_EQ(rows_of(out, kW, kH), std::vector<float>(4 * kW * kH, 0.0f));
}

// A frame wider than the GPU's pictures makes the engine fail.
constexpr int kWide = 40000;

TEST_F(RenderTest, AFailedRenderWhileAFileIsWrittenFailsWithTheEnginesText) {
  Instance* q = make_threshold();
  ASSERT_NE(q, nullptr);
  // A single row keeps the picture small in memory, 640000 bytes, while its width is past the
  // limit.
  host_->put_image(q, kOfxImageEffectSimpleSourceClipName, 0, 0, kWide, 1, 16 * kWide);
  host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, kWide, 1, 16 * kWide);
  EXPECT_EQ(host_->render(q, args(kWide, 1, 0)), kOfxStatFailed);
  ASSERT_EQ(host_->messages().size(), 1u);
  EXPECT_EQ(host_->messages()[0].type, kOfxMessageError);
  EXPECT_NE(host_->messages()[0].text.find("is larger than the GPU's pictures"), std::string::npos)
      << host_->messages()[0].text;
  EXPECT_NE(log_text().find(" render at 0 failed: "), std::string::npos);
  // Every frame of the file fails and says so.
  EXPECT_EQ(host_->render(q, args(kWide, 1, 0)), kOfxStatFailed);
  EXPECT_EQ(host_->messages().size(), 2u);
}

TEST_F(RenderTest, AFailedInteractiveRenderPassesTheSourceWithOneMessage) {
  Instance* q = make_threshold();
  ASSERT_NE(q, nullptr);
  Image* src = host_->put_image(q, kOfxImageEffectSimpleSourceClipName, 0, 0, kWide, 1, 16 * kWide);
  Image* out = host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, kWide, 1, 16 * kWide);
  // fill() cannot be used for one row: it divides by height - 1, and 0 / 0 gives NaN, which never
  // equals itself and would break the comparison of the pixels below.
  for (size_t i = 0; i < src->pixels.size(); ++i) src->pixels[i] = static_cast<float>(i % 7) / 7.0f;
  for (int interactive : {1, -1}) {
    EXPECT_EQ(host_->render(q, args(kWide, 1, interactive)), kOfxStatOK);
    EXPECT_EQ(out->pixels, src->pixels);
  }
  // Two failed renders but one message, where writing a file gives a message for each failed
  // frame.
  ASSERT_EQ(host_->messages().size(), 1u) << "one message for the instance";
  EXPECT_EQ(host_->messages()[0].type, kOfxMessageWarning);
  EXPECT_NE(host_->messages()[0].text.find("is larger than the GPU's pictures"), std::string::npos);
}

TEST_F(RenderTest, AMetalRenderFailsWithoutTouchingTheBuffers) {
  Instance* q = make_threshold();
  ASSERT_NE(q, nullptr);
  host_->put_image(q, kOfxImageEffectSimpleSourceClipName, 0, 0, kW, kH, 16 * kW);
  Image* out = host_->put_image(q, kOfxImageEffectOutputClipName, 0, 0, kW, kH, 16 * kW);
  // A known value in every float shows that the failed render wrote nothing, not even zeros.
  std::fill(out->pixels.begin(), out->pixels.end(), 0.25f);
  RenderArgs a = args(kW, kH);
  a.metal = true;
  EXPECT_EQ(host_->render(q, a), kOfxStatFailed);
  EXPECT_EQ(out->pixels, std::vector<float>(out->pixels.size(), 0.25f));
  EXPECT_NE(log_text().find(" metal render at 0 failed: this build renders on host memory only"), std::string::npos);
}

TEST(BufferSlice, OffsetsOfTheWindowInAHostBuffer) {
  using qvofx::buffer_slice;
  using qvofx::BufferSlice;
  using qvofx::FrameView;
  // Four floats are enough, as the views need an address that is not null and the checks below
  // compare only offsets and row lengths.
  float pixels[4] = {};
  // The offset is the rows below the window times row_bytes, plus the pixels to its left times 16.
  // For window {2, 3, 6, 8} with rows of 160 bytes that is 480 + 32 = 512. Bounds from -4, -2 put
  // the window's corner 0, 0 at 2 rows and 4 pixels: 384 + 64 = 448. Eight pixels need 128 bytes,
  // so rows of 64 are refused.
  struct Row {
    OfxRectI bounds;
    long row_bytes;
    OfxRectI window;
    bool ok;
    uint64_t offset;
    const char* why;
  } rows[] = {
      {{0, 0, 8, 8}, 128, {0, 0, 8, 8}, true, 0, "the whole picture"},
      {{0, 0, 8, 8}, 160, {2, 3, 6, 8}, true, 160 * 3 + 2 * 16, "rows of padding count"},
      {{-4, -2, 8, 8}, 192, {0, 0, 4, 4}, true, 192 * 2 + 4 * 16, "bounds below zero"},
      {{0, 0, 8, 8}, 64, {0, 0, 8, 8}, false, 0, "rows shorter than the window"},
      {{0, 0, 8, 8}, 128, {0, 0, 9, 8}, false, 0, "a window past the bounds"},
      {{0, 0, 8, 8}, 128, {0, 4, 8, 4}, false, 0, "an empty window"},
  };
  for (const Row& r : rows) {
    FrameView v{pixels, r.bounds, r.row_bytes};
    BufferSlice s;
    ASSERT_EQ(buffer_slice(&v, r.window, &s), r.ok) << r.why;
    // The slice is looked at only on success; for refused windows the result alone counts.
    if (r.ok) {
      EXPECT_EQ(s.offset, r.offset) << r.why;
      EXPECT_EQ(s.row_bytes, static_cast<uint64_t>(r.row_bytes)) << r.why;
    }
  }
  BufferSlice s;
  EXPECT_FALSE(buffer_slice(nullptr, {0, 0, 1, 1}, &s)) << "no image";
  FrameView empty{nullptr, {0, 0, 8, 8}, 128};
  EXPECT_FALSE(buffer_slice(&empty, {0, 0, 1, 1}, &s)) << "no data";
}

}  // namespace
}  // namespace qvhost
