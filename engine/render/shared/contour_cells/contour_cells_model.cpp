/*
 * Averages a 4 x 4 lattice of whole source texels for each grid cell, then derives saturation and
 * warmth from the mean colour, in f32 throughout so rounding follows the same steps.
 */
#include "render/shared/contour_cells/contour_cells_model.h"

#include <algorithm>
#include <cmath>

#include "render/shared/motion/motion_model.h"

namespace qv::shared::model {

namespace {

// Multiplies by the rounded reciprocal, then adds back the remainder v - q * d, which the inner
// fma computes with a single rounding; a plain v * r could land just below a whole texel and floor
// to its neighbour.
float divide(float v, float d) {
  const float r = 1.0f / d;
  const float q = v * r;
  return std::fma(std::fma(-q, d, v), r, q);
}

}  // namespace

std::vector<Rgba> contour_cells(const std::vector<Rgba>& source, Size size, uint32_t cols, uint32_t rows) {
  std::vector<Rgba> out;
  out.reserve(static_cast<size_t>(cols) * rows);
  const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
  for (uint32_t row = 0; row < rows; ++row) {
    for (uint32_t col = 0; col < cols; ++col) {
      int xs[4], ys[4];
      for (int k = 0; k < 4; ++k) {
        // Taps sit at 0.125, 0.375, 0.625 and 0.875 of the cell: column 1 of 2 over 8 texels gives
        // 4.5, 5.5, 6.5 and 7.5, so texels 4 to 7.
        const float sub = (static_cast<float>(k) + 0.5f) * 0.25f;
        xs[k] = std::clamp(static_cast<int>(std::floor(divide(static_cast<float>(col) + sub, static_cast<float>(cols)) * w)),
                           0, static_cast<int>(size.width) - 1);
        ys[k] = std::clamp(static_cast<int>(std::floor(divide(static_cast<float>(row) + sub, static_cast<float>(rows)) * h)),
                           0, static_cast<int>(size.height) - 1);
      }
      float luma = 0, alpha = 0;
      std::array<float, 3> rgb{0, 0, 0};
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const Rgba& t = source[static_cast<size_t>(ys[sy]) * size.width + xs[sx]];
          const float a = t[3];
          luma = luma + (t[0] * 0.2126f + t[1] * 0.7152f + t[2] * 0.0722f) * a;
          alpha = alpha + a;
          for (int c = 0; c < 3; ++c) rgb[c] = rgb[c] + t[c] * a;
        }
      }
      // Sums are divided by the 16 taps, not by total alpha, so transparent taps pull colour and
      // luma towards 0.
      const motion::model::Features f =
          motion::model::moves_features({rgb[0] / 16.0f, rgb[1] / 16.0f, rgb[2] / 16.0f}, 0);
      out.push_back({luma / 16.0f, alpha / 16.0f, f.saturation, f.warmth});
    }
  }
  return out;
}

}  // namespace qv::shared::model
