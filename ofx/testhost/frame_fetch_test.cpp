// The frame-fetch callback the engine calls for other frames of the source
// clip, driven as the engine drives it with the context a render builds:
// which frame it reads, the row order it delivers, and its result codes.
#include <cstring>
#include <string>
#include <vector>

#include "testhost/fixture.h"

namespace qvhost {
namespace {

using FetchFn = int32_t (*)(OfxImageEffectHandle, double, const int32_t*, int32_t, int64_t, float*, size_t, uint32_t,
                            uint32_t);

constexpr double kFirst = 10;  // the source clip's first frame

// Pixel (x, y) of the frame tagged `tag`: red x, green y, blue the tag.
void paint(Image* img, float tag) {
  const OfxRectI& b = img->bounds;
  auto* bottom = static_cast<unsigned char*>(img->props.get_pointer(kOfxImagePropData));
  for (int y = b.y1; y < b.y2; ++y) {
    auto* row = reinterpret_cast<float*>(bottom + static_cast<ptrdiff_t>(y - b.y1) * img->row_bytes);
    for (int x = b.x1; x < b.x2; ++x) {
      float* p = row + 4 * (x - b.x1);
      p[0] = static_cast<float>(x);
      p[1] = static_cast<float>(y);
      p[2] = tag;
      p[3] = 1;
    }
  }
}

class FrameFetchTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    fetch_ = reinterpret_cast<FetchFn>(host_->symbol("QvFetchSource"));
    ASSERT_NE(fetch_, nullptr);
    q_ = host_->create_instance(layers());
    ASSERT_NE(q_, nullptr);
    host_->param(q_, "L1_on")->value[0] = 0;
    source()->props.set_double(kOfxImageEffectPropFrameRange, kFirst, 0);
  }
  Clip* source() { return q_->effect.clips.at(kOfxImageEffectSimpleSourceClipName).get(); }
  int32_t fetch(const OfxRectI& window, bool bottom_first, int64_t frame, std::vector<float>& out, size_t row_bytes,
                uint32_t width, uint32_t height) {
    out.assign(row_bytes / 4 * height, -1.0f);
    const int32_t w[4] = {window.x1, window.y1, window.x2, window.y2};
    return fetch_(reinterpret_cast<OfxImageEffectHandle>(&q_->effect), kFirst, w, bottom_first ? 1 : 0, frame,
                  out.data(), row_bytes, width, height);
  }

  FetchFn fetch_ = nullptr;
  Instance* q_ = nullptr;
};

TEST_F(FrameFetchTest, AFrameComesBackInTheRowOrderOfTheRender) {
  const OfxRectI window{1, 2, 5, 5};  // 4 x 3 inside a 7 x 6 picture from (-1, 0)
  const uint32_t width = 4, height = 3;
  struct Row {
    int source_row_bytes;
    bool bottom_first;
    size_t row_bytes;
    const char* why;
  } rows[] = {
      {16 * 7, true, 16 * 4, "bottom row first, packed"},
      {16 * 7, false, 16 * 4, "top row first, packed"},
      {16 * 7 + 48, true, 16 * 4 + 32, "padded rows on both sides"},
      {-16 * 7, false, 16 * 4 + 16, "a source whose rows run downward in memory"},
      {-16 * 7 - 16, true, 16 * 4, "downward and padded, bottom first"},
  };
  for (const Row& r : rows) {
    source()->images.clear();
    // Neighbouring frames, so a wrong time shows in the tag.
    for (int f : {2, 3, 4}) {
      paint(host_->put_image_at(q_, kOfxImageEffectSimpleSourceClipName, kFirst + f, -1, 0, 7, 6, r.source_row_bytes),
            static_cast<float>(f));
    }
    std::vector<float> out;
    ASSERT_EQ(fetch(window, r.bottom_first, 3, out, r.row_bytes, width, height), 0) << r.why;
    for (uint32_t row = 0; row < height; ++row) {
      const int y = r.bottom_first ? window.y1 + static_cast<int>(row) : window.y2 - 1 - static_cast<int>(row);
      const float* got = out.data() + row * r.row_bytes / 4;
      for (uint32_t c = 0; c < width; ++c) {
        const float want[4] = {static_cast<float>(window.x1 + static_cast<int>(c)), static_cast<float>(y), 3, 1};
        for (int k = 0; k < 4; ++k) ASSERT_EQ(got[4 * c + k], want[k]) << r.why << ", row " << row << ", pixel " << c;
      }
      // Padding after the row is not written.
      for (size_t k = 4 * width; k < r.row_bytes / 4; ++k) ASSERT_EQ(got[k], -1.0f) << r.why << ", row " << row;
    }
  }
}

