// Test support only: never include this from library code.
//
// How the effects' CPU twins find a glyph in an RGBA8 glyph atlas and read it
// as the shaders' filtering sampler does: texel centres at half steps, edges
// clamped, in f32.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"

namespace qv::test::twin {

// An atlas picture the twin holds itself.
struct Atlas {
  std::vector<uint8_t> pixels;  // RGBA8, rows from the top
  uint32_t width = 1;
  uint32_t height = 1;
};

// Where (lx, ly) of tile `glyph` falls in an atlas of `cols` x `rows` tiles
// (each held at 1 or more), in 0..1 of the atlas.
inline V2 atlas_tile_uv(float cols, float rows, uint32_t glyph, float lx, float ly) {
  cols = std::max(cols, 1.0f);
  rows = std::max(rows, 1.0f);
  const uint32_t ci = std::max(static_cast<uint32_t>(cols), 1u);
  return {(static_cast<float>(glyph % ci) + lx) / cols, (static_cast<float>(glyph / ci) + ly) / rows};
}

// The bilinear read at (u, v) of each texel's largest channel: with white
// glyphs on transparent black every channel of a texel is its coverage.
inline float atlas_texel_max_bilinear(const Atlas& a, float u, float v) {
  auto texel = [&](int x, int y) {
    x = std::clamp(x, 0, static_cast<int>(a.width) - 1);
    y = std::clamp(y, 0, static_cast<int>(a.height) - 1);
    const uint8_t* p = &a.pixels[(static_cast<size_t>(y) * a.width + static_cast<size_t>(x)) * 4];
    return static_cast<float>(std::max(std::max(p[0], p[1]), std::max(p[2], p[3]))) / 255.0f;
  };
  const float x = u * static_cast<float>(a.width) - 0.5f, y = v * static_cast<float>(a.height) - 0.5f;
  const int ax = static_cast<int>(std::floor(x)), ay = static_cast<int>(std::floor(y));
  const float wx = fractf(x), wy = fractf(y);
  return mixf(mixf(texel(ax, ay), texel(ax + 1, ay), wx), mixf(texel(ax, ay + 1), texel(ax + 1, ay + 1), wx), wy);
}

// The bilinear read of the alpha channel at (u, v).
inline float atlas_alpha_bilinear(const look::AtlasView& a, float u, float v) {
  const float x = u * static_cast<float>(a.width) - 0.5f, y = v * static_cast<float>(a.height) - 0.5f;
  const float x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
  auto at = [&](float xf, float yf) {
    const int ix = std::clamp(static_cast<int>(xf), 0, static_cast<int>(a.width) - 1);
    const int iy = std::clamp(static_cast<int>(yf), 0, static_cast<int>(a.height) - 1);
    return static_cast<float>((*a.pixels)[(static_cast<size_t>(iy) * a.width + static_cast<size_t>(ix)) * 4 + 3]) /
           255.0f;
  };
  return mixf(mixf(at(x0, y0), at(x0 + 1, y0), fx), mixf(at(x0, y0 + 1), at(x0 + 1, y0 + 1), fx), fy);
}

}  // namespace qv::test::twin
