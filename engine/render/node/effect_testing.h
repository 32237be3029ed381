// Test support only: never include this from library code.
//
// Pieces the effects' pixel tests share: binary16 pictures, one node applied
// into a fresh target, GPU pixels against a CPU twin's, a moves block.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/gpu/gpu.h"
#include "render/graph/look/shader_math.h"
#include "render/gpu/readback.h"
#include "render/node/node.h"
#include "render/node/step_clock.h"
#include "render/node/twin_math.h"

namespace qv::test {

// A byte string's bytes, as the picture readers take them.
inline std::span<const std::byte> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

using Rgba = std::array<float, 4>;

// Pixels as rgba16float texels, and back.
inline std::vector<std::byte> half_bytes(std::span<const Rgba> px) {
  std::vector<std::byte> out(px.size() * 8);
  for (size_t i = 0; i < px.size(); ++i) {
    for (size_t c = 0; c < 4; ++c) {
      const _Float16 h = static_cast<_Float16>(px[i][c]);
      std::memcpy(out.data() + 8 * i + 2 * c, &h, 2);
    }
  }
  return out;
}

inline std::vector<Rgba> from_half_bytes(std::span<const std::byte> bytes) {
  std::vector<Rgba> out(bytes.size() / 8);
  for (size_t i = 0; i < out.size(); ++i) {
    for (size_t c = 0; c < 4; ++c) {
      _Float16 h;
      std::memcpy(&h, bytes.data() + 8 * i + 2 * c, 2);
      out[i][c] = static_cast<float>(h);
    }
  }
  return out;
}

// An rgba16float picture of `px`, row by row.
inline Result<Target> upload_half(Gpu& gpu, Size size, std::span<const Rgba> px, std::string_view label) {
  return gpu.upload(size, WGPUTextureFormat_RGBA16Float, half_bytes(px), label);
}

// Applies `node` once, reading `source` and drawing a fresh target of `size`,
// and reads that target back.
inline Result<std::vector<Rgba>> apply_node(Gpu& gpu, Node& node, const Target& source, Size size,
                                            const nlohmann::json& values, double time_s, const StepClock& clock) {
  Target output = gpu.target(size, "test.effect.output");
  auto drawn = gpu.scoped([&]() -> Result<void> {
    Frame frame = gpu.frame();
    QV_TRY(node.apply(gpu, frame, source, output, time_s, values, clock));
    frame.submit();
    return {};
  });
  if (!drawn.ok()) return drawn.error();
  auto bytes = read_pixels(gpu, output);
  if (!bytes.ok()) return bytes.error();
  return from_half_bytes(*bytes);
}

struct PixelMatch {
  size_t compared = 0;
  size_t fragile = 0;
};

// GPU pixels against a twin's pixels (anything with `rgba` and `fragile`):
// each channel within `abs` plus `rel` of the twin's value. Pixels the twin
// marks fragile are skipped and counted. The first mismatch is reported with
// its place and ends the comparison.
template <class Pixel>
PixelMatch expect_pixels_near(std::span<const Rgba> got, std::span<const Pixel> want, uint32_t width, float abs,
                              float rel) {
  PixelMatch m;
  if (got.size() != want.size()) {
    ADD_FAILURE() << "the GPU drew " << got.size() << " pixels, the twin " << want.size();
    return m;
  }
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i].fragile) {
      ++m.fragile;
      continue;
    }
    for (size_t k = 0; k < 4; ++k) {
      const float w = want[i].rgba[k];
      if (!(std::fabs(got[i][k] - w) <= abs + rel * std::fabs(w))) {
        ADD_FAILURE() << "pixel (" << i % width << ", " << i / width << ") channel " << k << ": GPU " << got[i][k]
                      << ", twin " << w;
        return m;
      }
    }
    ++m.compared;
  }
  return m;
}

template <class Pixel>
PixelMatch expect_pixels_near(const std::vector<Rgba>& got, const std::vector<Pixel>& want, uint32_t width,
                              float abs, float rel) {
  return expect_pixels_near(std::span<const Rgba>(got), std::span<const Pixel>(want), width, abs, rel);
}

// A draw of a step with sound moves that the host gave no moves block for:
// refused, saying so in the effect's name.
template <class Drawn>
void expect_moves_refused(const Drawn& drawn, std::string_view id) {
  ASSERT_FALSE(drawn.ok()) << id << " drew sound moves without their block";
  EXPECT_EQ(drawn.message(), std::string(id) + ": sound moves are not ported");
}

// A MovesParams block as its 68 floats: the head row, then up to 16 rows.
inline std::array<float, 68> moves_block(std::array<float, 4> head, std::vector<std::array<float, 4>> rows) {
  std::array<float, 68> b{};
  for (size_t i = 0; i < 4; ++i) b[i] = head[i];
  for (size_t r = 0; r < rows.size() && r < 16; ++r)
    for (size_t i = 0; i < 4; ++i) b[4 + 4 * r + i] = rows[r][i];
  return b;
}

}  // namespace qv::test
