// Frames for render tests: effect rows, a coloured gradient, an image's rows
// and the pixels the engine itself gives for an instance's stack.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/engine/quorvel_engine.h"
#include "tables/effect_tables.h"
#include "testhost/host.h"

namespace qvhost {

// Row of the Layers plug-in's effect table with that key, or -1.
inline int effect_row(const char* key) {
  const qvspec::Tables& t = qvspec::layer_tables();
  for (size_t e = 0; e < t.effectCount; ++e) {
    if (std::strcmp(t.effects[e].key, key) == 0) return static_cast<int>(e);
  }
  return -1;
}

// A gradient with some colour, so a threshold cuts it somewhere inside.
inline void fill(Image* img, int width, int height) {
  float* bottom = static_cast<float*>(img->props.get_pointer(kOfxImagePropData));
  for (int y = 0; y < height; ++y) {
    float* row = bottom + static_cast<ptrdiff_t>(y) * (img->row_bytes / 4);
    for (int x = 0; x < width; ++x) {
      row[4 * x + 0] = static_cast<float>(x) / static_cast<float>(width - 1);
      row[4 * x + 1] = static_cast<float>(y) / static_cast<float>(height - 1);
      row[4 * x + 2] = 0.3f;
      row[4 * x + 3] = 1;
    }
  }
}

// The rows of a float RGBA image, bottom row first, packed.
inline std::vector<float> rows_of(Image* img, int width, int height) {
  std::vector<float> out;
  const float* bottom = static_cast<const float*>(img->props.get_pointer(kOfxImagePropData));
  for (int y = 0; y < height; ++y) {
    const float* row = bottom + static_cast<ptrdiff_t>(y) * (img->row_bytes / 4);
    out.insert(out.end(), row, row + 4 * width);
  }
  return out;
}

// The stack the plug-in builds for an instance at time 0, scale 1.
inline std::string stack_of(const TestHost& host, Instance* q) {
  using Fn = int32_t (*)(OfxImageEffectHandle, double, double, int32_t, char*, int32_t);
  auto fn = reinterpret_cast<Fn>(host.symbol("QvStackText"));
  std::vector<char> text(1 << 20);
  const int32_t n = fn(reinterpret_cast<OfxImageEffectHandle>(&q->effect), 0, 1, -1, text.data(),
                       static_cast<int32_t>(text.size()));
  EXPECT_GT(n, 0);
  return std::string(text.data(), static_cast<size_t>(std::max(n, 0)));
}

// What the engine renders from `in` (packed rows, bottom first) with that stack.
inline std::vector<float> engine_pixels(const std::string& stack, const std::vector<float>& in, int width,
                                        int height) {
  std::vector<float> want(in.size());
  QvEngine* engine = qv_engine_new();
  EXPECT_NE(engine, nullptr);
  if (!engine) return want;
  EXPECT_EQ(qv_engine_set(engine, stack.c_str()), 0) << qv_engine_last_error(engine);
  EXPECT_EQ(qv_engine_render_clip_rgba32f(engine, in.data(), 16 * static_cast<size_t>(width), want.data(),
                                          16 * static_cast<size_t>(width), static_cast<uint32_t>(width),
                                          static_cast<uint32_t>(height), 0, 1, nullptr, nullptr, 0, 24),
            0)
      << qv_engine_last_error(engine);
  qv_engine_free(engine);
  return want;
}

// Renders an 8 x 8 gradient through the instance at time 0 and checks the
// output holds the engine's own pixels for its stack, changed from the
// source; `why` goes with a failed render.
inline void expect_engine_pixels(TestHost& host, Instance* q, const std::string& why = {}) {
  constexpr int kW = 8, kH = 8;
  Image* src = host.put_image(q, kOfxImageEffectSimpleSourceClipName, 0, 0, kW, kH, 16 * kW);
  Image* out = host.put_image(q, kOfxImageEffectOutputClipName, 0, 0, kW, kH, 16 * kW);
  fill(src, kW, kH);
  RenderArgs a;
  a.window = {0, 0, kW, kH};
  ASSERT_EQ(host.render(q, a), kOfxStatOK) << why;
  const std::vector<float> in = rows_of(src, kW, kH);
  const std::vector<float> want = engine_pixels(stack_of(host, q), in, kW, kH);
  const std::vector<float> got = rows_of(out, kW, kH);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-6) << "float " << i;
  EXPECT_NE(got, in) << "the effect changed the picture";
}

}  // namespace qvhost
