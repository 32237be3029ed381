/*
 * Checks preview_stride and append_frame through tables of cases and one hand-made frame. The
 * large frames hold a constant, as only their sizes matter, while the 2 x 2 frame gives each pixel
 * its own value so that row order shows. Its request is carried through the later calls, which
 * depend on the size its first frame set.
 */
#include <vector>

#include <gtest/gtest.h>

#include "plugin/designer_bridge.h"

namespace qvofx {
namespace {

TEST(DesignerCapture, Strides) {
  struct Row {
    double fps;
    const char* stack;
    double stride;
    const char* why;
  };
  const Row rows[] = {
      {60, R"({"steps":[],"doc":{}})", 2, "an empty stack at 60 fps: every second frame"},
      {60, R"({"steps":[{"id":"riso"}]})", 6, "otherwise about every tenth of a second"},
      {24, R"({"steps":[{"id":"riso"}]})", 2, "2.4 rounds to 2"},
      {29.97, R"({"steps":[{"id":"vhs"}]})", 1, "the VHS effect wants every frame"},
      {5, R"({"steps":[{"id":"riso"}]})", 1, "at least 1"},
  };
  // Exact comparison works because the stride is a rounded whole number: 5 fps gives 0.5, which
  // rounds away from zero to 1.
  for (const Row& r : rows) EXPECT_EQ(preview_stride(r.fps, r.stack), r.stride) << r.why;
}

TEST(DesignerCapture, FramesAreDownscaledTopRowFirst) {
  struct Row {
    int w, h;
    uint32_t pw, ph;
    const char* why;
  };
  const Row rows[] = {
      {3840, 2160, 1600, 900, "a UHD frame"},
      {1000, 1000, 1000, 1000, "small enough already"},
      {4000, 100, 1600, 40, "a long strip is cut by its long side"},
  };
  for (const Row& r : rows) {
    qvdesigner::DesignerOpenRequest request;
    std::vector<float> pixels(static_cast<size_t>(r.w) * r.h * 4, 0.5f);
    ASSERT_TRUE(append_frame(request, pixels.data(), 16L * r.w, r.w, r.h, 0.5, 2, 0)) << r.why;
    EXPECT_EQ(request.preview_width, r.pw) << r.why;
    EXPECT_EQ(request.preview_height, r.ph) << r.why;
    EXPECT_EQ(request.source_width, static_cast<uint32_t>(r.w * 2)) << "the render scale counts: " << r.why;
  }
  // A 2 x 2 frame: rows are stored top first.
  const std::vector<float> px = {1, 1, 1, 1, 2, 2, 2, 2,   // bottom row
                                 3, 3, 3, 3, 4, 4, 4, 4};  // top row
  qvdesigner::DesignerOpenRequest request;
  ASSERT_TRUE(append_frame(request, px.data(), 32, 2, 2, 1, 5, 0));
  EXPECT_EQ(request.frames[0].rgba32f[0], 3);
  // Index 12 starts the fourth pixel, the right one of the bottom row, since a pixel takes four
  // floats.
  EXPECT_EQ(request.frames[0].rgba32f[12], 2);
  EXPECT_EQ(request.frames[0].time_seconds, 5);
  EXPECT_FALSE(append_frame(request, px.data(), 32, 1, 2, 1, 5, 0)) << "a later frame of another size";
  EXPECT_FALSE(append_frame(request, px.data(), 30, 2, 2, 1, 5, 0)) << "row bytes not a multiple of 4";
  EXPECT_FALSE(append_frame(request, px.data(), 16, 2, 2, 1, 5, 0)) << "rows shorter than the width";
  EXPECT_FALSE(append_frame(request, nullptr, 32, 2, 2, 1, 5, 0)) << "no pixels";
  // The pointer starts at the second row in memory and steps back 32 bytes, so the first row in
  // memory becomes the top. The refused calls above added nothing, which makes this frame number
  // 1.
  EXPECT_TRUE(append_frame(request, px.data() + 8, -32, 2, 2, 1, 5.5, 0.5)) << "rows running downward";
  EXPECT_EQ(request.frames[1].rgba32f[0], 1) << "the row at the data pointer is the bottom one";
}

}  // namespace
}  // namespace qvofx
