// The shared motion and library shaders on the GPU, against their CPU twins
// bit for bit, and their documented edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "base/temp_folders.h"
#include "render/compute/compute.h"
#include "render/gpu/readback.h"
#include "render/graph/look/shader_math.h"
#include "render/shaderc/bundle.h"
#include "render/graph/look/wgsl_harness.h"
#include "render/node/effect_kit.h"
#include "render/node/gpu_values.h"
#include "render/node/test_gpu.h"
#include "render/shared/motion/motion_model.h"
#include "render/shared/motion/wgsl_twin.h"

namespace {

namespace twin = qv::motion::twin;
using qv::look::Lane;
using qv::look::WgslCall;

const std::string root = QV_SOURCE_DIR "/engine/render";
const std::string probe = "shared/motion/fixtures/probe.wgsl";
const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();
const float tiny = std::numeric_limits<float>::denorm_min();
const float smallest = std::numeric_limits<float>::min();

uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

float value(uint32_t b) {
  float v;
  std::memcpy(&v, &b, 4);
  return v;
}

std::string show(float v) {
  char s[64];
  std::snprintf(s, sizeof s, "%.9g (0x%08x)", static_cast<double>(v), bits(v));
  return s;
}

float fractf_of(float x) { return x - std::floor(x); }

bool same(float a, float b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

// A deterministic spread over many binades, both signs.
std::vector<float> sweep(int count, int lo_exp, int hi_exp, uint32_t seed) {
  std::vector<float> out;
  uint32_t s = seed;
  for (int i = 0; i < count; ++i) {
    s = s * 1664525u + 1013904223u;
    float m = 1.0f + static_cast<float>(s >> 9) / 8388608.0f;
    s = s * 1664525u + 1013904223u;
    int e = lo_exp + static_cast<int>(s % static_cast<uint32_t>(hi_exp - lo_exp + 1));
    float x = std::ldexp(m, e);
    out.push_back((s & 0x100u) ? -x : x);
  }
  return out;
}

class MotionWgsl : public qv::test::GpuTest {
 protected:
  std::vector<float> run(const std::string& module, const std::string& fn, std::vector<Lane> args, Lane result,
                         const std::vector<float>& inputs, qv::look::Stage stage = qv::look::Stage::compute) {
    std::vector<uint32_t> words;
    for (float v : inputs) words.push_back(bits(v));
    auto out = qv::look::run_wgsl_function(gpu(), root, WgslCall{module, fn, std::move(args), result, stage}, words);
    EXPECT_TRUE(out.ok()) << fn << ": " << out.message();
    std::vector<float> values;
    if (out.ok())
      for (uint32_t w : *out) values.push_back(value(w));
    return values;
  }

  // One-argument f32 function against its twin.
  template <class F>
  void unary(const std::string& module, const std::string& fn, const std::vector<float>& xs, F cpu,
             qv::look::Stage stage = qv::look::Stage::compute) {
    auto gpu_out = run(module, fn, {Lane::f32}, Lane::f32, xs, stage);
    ASSERT_EQ(gpu_out.size(), xs.size()) << fn;
    int wrong = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      float want = cpu(xs[i]);
      if (!same(gpu_out[i], want) && ++wrong <= 5)
        ADD_FAILURE() << fn << "(" << show(xs[i]) << "): gpu " << show(gpu_out[i]) << ", cpu " << show(want);
    }
    EXPECT_EQ(wrong, 0) << fn;
  }

  template <class F>
  void binary(const std::string& module, const std::string& fn, const std::vector<std::pair<float, float>>& xs, F cpu) {
    std::vector<float> in;
    for (auto [a, b] : xs) {
      in.push_back(a);
      in.push_back(b);
    }
    auto gpu_out = run(module, fn, {Lane::f32, Lane::f32}, Lane::f32, in);
    ASSERT_EQ(gpu_out.size(), xs.size()) << fn;
    int wrong = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      float want = cpu(xs[i].first, xs[i].second);
      if (!same(gpu_out[i], want) && ++wrong <= 5)
        ADD_FAILURE() << fn << "(" << show(xs[i].first) << ", " << show(xs[i].second) << "): gpu "
                      << show(gpu_out[i]) << ", cpu " << show(want);
    }
    EXPECT_EQ(wrong, 0) << fn;
  }
};

std::vector<float> angle_inputs() {
  std::vector<float> xs = {0.0f,       -0.0f,      1.5707963f, -1.5707963f, 1.5707964f, 3.1415927f, -3.1415927f,
                           6.2831855f, 100.0f,     -100.0f,    12345.678f,  1e6f,       tiny,       smallest,
                           0.5f,       2.0f,       -2.5f,      4.712389f,   7.85398f};
  for (float v : sweep(400, -30, 14, 7)) xs.push_back(v);
  return xs;
}

// The inputs whose argument and answer are not subnormal, for the fragment
// stage, which may flush them.
template <class F>
std::vector<float> normal_only(const std::vector<float>& xs, F cpu) {
  std::vector<float> out;
  for (float x : xs)
    if (std::fpclassify(x) != FP_SUBNORMAL && std::fpclassify(cpu(x)) != FP_SUBNORMAL) out.push_back(x);
  return out;
}

TEST_F(MotionWgsl, ReproducibleSineAndCosine) {
  const std::string m = "shared/wgsl/reproducibleMath.wgsl";
  unary(m, "reproducibleSin", angle_inputs(), twin::reproducible_sin);
  unary(m, "repro_sin_looped", angle_inputs(), twin::reproducible_sin);
  unary(m, "repro_sin_held", angle_inputs(), twin::reproducible_sin);
  unary(m, "repro_sin_held", normal_only(angle_inputs(), twin::reproducible_sin), twin::reproducible_sin,
        qv::look::Stage::fragment);
  unary(m, "reproducibleCos", angle_inputs(), twin::reproducible_cos);
  EXPECT_EQ(twin::reproducible_cos(0), 1.0f);
  EXPECT_NEAR(twin::reproducible_cos(3.1415927f), -1.0f, 1e-7f) << "the fold flips the sign";
  EXPECT_NEAR(twin::reproducible_cos(1.0f), std::cos(1.0f), 2e-7f);
}

TEST_F(MotionWgsl, ReproducibleExp) {
  // Both ends of the plain final product (2^-125 and 2^127 scalings, about
  // -86.64 and 88.03, and their neighbours' edges at -86.99 and 88.38), and
  // magnitudes near 2^-110 and 2^-130.
  std::vector<float> xs = {0.0f,    -0.0f,   1.0f,    -1.0f,    -87.33654f, -87.3366f, 88.72283f, 88.7229f,
                           89.0f,   -100.0f, 0.5f,    -0.5f,    10.0f,      -10.0f,    88.5f,     -87.0f,
                           tiny,    -tiny,   inf,     -inf,     -86.98f,    -86.99f,   -86.64f,   -86.6f,
                           87.7f,   88.03f,  88.3f,   88.37f,   88.38f,     7.7e-34f,  -7.7e-34f, 7.3e-40f,
                           -7.3e-40f};
  xs.push_back(static_cast<float>(-87.3365447505531));
  xs.push_back(std::nextafter(xs.back(), 0.0f));
  for (float v : sweep(300, -20, 6, 11))
    if (std::fabs(v) < 88) xs.push_back(v);
  unary("shared/wgsl/reproducibleMath.wgsl", "reproducibleExp", xs, twin::reproducible_exp);
  unary("shared/wgsl/reproducibleMath.wgsl", "repro_exp_held", xs, twin::reproducible_exp);
  unary("shared/wgsl/reproducibleMath.wgsl", "repro_exp_looped", xs, twin::reproducible_exp);
  unary("shared/wgsl/reproducibleMath.wgsl", "repro_exp_held", normal_only(xs, twin::reproducible_exp),
        twin::reproducible_exp, qv::look::Stage::fragment);
  EXPECT_EQ(twin::reproducible_exp(-100), 0) << "below the range";
  EXPECT_EQ(twin::reproducible_exp(89), inf) << "overflows through the multiplication";
  EXPECT_EQ(twin::reproducible_exp(0), 1);
  EXPECT_NEAR(twin::reproducible_exp(1), std::exp(1.0f), 3e-7f);
  EXPECT_NEAR(twin::reproducible_exp(88.7f) / std::exp(88.7f), 1.0f, 1e-6f) << "the 2^128 scaling";
}

TEST_F(MotionWgsl, ReproduciblePower) {
  std::vector<std::pair<float, float>> xs = {
      {0, 0}, {0, 2}, {1, 7}, {nan, 1}, {3, 1}, {-2, 2}, {-0.0f, 0}, {2, 0.5f}, {0.25f, 2.4f}, {0.9f, 1 / 2.4f},
      {tiny, 0.5f}, {smallest, 0.5f}, {1e-40f, 2}, {1e30f, 2}, {1e30f, 5}, {10, -3}, {1e-20f, 8}, {5, 60},
      {2, 127.5f}, {2, -126.5f}, {inf, 2}, {inf, -1}, {1.4142135f, 3}, {1.4142137f, 3}, {7, nan},
      // Exponents of a q just above 0, whose exp series takes steps below the float steps' range.
      {1.0000001f, 1e-20f}, {3, 1e-25f}, {3, 1e-37f}, {0.99999994f, -1e-30f}, {0.99999994f, 1e-20f}};
  for (float x : sweep(150, -20, 20, 3))
    for (float e : {0.45454545f, 2.4f, -1.5f}) xs.push_back({std::fabs(x), e});
  binary("shared/wgsl/power.wgsl", "reproduciblePower", xs, twin::reproducible_power);

  struct Row {
    float x, e, want;
    const char* why;
  } rows[] = {
      {0, 0, 1, "0^0"},
      {0, 2, 0, "0^2"},
      {-3, 2, 0, "negative base"},
      {1, 7, 1, "1^e"},
      {1e30f, 5, inf, "overflow is infinite, not wrapped exponent bits"},
      {4, 0.5f, 2, "square root of 4"},
  };
  for (const Row& r : rows) {
    float got = twin::reproducible_power(r.x, r.e);
    if (std::isinf(r.want))
      EXPECT_EQ(got, r.want) << r.why;
    else
      EXPECT_NEAR(got, r.want, 1e-6f) << r.why;
  }
  EXPECT_TRUE(std::isnan(twin::reproducible_power(nan, 1))) << "e = 1 keeps NaN";
  EXPECT_EQ(twin::reproducible_power(1e30f, 5), inf);
  EXPECT_NEAR(twin::reproducible_power(0.5f, 2.4f), std::pow(0.5f, 2.4f), 3e-7f);
  binary("shared/wgsl/divide.wgsl", "residualDivide", {{1, 3}, {2, 7}, {-5, 9}, {0.1f, 0.3f}, {1e-38f, 3}},
         qv::look::residual_divide);
}

