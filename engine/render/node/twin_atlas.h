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

// How the shaders' readers see an atlas the twin holds.
inline look::AtlasView view_of(const Atlas& a) { return {&a.pixels, a.width, a.height}; }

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
