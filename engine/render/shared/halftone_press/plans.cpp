/*
 * Divides a blur width by a reduction factor k and builds the normalised one-sided Gaussian for
 * what remains, so that even wide blurs fit in 33 weights.
 */
#include "render/shared/halftone_press/plans.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qv::shared::halftone_press {

namespace {

// Steps 3 and 4 of a plan: the Gaussian of `sigma` out to `radius`, normalised.
BlurPlan gaussian(double sigma, uint32_t k) {
  BlurPlan p;
  p.k = k;
  // The negated test also sends a NaN here: weight 1 and radius 0, a plain copy.
  if (!(sigma >= 0.3)) {
    p.weights[0] = 1;
    return p;
  }
  p.radius = std::min(std::ceil(3 * sigma), 32.0);
  const double two_sigma2 = (sigma + sigma) * sigma;
  for (size_t j = 0; j < p.weights.size(); ++j) {
    const double d = static_cast<double>(j);
    p.weights[j] = d <= p.radius ? std::exp(-(d * d) / two_sigma2) : 0;
  }
  // Each side weight serves both -j and +j, so it counts twice in the sum.
  double sum = p.weights[0];
  for (size_t j = 1; j < p.weights.size(); ++j) sum += 2 * p.weights[j];
  for (double& w : p.weights) w /= sum;
  return p;
}

}  // namespace

BlurPlan blur_plan(double s) {
  if (!std::isfinite(s) || s < 0) s = 0;
  if (s < 0.3) return gaussian(0, 1);
  // For s = 25, floor(10) clamps to 8, leaving sigma 3.125 and radius ceil(9.375) = 10.
  const auto k = static_cast<uint32_t>(std::clamp(std::floor(s / 2.5), 1.0, 8.0));
  return gaussian(s / k, k);
}

BlurPlan glow_plan(double x) {
  const uint32_t k = x >= 2 ? 2 : 1;
  // x = 2 gives sigma 1 and radius 3, while 1.5 stays at full size with radius 5.
  double sigma = x / k;
  if (!std::isfinite(sigma) || sigma < 0) sigma = 0;
  return gaussian(sigma, k);
}

std::array<double, 36> pack_weights(std::span<const double> weights) {
  std::array<double, 36> out{};
  for (size_t i = 0; i < out.size() && i < weights.size(); ++i) out[i] = weights[i];
  return out;
}

double ink_code(const nlohmann::json* value) {
  if (!value || !value->is_string()) return 0;
  const auto& s = value->get_ref<const std::string&>();
  if (s == "process") return 1;
  if (s == "benday") return 2;
  if (s == "light") return 3;
  if (s == "bulbs") return 4;
  return 0;
}

}  // namespace qv::shared::halftone_press