// wholeToU32 and wholeToU32x2 on every whole number below 2^16, the top of
// their range, -0 and NaN, in both stages: the bits of WGSL's own u32(v)
// and of the C++ conversion (NaN 0), never a neighbour.
TEST_F(MotionWgsl, WholeNumbersAsIntegers) {
  std::vector<float> xs;
  for (uint32_t k = 0; k < 65536; ++k) xs.push_back(static_cast<float>(k));
  for (uint32_t k : {1u << 20, (1u << 22) + 1, (1u << 23) - 2, (1u << 23) - 1}) xs.push_back(static_cast<float>(k));
  xs.push_back(-0.0f);
  xs.push_back(nan);
  // Pairs of the same numbers, the second lane reversed.
  std::vector<float> pairs;
  for (size_t i = 0; i < xs.size(); ++i) pairs.insert(pairs.end(), {xs[i], xs[xs.size() - 1 - i]});
  for (auto stage : {qv::look::Stage::compute, qv::look::Stage::fragment}) {
    const auto whole = run("shared/wgsl/wholeNumber.wgsl", "wholeToU32", {Lane::f32}, Lane::u32, xs, stage);
    const auto whole2 = run("shared/wgsl/wholeNumber.wgsl", "wholeToU32x2", {Lane::vec2f}, Lane::vec2u, pairs, stage);
    const auto converted = run(probe, "probeU32", {Lane::f32}, Lane::u32, xs, stage);
    ASSERT_EQ(whole.size(), xs.size());
    ASSERT_EQ(whole2.size(), pairs.size());
    ASSERT_EQ(converted.size(), xs.size());
    int wrong = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      const uint32_t want = std::isnan(xs[i]) ? 0u : static_cast<uint32_t>(xs[i]);
      const uint32_t got[] = {bits(whole[i]), bits(whole2[2 * i]), bits(whole2[2 * (xs.size() - 1 - i) + 1]),
                              bits(converted[i])};
      for (uint32_t g : got)
        if (g != want && ++wrong <= 5) ADD_FAILURE() << show(xs[i]) << ": " << g;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// wholeTexel and wholeTexels against WGSL's own conversion and integer clamp
// and the C++ one, over coordinates below, inside and past a few axes,
// fractions of both signs, -0, infinities and NaN.
TEST_F(MotionWgsl, WholeTexelsClampLikeIntegers) {
  const float coords[] = {-inf, -1e30f, -2.5f, -1.0f, -0.5f, -0.0f, 0.0f, 0.25f, 0.5f, 1.0f, 1.5f, 2.999f,
                          3.0f, 6.5f, 7.0f, 7.5f, 8.0f, 1919.5f, 1920.0f, 1e6f, 8388607.5f, 3e9f, inf, nan};
  const float lasts[] = {0.0f, 1.0f, 7.0f, 1919.0f, 8388607.0f};
  std::vector<float> in, pairs;
  std::vector<uint32_t> want;
  for (float last : lasts)
    for (float x : coords) {
      in.insert(in.end(), {x, last});
      const double t = std::isnan(x) ? 0.0 : std::clamp(std::trunc(static_cast<double>(x)), 0.0, static_cast<double>(last));
      want.push_back(static_cast<uint32_t>(t));
    }
  // Pairs: the same cases, the second lane reversed.
  const size_t n = want.size();
  for (size_t i = 0; i < n; ++i)
    pairs.insert(pairs.end(), {in[2 * i], in[2 * (n - 1 - i)], in[2 * i + 1], in[2 * (n - 1 - i) + 1]});
  for (auto stage : {qv::look::Stage::compute, qv::look::Stage::fragment}) {
    const auto whole = run("shared/wgsl/wholeNumber.wgsl", "wholeTexel", {Lane::f32, Lane::f32}, Lane::u32, in, stage);
    const auto whole2 =
        run("shared/wgsl/wholeNumber.wgsl", "wholeTexels", {Lane::vec2f, Lane::vec2f}, Lane::vec2u, pairs, stage);
    const auto converted = run(probe, "probeTexel", {Lane::f32, Lane::f32}, Lane::u32, in, stage);
    ASSERT_EQ(whole.size(), n);
    ASSERT_EQ(whole2.size(), 2 * n);
    ASSERT_EQ(converted.size(), n);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t got[] = {bits(whole[i]), bits(whole2[2 * i]), bits(whole2[2 * (n - 1 - i) + 1]), bits(converted[i])};
      for (uint32_t g : got) EXPECT_EQ(g, want[i]) << show(in[2 * i]) << " on last " << in[2 * i + 1];
    }
  }
}

// wholeToU32Saturating and wholeToI32Saturating over whole numbers across
// 2^23, 2^31 and 2^32, -0, +infinity and NaN, in both stages: the bits of
// WGSL's own u32(v) and i32(v) and of the C++ conversion clamped where the
// float conversion clamps (the largest floats below 2^32 and 2^31); NaN
// gives 0 and -2^31, as the conversions do here.
TEST_F(MotionWgsl, WholeNumbersSaturateLikeTheConversion) {
  const float xs[] = {0.0f, -0.0f, 1.0f, 255.0f, 65536.0f, 8388607.0f, 8388608.0f, 8388610.0f, 12582913.0f * 2,
                      16777218.0f, 3e7f, 1e9f, 2147483520.0f, 2147483648.0f, 3e9f, 4294967040.0f, 4294967296.0f,
                      1e10f, 1e30f, inf, nan};
  std::vector<float> in(std::begin(xs), std::end(xs));
  for (auto stage : {qv::look::Stage::compute, qv::look::Stage::fragment}) {
    const auto u = run("shared/wgsl/wholeNumber.wgsl", "wholeToU32Saturating", {Lane::f32}, Lane::u32, in, stage);
    const auto i = run("shared/wgsl/wholeNumber.wgsl", "wholeToI32Saturating", {Lane::f32}, Lane::i32, in, stage);
    const auto cu = run(probe, "probeU32", {Lane::f32}, Lane::u32, in, stage);
    const auto ci = run(probe, "probeI32", {Lane::f32}, Lane::i32, in, stage);
    ASSERT_EQ(u.size(), in.size());
    ASSERT_EQ(i.size(), in.size());
    ASSERT_EQ(cu.size(), in.size());
    ASSERT_EQ(ci.size(), in.size());
    for (size_t k = 0; k < in.size(); ++k) {
      const bool nan_in = std::isnan(in[k]);
      const double v = nan_in ? 0.0 : static_cast<double>(in[k]);
      const auto want_u = static_cast<uint32_t>(std::min(v, 4294967040.0));
      const uint32_t want_i = nan_in ? 0x80000000u : static_cast<uint32_t>(std::min(v, 2147483520.0));
      EXPECT_EQ(bits(u[k]), want_u) << show(in[k]);
      EXPECT_EQ(bits(cu[k]), want_u) << show(in[k]) << " through u32()";
      EXPECT_EQ(bits(i[k]), want_i) << show(in[k]);
      EXPECT_EQ(bits(ci[k]), want_i) << show(in[k]) << " through i32()";
    }
  }
}

// floatToU32 over fractions, negative numbers, whole numbers across 2^23
// and 2^32, subnormals, infinities and NaN, in both stages: the bits of
// WGSL's own u32(v) and of the C++ conversion of v rounded towards 0,
// clamped to 0 and the largest float below 2^32; NaN gives 0.
TEST_F(MotionWgsl, AnyNumberConvertsLikeU32) {
  const float xs[] = {-inf, -1e30f, -4294967296.0f, -2.5f, -1.0f, -0.5f, -1e-40f, -0.0f, 0.0f, 1e-40f, 0.25f,
                      0.5f, 0.999f, 1.0f, 1.5f, 2.7f, 99999.5f, 8388607.5f, 8388608.0f, 8388609.0f, 16777218.0f,
                      3e9f, 4294967040.0f, 4294967296.0f, 1e30f, inf, nan};
  std::vector<float> in(std::begin(xs), std::end(xs));
  for (auto stage : {qv::look::Stage::compute, qv::look::Stage::fragment}) {
    const auto u = run("shared/wgsl/wholeNumber.wgsl", "floatToU32", {Lane::f32}, Lane::u32, in, stage);
    const auto cu = run(probe, "probeU32", {Lane::f32}, Lane::u32, in, stage);
    ASSERT_EQ(u.size(), in.size());
    ASSERT_EQ(cu.size(), in.size());
    for (size_t k = 0; k < in.size(); ++k) {
      const double v = std::isnan(in[k]) ? 0.0 : std::trunc(static_cast<double>(in[k]));
      const auto want = static_cast<uint32_t>(std::clamp(v, 0.0, 4294967040.0));
      EXPECT_EQ(bits(u[k]), want) << show(in[k]);
      EXPECT_EQ(bits(cu[k]), want) << show(in[k]) << " through u32()";
    }
  }
}

// wholeToI32Small over whole numbers past its 1024 bound both ways, -0,
// huge ones, infinities and NaN, in both stages: the bits of WGSL's own
// i32(v) and of the C++ conversion clamped where the float conversion
// clamps (-2^31 and the largest float below 2^31). NaN gives -2^31 here,
// so a NaN code matches no small one, as its round(v) matches none.
TEST_F(MotionWgsl, SmallWholeNumbersAsI32) {
  std::vector<float> xs;
  for (int k = -1100; k <= 1100; ++k) xs.push_back(static_cast<float>(k));
  for (float v : {-0.0f, 8388607.0f, -8388608.0f, 2147483520.0f, 2147483648.0f, -2147483648.0f, -3e9f, 1e10f, -1e30f,
                  inf, -inf, nan})
    xs.push_back(v);
  for (auto stage : {qv::look::Stage::compute, qv::look::Stage::fragment}) {
    const auto small = run("shared/wgsl/wholeNumber.wgsl", "wholeToI32Small", {Lane::f32}, Lane::i32, xs, stage);
    const auto converted = run(probe, "probeI32", {Lane::f32}, Lane::i32, xs, stage);
    ASSERT_EQ(small.size(), xs.size());
    ASSERT_EQ(converted.size(), xs.size());
    int wrong = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      const double v = std::clamp(static_cast<double>(xs[i]), -2147483648.0, 2147483520.0);
      const uint32_t want = std::isnan(xs[i]) ? 0x80000000u : static_cast<uint32_t>(static_cast<int32_t>(v));
      for (uint32_t g : {bits(small[i]), bits(converted[i])})
        if (g != want && ++wrong <= 5) ADD_FAILURE() << show(xs[i]) << ": " << g;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// lowestBit against WGSL's own countTrailingZeros and std::countr_zero in
// both stages: every word below 2^16, each of them shifted to the top half
// (0xffff0000 and 0x80010000 among them), every single bit below 31 and a
// spread; all but 0 and 2^31, which have no set bit below bit 31.
TEST_F(MotionWgsl, LowestBitCountsTrailingZeros) {
  std::vector<uint32_t> words;
  for (uint32_t k = 1; k < 65536; ++k) words.insert(words.end(), {k, k << 16});
  for (int b = 0; b < 31; ++b) words.push_back(1u << b);
  uint32_t s = 7;
  for (int i = 0; i < 4096; ++i) {
    s = s * 1664525u + 1013904223u;
    words.push_back(s & (~0u << (i % 31)));
  }
  words.push_back(0xffffffffu);
  std::erase_if(words, [](uint32_t w) { return (w & 0x7fffffffu) == 0; });
  std::vector<float> xs;
  for (uint32_t w : words) xs.push_back(value(w));
  for (auto stage : {qv::look::Stage::compute, qv::look::Stage::fragment}) {
    const auto lowest = run("shared/wgsl/lowestBit.wgsl", "lowestBit", {Lane::u32}, Lane::u32, xs, stage);
    const auto counted = run(probe, "probeTrailingZeros", {Lane::u32}, Lane::u32, xs, stage);
    ASSERT_EQ(lowest.size(), words.size());
    ASSERT_EQ(counted.size(), words.size());
    int wrong = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      const uint32_t want = static_cast<uint32_t>(std::countr_zero(words[i]));
      if ((bits(lowest[i]) != want || bits(counted[i]) != want) && ++wrong <= 5)
        ADD_FAILURE() << std::hex << words[i] << std::dec << ": " << bits(lowest[i]) << " and " << bits(counted[i])
                      << ", want " << want;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// wholeLow3x2 against WGSL's i32(v) & 7 and the C++ conversion (clamped to
// the i32 range, NaN 0) on whole numbers of both signs, -0, both sides of
// 2^24 and 2^31, past them, infinities and NaN, in both stages.
TEST_F(MotionWgsl, WholeLowBitsLikeIntegers) {
  std::vector<float> xs;
  for (int k = -64; k <= 64; ++k) xs.push_back(static_cast<float>(k));
  const float big = std::numeric_limits<float>::max();
  for (float v : {-0.0f, 16777214.0f, 16777218.0f, 2147483520.0f, 2147483648.0f, 3e9f, big, inf}) {
    xs.push_back(v);
    xs.push_back(-v);
  }
  xs.push_back(nan);
  // Pairs of the same numbers, the second lane reversed.
  std::vector<float> pairs;
  for (size_t i = 0; i < xs.size(); ++i) pairs.insert(pairs.end(), {xs[i], xs[xs.size() - 1 - i]});
  for (auto stage : {qv::look::Stage::compute, qv::look::Stage::fragment}) {
    const auto low = run("shared/wgsl/wholeNumber.wgsl", "wholeLow3x2", {Lane::vec2f}, Lane::vec2u, pairs, stage);
    const auto converted = run(probe, "probeLow3", {Lane::vec2f}, Lane::vec2u, pairs, stage);
    ASSERT_EQ(low.size(), pairs.size());
    ASSERT_EQ(converted.size(), pairs.size());
    for (size_t i = 0; i < xs.size(); ++i) {
      const double v = std::isnan(xs[i]) ? 0.0 : std::clamp(static_cast<double>(xs[i]), -2147483648.0, 2147483520.0);
      const uint32_t want = static_cast<uint32_t>(static_cast<int64_t>(v) & 7);
      const size_t back = 2 * (xs.size() - 1 - i) + 1;
      for (uint32_t g : {bits(low[2 * i]), bits(low[back]), bits(converted[2 * i]), bits(converted[back])})
        EXPECT_EQ(g, want) << show(xs[i]);
    }
  }
}

// floorReciprocalDivideBy, floorResidualDivideFused and floorResidualDivide
// against the floor of their quotients' twins, and roundReciprocalDivideBy
// against the rounding, over quotients a few units in the last place from
// whole numbers (halves for the rounding: where the plain quotient's shortcut
// stops), both signs,
// zeros, NaN, infinities, quotients too large for a fraction and negative
// subnormal ones (floor -1, or -0 where the quotient rounds to -0).
TEST_F(MotionWgsl, FloorsOfTheCorrectedQuotients) {
  struct Helper {
    const char* floor_name;
    const char* divide_name;
    bool reciprocal;  // takes 1 / d as a third operand
    float (*twin)(float v, float d);
    float (*whole)(float);
    float step;  // where `whole` steps: whole numbers plus this
  };
  const auto reciprocal_by = [](float v, float d) {
    const float r = 1.0f / d;
    const float q = std::fma(v, r, 0.0f);
    return std::fma(std::fma(-q, d, v), r, q);
  };
  const auto floor_of = [](float x) { return std::floor(x); };
  const auto round_of = [](float x) { return std::nearbyint(x); };  // halves to even
  const Helper helpers[] = {
      {"floorReciprocalDivideBy", "reciprocalDivideBy", true, reciprocal_by, floor_of, 0.0f},
      {"floorResidualDivideFused", "residualDivideFused", false, qv::look::residual_divide_fused, floor_of, 0.0f},
      {"floorResidualDivide", "residualDivide", false, qv::look::residual_divide, floor_of, 0.0f},
      {"roundReciprocalDivideBy", "reciprocalDivideBy", true, reciprocal_by, round_of, 0.5f}};
  for (const Helper& h : helpers) {
    const size_t lanes = h.reciprocal ? 3 : 2;
    std::vector<float> in;
    const auto add = [&](float v, float d) {
      in.insert(in.end(), {v, d});
      if (h.reciprocal) in.push_back(1.0f / d);
    };
    for (float d : {4.0f, 4.8f, 5.0f, 7.0f, 9.0f, 9.6f, 12.5f, 33.3f, 64.0f}) {
      for (float k : {0.0f, 1.0f, 2.0f, 3.0f, 7.0f, 10.0f, 99.0f, 1000.0f, 4194304.0f, 8388608.0f, 3e7f}) {
        for (float sign : {1.0f, -1.0f}) {
          const float q = sign * (k + h.step);
          add(q * d, d);
          for (int ulps : {1, 8, 15, 17, 64}) {
            float lo = q, hi = q;
            for (int i = 0; i < ulps; ++i) {
              lo = std::nextafter(lo, -inf);
              hi = std::nextafter(hi, inf);
            }
            add(lo * d, d);
            add(hi * d, d);
          }
        }
      }
      for (float v : {-0.0f, 0.0f, nan, inf, -inf, tiny, -tiny, -3 * tiny, -1e-40f, 0.5f, 8.5f, 1919.5f}) add(v, d);
    }
    const std::vector<Lane> operands(lanes, Lane::f32);
    auto floor_gpu = run("shared/wgsl/divide.wgsl", h.floor_name, operands, Lane::f32, in);
    auto divide_gpu = run("shared/wgsl/divide.wgsl", h.divide_name, operands, Lane::f32, in);
    ASSERT_EQ(floor_gpu.size() * lanes, in.size()) << h.floor_name;
    ASSERT_EQ(divide_gpu.size() * lanes, in.size()) << h.floor_name;
    int wrong = 0;
    for (size_t i = 0; i < floor_gpu.size(); ++i) {
      const float v = in[lanes * i], d = in[lanes * i + 1];
      const float quotient = h.twin(v, d);
      if ((!same(divide_gpu[i], quotient) || !same(floor_gpu[i], h.whole(quotient))) && ++wrong <= 5)
        ADD_FAILURE() << h.floor_name << ": " << show(v) << " / " << show(d) << ": gpu " << show(divide_gpu[i])
                      << ", floor " << show(floor_gpu[i]) << "; cpu " << show(quotient);
    }
    EXPECT_EQ(wrong, 0) << h.floor_name;
  }
}

// exact_div_floor_moderate and exact_div_round_moderate against
// exact_div_floor and exact_div_round bit for bit and against the floor and
// rounding of exact_div's twin, in both stages: quotients a few units in the
// last place from whole numbers and halves (where the plain quotient's
// shortcut stops), look positions over pixel scales, each case in the x lane
// beside the y lane of another, zeros, infinities, NaN, tiny and huge values.
TEST_F(MotionWgsl, ModerateFloorAndRoundOfExactDivision) {
  std::vector<std::pair<float, float>> cases;
  for (float b : {1.6f, 2.5f, 3.0f, 0.1f, 7.3f, -2.5f, 27.84f, 126.0f, 1e-3f, 1e-30f, 3e30f}) {
    for (float k : {0.0f, 1.0f, 2.0f, 17.0f, 599.0f, 1199.0f, 4095.0f, 4096.0f, 1e6f, -1.0f, -3.0f, -4097.0f}) {
      for (float step : {0.0f, 0.5f}) {
        float lo = (k + step) * b, hi = lo;
        cases.push_back({lo, b});
        for (int i = 1; i <= 17; ++i) {
          lo = std::nextafter(lo, -inf);
          hi = std::nextafter(hi, inf);
          if (i == 1 || i == 4 || i == 17) cases.insert(cases.end(), {{lo, b}, {hi, b}});
        }
      }
    }
    for (float a : {0.0f, -0.0f, inf, -inf, nan, tiny, -tiny, smallest, 1e-40f, 1e30f, -3e38f, 3e38f}) cases.push_back({a, b});
  }
  for (float b : {0.0f, -0.0f, inf, -inf, nan, tiny, smallest}) cases.insert(cases.end(), {{1.0f, b}, {-3.5f, b}});
  const size_t n = cases.size();
  std::vector<float> in;  // (a.x, a.y, b.x, b.y): case i in x, case n - 1 - i in y
  for (size_t i = 0; i < n; ++i)
    in.insert(in.end(), {cases[i].first, cases[n - 1 - i].first, cases[i].second, cases[n - 1 - i].second});
  const std::string math = "shared/wgsl/reproducibleMath.wgsl";
  const std::vector<Lane> pair = {Lane::vec2f, Lane::vec2f};
  for (auto stage : {qv::look::Stage::compute, qv::look::Stage::fragment}) {
    const auto floors = run(math, "exact_div_floor", pair, Lane::vec2f, in, stage);
    const auto rounds = run(math, "exact_div_round", pair, Lane::vec2f, in, stage);
    const auto floors_m = run(math, "exact_div_floor_moderate", pair, Lane::vec2f, in, stage);
    const auto rounds_m = run(math, "exact_div_round_moderate", pair, Lane::vec2f, in, stage);
    ASSERT_EQ(floors_m.size(), 2 * n);
    ASSERT_EQ(rounds_m.size(), 2 * n);
    ASSERT_EQ(floors.size(), 2 * n);
    ASSERT_EQ(rounds.size(), 2 * n);
    int wrong = 0;
    for (size_t j = 0; j < 2 * n; ++j) {
      const auto [a, b] = j % 2 == 0 ? cases[j / 2] : cases[n - 1 - j / 2];
      const float q = qv::look::exact_div(a, b);
      // The plain quotient keeps a -0 that exact_div's residual step makes +0:
      // either zero is the same step.
      const auto agrees = [&](float got, float want) {
        return bits(got) == bits(want) || (bits(a) == 0x80000000u && got == 0 && want == 0);
      };
      // A fragment flushes subnormals: the floor of a negative subnormal
      // quotient is that of -0 there, not -1.
      const bool flushed = stage == qv::look::Stage::fragment && q < 0 && q > -smallest;
      const bool ok = bits(floors_m[j]) == bits(floors[j]) && bits(rounds_m[j]) == bits(rounds[j]) &&
                      (flushed || agrees(floors_m[j], std::floor(q))) && agrees(rounds_m[j], std::nearbyint(q));
      if (!ok && ++wrong <= 10)
        ADD_FAILURE() << show(a) << " / " << show(b) << ": floor " << show(floors_m[j]) << " (" << show(floors[j])
                      << "), round " << show(rounds_m[j]) << " (" << show(rounds[j]) << "); cpu " << show(q);
    }
    EXPECT_EQ(wrong, 0) << "of " << 2 * n;
  }
}

// The rounded residual quotient with its shortcut is the rounding of the
// corrected one: halves and their neighbours a few units away, large and
// special values.
TEST_F(MotionWgsl, RoundedResidualQuotients) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> in;  // rows of a.x, a.y, b.x, b.y
  auto add = [&](float a, float b) { in.insert(in.end(), {a, 0.25f * a + 3.5f, b, b}); };
  for (float d : {1.0f, 1.6f, 0.7f, 3.0f, 0.3333333f}) {
    for (float k : {0.5f, 1.5f, 2.5f, 100.5f, 4095.5f, 4096.5f, 10000.5f, -0.5f, -7.5f}) {
      add(k * d, d);
      float lo = k * d, hi = k * d;
      for (int i = 0; i < 64; ++i) {
        lo = std::nextafter(lo, -inf);
        hi = std::nextafter(hi, inf);
        if (i < 4 || i % 16 == 15) {
          add(lo, d);
          add(hi, d);
        }
      }
    }
    for (float v : sweep(60, -6, 13, static_cast<uint32_t>(d * 1000))) add(v, d);
    for (float v : {0.0f, -0.0f, nan, inf, -inf}) add(v, d);
  }
  for (float v : {1.0f, 0.0f, -2.0f}) add(v, 0.0f);
  // The shortcut's edges: a half plus or minus 2^-19 of itself, and quotients
  // so large that no fraction clears the margin.
  const float margin = 1.9073486328125e-6f;
  std::vector<float> edges;
  for (float k : {0.5f, -0.5f, 2.5f, 4095.5f, 8191.5f, -12345.5f, 100000.5f, 262143.5f})
    for (float side : {-1.0f, 1.0f}) {
      const float at = k + side * std::fabs(k) * margin;
      edges.insert(edges.end(), {at, std::nextafter(at, -inf), std::nextafter(at, inf)});
    }
  for (float v : {262144.0f, 262144.5f, 1048576.5f, 8388607.5f, 16777216.0f, -3.0e7f, 1.0e30f}) edges.push_back(v);
  for (float q : edges)
    for (float d : {1.0f, 0.7f}) add(q * d, d);
  // Where the shortcut is taken at those edges, moving q by up to 4 units in
  // its last place does not change its rounding.
  for (float q : edges) {
    if (!(std::fabs(q - std::floor(q) - 0.5f) > std::fabs(q) * margin)) continue;
    float lo = q, hi = q;
    for (int i = 0; i < 4; ++i) {
      lo = std::nextafter(lo, -inf);
      hi = std::nextafter(hi, inf);
      EXPECT_EQ(std::nearbyint(lo), std::nearbyint(q)) << show(q) << " less " << i + 1 << " units";
      EXPECT_EQ(std::nearbyint(hi), std::nearbyint(q)) << show(q) << " more " << i + 1 << " units";
    }
  }
  auto gpu_out = run("shared/wgsl/divide.wgsl", "roundResidualDivide2",
                     {Lane::vec2f, Lane::vec2f}, Lane::vec2f, in);
  ASSERT_EQ(gpu_out.size() * 2, in.size());
  int wrong = 0;
  for (size_t i = 0; i < gpu_out.size(); ++i) {
    const size_t row = i / 2, lane = i % 2;
    const float a = in[4 * row + lane], b = in[4 * row + 2 + lane];
    const float want = std::nearbyint(qv::look::residual_divide(a, b));
    if (!same(gpu_out[i], want) && ++wrong <= 5)
      ADD_FAILURE() << show(a) << " / " << show(b) << ": gpu " << show(gpu_out[i]) << ", cpu " << show(want);
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(MotionWgsl, HalfRoundingNames) {
  std::vector<float> xs = {0, 1, 65504, 65520, -65520, 1e-5f, -3e-6f, 0.1f, 1.0009766f, 2049, nan, inf};
  for (float v : sweep(200, -26, 16, 5)) xs.push_back(v);
  unary("shared/wgsl/half.wgsl", "roundHalf", xs, qv::look::round_half);
}

TEST_F(MotionWgsl, MovesExactArithmetic) {
  const std::string m = "shared/wgsl/moves.wgsl";
  std::vector<std::pair<float, float>> pairs = {{1, 3}, {0.5f, 0.5f}, {-7, 1000}, {511, 1023}, {3, 4},
                                                {0, 0},  {1e-20f, 3e-20f}, {0.3f, -0.4f}};
  for (float v : sweep(100, -8, 8, 13)) pairs.push_back({v, std::fabs(v) * 0.37f + 0.01f});
  binary("shared/wgsl/divide.wgsl", "reciprocalDivide", pairs, qv::look::reciprocal_divide);
  binary(m, "movesHash", pairs, twin::moves_hash);
  binary(m, "movesNoise", pairs, twin::moves_noise);

  // movesRadius takes a vec2f.
  std::vector<float> in;
  for (auto [a, b] : pairs) {
    in.push_back(a);
    in.push_back(b);
  }
  // The looped steps are the way out of the held ones: both alone.
  for (const char* fn : {"movesRadius", "movesRadiusLooped"}) {
    auto radius = run(m, fn, {Lane::vec2f}, Lane::f32, in);
    ASSERT_EQ(radius.size(), pairs.size()) << fn;
    for (size_t i = 0; i < pairs.size(); ++i)
      EXPECT_TRUE(same(radius[i], twin::moves_radius(pairs[i].first, pairs[i].second))) << fn << " " << i;
  }
  EXPECT_EQ(twin::moves_radius(0, 0), 0) << "the centre";
  EXPECT_EQ(twin::moves_radius(3, 4), 5);

  const float packed = 10000 + 500 * 1024 + 1023;
  std::vector<float> hits = {packed, 1.25f, 0, 10000, 10000 + 9000 * 1024 + 511, 9999.5f, 10000 + 2600 * 1024};
  unary(m, "movesHitAge", hits, twin::moves_hit_age);
  unary(m, "movesHitGain", hits, twin::moves_hit_gain);
  EXPECT_EQ(twin::moves_hit_age(packed), 0.5f);
  EXPECT_EQ(twin::moves_hit_gain(packed), 1.0f);
  EXPECT_EQ(twin::moves_hit_age(1.25f), 1.25f) << "a plain age";
  EXPECT_EQ(twin::moves_hit_gain(1.25f), 1.0f);
}

// Rings (ripple, sweep, drops) through movesRings.
TEST_F(MotionWgsl, MovesRingsBitForBit) {
  const float h1 = 10000 + 300 * 1024 + 1023, h2 = 10000 + 1200 * 1024 + 600, h3 = 0.05f;
  struct Row {
    float code;
    std::array<float, 4> driver;
    const char* why;
  } rows[] = {
      {0, {0.1f, h1, h2, h3}, "code 0 is ripple"},
      {1, {0.4f, h1, 3.0f, h3}, "ripple; an age of 3 s adds nothing"},
      {3, {0.0f, h1, h2, h3}, "sweep"},
      {5, {0.0f, h1, h2, h3}, "drops, three sources"},
      {-2, {0.0f, h1, h2, h3}, "negative codes are ripple"},
  };
  std::vector<float> in;
  std::vector<std::array<float, 2>> at;
  for (const Row& r : rows)
    for (float nx : {0.0f, 0.5f, 0.31f, 0.97f})
      for (float ny : {0.5f, 0.12f, 0.77f}) {
        in.insert(in.end(), {r.code, nx, ny});
        in.insert(in.end(), r.driver.begin(), r.driver.end());
        at.push_back({nx, ny});
      }
  auto out = run("shared/wgsl/moves.wgsl", "movesRings", {Lane::f32, Lane::vec2f, Lane::vec4f}, Lane::f32, in);
  ASSERT_EQ(out.size(), at.size());
  size_t k = 0;
  for (const Row& r : rows)
    for (int j = 0; j < 12; ++j, ++k) {
      float want = twin::moves_field_at(r.code, at[k][0], at[k][1], r.driver);
      EXPECT_TRUE(same(out[k], want)) << r.why << " at (" << at[k][0] << ", " << at[k][1] << "): gpu "
                                      << show(out[k]) << ", cpu " << show(want);
    }
  EXPECT_EQ(twin::moves_field_at(1, 0.3f, 0.3f, {0, 2.6f, 5.0f, 9.0f}), 0) << "hits of 2.6 s or more add nothing";
  EXPECT_GT(twin::moves_field_at(1, 0.5f, 0.5f, {0, 0.0f, 5.0f, 9.0f}), 1.0f) << "a fresh hit peaks at its source";
}

// Sonar, flow and marble through movesFieldAt.
TEST_F(MotionWgsl, MovesNoiseAndSonarBitForBit) {
  struct Row {
    float code;
    float phase;
    const char* why;
  } rows[] = {
      {2, 0.25f, "sonar"},       {2, 0.8f, "sonar, later"},  {6, 0.3f, "flow"},
      {6, 1.7f, "flow, later"},  {7, 0.3f, "marble"},        {7, 2.9f, "marble, later"},
  };
  std::vector<float> in;
  std::vector<std::array<float, 2>> at;
  for (const Row& r : rows)
    for (float nx : {0.0f, 0.5f, 0.31f, 0.97f})
      for (float ny : {0.5f, 0.12f, 0.77f}) {
        in.insert(in.end(), {r.code, nx, ny, r.phase, 0, 0, 0, 0.5f});
        at.push_back({nx, ny});
      }
  auto out = run("shared/wgsl/moves.wgsl", "movesFieldAt", {Lane::f32, Lane::vec2f, Lane::vec4f, Lane::f32}, Lane::f32,
                 in);
  ASSERT_EQ(out.size(), at.size());
  size_t k = 0;
  for (const Row& r : rows)
    for (int j = 0; j < 12; ++j, ++k) {
      float want = twin::moves_field_at(r.code, at[k][0], at[k][1], {r.phase, 0, 0, 0});
      EXPECT_TRUE(same(out[k], want)) << r.why << " at (" << at[k][0] << ", " << at[k][1] << "): gpu "
                                      << show(out[k]) << ", cpu " << show(want);
    }
}

// One move (config, driver) in every row of a block with `head`, as
// probeMoves builds it.
struct MovesRow {
  std::array<float, 4> head, config, driver;
  const char* why;
};

qv::blocks::MovesParams moves_block_of(const MovesRow& r) {
  qv::blocks::MovesParams block{};
  block.head = {r.head[0], r.head[1], r.head[2], r.head[3]};
  for (size_t i = 0; i < 8; ++i) {
    block.moves[2 * i] = {r.config[0], r.config[1], r.config[2], r.config[3]};
    block.moves[2 * i + 1] = {r.driver[0], r.driver[1], r.driver[2], r.driver[3]};
  }
  return block;
}

// The moves probes' arguments: every row at every point.
template <size_t R, size_t P>
std::vector<float> moves_inputs(const MovesRow (&rows)[R], const std::array<float, 2> (&points)[P]) {
  std::vector<float> in;
  for (const MovesRow& r : rows)
    for (auto [nx, ny] : points) {
      for (const auto* v : {&r.head, &r.config, &r.driver}) in.insert(in.end(), v->begin(), v->end());
      in.insert(in.end(), {nx, ny});
    }
  return in;
}

// One move (repeated in every row, head.x of them walked) through the
// shift and size walks: movesOffset, movesOffsetUnrolled and
// movesOffsetAndSizes give the same bits, as do the walk over the shifts
// alone and over the sizes alone, and the CPU model's on every row, sizes
// included. Marks 2.5 and 3.5 both shift and size. Areas other than the
// whole weigh through the platform smoothstep, so the table takes the
// whole picture.
TEST_F(MotionWgsl, MovesWalksBitForBit) {
  const float h1 = 10000 + 300 * 1024 + 1023, h2 = 10000 + 1200 * 1024 + 600, h3 = 0.05f;
  const MovesRow rows[] = {
      {{1, 1, 0, 0}, {7, 0, 3, 1}, {0.1f, h1, h2, h3}, "shift on ripple"},
      {{1, 0.6f, 0, 0}, {7, 2, 3, 0.8f}, {0.25f, 0, 0, 0}, "shift on sonar"},
      {{1, 1, 0, 0}, {7, 6, 3, 1}, {0.3f, 0, 0, 0}, "shift on flow"},
      {{2, 0.5f, 0, 0}, {7, 3, 2.5f, 1}, {0, h1, h2, h3}, "mark 2.5 on sweep, twice: a shift and a cut"},
      {{1, 1, 0, 0}, {7, 2, 3.5f, 0.7f}, {0.8f, 0, 0, 0}, "mark 3.5 on sonar: a shift and a cut"},
      {{1, 1, 0, 0}, {7, 6, 3.5f, 1}, {1.7f, 0, 0, 0}, "mark 3.5 on flow, later"},
      {{1, 0.7f, 0, 0}, {7, 2, 1, 0.9f}, {0.4f, 0, 0, 0}, "lift on sonar"},
      {{3, 0.5f, 0, 0}, {7, 2, 2, 0.6f}, {0.1f, 0, 0, 0}, "swell on sonar, three times"},
      {{1, 0.8f, 0, 0}, {7, 5, 1, 1}, {0, h1, h2, h3}, "lift on drops"},
      {{1, 0.8f, 0, 0}, {7, 7, 1, 1}, {0.3f, 0, 0, 0}, "lift on marble"},
      {{2, 1, 0, 0}, {7, 0, 4, 0.8f}, {0.1f, h1, h2, h3}, "cut on ripple, twice"},
      {{1, 0.0005f, 0, 0}, {7, 2, 3, 1}, {0.25f, 0, 0, 0}, "moves at rest"},
  };
  const std::array<float, 2> points[] = {{0.5f, 0.3f}, {0.31f, 0.77f}, {0.5f, 0.5f}, {0.97f, 0.12f}};
  const std::vector<float> in = moves_inputs(rows, points);
  const std::vector<Lane> args = {Lane::vec4f, Lane::vec4f, Lane::vec4f, Lane::vec2f};
  auto offsets = run(probe, "probeMovesOffset", args, Lane::vec4f, in);
  auto sizes = run(probe, "probeMovesSize", args, Lane::vec4f, in);
  auto walks = run(probe, "probeMovesWalk", args, Lane::vec4f, in);
  auto apart = run(probe, "probeMovesWalkApart", args, Lane::vec4f, in);
  const size_t cases = std::size(rows) * std::size(points);
  ASSERT_EQ(offsets.size(), 4 * cases);
  ASSERT_EQ(sizes.size(), 4 * cases);
  ASSERT_EQ(walks.size(), 4 * cases);
  ASSERT_EQ(apart.size(), 4 * cases);
  const qv::motion::model::Features features{0.5f, 0.5f, 0.5f, 0.0f};
  size_t k = 0;
  bool moved = false;
  for (const MovesRow& r : rows)
    for (auto [nx, ny] : points) {
      const float* o = &offsets[4 * k];
      const float* s = &sizes[4 * k];
      const float* w = &walks[4 * k];
      const float* a = &apart[4 * k];
      ++k;
      const std::string at = std::string(r.why) + " at (" + std::to_string(nx) + ", " + std::to_string(ny) + ")";
      const qv::motion::model::Moves model(moves_block_of(r));
      qv::motion::model::Flags flags;
      const auto want = model.offset(flags, features, nx, ny, 8, 64, 32);
      ASSERT_TRUE(flags.supported) << at;
      for (int c = 0; c < 2; ++c) {
        EXPECT_TRUE(same(o[c], want[c])) << at << " movesOffset " << c << ": gpu " << show(o[c]) << ", cpu " << show(want[c]);
        EXPECT_EQ(bits(o[2 + c]), bits(o[c])) << at << " movesOffsetUnrolled " << c;
        EXPECT_EQ(bits(w[c]), bits(o[c])) << at << " movesOffsetAndSizes " << c;
        EXPECT_EQ(bits(a[c]), bits(o[c])) << at << " the shifts' walk " << c;
      }
      moved |= o[0] != 0 || o[1] != 0;
      EXPECT_EQ(bits(s[1]), bits(s[0])) << at << " movesSizeFactorUnrolled";
      EXPECT_EQ(bits(w[2]), bits(s[0])) << at << " movesOffsetAndSizes from 0.5";
      EXPECT_EQ(bits(a[2]), bits(s[0])) << at << " the sizes' walk from 0.5";
      EXPECT_EQ(bits(a[3]), bits(w[3])) << at << " the sizes' walk from 0.625";
      EXPECT_EQ(bits(s[2]), bits(w[3] * 1.6f)) << at << " movesToneFactors against the walk from 0.625";
      qv::motion::model::Flags size_flags;
      const float size = model.size_factor(size_flags, features, 0.5f, nx, ny);
      ASSERT_TRUE(size_flags.supported) << at;
      EXPECT_TRUE(same(s[0], size)) << at << " size: gpu " << show(s[0]) << ", cpu " << show(size);
    }
  EXPECT_TRUE(moved) << "the table shifts";
}

// The spiral reads the platform's atan2, length and exp: the model's
// offset and sizes within 2e-5 of one plus their size.
TEST_F(MotionWgsl, MovesSpiralNearThePlatform) {
  const MovesRow rows[] = {
      {{1, 1, 0, 0}, {7, 4, 3, 1}, {0.1f, 0, 0, 0}, "shift on the spiral"},
      {{2, 0.7f, 0, 0}, {7, 4, 3.5f, 0.9f}, {0.65f, 0, 0, 0}, "mark 3.5 on the spiral, twice: a shift and a cut"},
      {{1, 0.8f, 0, 0}, {7, 4, 1, 1}, {0.4f, 0, 0, 0}, "lift on the spiral"},
      {{3, 0.5f, 0, 0}, {7, 4, 2, 0.6f}, {0.9f, 0, 0, 0}, "swell on the spiral, three times"},
  };
  const std::array<float, 2> points[] = {{0.5f, 0.3f}, {0.31f, 0.77f}, {0.5f, 0.5f}, {0.97f, 0.12f},
                                         {0.2f, 0.5f}, {0.66f, 0.41f}, {0.05f, 0.95f}};
  const std::vector<float> in = moves_inputs(rows, points);
  const std::vector<Lane> args = {Lane::vec4f, Lane::vec4f, Lane::vec4f, Lane::vec2f};
  auto offsets = run(probe, "probeMovesOffset", args, Lane::vec4f, in);
  auto sizes = run(probe, "probeMovesSize", args, Lane::vec4f, in);
  const size_t cases = std::size(rows) * std::size(points);
  ASSERT_EQ(offsets.size(), 4 * cases);
  ASSERT_EQ(sizes.size(), 4 * cases);
  const qv::motion::model::Features features{0.5f, 0.5f, 0.5f, 0.0f};
  const float tol = 2e-5f;
  size_t k = 0;
  bool moved = false, sized = false;
  for (const MovesRow& r : rows)
    for (auto [nx, ny] : points) {
      const float* o = &offsets[4 * k];
      const float* s = &sizes[4 * k];
      ++k;
      const std::string at = std::string(r.why) + " at (" + std::to_string(nx) + ", " + std::to_string(ny) + ")";
      const qv::motion::model::Moves model(moves_block_of(r));
      qv::motion::model::Flags flags;
      const auto want = model.offset(flags, features, nx, ny, 8, 64, 32);
      const float size = model.size_factor(flags, features, 0.5f, nx, ny);
      ASSERT_TRUE(flags.supported) << at;
      for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(o[c], want[c], tol * (1 + std::fabs(want[c]))) << at << " movesOffset " << c;
      EXPECT_NEAR(s[0], size, tol * (1 + size)) << at << " size";
      moved |= o[0] != 0 || o[1] != 0;
      sized |= s[0] != 0.5f;
    }
  EXPECT_TRUE(moved) << "the table shifts";
  EXPECT_TRUE(sized) << "the table sizes";
}

TEST(MovesTwin, OtherFields) {
  // Sonar at the centre: (sin(-phase x 2 pi) + 1) / 2.
  EXPECT_NEAR(twin::moves_field_at(2, 0.5f, 0.5f, {0.25f, 0, 0, 0}), 0.0f, 1e-6f);
  EXPECT_NEAR(twin::moves_field_at(1.7f, 0.5f, 0.5f, {0.0f, 0, 0, 0}), 0.5f, 1e-6f) << "1.7 is sonar";
  for (float code : {6.0f, 7.0f})
    for (float x : {0.1f, 0.6f}) {
      float v = twin::moves_field_at(code, x, 0.4f, {0.3f, 0, 0, 0});
      EXPECT_GE(v, 0.0f) << code;
      EXPECT_LE(v, 1.0f) << code;
    }
}

TEST_F(MotionWgsl, RasterFieldArithmetic) {
  const std::string m = "shared/wgsl/rasterField.wgsl";
  std::vector<std::pair<float, float>> pairs = {{0, 0}, {3, 4}, {0.1f, 0.2f}, {1, 3}, {-0.22f, 0.46f}, {12.5f, 7.25f}};
  for (float v : sweep(100, -6, 6, 17)) pairs.push_back({v, 0.5f - v * 0.3f});
  binary(m, "rasterHash", pairs, twin::raster_hash);
  binary(m, "rasterNoise", pairs, twin::raster_noise);
  binary(m, "rasterDistance", pairs, twin::raster_distance);
  std::vector<std::pair<float, float>> quotients = {{1, 3}, {2, 3}, {-1, 7}, {0.7f, 0.3f}, {5, 3}};
  binary("shared/wgsl/divide.wgsl", "residualDivide", quotients, qv::look::residual_divide);
  // The looped fused quotient (its loop counted by opaque_count, which the
  // entry's prologue arms) has the fused quotient's bits, at 1 / 0, 0 / 0
  // and below the normal floor too.
  std::vector<std::pair<float, float>> fused = quotients;
  fused.insert(fused.end(), {{1, 0}, {0, 0}, {1e-38f, 3}});
  binary("shared/wgsl/divide.wgsl", "residualDivideFusedLooped", fused, qv::look::residual_divide_fused);
  // The moderate one too, also where its operands are not moderate.
  std::vector<std::pair<float, float>> wide = fused;
  wide.insert(wide.end(), {{3e38f, 0.5f}, {1, 1e-39f}, {1e-30f, 1e30f}, {-2e38f, 3e-5f}});
  binary("shared/wgsl/divide.wgsl", "residualDivideFusedModerate", wide, qv::look::residual_divide_fused);
  EXPECT_EQ(twin::raster_distance(3, 4), 5);
  EXPECT_EQ(twin::raster_distance(0, 0), 0);
}

// The quick fused quotient has the fused quotient's bits (in a fragment
// too, on normal values), and its quick steps are both taken and declined:
// declined at a zero, tiny, huge or non-finite operand, and near a tie of
// the second step's rounding, where q + p2 rounded is not the fused
// quotient (pairs found by search, at three scales and both signs).
TEST_F(MotionWgsl, QuickFusedQuotientHasTheFusedBits) {
  // The first `declined` rows: zeros, tiny, huge and non-finite operands.
  std::vector<std::pair<float, float>> rows = {{0, 3},          {-0.0f, 3},      {0, -3},  {-0.0f, -3},   {1e-30f, 3},
                                               {tiny, 0.7f},    {smallest, 3},   {1, 0},   {0, 0},        {inf, 2},
                                               {2, inf},        {nan, 1},        {1, nan}, {3e38f, 0.5f}, {1, 1e-39f},
                                               {1e-30f, 1e30f}, {-2e38f, 3e-5f}, {1, 3},   {-5, 9},       {6, 3}};
  const size_t declined = 17;
  // A mote's offsets in pixels over its half size, and operands of any size.
  const std::vector<float> offsets = sweep(3000, -12, 5, 23), sizes = sweep(3000, -2, 5, 29);
  for (size_t i = 0; i < offsets.size(); ++i) rows.push_back({offsets[i], std::abs(sizes[i])});
  const std::vector<float> wide_a = sweep(3000, -140, 127, 31), wide_b = sweep(3000, -140, 127, 37);
  for (size_t i = 0; i < wide_a.size(); ++i) rows.push_back({wide_a[i], wide_b[i]});
  const size_t first_tie = rows.size();
  const std::pair<uint32_t, uint32_t> ties[] = {{0x405f483d, 0x3feaf85b}, {0x3fecf630, 0x3fe68e33},
                                                {0x4015e740, 0x3fd0eb77}, {0x3fffc0cf, 0x3fe2988b},
                                                {0x4073fe4b, 0x3ffce7fb}, {0x3ff6caaf, 0x3fed81e7}};
  for (auto [a, b] : ties)
    for (float scale : {1.0f, 0x1p-40f, 0x1p30f}) {
      rows.push_back({value(a) * scale, value(b)});
      rows.push_back({-value(a), value(b) * scale});
    }
  binary("shared/wgsl/divide.wgsl", "residualDivideFusedQuick", rows, qv::look::residual_divide_fused);

  std::vector<float> in;
  for (auto [a, b] : rows) in.insert(in.end(), {a, b});
  const auto quick = run("shared/wgsl/divide.wgsl", "residualDivideQuick", {Lane::f32, Lane::f32}, Lane::vec2f, in);
  ASSERT_EQ(quick.size(), rows.size() * 2);
  size_t taken = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto [a, b] = rows[i];
    if (i < declined) {
      EXPECT_EQ(quick[2 * i + 1], 0.0f) << show(a) << " / " << show(b) << " is declined";
    }
    if (quick[2 * i + 1] != 1.0f) {
      EXPECT_EQ(quick[2 * i + 1], 0.0f) << show(a) << " / " << show(b);
      continue;
    }
    ++taken;
    EXPECT_LT(i, first_tie) << show(a) << " / " << show(b) << ": a near tie is declined";
    EXPECT_TRUE(same(quick[2 * i], qv::look::residual_divide_fused(a, b)))
        << show(a) << " / " << show(b) << ": quick " << show(quick[2 * i]);
  }
  EXPECT_GT(taken, rows.size() / 2) << "the quick steps are taken";

  // In a fragment, which flushes subnormals, over the rows whose operands,
  // quotient, reciprocal and result are normal: the same bits, and the
  // quick steps still taken.
  std::vector<std::pair<float, float>> normal;
  std::vector<float> normal_in;
  for (auto [a, b] : rows) {
    const bool is_normal = std::isnormal(a) && std::isnormal(b) && std::isnormal(a / b) && std::isnormal(1.0f / b) &&
                           std::isnormal(qv::look::residual_divide_fused(a, b));
    if (!is_normal) continue;
    normal.push_back({a, b});
    normal_in.insert(normal_in.end(), {a, b});
  }
  const auto fragment = run("shared/wgsl/divide.wgsl", "residualDivideFusedQuick", {Lane::f32, Lane::f32}, Lane::f32,
                            normal_in, qv::look::Stage::fragment);
  const auto fragment_quick = run("shared/wgsl/divide.wgsl", "residualDivideQuick", {Lane::f32, Lane::f32},
                                  Lane::vec2f, normal_in, qv::look::Stage::fragment);
  ASSERT_EQ(fragment.size(), normal.size());
  ASSERT_EQ(fragment_quick.size(), normal.size() * 2);
  size_t wrong = 0, fragment_taken = 0;
  for (size_t i = 0; i < normal.size(); ++i) {
    const auto [a, b] = normal[i];
    const float want = qv::look::residual_divide_fused(a, b);
    if (!same(fragment[i], want) && ++wrong <= 5)
      ADD_FAILURE() << "fragment " << show(a) << " / " << show(b) << ": gpu " << show(fragment[i]) << ", cpu "
                    << show(want);
    if (fragment_quick[2 * i + 1] == 1.0f) ++fragment_taken;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(fragment_taken, normal.size() / 2) << "the quick steps are taken in a fragment";
}

// The two-lane quick fused quotient has the fused quotient's bits in both
// lanes, in both stages, where both lanes' quick steps hold, where neither
// does, and where one does and the other not (in either lane). A copy whose
// quick answer is a marker shows it where both lanes hold and the fused
// bits elsewhere: the quick branch fires exactly there.
TEST_F(MotionWgsl, TwoLaneQuickFusedQuotientHasTheFusedBits) {
  // Single lanes, the first `held` taken by the quick steps, the rest not.
  const std::vector<std::pair<float, float>> lanes = {
      {1, 3},  {-5, 9},      {6, 3},       {48.2265625f, 960}, {-0.37f, 2.5f}, {1e5f, 7},      {0, 3},
      {-0.0f, 3}, {1e-30f, 3}, {3e38f, 0.5f}, {1, 0},          {inf, 2},       {nan, 1},       {1, 1e-39f},
      {value(0x405f483d), value(0x3feaf85b)}, {-value(0x3fecf630), value(0x3fe68e33)}};
  const size_t held = 6;
  std::vector<float> single;
  for (auto [a, b] : lanes) single.insert(single.end(), {a, b});
  const auto quick = run("shared/wgsl/divide.wgsl", "residualDivideQuick", {Lane::f32, Lane::f32}, Lane::vec2f, single);
  ASSERT_EQ(quick.size(), lanes.size() * 2);
  for (size_t i = 0; i < lanes.size(); ++i) {
    EXPECT_EQ(quick[2 * i + 1], i < held ? 1.0f : 0.0f) << show(lanes[i].first) << " / " << show(lanes[i].second);
  }

  // Every pair of lanes, as (x, y).
  struct Pair {
    size_t x, y;
  };
  std::vector<Pair> pairs;
  for (size_t x = 0; x < lanes.size(); ++x)
    for (size_t y = 0; y < lanes.size(); ++y) pairs.push_back({x, y});
  auto in_of = [&](const std::vector<Pair>& ps) {
    std::vector<float> in;
    for (const Pair& p : ps)
      in.insert(in.end(), {lanes[p.x].first, lanes[p.y].first, lanes[p.x].second, lanes[p.y].second});
    return in;
  };
  auto expect_fused = [&](const std::vector<Pair>& ps, const std::vector<float>& out, const char* where) {
    ASSERT_EQ(out.size(), ps.size() * 2) << where;
    int wrong = 0;
    for (size_t i = 0; i < ps.size(); ++i)
      for (size_t lane : {ps[i].x, ps[i].y}) {
        const size_t k = 2 * i + (lane == ps[i].x ? 0 : 1);
        const auto [a, b] = lanes[lane];
        const float want = qv::look::residual_divide_fused(a, b);
        if (!same(out[k], want) && ++wrong <= 5)
          ADD_FAILURE() << where << " " << show(a) << " / " << show(b) << ": gpu " << show(out[k]) << ", cpu "
                        << show(want);
      }
    EXPECT_EQ(wrong, 0) << where;
  };
  expect_fused(pairs, run("shared/wgsl/divide.wgsl", "residualDivideFusedQuick2", {Lane::vec2f, Lane::vec2f},
                          Lane::vec2f, in_of(pairs)),
               "compute");
  // A fragment flushes subnormals: the lanes whose operands, quotient,
  // reciprocal and result are normal.
  auto normal = [&](size_t lane) {
    const auto [a, b] = lanes[lane];
    return std::isnormal(a) && std::isnormal(b) && std::isnormal(a / b) && std::isnormal(1.0f / b) &&
           std::isnormal(qv::look::residual_divide_fused(a, b));
  };
  std::vector<Pair> normal_pairs;
  for (const Pair& p : pairs)
    if (normal(p.x) && normal(p.y)) normal_pairs.push_back(p);
  expect_fused(normal_pairs, run("shared/wgsl/divide.wgsl", "residualDivideFusedQuick2", {Lane::vec2f, Lane::vec2f},
                                 Lane::vec2f, in_of(normal_pairs), qv::look::Stage::fragment),
               "fragment");
  bool x_only = false, y_only = false;
  for (const Pair& p : normal_pairs) {
    x_only |= p.x < held && p.y >= held;
    y_only |= p.x >= held && p.y < held;
  }
  EXPECT_TRUE(x_only && y_only) << "the fragment rows mix lanes both ways";

  // The copy with a marker for the quick answer, beside the shared modules.
  const auto folder = qv::test::fresh_temp_folder("quick_fused_2");
  std::filesystem::create_directory_symlink(std::filesystem::path(root) / "shared", folder / "shared");
  std::ifstream shipped(std::filesystem::path(root) / "shared/wgsl/divide.wgsl");
  const std::string text((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
  bool found = false;
  const std::string marked =
      qv::test::line_cut("{ return vec2f(qx.x, qy.x); }", "{ return vec2f(-7.0); }", found)(text);
  ASSERT_TRUE(found) << "the two-lane quick answer is not in divide.wgsl once";
  std::ofstream(folder / "marked.wgsl") << marked;
  std::vector<uint32_t> words;
  for (float v : in_of(pairs)) words.push_back(bits(v));
  const auto out = qv::look::run_wgsl_function(
      gpu(), folder.string(), WgslCall{"marked.wgsl", "residualDivideFusedQuick2", {Lane::vec2f, Lane::vec2f},
                                       Lane::vec2f}, words);
  ASSERT_TRUE(out.ok()) << out.message();
  ASSERT_EQ(out->size(), pairs.size() * 2);
  for (size_t i = 0; i < pairs.size(); ++i) {
    const bool both = pairs[i].x < held && pairs[i].y < held;
    for (size_t k = 0; k < 2; ++k) {
      const auto [a, b] = lanes[k == 0 ? pairs[i].x : pairs[i].y];
      const float want = both ? -7.0f : qv::look::residual_divide_fused(a, b);
      EXPECT_TRUE(same(value((*out)[2 * i + k]), want))
          << (both ? "marker " : "fused ") << show(a) << " / " << show(b) << ": gpu " << show(value((*out)[2 * i + k]));
    }
  }
}

// Interference and warp bit for bit; fieldAt's interference, on the
// platform sine, within 1e-5 of it (its warp hashes the platform sine, so
// it is not compared).
TEST_F(MotionWgsl, RasterWarpAndInterferenceBitForBit) {
  struct Row {
    float mode, scale, t, tone;
  } rows[] = {{6, 3, 0.2f, 0.4f}, {6, 5.5f, 0.85f, 0.9f}, {9, 7, 0.3f, 0}, {9, 12, 1.75f, 0}};
  const std::array<float, 2> points[] = {{0.5f, 0.5f}, {0.28f, 0.3f}, {0.03f, 0.91f}, {0.66f, 0.2f}, {1, 0}};
  std::vector<float> in;
  for (const Row& r : rows)
    for (auto [nx, ny] : points) in.insert(in.end(), {r.mode, 0, 0, r.scale, nx, ny, r.t, r.tone});
  auto out = run(probe, "probeRaster", {Lane::vec4f, Lane::vec4f}, Lane::vec2f, in);
  ASSERT_EQ(out.size(), 2 * std::size(rows) * std::size(points));
  size_t k = 0;
  for (const Row& r : rows)
    for (auto [nx, ny] : points) {
      const float want = twin::raster_field(r.mode, r.scale, nx, ny, r.t, r.tone);
      EXPECT_TRUE(same(out[2 * k], want)) << "mode " << r.mode << " at (" << nx << ", " << ny << "): gpu "
                                          << show(out[2 * k]) << ", cpu " << show(want);
      if (r.mode > 8.5f) {
        EXPECT_NEAR(out[2 * k + 1], want, 1e-5f) << "fieldAt, mode " << r.mode;
      }
      ++k;
    }
}

TEST_F(MotionWgsl, ReproducibleMarkNoise) {
  std::vector<float> in;
  std::vector<std::array<float, 3>> cases;
  for (float x : {0.0f, 1.0f, 17.5f, 250.0f, -3.25f})
    for (float seed : {98.76f, 12.34f, 57.65f}) {
      in.insert(in.end(), {x, x * 0.5f + 3, seed});
      cases.push_back({x, x * 0.5f + 3, seed});
    }
  auto out = run("shared/wgsl/marksReproducible.wgsl", "markNoise", {Lane::vec2f, Lane::f32}, Lane::f32, in);
  ASSERT_EQ(out.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    float want = twin::mark_noise_reproducible(cases[i][0], cases[i][1], cases[i][2]);
    EXPECT_TRUE(same(out[i], want)) << i << ": gpu " << show(out[i]) << ", cpu " << show(want);
  }
}

// The cell hash with the sine the GPU gives, in both stages: the twins that
// hash follow the effects only if these agree to the bit.
TEST_F(MotionWgsl, FieldHashWithThePlatformSine) {
  std::vector<std::array<float, 2>> points;
  for (float y : {-7.0f, 0.0f, 1.0f, 13.0f, 240.0f})
    for (float x = -40; x < 300; x += 3.5f) points.push_back({x, y * 2.3f});
  for (float v : sweep(200, -4, 9, 3)) points.push_back({v, v * 0.37f + 31.7f});
  std::vector<float> in;
  for (auto [x, y] : points) in.insert(in.end(), {x, y});
  for (auto stage : {qv::look::Stage::compute, qv::look::Stage::fragment}) {
    SCOPED_TRACE(stage == qv::look::Stage::compute ? "compute" : "fragment");
    std::vector<uint32_t> words;
    for (float v : in) words.push_back(bits(v));
    auto out = qv::look::run_wgsl_function(gpu(), root, WgslCall{probe, "probeFieldHash", {Lane::vec2f}, Lane::vec2f,
                                                                 stage}, words);
    ASSERT_TRUE(out.ok()) << out.message();
    ASSERT_EQ(out->size(), 2 * points.size());
    qv::test::GpuValues values(gpu(), stage);
    qv::motion::model::Flags flags;
    const auto want = values.settle([&] {
      std::vector<float> h;
      for (auto [x, y] : points)
        for (bool stable : {false, true}) h.push_back(qv::motion::model::field_hash(flags, x, y, stable));
      return h;
    });
    EXPECT_TRUE(flags.supported);
    int wrong = 0;
    for (size_t i = 0; i < want.size(); ++i)
      if (!same(value((*out)[i]), want[i]) && ++wrong <= 5)
        ADD_FAILURE() << "(" << points[i / 2][0] << ", " << points[i / 2][1] << ") " << (i % 2 ? "stable" : "plain")
                      << ": gpu " << show(value((*out)[i])) << ", cpu " << show(want[i]);
    EXPECT_EQ(wrong, 0);
  }

  // Without platform values the hash is not the GPU's.
  qv::motion::model::Flags flags;
  qv::motion::model::field_hash(flags, 1, 2, false);
  EXPECT_FALSE(flags.supported);

  // A hash of a hash settles in as many rounds as the chain is long.
  qv::test::GpuValues values(gpu());
  int rounds = 0;
  const float chained = values.settle([&] {
    ++rounds;
    qv::motion::model::Flags f;
    const float a = qv::motion::model::field_hash(f, 3, 4, false);
    return qv::motion::model::field_hash(f, a * 100, 4, false);
  });
  EXPECT_EQ(rounds, 3);
  auto first = qv::look::run_wgsl_function(gpu(), root, WgslCall{probe, "probeFieldHash", {Lane::vec2f}, Lane::vec2f,
                                                                 qv::look::Stage::fragment},
                                           std::vector<uint32_t>{bits(3), bits(4)});
  ASSERT_TRUE(first.ok()) << first.message();
  auto second = qv::look::run_wgsl_function(gpu(), root, WgslCall{probe, "probeFieldHash", {Lane::vec2f}, Lane::vec2f,
                                                                  qv::look::Stage::fragment},
                                            std::vector<uint32_t>{bits(value((*first)[0]) * 100), bits(4)});
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_TRUE(same(chained, value((*second)[0]))) << show(chained) << " against " << show(value((*second)[0]));

  // Each function reads its own arguments.
  const auto others = values.settle([&] {
    auto* v = qv::motion::model::platform_values();
    return std::array<float, 4>{v->cos(0), v->atan2(1, 0), v->pow(2, 3), v->sin(0.5f)};
  });
  EXPECT_EQ(others[0], 1.0f);
  EXPECT_NEAR(others[1], 1.5707964f, 1e-6f) << "atan2(y 1, x 0)";
  EXPECT_NEAR(others[2], 8.0f, 1e-5f) << "pow(2, 3)";
  EXPECT_NEAR(others[3], std::sin(0.5f), 1e-6f);
}

// The plain mark noise: its argument x 12.9898 + y 78.233 + seed 37.719 as
// lavapipe computes it, against the ways a compiler could round it (only
// the plain one, each product and sum rounded once, holds), then the noise
// and the whole displacement with the GPU's sine and cosine, to the bit, in
// both stages.
TEST_F(MotionWgsl, MarkNoiseAndDisplacementWithThePlatformSine) {
  namespace mm = qv::motion::model;
  std::vector<std::array<float, 2>> points;
  for (float y : {0.0f, 4.0f, 13.5f, 120.0f})
    for (float x = 0; x < 260; x += 6.4f) points.push_back({x, y});
  for (float v : sweep(120, -3, 10, 11)) points.push_back({std::fabs(v), std::fabs(v) * 0.61f + 2.5f});
  std::vector<float> in;
  for (auto [x, y] : points) in.insert(in.end(), {x, y});
  const float seeds[2] = {98.76f, 33.11f};
  struct Order {
    const char* how;
    float (*arg)(float x, float y, float k);
  };
  const Order orders[] = {
      {"plain", [](float x, float y, float k) { return x * 12.9898f + y * 78.233f + k; }},
      {"x fused", [](float x, float y, float k) { return std::fma(x, 12.9898f, y * 78.233f) + k; }},
      {"y fused", [](float x, float y, float k) { return std::fma(y, 78.233f, x * 12.9898f) + k; }},
      {"both fused, x outer", [](float x, float y, float k) { return std::fma(x, 12.9898f, std::fma(y, 78.233f, k)); }},
      {"both fused, y outer", [](float x, float y, float k) { return std::fma(y, 78.233f, std::fma(x, 12.9898f, k)); }},
      {"constant first", [](float x, float y, float k) { return (k + x * 12.9898f) + y * 78.233f; }},
  };
  for (auto stage : {qv::look::Stage::compute, qv::look::Stage::fragment}) {
    SCOPED_TRACE(stage == qv::look::Stage::compute ? "compute" : "fragment");
    const std::vector<float> out = run(probe, "probeMarkNoise", {Lane::vec2f}, Lane::vec4f, in, stage);
    ASSERT_EQ(out.size(), 4 * points.size());
    for (const Order& o : orders) {
      int wrong = 0;
      for (size_t i = 0; i < points.size(); ++i)
        for (size_t s = 0; s < 2; ++s)
          wrong += !same(out[4 * i + 2 + s], o.arg(points[i][0], points[i][1], seeds[s] * 37.719f));
      if (std::string(o.how) == "plain")
        EXPECT_EQ(wrong, 0) << "the plain argument";
      else
        EXPECT_GT(wrong, 0) << o.how << ": the points tell it from the plain argument";
    }
    qv::test::GpuValues values(gpu(), stage);
    mm::Flags flags;
    const auto want = values.settle([&] {
      std::vector<float> n;
      for (auto [x, y] : points)
        for (float seed : seeds) n.push_back(mm::mark_noise(flags, x, y, seed));
      return n;
    });
    EXPECT_TRUE(flags.supported);
    int wrong = 0;
    for (size_t i = 0; i < want.size(); ++i)
      if (!same(out[4 * (i / 2) + i % 2], want[i]) && ++wrong <= 5)
        ADD_FAILURE() << "(" << points[i / 2][0] << ", " << points[i / 2][1] << ") seed " << seeds[i % 2]
                      << ": gpu " << show(out[4 * (i / 2) + i % 2]) << ", cpu " << show(want[i]);
    EXPECT_EQ(wrong, 0);

    // Whole displacements on 8-px cells: (scatter, wind), (wobble, time).
    // The mixed rows hold only with the wobble added to the scatter before
    // the wind; the last row only with the wobble's tau * k * t as written.
    const std::vector<std::array<float, 8>> blocks = {
        {3, 5, 0, 0, 0, 0, 0, 1},          {0, 0, 0.7f, 6, 0, 0, 0, 1},        {0, 0, 0, 0, 1.5f, 0.8f, 0.4f, 1},
        {2, 3, 2.2f, 2, 1.5f, 1.3f, 1.7f, 1}, {40, 1, 4.1f, 30, 9, 2.5f, 0.9f, 0.5f}, {0, 0, 0, 0, 2, 2.5f, 0.4f, 1},
    };
    std::vector<float> din;
    std::vector<std::array<float, 2>> origins;
    for (const auto& b : blocks)
      for (size_t i = 0; i < points.size(); i += 7) {
        din.insert(din.end(), b.begin(), b.end());
        din.insert(din.end(), points[i].begin(), points[i].end());
        origins.push_back(points[i]);
      }
    const std::vector<float> moved =
        run(probe, "probeDisplace", {Lane::vec4f, Lane::vec4f, Lane::vec2f}, Lane::vec2f, din, stage);
    ASSERT_EQ(moved.size(), 2 * origins.size());
    mm::Flags dflags;
    const auto shifts = values.settle([&] {
      std::vector<float> d;
      for (size_t i = 0; i < origins.size(); ++i) {
        const float* b = &din[10 * i];
        qv::blocks::DisplaceParams dp{};
        dp.scatter = {b[0], b[1]};
        dp.wind = {b[2], b[3]};
        dp.wobble = {b[4], b[5]};
        dp.time = {b[6], b[7]};
        const auto s = mm::mark_displacement(dflags, dp, origins[i][0], origins[i][1], 8, 8, mm::MarkNoise::platform);
        d.insert(d.end(), s.begin(), s.end());
      }
      return d;
    });
    EXPECT_TRUE(dflags.supported);
    wrong = 0;
    for (size_t i = 0; i < shifts.size(); ++i)
      if (!same(moved[i], shifts[i]) && ++wrong <= 5)
        ADD_FAILURE() << "displacement " << i / 2 << " (" << origins[i / 2][0] << ", " << origins[i / 2][1] << ") "
                      << (i % 2 ? "y" : "x") << ": gpu " << show(moved[i]) << ", cpu " << show(shifts[i]);
    EXPECT_EQ(wrong, 0);
  }

  // Without platform values the plain noise is not the GPU's.
  mm::Flags flags;
  mm::mark_noise(flags, 1, 2, 98.76f);
  EXPECT_FALSE(flags.supported);
}

// The truchet turns and the quantise dither hash the cell with the platform
// sine; with the GPU's values the model gives its answers to the bit in both
// stages, apart from the decisions it marks fragile.
TEST_F(MotionWgsl, TruchetTurnsAndQuantiseDither) {
  struct Row {
    std::array<float, 4> f1, f2, f4;
  } rows[] = {
      {{0, 0, 0, 0}, {1, 0, 0, 0.6f}, {0, 1, 0.25f, 5}},
      {{0.37f, 0, 0, 0.8f}, {2.7f, 0, 0, 1}, {0, 2, 0.731f, 3}},
      {{1.6f, 0, 0, 0}, {0.4f, 0, 0, 0.25f}, {0, 1.5f, 0.05f, 0}},
      {{0.2f, 0, 0, 0.5f}, {0, 0, 0, 0}, {0, 0, 0.5f, 5}},
  };
  std::vector<std::array<float, 4>> points;
  for (float cy : {0.0f, 3.0f, 17.0f, 44.5f, 230.5f})
    for (float cx = 0; cx < 64; cx += 1.25f) points.push_back({fractf_of(cx * 0.173f + cy * 0.05f), cx, cy,
                                                                cx * 0.31f + cy * 0.07f});
  std::vector<float> in;
  for (const Row& r : rows)
    for (const auto& p : points) {
      in.insert(in.end(), r.f1.begin(), r.f1.end());
      in.insert(in.end(), r.f2.begin(), r.f2.end());
      in.insert(in.end(), r.f4.begin(), r.f4.end());
      in.insert(in.end(), p.begin(), p.end());
    }
  auto v4 = [](const std::array<float, 4>& a) { return qv::blocks::V4{a[0], a[1], a[2], a[3]}; };
  for (auto stage : {qv::look::Stage::compute, qv::look::Stage::fragment}) {
    SCOPED_TRACE(stage == qv::look::Stage::compute ? "compute" : "fragment");
    const auto out = run(probe, "probeFieldTurns", {Lane::vec4f, Lane::vec4f, Lane::vec4f, Lane::vec4f}, Lane::vec4f,
                         in, stage);
    ASSERT_EQ(out.size(), 4 * std::size(rows) * points.size());
    qv::test::GpuValues values(gpu(), stage);
    std::vector<qv::motion::model::Flags> flags;
    const auto want = values.settle([&] {
      flags.assign(4 * std::size(rows) * points.size(), {});
      std::vector<float> w;
      size_t k = 0;
      for (const Row& r : rows) {
        qv::blocks::FieldParams block;
        block.f1 = v4(r.f1);
        block.f2 = v4(r.f2);
        block.f4 = v4(r.f4);
        const qv::motion::model::Field field(block);
        // Each answer keeps its own flags: a fragile dither excuses no turn.
        for (const auto& p : points) {
          for (bool stable : {false, true}) w.push_back(field.rotation(flags[k++], p[0], p[1], p[2], r.f1[0], stable));
          for (bool stable : {false, true}) w.push_back(field.quantise(flags[k++], p[3], p[1], p[2], stable));
        }
      }
      return w;
    });
    int wrong = 0, fragile = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      const auto& fl = flags[i];
      EXPECT_TRUE(fl.supported);
      if (same(out[i], want[i])) continue;
      if (fl.fragile) {
        ++fragile;
        continue;
      }
      if (++wrong <= 5)
        ADD_FAILURE() << "row " << i / 4 / points.size() << ", cell (" << points[i / 4 % points.size()][1] << ", "
                      << points[i / 4 % points.size()][2] << ") " << (i % 4 < 2 ? "turn" : "quantise")
                      << (i % 2 ? " stable" : " plain") << ": gpu " << show(out[i]) << ", cpu "
                      << show(want[i]);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(fragile, 4) << "answers within a hair of a turn or a step";
  }

  // Without platform values the turns and the dither are unsupported.
  qv::blocks::FieldParams block;
  block.f2 = {1, 0, 0, 0.5};
  const qv::motion::model::Field field(block);
  qv::motion::model::Flags turn, dither;
  field.rotation(turn, 0.3f, 2, 5, 0);
  field.quantise(dither, 3.2f, 2, 5);
  EXPECT_FALSE(turn.supported);
  EXPECT_FALSE(dither.supported);
}

// The value noise, the warp field and the hashes under the flow field and
// the scatter offset, with the platform values the GPU gives, in both
// stages: the noise and the warp to the bit; the flow and the scatter
// offsets within a stated distance (their hashes agree, but the GPU's
// compiler regroups the constant arithmetic around them, which moves the
// result by a few last bits).
TEST_F(MotionWgsl, FieldNoiseFlowWarpAndScatterWithThePlatformSine) {
  namespace model = qv::motion::model;
  struct Probe {
    const char* name;
    std::vector<Lane> args;
    Lane result;
    std::vector<float> in;
    size_t in_words;
    std::function<std::vector<float>(model::Flags&, const float*)> twin;
    // The distance allowed for a row.
    std::function<float(const float*)> near;
  };
  std::vector<Probe> probes;

  std::vector<float> noise_in;
  for (float y : {-3.25f, 0.0f, 0.5f, 7.75f, 61.1f})
    for (float x = -9.3f; x < 40; x += 1.37f) noise_in.insert(noise_in.end(), {x, y, 3, 0});
  for (float v : sweep(80, -3, 8, 11)) noise_in.insert(noise_in.end(), {v, 1.3f - v * 0.41f, 5, 1});
  for (float period : {2.0f, 4.0f, 7.0f})
    for (float x : {-7.5f, -0.01f, 0.0f, 6.99f, 13.0f, 20.5f}) noise_in.insert(noise_in.end(), {x, 2.5f, period, 0});
  probes.push_back({"probeFieldNoise", {Lane::vec4f}, Lane::vec4f, noise_in, 4,
                    [](model::Flags& f, const float* p) {
                      const bool stable = p[3] > 0.5f;
                      return std::vector<float>{model::field_noise(f, p[0], p[1], false),
                                                model::field_noise(f, p[0], p[1], true),
                                                model::field_noise_wrap_x(f, p[0], p[1], p[2], stable),
                                                model::field_fbm(f, p[0], p[1], stable)};
                    },
                    [](const float*) { return 0.0f; }});

  // mode, scale, phase, tone; loop phase 0.3 of 5 s.
  const std::array<float, 4> fields[] = {{4, 3, 0.2f, 0.4f}, {4, 5.5f, 0.85f, 0.9f}, {4, 0.4f, 0, 0},
                                         {6, 3, 0.2f, 0.4f}, {6, 5.5f, 0.85f, 0.9f}, {6, 1.2f, 0, 0.1f}};
  std::vector<float> at_in;
  for (const auto& fd : fields)
    for (float ny = 0; ny <= 1; ny += 0.125f)
      for (float nx = 0; nx <= 1; nx += 0.0625f)
        at_in.insert(at_in.end(), {fd[0], 0, 0, fd[1], 0, 1, 0.3f, 5, nx, ny, fd[2], fd[3]});
  probes.push_back({"probeFieldAt", {Lane::vec4f, Lane::vec4f, Lane::vec4f}, Lane::vec2f, at_in, 12,
                    [](model::Flags& f, const float* p) {
                      qv::blocks::FieldParams b{};
                      b.f0 = {p[0], p[1], p[2], p[3]};
                      b.f1 = {p[10], 0, 0, 0};
                      b.f4 = {p[4], p[5], p[6], p[7]};
                      const model::Field field(b);
                      return std::vector<float>{field.at(f, p[8], p[9], p[10], p[11], false),
                                                field.at(f, p[8], p[9], p[10], p[11], true)};
                    },
                    [](const float* p) { return p[0] < 5 ? 1e-6f : 0.0f; }});

  // scatter, loop phase, cell.
  const std::array<float, 4> scatters[] = {{0.5f, 0, 8, 8}, {1, 0.3f, 6, 11}, {0.02f, 0.77f, 16, 4}, {0.0005f, 0.5f, 8, 8}};
  std::vector<float> scatter_in;
  for (const auto& sc : scatters)
    for (float ny = 0; ny <= 1; ny += 0.1f)
      for (float nx = 0; nx <= 1; nx += 0.0625f)
        scatter_in.insert(scatter_in.end(), {0, sc[0], 0, 0, 0, 1, sc[1], 5, nx, ny, sc[2], sc[3]});
  probes.push_back({"probeFieldScatter", {Lane::vec4f, Lane::vec4f, Lane::vec4f}, Lane::vec4f, scatter_in, 12,
                    [](model::Flags& f, const float* p) {
                      qv::blocks::FieldParams b{};
                      b.f2 = {p[0], p[1], p[2], p[3]};
                      b.f4 = {p[4], p[5], p[6], p[7]};
                      const model::Field field(b);
                      const auto a = field.scatter_offset(f, p[8], p[9], p[10], p[11], false);
                      const auto s = field.scatter_offset(f, p[8], p[9], p[10], p[11], true);
                      return std::vector<float>{a[0], a[1], s[0], s[1]};
                    },
                    [](const float*) { return 1e-5f; }});

  for (auto stage : {qv::look::Stage::compute, qv::look::Stage::fragment}) {
    SCOPED_TRACE(stage == qv::look::Stage::compute ? "compute" : "fragment");
    qv::test::GpuValues values(gpu(), stage);
    for (const Probe& pr : probes) {
      SCOPED_TRACE(pr.name);
      std::vector<uint32_t> words;
      for (float v : pr.in) words.push_back(bits(v));
      auto out = qv::look::run_wgsl_function(gpu(), root, WgslCall{probe, pr.name, pr.args, pr.result, stage}, words);
      ASSERT_TRUE(out.ok()) << out.message();
      model::Flags flags;
      const auto want = values.settle([&] {
        std::vector<float> all;
        for (size_t i = 0; i < pr.in.size(); i += pr.in_words) {
          const auto one = pr.twin(flags, &pr.in[i]);
          all.insert(all.end(), one.begin(), one.end());
        }
        return all;
      });
      EXPECT_TRUE(flags.supported);
      ASSERT_EQ(out->size(), want.size());
      const size_t per_row = want.size() / (pr.in.size() / pr.in_words);
      int wrong = 0;
      for (size_t i = 0; i < want.size(); ++i) {
        const float* row = &pr.in[i / per_row * pr.in_words];
        const float got = value((*out)[i]);
        if (!same(got, want[i]) && !(std::fabs(got - want[i]) <= pr.near(row)) && ++wrong <= 5)
          ADD_FAILURE() << "row " << i / per_row << " lane " << i % per_row << ": gpu " << show(got) << ", cpu "
                        << show(want[i]);
      }
      EXPECT_EQ(wrong, 0);
    }
  }

  // Without platform values the hashed paths are unsupported.
  qv::blocks::FieldParams b{};
  b.f0 = {4, 0, 0, 3};
  b.f2 = {0, 0.5f, 0, 0};
  const model::Field field(b);
  model::Flags flow, scatter;
  field.at(flow, 0.5f, 0.5f, 0, 0);
  field.scatter_offset(scatter, 0.5f, 0.5f, 8, 8);
  EXPECT_FALSE(flow.supported);
  EXPECT_FALSE(scatter.supported);
}

// ---- behaviour of the block-reading functions --------------------------------

TEST_F(MotionWgsl, FieldRampGapAndPalette) {
  // Mode off with the pump on: the picture's own index, gap factors (1, 1).
  std::vector<float> in = {0, 0, 0.5f, 4, 0, 0.5f, 2, 0, 0.3f, 0, 0, 0, 0.4f, 0.6f, 0.7f, 0};
  auto off = run(probe, "probeFieldRamp", {Lane::vec4f, Lane::vec4f, Lane::vec4f, Lane::vec4f}, Lane::vec4f, in);
  ASSERT_EQ(off.size(), 4u);
  EXPECT_FLOAT_EQ(off[0], 0.7f * 9) << "toneV x (rampLen - 1)";
  EXPECT_EQ(off[1], 1.0f);
  EXPECT_EQ(off[2], 1.0f);
  EXPECT_EQ(off[3], 0.0f) << "mode off gives 0";

  // Ripple with the replace blend: f x (rampLen - 1); a gap of 0.5 with shrink.
  in = {1, 1, 0.5f, 4, 0, 0.5f, 2, 0, 0, 0, 0, 0, 0.4f, 0.6f, 0.7f, 0};
  auto ripple = run(probe, "probeFieldRamp", {Lane::vec4f, Lane::vec4f, Lane::vec4f, Lane::vec4f}, Lane::vec4f, in);
  ASSERT_EQ(ripple.size(), 4u);
  EXPECT_FLOAT_EQ(ripple[0], ripple[3] * 9);
  EXPECT_EQ(ripple[1], 1.0f) << "shrink keeps alpha";
  float s = std::clamp((ripple[3] - 0.5f) / 0.5f, 0.0f, 1.0f);
  EXPECT_NEAR(ripple[2], 0.4f + 0.6f * s, 1e-6f);

  // March: shade 0 at loop phase 0 reads pal0; half way through the first segment of five.
  auto pal = run(probe, "probePalette", {Lane::vec4f, Lane::f32, Lane::f32}, Lane::vec3f,
                 {0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0.1f});
  ASSERT_EQ(pal.size(), 6u);
  EXPECT_FLOAT_EQ(pal[0], 0.1f) << "pal0";
  EXPECT_NEAR(pal[3], 0.15f, 1e-6f) << "k 0.1 of five segments: half way from pal0 to pal1";
}

TEST_F(MotionWgsl, FieldCellInertAndActive) {
  std::vector<float> inert = {0, 0, 0.35f, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.3f, 10};
  auto c = run(probe, "probeCell", {Lane::vec4f, Lane::vec4f, Lane::vec4f, Lane::vec4f}, Lane::vec4f, inert);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0], -1.0f) << "inert field: no glyph";
  EXPECT_EQ(c[1], 1.0f);
  EXPECT_EQ(c[2], -1.0f) << "palette off";
  EXPECT_EQ(c[3], 0.3f);
  std::vector<float> active = {1, 1, 0.35f, 4, 0.25f, 0, 0, 0, 0, 0, 0, 1, 0.5f, 0.5f, 0.3f, 10};
  c = run(probe, "probeCell", {Lane::vec4f, Lane::vec4f, Lane::vec4f, Lane::vec4f}, Lane::vec4f, active);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_GE(c[0], 0.0f);
  EXPECT_LE(c[0], 9.0f) << "index within the ramp";
  EXPECT_GE(c[2], 0.0f) << "palette on: shade is the field value for replace";
}

TEST_F(MotionWgsl, DisplacementCaps) {
  // Scatter of 1000 px on 8-px cells is capped at 29 cells.
  auto big = run(probe, "probeDisplace", {Lane::vec4f, Lane::vec4f, Lane::vec2f}, Lane::vec2f,
                 {1000, 1000, 0, 0, 0, 0, 0, 1, 3, 5});
  ASSERT_EQ(big.size(), 2u);
  EXPECT_LE(std::fabs(big[0]), 29 * 8.0f);
  EXPECT_LE(std::fabs(big[1]), 29 * 8.0f);
  auto still = run(probe, "probeDisplace", {Lane::vec4f, Lane::vec4f, Lane::vec2f}, Lane::vec2f,
                   {0, 0, 1, 0, 0, 0, 0, 1, 3, 5});
  ASSERT_EQ(still.size(), 2u);
  EXPECT_EQ(still[0], 0.0f) << "nothing active";
  EXPECT_EQ(still[1], 0.0f);
  auto wind = run(probe, "probeDisplace", {Lane::vec4f, Lane::vec4f, Lane::vec2f}, Lane::vec2f,
                  {0, 0, 0, 10, 0, 0, 0, 1, 3, 5});
  ASSERT_EQ(wind.size(), 2u);
  EXPECT_GE(wind[0], 4.0f) << "wind along angle 0: 40 to 100 percent of the force";
  EXPECT_LE(wind[0], 10.0f);
  EXPECT_EQ(wind[1], 0.0f);
}

TEST_F(MotionWgsl, GridAndColour) {
  auto ramp = run("shared/wgsl/grid.wgsl", "glyphRampIndex", {Lane::f32, Lane::f32}, Lane::u32,
                  {0.5f, 4, 1.2f, 4, -1, 4, 0.5f, 1});
  ASSERT_EQ(ramp.size(), 4u);
  EXPECT_EQ(bits(ramp[0]), 2u) << "1.5 rounds to even";
  EXPECT_EQ(bits(ramp[1]), 3u) << "above 1 is the last index";
  EXPECT_EQ(bits(ramp[2]), 0u);
  EXPECT_EQ(bits(ramp[3]), 0u) << "a ramp of one";

  auto tone = run("shared/wgsl/grid.wgsl", "gridToneCurve", {Lane::f32, Lane::f32, Lane::f32, Lane::f32}, Lane::f32,
                  {0.3f, 0, -100, 1, 0.3f, 10, -100, 1, 0.2f, 0, 0, 0, 5, 0, 0, 1});
  ASSERT_EQ(tone.size(), 4u);
  EXPECT_EQ(tone[0], 0.5f) << "contrast -100 gives 0.5";
  EXPECT_FLOAT_EQ(tone[1], 0.6f) << "plus the brightness";
  EXPECT_EQ(tone[2], 0.0f) << "gamma 0 reads as 0.0001: lum^10000";
  EXPECT_EQ(tone[3], 1.0f) << "clamped";

  auto cell = run(probe, "probeGridCell", {Lane::vec2f, Lane::vec2f}, Lane::vec4f, {0.55f, 0.2f, 4, 0});
  ASSERT_EQ(cell.size(), 4u);
  EXPECT_EQ(cell[0], 2.0f);
  EXPECT_EQ(cell[1], 0.0f) << "a count of 0 counts as 1";
  EXPECT_EQ(cell[2], 0.625f);
  EXPECT_EQ(cell[3], 0.5f);
  auto px = run(probe, "probeGridPixels", {Lane::vec2f, Lane::f32}, Lane::vec4f, {13, 6, 4});
  ASSERT_EQ(px.size(), 4u);
  EXPECT_EQ(px[0], 0.25f);
  EXPECT_EQ(px[1], 0.5f);
  EXPECT_EQ(px[2], 0.2f);
  EXPECT_EQ(px[3], 0.4f);

  auto colour = run(probe, "probeColor", {Lane::vec3f}, Lane::vec4f, {0.002f, 0.5f, 1});
  ASSERT_EQ(colour.size(), 4u);
  EXPECT_FLOAT_EQ(colour[0], 0.2126f * 0.002f + 0.7152f * 0.5f + 0.0722f);
  EXPECT_FLOAT_EQ(colour[1], 0.002f * 12.92f) << "linear segment";
  EXPECT_NEAR(colour[2], 0.2140f, 1e-4f);
  EXPECT_EQ(colour[3], 2.0f) << "one stop doubles";

  auto corner = run(probe, "probeCorner", {Lane::vec2f, Lane::f32}, Lane::vec4f, {1, 1, 0});
  ASSERT_EQ(corner.size(), 4u);
  EXPECT_EQ(corner[0], 14.0f);
  EXPECT_EQ(corner[1], 22.0f);
  EXPECT_EQ(corner[2], 0.0f) << "clip x at the centre";
  EXPECT_EQ(corner[3], 0.0f);
}

// A 4 x 4 (or `size`) rgba16float picture whose red is the texel's x and
// green its y.
qv::Result<qv::Target> document_picture(qv::Gpu& gpu, qv::Size size = {4, 4}) {
  std::vector<std::byte> texels;
  auto put = [&](float v) {
    uint16_t h = v == 0 ? 0 : static_cast<uint16_t>(((static_cast<int>(std::ilogb(v)) + 15) << 10) |
                                                     ((bits(v) >> 13) & 0x3ff));
    texels.push_back(static_cast<std::byte>(h & 0xff));
    texels.push_back(static_cast<std::byte>(h >> 8));
  };
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x)
      for (float v : {static_cast<float>(x), static_cast<float>(y), 0.0f, 1.0f}) put(v);
  return gpu.upload(size, WGPUTextureFormat_RGBA16Float, texels, "qvstudio.test.document");
}

// Reads of that picture: the pixel, the scale, the red and green read.
struct DocumentRow {
  float x, y, scale, r, g;
  const char* why;
};
constexpr DocumentRow document_rows[] = {
    {-0.5f, 3.9f, 1, 0, 3, "scale 1 truncates to the texel"},
    {9, -2, 1, 3, 0, "scale 1 clamps"},
    {0, 0, 2, 0.5f, 0.5f, "scale 2 between texel centres"},
    {1.5f, 1.5f, 2, 3, 3, "clamped at the far edge"},
    {3, 1, 0.5f, 1.25f, 0.25f, "scale 0.5"},
    {0.25f, 2.5f, 1.7f, 0.775f, 3, "scale 1.7 between columns, rows clamped"},
};

// A probe of documentSample, that picture and the rows as input lanes
// (pixel x, pixel y, scale, -).
struct DocumentProbe {
  qv::shaderc::Program program;
  qv::Target tex;
  std::vector<float> in;
};

// A probe of fixtures/ compiled from the source tree.
auto fixture_program(const std::string& path) {
  qv::shaderc::FolderSource source(root);
  qv::shaderc::Compiler compiler(source);
  return compiler.compile(path);
}

// The storage probes' pictures: one texel, one row and one column besides
// 5 x 3, so that the texels around a place clamp onto a side of one texel.
constexpr qv::Size probe_sizes[] = {{5, 3}, {1, 1}, {1, 7}, {7, 1}};

DocumentProbe document_probe(qv::Gpu& gpu, const std::string& path) {
  auto program = fixture_program(path);
  EXPECT_TRUE(program.ok()) << (program.ok() ? "" : program.message());
  auto tex = document_picture(gpu);
  EXPECT_TRUE(tex.ok()) << (tex.ok() ? "" : tex.message());
  DocumentProbe probe{program.ok() ? *program : qv::shaderc::Program{}, tex.ok() ? *tex : qv::Target{}, {}};
  for (const DocumentRow& r : document_rows) probe.in.insert(probe.in.end(), {r.x, r.y, r.scale, 0});
  return probe;
}

// A 4 x 4 picture whose red is the texel's x and green its y.
TEST_F(MotionWgsl, DocumentSample) {
  auto [program, tex, in] = document_probe(gpu(), "shared/motion/fixtures/document_probe.wgsl");
  ASSERT_FALSE(HasFailure());
  const auto& rows = document_rows;
  const uint64_t bytes = in.size() * 4;
  auto buffer = [&](WGPUBufferUsage usage) {
    WGPUBufferDescriptor d{};
    d.usage = usage;
    d.size = bytes;
    return qv::wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu().device(), &d));
  };
  auto input = buffer(WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
  auto output = buffer(WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  auto back = buffer(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  wgpuQueueWriteBuffer(gpu().queue(), input.get(), 0, in.data(), bytes);
  qv::Kernel kernel = qv::Kernel::create(gpu(), program.wgsl, program.layout, "probe_document",
                                         "qvstudio.test.document", {"tex"});
  qv::Named<WGPUTextureView> textures[] = {{"tex", tex.view.get()}};
  qv::Named<WGPUBuffer> buffers[] = {{"qv_in", input.get()}, {"qv_out", output.get()}};
  auto group = kernel.bind({textures, {}, buffers});
  qv::Frame frame = gpu().frame();
  frame.compute_pass("document", [&](WGPUComputePassEncoder pass) {
    kernel.dispatch(pass, group.get(), static_cast<uint32_t>(std::size(rows)), 1, 1);
  });
  wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), output.get(), 0, back.get(), 0, bytes);
  frame.submit();
  auto out = qv::read_buffer(gpu(), back.get(), 0, bytes);
  ASSERT_TRUE(out.ok()) << out.message();
  std::vector<float> v(in.size());
  std::memcpy(v.data(), out->data(), bytes);
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_FLOAT_EQ(v[4 * i], rows[i].r) << rows[i].why;
    EXPECT_FLOAT_EQ(v[4 * i + 1], rows[i].g) << rows[i].why;
  }
}

// A row of n rgba32float texels drawn by the probe's fs_sampled and then
// fs_texels, with `tex` bound as both "tex" and "texels" and `in` as qv_in
// (an empty row where a draw fails).
std::vector<std::vector<float>> draw_both_ways(qv::Gpu& gpu, const qv::shaderc::Program& program,
                                               const qv::Target& tex, const std::vector<float>& in, uint32_t n) {
  WGPUBufferDescriptor d{};
  d.usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
  d.size = in.size() * 4;
  auto input = qv::wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu.device(), &d));
  wgpuQueueWriteBuffer(gpu.queue(), input.get(), 0, in.data(), d.size);
  const qv::ShaderSource probe{program.path, program.wgsl, program.layout};
  std::vector<std::vector<float>> drawn;
  for (const char* entry : {"fs_sampled", "fs_texels"}) {
    qv::Effect effect =
        qv::entry_program(gpu, probe, "qvstudio.test.bothWays", entry, WGPUTextureFormat_RGBA32Float, {"tex"});
    const qv::Target out = gpu.texture({n, 1}, WGPUTextureFormat_RGBA32Float, "qvstudio.test.bothWays.out");
    const qv::Named<WGPUTextureView> textures[] = {{"tex", tex.view.get()}, {"texels", tex.view.get()}};
    const qv::Named<WGPUBuffer> buffers[] = {{"qv_in", input.get()}};
    qv::Frame frame = gpu.frame();
    effect.draw_into(frame, out.view.get(), false, qv::Resources{textures, {}, buffers});
    frame.submit();
    auto bytes = qv::read_pixels(gpu, out);
    std::vector<float> v;
    if (!bytes.ok() || bytes->size() < 16 * size_t{n}) {
      ADD_FAILURE() << entry << ": " << (bytes.ok() ? "short read" : bytes.message());
    } else {
      v.resize(4 * size_t{n});
      std::memcpy(v.data(), bytes->data(), v.size() * 4);
    }
    drawn.push_back(std::move(v));
  }
  return drawn;
}

// The storage form of documentSample in a fragment: the sampled form's bits
// for every row, from one picture bound both ways.
TEST_F(MotionWgsl, DocumentSampleTexels) {
  auto [program, tex, in] = document_probe(gpu(), "shared/motion/fixtures/document_texels_probe.wgsl");
  ASSERT_FALSE(HasFailure());
  const uint32_t n = static_cast<uint32_t>(std::size(document_rows));
  const auto drawn = draw_both_ways(gpu(), program, tex, in, n);
  ASSERT_FALSE(HasFailure());
  for (size_t k = 0; k < drawn.size(); ++k) {
    SCOPED_TRACE(k == 0 ? "fs_sampled" : "fs_texels");
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_FLOAT_EQ(drawn[k][4 * i], document_rows[i].r) << document_rows[i].why;
      EXPECT_FLOAT_EQ(drawn[k][4 * i + 1], document_rows[i].g) << document_rows[i].why;
    }
  }
  for (size_t i = 0; i < drawn[0].size(); ++i)
    EXPECT_EQ(bits(drawn[0][i]), bits(drawn[1][i])) << "lane " << i << " of row " << document_rows[i / 4].why;
}

