#include "render/fx/embroidery/embroidery_model.h"

#include <algorithm>
#include <cmath>

#include "render/shared/motion/wgsl_twin.h"

namespace qv::fx::embroidery::model {

namespace {

float half(float v) { return static_cast<float>(static_cast<_Float16>(v)); }

float to_srgb(float v) {
  const float c = std::clamp(v, 0.0f, 1.0f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

float toned(float v, const blocks::V4& tone) {
  float t = std::pow(std::clamp(v, 0.0f, 1.0f), 1.0f / std::max(static_cast<float>(tone.z), 0.0001f));
  t = (t - 0.5f) * (1.0f + static_cast<float>(tone.y) / 100.0f) + 0.5f + static_cast<float>(tone.x) / 100.0f;
  return std::clamp(t, 0.0f, 1.0f);
}

}  // namespace

float lcg_draw_stepped(uint32_t k) {
  uint32_t s = 98765u;
  for (uint32_t i = 0; i < k; ++i) s = 1664525u * s + 1013904223u;
  return static_cast<float>(s) / 4294967296.0f;
}

std::vector<Rgba> chart(std::span<const Rgba> source, Size source_size, const blocks::CellParamsEmbroideryCells& p) {
  const auto cols = static_cast<uint32_t>(p.grid.x), rows = static_cast<uint32_t>(p.grid.y);
  const auto e = static_cast<float>(p.grid.z);
  const blocks::V4* yarns[4] = {&p.yarn0, &p.yarn1, &p.yarn2, &p.yarn3};
  std::vector<Rgba> out(size_t{cols} * rows);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < cols; ++c) {
      const int x = std::clamp(static_cast<int>(std::floor((static_cast<float>(c) + 0.5f) * e)), 0,
                               static_cast<int>(source_size.width) - 1);
      const int y = std::clamp(static_cast<int>(std::floor((static_cast<float>(r) + 0.5f) * e)), 0,
                               static_cast<int>(source_size.height) - 1);
      const Rgba& s = source[size_t(y) * source_size.width + size_t(x)];
      float col[3];
      for (int i = 0; i < 3; ++i) col[i] = toned(to_srgb(s[i]), p.tone) * 255.0f;
      int best = 0;
      float best_d = 3.4e38f;
      for (int i = 0; i < 4; ++i) {
        const float d[3] = {col[0] - static_cast<float>(yarns[i]->x), col[1] - static_cast<float>(yarns[i]->y),
                            col[2] - static_cast<float>(yarns[i]->z)};
        const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (dd < best_d) {
          best_d = dd;
          best = i;
        }
      }
      const uint32_t k1 = 2 * (r * cols + c) + 1;
      out[size_t(r) * cols + c] = {half(static_cast<float>(best)), half((lcg_draw_stepped(k1) - 0.5f) * e * 0.15f),
                                   half((lcg_draw_stepped(k1 + 1) - 0.5f) * e * 0.15f), half(s[3])};
    }
  }
  return out;
}

float hash2(float x, float y, float k) {
  const float xy = std::fma(x, 127.1f, y * 311.7f);
  const float v = std::fma(motion::twin::reproducible_sin(xy + k * 74.7f), 43758.5453f, 0.0f);
  return v - std::floor(v);
}

bool thread_gate(std::span<const Rgba> chart, int cols, int rows, int c, int r, float probability, float margin) {
  if (c < 1 || r < 1 || c > cols - 2 || r > rows - 2) return false;
  const auto x = static_cast<float>(c), y = static_cast<float>(r);
  if (hash2(x, y, 3.7f) >= probability + margin) return false;
  const Rgba& here = chart[size_t(r) * cols + size_t(c)];
  if (here[3] < 10.0f / 255.0f) return false;
  const Rgba& right = chart[size_t(r) * cols + size_t(c) + 1];
  return !(std::nearbyint(here[0]) == std::nearbyint(right[0]) && hash2(x, y, 5.1f) <= 0.75f - margin);
}

std::vector<uint32_t> masks(std::span<const Rgba> chart, int cols, int rows, float probability, int radius) {
  std::vector<uint32_t> out(size_t(cols) * rows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      uint32_t bits = 0;
      for (int b = 0; b <= 2 * radius; ++b)
        if (thread_gate(chart, cols, rows, c - radius + b, r, probability, 0.01f)) bits |= 1u << b;
      out[size_t(r) * cols + size_t(c)] = bits;
    }
  }
  return out;
}

}  // namespace qv::fx::embroidery::model
