/*
 * Checks the plans, the weight packing and the ink codes against literal expected values. The
 * inputs sit on both sides of the thresholds 0.3 and 2 and beyond the caps. A helper recomputes
 * the mirrored sum, so normalisation is tested apart from the code that does it.
 */
#include "render/shared/halftone_press/plans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace qv::shared::halftone_press;

// Counts the side weights twice, since a blur applies each of them on either side of the centre.
double total(const BlurPlan& p) {
  double sum = p.weights[0];
  for (size_t j = 1; j < p.weights.size(); ++j) sum += 2 * p.weights[j];
  return sum;
}

TEST(PressPlans, SmoothingPlans) {
  struct Row {
    double sigma;
    uint32_t k;
    double radius;
    const char* why;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {0, 1, 0, "no smoothing"},
      {0.29, 1, 0, "below 0.3: a copy"},
      {-4, 1, 0, "negative counts as 0"},
      {nan, 1, 0, "not finite counts as 0"},
      {0.3, 1, 1, "the smallest Gaussian"},
      {2, 1, 6, "below 5 no reduction"},
      {25, 8, 10, "sigma 3.125 at an eighth"},
      {1000, 8, 32, "k and radius capped"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const BlurPlan p = blur_plan(r.sigma);
    EXPECT_EQ(p.k, r.k);
    EXPECT_EQ(p.radius, r.radius);
    EXPECT_NEAR(total(p), 1, 1e-12);
    // Past the radius the weights must be exactly 0; at radius 32 nothing is left to check.
    for (size_t j = static_cast<size_t>(r.radius) + 1; j < p.weights.size(); ++j) EXPECT_EQ(p.weights[j], 0) << j;
    if (r.radius == 0) {
      EXPECT_EQ(p.weights[0], 1);
    }
  }
  const BlurPlan p = blur_plan(25);
  // The ratio cancels the normalising sum, leaving exp(-1 / 19.53), about 0.95.
  EXPECT_NEAR(p.weights[1] / p.weights[0], std::exp(-1 / (2 * 3.125 * 3.125)), 1e-15);
}

TEST(PressPlans, BloomPlans) {
  const BlurPlan half = glow_plan(2);
  EXPECT_EQ(half.k, 2u) << "from 2 the bloom works at half size";
  EXPECT_EQ(half.radius, 3);
  const BlurPlan small = glow_plan(1.5);
  EXPECT_EQ(small.k, 1u);
  EXPECT_EQ(small.radius, 5);
  EXPECT_NEAR(total(small), 1, 1e-12);
  // 0.2 falls below 0.3, and the negative and infinite inputs become sigma 0, so all three are
  // copies.
  for (double x : {0.2, -1.0, std::numeric_limits<double>::infinity()}) {
    const BlurPlan p = glow_plan(x);
    EXPECT_EQ(p.radius, 0) << x;
    EXPECT_EQ(p.weights[0], 1) << x;
  }
}

TEST(PressPlans, WeightsAndInkCodes) {
  const double w[] = {0.5, 0.25, 0.125};
  const auto packed = pack_weights(w);
  EXPECT_EQ(packed[0], 0.5);
  EXPECT_EQ(packed[2], 0.125);
  EXPECT_EQ(packed[3], 0);
  EXPECT_EQ(packed[35], 0);
  const auto full = pack_weights(blur_plan(25).weights);
  EXPECT_EQ(full[32], blur_plan(25).weights[32]);
  EXPECT_EQ(full[33], 0) << "three zeros after the 33 weights";

  struct Row {
    nlohmann::json value;
    double code;
  };
  // The match is case-sensitive, and a number or a JSON null gives 0.
  const Row rows[] = {{"one", 0}, {"process", 1}, {"benday", 2}, {"light", 3}, {"bulbs", 4},
                      {"Process", 0}, {3, 0}, {nullptr, 0}};
  for (const Row& r : rows) EXPECT_EQ(ink_code(&r.value), r.code) << r.value.dump();
  // A null pointer, unlike the last row, which points to a JSON null.
  EXPECT_EQ(ink_code(nullptr), 0);
}

}  // namespace