// The storage form of texelQuadClamped in a fragment, on a 5 x 3 picture
// bound both ways: the sampled form's bits for every lane, and the texels
// and corner the clamp in floats gives.
TEST_F(MotionWgsl, TexelQuadClampedTexels) {
  struct Row {
    float u, v;
    const char* why;
  };
  const Row rows[] = {
      {0.5f, 0.5f, "centre"},
      {0.33f, 0.71f, "between texel centres"},
      {0.1f, 1.0f / 6.0f, "on the first texel centres"},
      {0, 0, "top left edge"},
      {1, 1, "bottom right edge"},
      {-0.4f, 1.7f, "outside, both ways"},
      {-1e9f, 1e9f, "far outside"},
      {3e38f, -3e38f, "floor(p) past an i32"},
      {-inf, inf, "infinite"},
      {nan, 0.5f, "NaN"},
  };
  auto program = fixture_program("shared/motion/fixtures/texel_quad_texels_probe.wgsl");
  ASSERT_TRUE(program.ok()) << program.message();
  std::vector<float> in;
  for (const Row& r : rows) in.insert(in.end(), {r.u, r.v, 0, 0});
  const uint32_t n = static_cast<uint32_t>(5 * std::size(rows));
  for (const qv::Size size : probe_sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    auto tex = document_picture(gpu(), size);
    ASSERT_TRUE(tex.ok()) << tex.message();
    const auto drawn = draw_both_ways(gpu(), *program, *tex, in, n);
    ASSERT_FALSE(HasFailure());
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    for (size_t k = 0; k < drawn.size(); ++k) {
      SCOPED_TRACE(k == 0 ? "fs_sampled" : "fs_texels");
      const std::vector<float>& v = drawn[k];
      // The corner held to -1..last while a float, each texel to 0..last.
      for (size_t i = 0; i < std::size(rows); ++i) {
        if (std::isnan(rows[i].u)) continue;
        const float* lane = &v[20 * i];
        const float p[2] = {rows[i].u * w - 0.5f, rows[i].v * h - 0.5f};
        const float last[2] = {w - 1, h - 1};
        for (int axis = 0; axis < 2; ++axis) {
          const float b = std::clamp(std::floor(p[axis]), -1.0f, last[axis]);
          EXPECT_EQ(lane[16 + 2 + axis], b) << rows[i].why << ", axis " << axis;
          if (std::isfinite(p[axis])) {
            EXPECT_EQ(lane[16 + axis], p[axis] - std::floor(p[axis])) << rows[i].why << ", weight " << axis;
          }
          for (int t = 0; t < 4; ++t) {
            const float step = axis == 0 ? static_cast<float>(t & 1) : static_cast<float>(t >> 1);
            EXPECT_EQ(lane[4 * t + axis], std::clamp(b + step, 0.0f, last[axis]))
                << rows[i].why << ", texel " << t << ", axis " << axis;
          }
        }
      }
    }
    for (size_t i = 0; i < drawn[0].size(); ++i)
      EXPECT_EQ(bits(drawn[0][i]), bits(drawn[1][i])) << "lane " << i << " of row " << rows[i / 20].why;
  }
}