TEST_F(FrameFetchTest, ResultCodes) {
  const OfxRectI window{0, 0, 4, 4};
  struct Row {
    int x1, y1, width, height;  // the picture at frame 1; width 0 puts none
    uint32_t ask_width, ask_height;
    size_t row_bytes;
    // 0 none, 1 the picture has no data, 2 the picture lacks its row bytes,
    // 3 it says it holds 8-bit pixels, 4 its rows are shorter than its width
    int change;
    int32_t want;
    const char* why;
  } rows[] = {
      {0, 0, 4, 4, 4, 4, 64, 0, 0, "the frame covers the window"},
      {-2, -2, 8, 8, 4, 4, 64, 0, 0, "a larger frame covers it too"},
      {0, 0, 0, 0, 4, 4, 64, 0, 1, "the host has no picture at that time"},
      {0, 0, 4, 3, 4, 4, 64, 0, 2, "a picture one row short of the window"},
      {1, 0, 4, 4, 4, 4, 64, 0, 2, "a picture beside the window"},
      {0, 0, 4, 4, 3, 4, 64, 0, 2, "the engine asks for another width"},
      {0, 0, 4, 4, 4, 5, 64, 0, 2, "the engine asks for another height"},
      {0, 0, 4, 4, 4, 4, 64, 1, 3, "a picture without pixels gives no row"},
      {0, 0, 4, 4, 4, 4, 48, 0, 3, "destination rows shorter than the window's"},
      {0, 0, 4, 4, 4, 4, 64, 2, 4, "the host fails a property of the picture"},
      {0, 0, 4, 4, 4, 4, 64, 3, 2, "a picture of another depth"},
      {0, 0, 4, 4, 4, 4, 64, 4, 2, "a picture whose rows are shorter than its width"},
  };
  for (const Row& r : rows) {
    source()->images.clear();
    // Another frame is there, so only frame 1 can be missing.
    paint(host_->put_image_at(q_, kOfxImageEffectSimpleSourceClipName, kFirst, 0, 0, 4, 4, 64), 0);
    if (r.width > 0) {
      Image* img =
          host_->put_image_at(q_, kOfxImageEffectSimpleSourceClipName, kFirst + 1, r.x1, r.y1, r.width, r.height,
                              16 * r.width);
      paint(img, 1);
      if (r.change == 1) img->props.set_pointer(kOfxImagePropData, nullptr);
      if (r.change == 2) img->props.props.erase(kOfxImagePropRowBytes);
      if (r.change == 3) img->props.set_string(kOfxImageEffectPropPixelDepth, kOfxBitDepthByte);
      if (r.change == 4) img->props.set_int(kOfxImagePropRowBytes, 16);
    }
    std::vector<float> out;
    EXPECT_EQ(fetch(window, true, 1, out, r.row_bytes, r.ask_width, r.ask_height), r.want) << r.why;
    if (r.want == 0) {
      EXPECT_EQ(out[2], 1.0f) << r.why << ": frame 1 counts from the clip's first frame";
    }
  }
}

}  // namespace
}  // namespace qvhost