// The storage form of alphaBilinear in a fragment, on pictures whose alpha
// differs per texel (on 5x3 and 7x1 an infinity and a NaN) bound both ways: the sampled
// form's bits for every row, and a bilinear blend of the clamped texels.
TEST_F(MotionWgsl, AlphaBilinearTexels) {
  struct Row {
    float x, y;
    const char* why;
  };
  const Row rows[] = {
      {1, 1, "on a texel centre"},
      {0.25f, 1.75f, "between texel centres"},
      {-0.5f, 2.5f, "outside, both ways"},
      {-1e9f, 1e9f, "far outside"},
      {3e38f, -3e38f, "floor(p) past an i32"},
      {2.5f, 0.5f, "beside the infinite alpha"},
      {3.5f, 0.5f, "beside the NaN alpha"},
      {-inf, inf, "infinite"},
      {nan, 0.5f, "NaN"},
  };
  auto program = fixture_program("shared/motion/fixtures/alpha_bilinear_texels_probe.wgsl");
  ASSERT_TRUE(program.ok()) << program.message();
  std::vector<float> in;
  for (const Row& r : rows) in.insert(in.end(), {r.x, r.y, 0, 0});
  const uint32_t n = static_cast<uint32_t>(std::size(rows));
  for (const qv::Size size : probe_sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    // Alpha 1/16 steps by texel; texel (3, 0) infinite and (4, 0) NaN.
    auto alpha = [&](float x, float y) {
      if (y == 0 && x == 3) return inf;
      if (y == 0 && x == 4) return nan;
      return (1 + x + 4 * y) / 16;
    };
    std::vector<qv::test::Rgba> px;
    for (uint32_t y = 0; y < size.height; ++y)
      for (uint32_t x = 0; x < size.width; ++x)
        px.push_back({0, 0, 0, alpha(static_cast<float>(x), static_cast<float>(y))});
    auto tex = qv::test::upload_half(gpu(), size, px, "qvstudio.test.alphaBilinear");
    ASSERT_TRUE(tex.ok()) << tex.message();
    const auto drawn = draw_both_ways(gpu(), *program, *tex, in, n);
    ASSERT_FALSE(HasFailure());
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(bits(drawn[0][4 * i]), bits(drawn[1][4 * i])) << rows[i].why;
      const float p[2] = {rows[i].x, rows[i].y};
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || std::abs(p[0]) > 1e6f || std::abs(p[1]) > 1e6f) continue;
      const float o[2] = {std::floor(p[0]), std::floor(p[1])};
      auto at = [&](float dx, float dy) {
        return alpha(std::clamp(o[0] + dx, 0.0f, w - 1), std::clamp(o[1] + dy, 0.0f, h - 1));
      };
      const float fx = p[0] - o[0], fy = p[1] - o[1];
      const float top = at(0, 0) * (1 - fx) + at(1, 0) * fx, bottom = at(0, 1) * (1 - fx) + at(1, 1) * fx;
      const float want = top * (1 - fy) + bottom * fy;
      if (std::isfinite(want)) {
        EXPECT_NEAR(drawn[1][4 * i], want, 1e-6f) << rows[i].why;
      } else {
        EXPECT_FALSE(std::isfinite(drawn[1][4 * i])) << rows[i].why;
      }
    }
  }
}

}  // namespace
