#include "render/graph/look/shader_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "render/gpu/gpu_testing.h"
#include "render/graph/look/wgsl_harness.h"

namespace {

using qv::look::bits_of;
using qv::look::f32;
using qv::look::from_bits;
using qv::look::Lane;
using qv::look::WgslCall;

const std::string shader_root = QV_SOURCE_DIR "/engine/render";
const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();
const float tiny = std::numeric_limits<float>::denorm_min();
const float smallest_normal = std::numeric_limits<float>::min();

bool same(float a, float b) { return bits_of(a) == bits_of(b) || (std::isnan(a) && std::isnan(b)); }

std::string show(float v) {
  char s[64];
  std::snprintf(s, sizeof s, "%.9g (0x%08x)", static_cast<double>(v), bits_of(v));
  return s;
}

// Deterministic spread of values over many binades, both signs.
std::vector<float> sweep(int count, float lo_exp, float hi_exp, bool negative, uint32_t seed) {
  std::vector<float> v;
  uint32_t s = seed;
  for (int i = 0; i < count; ++i) {
    s = s * 1664525u + 1013904223u;
    const float t = static_cast<float>(s >> 8) / 16777216.0f;
    s = s * 1664525u + 1013904223u;
    const float m = 1.0f + static_cast<float>(s >> 9) / 8388608.0f;
    float x = std::ldexp(m, static_cast<int>(lo_exp + t * (hi_exp - lo_exp)));
    if (negative && (s & 1u)) x = -x;
    v.push_back(x);
  }
  return v;
}

// ---- CPU steps against known values ---------------------------------------------

TEST(ShaderMath, RoundHalfTable) {
  struct Row {
    float in;
    float out;
    const char* why;
  } rows[] = {
      {0.0f, 0.0f, "zero stays"},
      {-0.0f, -0.0f, "negative zero keeps its sign"},
      {1.0f, 1.0f, "representable"},
      {1.0f + 0x1p-11f, 1.0f, "tie between 1 and 1+2^-10 goes to the even 1"},
      {1.0f + 3 * 0x1p-11f, 1.0f + 0x1p-9f, "tie goes up to the even mantissa"},
      {1.0f + 0x1p-11f + 0x1p-20f, 1.0f + 0x1p-10f, "above the tie rounds up"},
      {-(1.0f + 3 * 0x1p-11f), -(1.0f + 0x1p-9f), "negative ties alike"},
      {65504.0f, 65504.0f, "largest half"},
      {65519.996f, 65504.0f, "just below the overflow tie"},
      {65520.0f, inf, "the overflow tie goes to infinity"},
      {-70000.0f, -inf, "negative overflow"},
      {3e38f, inf, "huge"},
      {inf, inf, "infinity stays"},
      {0x1p-14f, 0x1p-14f, "smallest normal half"},
      {0x1p-24f, 0x1p-24f, "smallest subnormal half"},
      {0x1p-25f, 0.0f, "half the smallest subnormal ties to zero"},
      {3 * 0x1p-25f, 0x1p-23f, "1.5 grid steps tie to the even 2"},
      {0x1p-25f + 0x1p-40f, 0x1p-24f, "above the tie rounds up"},
      {0x1p-14f - 0x1p-25f, 0x1p-14f, "subnormal grid top rounds into the normals"},
      {tiny, 0.0f, "f32 subnormals vanish"},
      {-1e-40f, -0.0f, "negative f32 subnormal gives negative zero"},
      {0.1f, 0.0999755859375f, "0.1 to its nearest half"},
  };
  for (const Row& r : rows) EXPECT_TRUE(same(qv::look::round_half(r.in), r.out)) << r.why << ": " << show(qv::look::round_half(r.in));
  EXPECT_TRUE(std::isnan(qv::look::round_half(nan))) << "NaN passes through";
}

TEST(ShaderMath, ExactDivisionIsCorrectlyRounded) {
  struct Row {
    float a, b;
    const char* why;
  } rows[] = {
      {1, 3, "repeating fraction"},   {1, 2.4f, "the encode exponent"}, {0.5f, 12.92f, "decode slope"},
      {200, 255, "byte to unit"},     {-7, 100, "negative"},            {1e-30f, 3e7f, "small quotient"},
      {3e38f, 0.5f, "overflow"},      {1, 0, "division by zero"},       {0, 0, "zero by zero"},
      {1, inf, "by infinity"},        {inf, 2, "infinity"},             {tiny, 3, "subnormal"},
  };
  for (const Row& r : rows) {
    const float want = static_cast<float>(static_cast<double>(r.a) / static_cast<double>(r.b));
    EXPECT_TRUE(same(qv::look::exact_div(r.a, r.b), want)) << r.why << ": " << show(qv::look::exact_div(r.a, r.b));
  }
}

TEST(ShaderMath, PowerRules) {
  struct Row {
    float x, e, out;
    const char* why;
  } rows[] = {
      {0.3f, 1, 0.3f, "e = 1 gives x"},          {-2, 1, -2, "e = 1 even for negative x"},
      {0, 0, 1, "x <= 0 with e = 0 gives 1"},    {-0.5f, 2, 0, "x <= 0 gives 0"},
      {-0.0f, 0.5f, 0, "negative zero"},         {1, 123, 1, "x = 1"},
      {5, 0, 1, "e = 0"},                        {2, 10, 1024, "whole power of two"},
      {4, 0.5f, 2, "square root"},               {inf, 0.5f, inf, "infinity to a positive power"},
      {inf, -0.5f, 0, "infinity to a negative power"}, {10, 40, inf, "overflow"},
      {0.1f, 50, 0, "below 2^-126 flushes to 0"},
  };
  for (const Row& r : rows) EXPECT_TRUE(same(qv::look::repro_pow(r.x, r.e), r.out)) << r.why << ": " << show(qv::look::repro_pow(r.x, r.e));
  EXPECT_TRUE(std::isnan(qv::look::repro_pow(nan, 0.5f)));
  // Close to the true power across the display range (series error only).
  for (float x : sweep(2000, -20, 4, false, 7)) {
    for (float e : {1 / 2.4f, 2.4f, 0.7f, 3.0f}) {
      const double want = std::pow(static_cast<double>(x), static_cast<double>(e));
      if (want > 1e37 || want < 1e-37) continue;
      EXPECT_NEAR(qv::look::repro_pow(x, e) / want, 1.0, 4e-6) << x << "^" << e;
    }
  }
  EXPECT_NEAR(qv::look::repro_pow(1e-40f, 0.5f), 1e-20, 1e-25) << "subnormal x is split exactly";
}

TEST(ShaderMath, SineIsCloseToSine) {
  EXPECT_TRUE(same(qv::look::repro_sin(0.0f), 0.0f));
  EXPECT_TRUE(same(qv::look::repro_sin(-0.0f), 0.0f)) << "the fused reduction turns -0 into +0";
  for (float x : sweep(4000, -10, 7, true, 11))
    EXPECT_NEAR(qv::look::repro_sin(x), std::sin(static_cast<double>(x)), 2e-6 + std::fabs(x) * 2e-7) << x;
}

// ---- GPU against CPU ---------------------------------------------------------------

class GpuMath : public qv::test::GpuTest {
 protected:
  // Runs `call` on rows of f32 arguments; one f32 per row back.
  std::vector<float> run(const WgslCall& call, const std::vector<float>& args, const std::string& root = shader_root) {
    std::vector<uint32_t> words;
    for (float a : args) words.push_back(bits_of(a));
    auto r = qv::look::run_wgsl_function(**gpu_, root, call, words);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
    std::vector<float> out;
    if (r.ok())
      for (uint32_t w : *r) out.push_back(from_bits(w));
    return out;
  }
};

const std::vector<float> edges = {0.0f, -0.0f, tiny, -tiny, 1e-40f, -1e-40f, smallest_normal, 1e-30f, 0.5f, 1.0f,
                                  -1.0f, 2.4f, 12.92f, 255.0f, 65504.0f, 65520.0f, 1e30f, 3.4e38f, -3.4e38f, inf,
                                  -inf, nan};

TEST_F(GpuMath, HarnessRejectsRaggedTables) {
  uint32_t words[3] = {0, 0, 0};
  auto r = qv::look::run_wgsl_function(**gpu_, shader_root, {"shared/wgsl/reproducibleMath.wgsl", "exact_div",
                                                             {Lane::f32, Lane::f32}, Lane::f32},
                                       words);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "inputs (3 words) are not whole rows of 2");
  auto bad = qv::look::run_wgsl_function(**gpu_, shader_root, {"shared/wgsl/missing.wgsl", "f", {Lane::f32}, Lane::f32},
                                         std::span<const uint32_t>(words, 1));
  EXPECT_FALSE(bad.ok()) << "an unknown module fails in the bundler";
}

// Every stage gives every row of a table longer than a line of the render
// stages' target, a result of four words per row.
TEST_F(GpuMath, HarnessRunsRowsInEveryStage) {
  std::vector<uint32_t> words;
  std::vector<float> want;
  for (uint32_t i = 0; i < 9000; ++i) {
    const float x = static_cast<float>(i), y = static_cast<float>(i % 700) * 0.5f;
    for (float w : {x, y, 16384.0f, 8192.0f}) words.push_back(bits_of(w));
    want.insert(want.end(), {x / 16384.0f * 2.0f - 1.0f, 1.0f - y / 8192.0f * 2.0f, 0.0f, 1.0f});
  }
  const char* names[] = {"compute", "fragment", "vertex", "interpolated"};
  for (qv::look::Stage stage : {qv::look::Stage::compute, qv::look::Stage::fragment, qv::look::Stage::vertex,
                                qv::look::Stage::interpolated}) {
    WgslCall call{"shared/wgsl/cellQuad.wgsl", "pixelClip", {Lane::vec2f, Lane::vec2f}, Lane::vec4f};
    call.stage = stage;
    auto r = qv::look::run_wgsl_function(**gpu_, shader_root, call, words);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(r->size(), want.size());
    int bad = 0;
    for (size_t i = 0; i < want.size(); ++i)
      if (!same(from_bits((*r)[i]), want[i]) && ++bad <= 5)
        ADD_FAILURE() << names[static_cast<int>(stage)] << " word " << i << ": "
                      << show(from_bits((*r)[i])) << " want " << show(want[i]);
    EXPECT_EQ(bad, 0);
  }
}

// A value read in the fragment through planeConstant4 has the bits that
// interpolating it, alike at every corner, gives: finite values of every
// size, both zeros, subnormals, both infinities and NaNs with payloads,
// signalling ones among them.
TEST_F(GpuMath, PlaneConstantIsWhatInterpolatingAConstantGives) {
  std::vector<uint32_t> words = {0x3fc00000u, 0xc0100000u, 0x477fe000u, 0x7f7fffffu, 0xff7fffffu, 0x00800000u,
                                 0x80800000u, 0x0da24260u, 0x00000000u, 0x80000000u, 0x7f800000u, 0xff800000u,
                                 0x7fc12345u, 0xffc00001u, 0x7fc00000u, 0x7f800001u, 0xffa00000u, 0x00000001u,
                                 0x807fffffu, 0x3f800000u};
  for (float v : sweep(64, -40, 40, true, 5)) words.push_back(bits_of(v));
  const std::string module = "shared/wgsl/planeConstant.wgsl";
  auto interpolated = qv::look::run_wgsl_function(
      **gpu_, shader_root, {module, "vec4f", {Lane::vec4f}, Lane::vec4f, qv::look::Stage::interpolated}, words);
  auto read = qv::look::run_wgsl_function(
      **gpu_, shader_root, {module, "planeConstant4", {Lane::vec4f}, Lane::vec4f, qv::look::Stage::fragment}, words);
  ASSERT_TRUE(interpolated.ok()) << interpolated.message();
  ASSERT_TRUE(read.ok()) << read.message();
  ASSERT_EQ(interpolated->size(), words.size());
  ASSERT_EQ(read->size(), words.size());
  int bad = 0;
  for (size_t i = 0; i < words.size(); ++i)
    if ((*interpolated)[i] != (*read)[i] && ++bad <= 10)
      ADD_FAILURE() << std::hex << "0x" << words[i] << ": interpolated 0x" << (*interpolated)[i] << ", read 0x"
                    << (*read)[i];
  EXPECT_EQ(bad, 0);
}

// The blur passes work their weights and weight sum out once per vertex and
// hand them to the pixels flat: the same bits as each pixel working them
// out, over sigmas across the range, the clamp, the step's knee at 4,
// infinities and NaN.
TEST_F(GpuMath, BlurTableFromTheVerticesHasThePixelsWeights) {
  std::vector<float> sigmas = {0.0f, 0.05f, 0.1f, 0.1000001f, 0.4f, 1.0f, 3.999999f, 4.0f, 4.000001f, 4.5f, 9.5f,
                               12.0f, 50.0f, 1e4f, 1e20f, 3.4e38f, inf, -1.0f, nan};
  for (float s : sweep(300, -4, 9, false, 17)) sigmas.push_back(s);
  std::vector<float> args;
  for (float s : sigmas)
    for (int k = 0; k <= 12; ++k) {
      args.push_back(s);
      args.push_back(static_cast<float>(k));
    }
  const std::vector<Lane> lanes = {Lane::f32, Lane::f32};
  auto by_taps = run({"graph/look/fixtures/blurTable.wgsl", "weight_by_taps", lanes, Lane::vec2f, qv::look::Stage::fragment},
                     args);
  auto by_table = run({"graph/look/fixtures/blurTable.wgsl", "weight_by_table", lanes, Lane::vec2f,
                       qv::look::Stage::vertex},
                      args);
  ASSERT_EQ(by_taps.size(), args.size());
  ASSERT_EQ(by_table.size(), args.size());
  int bad = 0, weighted = 0;
  for (size_t i = 0; i < by_taps.size(); ++i) {
    if (by_taps[i] > 0.0f && by_taps[i] < 1.0f) ++weighted;
    if (bits_of(by_taps[i]) != bits_of(by_table[i]) && ++bad <= 20)
      ADD_FAILURE() << "sigma " << show(args[i / 2 * 2]) << " tap " << args[i / 2 * 2 + 1]
                    << (i % 2 ? " sum" : " weight") << ": table " << show(by_table[i]) << " taps " << show(by_taps[i]);
  }
  EXPECT_GT(weighted, 2000) << "most rows hold weights strictly between 0 and 1";
}

// The unrolled blur reads the table's weights in tap order, -12 ... 12.
TEST_F(GpuMath, BlurTableTapsAreTheWeightsInTapOrder) {
  std::vector<float> args;
  for (float s : {0.1f, 1.0f, 4.5f, 9.5f, 16.5f, 50.0f, 1e4f})
    for (int j = 0; j <= 24; ++j) {
      args.push_back(s);
      args.push_back(static_cast<float>(j));
    }
  auto got = run({"graph/look/fixtures/blurTable.wgsl", "weight_in_tap_order", {Lane::f32, Lane::f32}, Lane::vec2f,
                  qv::look::Stage::fragment},
                 args);
  ASSERT_EQ(got.size(), args.size());
  int distinct = 0;
  for (size_t i = 0; i < got.size(); i += 2) {
    EXPECT_EQ(bits_of(got[i]), bits_of(got[i + 1])) << "sigma " << args[i] << " tap " << args[i + 1] - 12;
    if (i >= 2 && args[i] == args[i - 2] && got[i] != got[i - 2]) ++distinct;
  }
  EXPECT_GT(distinct, 100) << "neighbouring taps mostly differ in weight";
}

// Plain multiply-adds must stay unfused on the GPU, and exact_fma must be
// fused, for the shared arithmetic to match its CPU twin.
TEST_F(GpuMath, MultiplyAddIsNotContracted) {
  std::vector<float> args;
  for (float a : sweep(300, -3, 3, true, 3))
    for (float b : {1.055f, 0.213f, 3.3333333f}) {
      args.push_back(a);
      args.push_back(b);
      args.push_back(-0.055f);
    }
  const std::string root = QV_TEST_FIXTURES;
  auto plain = run({"probe.wgsl", "plain_mul_add", {Lane::f32, Lane::f32, Lane::f32}, Lane::f32}, args, root);
  auto split = run({"probe.wgsl", "split_mul_add", {Lane::f32, Lane::f32, Lane::f32}, Lane::f32}, args, root);
  auto fused = run({"shared/wgsl/exactFma.wgsl", "exact_fma", {Lane::f32, Lane::f32, Lane::f32}, Lane::f32}, args);
  ASSERT_EQ(plain.size(), args.size() / 3);
  ASSERT_EQ(fused.size(), args.size() / 3);
  int plain_diff = 0, split_diff = 0, fused_diff = 0, fused_vs_unfused = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    const float a = args[3 * i], b = args[3 * i + 1], c = args[3 * i + 2];
    const float unfused = a * b + c;
    const float f = std::fma(a, b, c);
    plain_diff += !same(plain[i], unfused);
    split_diff += !same(split[i], unfused);
    fused_diff += !same(fused[i], f);
    fused_vs_unfused += !same(f, unfused);
  }
  ASSERT_GT(fused_vs_unfused, 10) << "the table must tell fused from unfused";
  EXPECT_EQ(plain_diff, 0) << "a * b + c was contracted on the GPU";
  EXPECT_EQ(split_diff, 0) << "a product kept in a let was contracted on the GPU";
  EXPECT_EQ(fused_diff, 0) << "exact_fma is not fused";
}

TEST_F(GpuMath, ExactFmaMatchesFusedMultiplyAdd) {
  std::vector<float> vals = edges;
  for (float v : {1.0f + 0x1p-23f, 1.0f - 0x1p-24f, -1.0f - 0x1p-23f, 0x1p-63f, 0x1p63f, 0x1p-75f, 0x1p-100f,
                  3.0f, -3.0f, 0.1f, 1e-20f, 1e20f, 0x1.fffffep127f, -0x1.fffffep127f, 0x1p-149f * 3})
    vals.push_back(v);
  std::vector<float> in;
  for (float a : vals)
    for (float b : vals)
      for (float c : vals) {
        in.push_back(a);
        in.push_back(b);
        in.push_back(c);
      }
  // Near-cancellation: c close to -a*b, and subnormal results.
  auto as = sweep(3000, -70, 70, true, 21), bs = sweep(3000, -70, 70, true, 23), cs = sweep(3000, -140, 140, true, 25);
  for (size_t i = 0; i < as.size(); ++i) {
    const float a = as[i], b = bs[i];
    for (float c : {cs[i], -(a * b), -(a * b) * (1.0f + 0x1p-22f), 0x1p-149f, -(a * b) + cs[i] * 0x1p-30f}) {
      in.push_back(a);
      in.push_back(b);
      in.push_back(c);
    }
    const float sa = a * 0x1p-75f, sb = b * 0x1p-60f;
    in.push_back(sa);
    in.push_back(sb);
    in.push_back(cs[i] * 0x1p-140f);
  }
  auto gpu = run({"shared/wgsl/exactFma.wgsl", "exact_fma", {Lane::f32, Lane::f32, Lane::f32}, Lane::f32}, in);
  ASSERT_EQ(gpu.size(), in.size() / 3);
  int bad = 0;
  for (size_t i = 0; i < gpu.size(); ++i) {
    const float want = std::fma(in[3 * i], in[3 * i + 1], in[3 * i + 2]);
    if (!same(gpu[i], want) && ++bad <= 20)
      ADD_FAILURE() << show(in[3 * i]) << " * " << show(in[3 * i + 1]) << " + " << show(in[3 * i + 2]) << ": gpu "
                    << show(gpu[i]) << " want " << show(want);
  }
  EXPECT_EQ(bad, 0) << "of " << gpu.size();
}

TEST_F(GpuMath, RoundHalfMatchesBitForBit) {
  std::vector<float> in = edges;
  for (float v : {1.0f + 0x1p-11f, 1.0f + 3 * 0x1p-11f, 65519.996f, 0x1p-14f, 0x1p-24f, 0x1p-25f, 3 * 0x1p-25f,
                  0x1p-14f - 0x1p-25f, -(1.0f + 0x1p-11f), 2049.0f, 2051.0f})
    in.push_back(v);
  for (float v : sweep(3000, -30, 17, true, 5)) in.push_back(v);
  auto gpu = run({"shared/wgsl/half.wgsl", "round_half", {Lane::f32}, Lane::f32}, in);
  ASSERT_EQ(gpu.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i)
    EXPECT_TRUE(same(gpu[i], qv::look::round_half(in[i]))) << show(in[i]) << " gpu " << show(gpu[i]);
}

TEST_F(GpuMath, ExactDivisionMatchesBitForBit) {
  std::vector<float> in;
  for (float a : edges)
    for (float b : edges) {
      in.push_back(a);
      in.push_back(b);
    }
  auto xs = sweep(2000, -40, 40, true, 9), ys = sweep(2000, -40, 40, true, 13);
  for (size_t i = 0; i < xs.size(); ++i) {
    in.push_back(xs[i]);
    in.push_back(ys[i]);
  }
  // Operands across the whole range, past the moderate one.
  auto wide_x = sweep(1000, -149, 127, true, 17), wide_y = sweep(1000, -149, 127, true, 19);
  for (size_t i = 0; i < wide_x.size(); ++i) {
    in.push_back(wide_x[i]);
    in.push_back(wide_y[i]);
  }
  // The moderate form takes the float steps where it can: the same bits.
  for (const char* name : {"exact_div", "exact_div_moderate"}) {
    auto gpu = run({"shared/wgsl/reproducibleMath.wgsl", name, {Lane::f32, Lane::f32}, Lane::f32}, in);
    ASSERT_EQ(gpu.size(), in.size() / 2) << name;
    for (size_t i = 0; i < gpu.size(); ++i)
      EXPECT_TRUE(same(gpu[i], qv::look::exact_div(in[2 * i], in[2 * i + 1])))
          << name << ": " << show(in[2 * i]) << " / " << show(in[2 * i + 1]) << " gpu " << show(gpu[i]);
  }
}

// The floor and rounding of a quotient take the plain quotient only where it
// is clear of the step; each must equal floor / round of exact_div, lane by
// lane, also where the other lane sends the pair down the exact path.
TEST_F(GpuMath, FloorAndRoundOfExactDivisionMatch) {
  std::vector<std::pair<float, float>> cases = {
      {0.0f, 3.0f},   {-0.0f, 3.0f},  {0.0f, -3.0f}, {-0.0f, -0.1f}, {tiny, 3.0f},   {-tiny, 3.0f},
      {tiny, 0.5f},   {-tiny, -0.5f}, {1e-40f, 7.0f}, {3.0f, tiny},  {-3.0f, tiny},  {1.0f, 0.0f},
      {-1.0f, 0.0f},  {0.0f, 0.0f},   {inf, 2.0f},   {-inf, 2.0f},   {2.0f, inf},    {-2.0f, inf},
      {inf, inf},     {nan, 2.0f},    {2.0f, nan},   {3e38f, 0.5f},  {-3e38f, 0.5f}, {1e30f, 1e-10f}};
  // Quotients a few ulps either side of whole numbers and halves, a 256th
  // and a 64th from them, and by |q| near 4096, for divisors that round.
  for (float b : {3.0f, 0.1f, 7.3f, -2.5f, 1e-3f, 12.92f, -0.7f}) {
    for (float n : {-4097.0f, -4096.0f, -4095.0f, -3.0f, -1.0f, 0.0f, 1.0f, 2.0f, 17.0f, 4095.0f, 4096.0f}) {
      for (float step : {0.0f, 0.5f, 1.0f / 256.0f, -1.0f / 256.0f, 0.5f + 1.0f / 256.0f, 0.5f - 1.0f / 256.0f,
                         1.0f / 64.0f, -1.0f / 64.0f, 0.5f + 1.0f / 64.0f, 0.5f - 1.0f / 64.0f}) {
        const float a = (n + step) * b;
        float below = a, above = a;
        cases.push_back({a, b});
        for (int k = 0; k < 4; ++k) {
          below = std::nextafter(below, -inf);
          above = std::nextafter(above, inf);
          cases.push_back({below, b});
          cases.push_back({above, b});
        }
      }
    }
  }
  auto xs = sweep(800, -20, 13, true, 41), ys = sweep(800, -8, 8, true, 43);
  for (size_t i = 0; i < xs.size(); ++i) cases.push_back({xs[i], ys[i]});
  // Each case in the x lane and the y lane, beside a lane clear of both
  // steps (3.25 / 1) and beside itself.
  const std::pair<float, float> clear = {3.25f, 1.0f};
  std::vector<float> in;
  auto row = [&](std::pair<float, float> x, std::pair<float, float> y) {
    in.insert(in.end(), {x.first, y.first, x.second, y.second});
  };
  for (const auto& c : cases) {
    row(c, clear);
    row(clear, c);
    row(c, c);
  }
  row(clear, clear);
  const WgslCall floor_call{"shared/wgsl/reproducibleMath.wgsl", "exact_div_floor", {Lane::vec2f, Lane::vec2f},
                            Lane::vec2f};
  const WgslCall round_call{"shared/wgsl/reproducibleMath.wgsl", "exact_div_round", {Lane::vec2f, Lane::vec2f},
                            Lane::vec2f};
  auto floors = run(floor_call, in);
  auto rounds = run(round_call, in);
  std::vector<float> lanes;  // a, b per lane
  for (size_t i = 0; i < in.size(); i += 4) lanes.insert(lanes.end(), {in[i], in[i + 2], in[i + 1], in[i + 3]});
  auto quotients = run({"shared/wgsl/reproducibleMath.wgsl", "exact_div", {Lane::f32, Lane::f32}, Lane::f32}, lanes);
  ASSERT_EQ(floors.size(), lanes.size() / 2);
  ASSERT_EQ(rounds.size(), lanes.size() / 2);
  ASSERT_EQ(quotients.size(), lanes.size() / 2);
  int bad = 0;
  for (size_t i = 0; i < quotients.size(); ++i) {
    const float q = quotients[i];
    const float want_floor = std::floor(q), want_round = std::nearbyint(q);  // ties to even, as WGSL round
    // exact_div(-0, b) is +0 for b > 0 (its residual step adds +0 to -0),
    // where the plain quotient keeps -0: either zero is the same step.
    const bool minus_zero = bits_of(lanes[2 * i]) == 0x80000000u;
    auto agrees = [&](float got, float want) { return same(got, want) || (minus_zero && want == 0 && got == 0); };
    if ((!agrees(floors[i], want_floor) || !agrees(rounds[i], want_round)) && ++bad <= 20)
      ADD_FAILURE() << show(lanes[2 * i]) << " / " << show(lanes[2 * i + 1]) << ": exact_div " << show(q) << " floor "
                    << show(floors[i]) << " round " << show(rounds[i]);
  }
  EXPECT_EQ(bad, 0) << "of " << quotients.size();
}

TEST_F(GpuMath, PowerMatchesBitForBit) {
  std::vector<float> in;
  const std::vector<float> exps = {0.0f, -0.0f, 1.0f, 1 / 2.4f, 2.4f, 0.5f, -0.5f, 3.7f, 1e-4f, 1e4f, -200.0f, inf,
                                   -inf, nan};
  for (float x : edges)
    for (float e : exps) {
      in.push_back(x);
      in.push_back(e);
    }
  for (float x : sweep(1500, -40, 3, false, 17))
    for (float e : {1 / 2.4f, 2.4f, 10000.0f, 0.3f}) {
      in.push_back(x);
      in.push_back(e);
    }
  auto gpu = run({"shared/wgsl/reproducibleMath.wgsl", "repro_pow", {Lane::f32, Lane::f32}, Lane::f32}, in);
  ASSERT_EQ(gpu.size(), in.size() / 2);
  for (size_t i = 0; i < gpu.size(); ++i)
    EXPECT_TRUE(same(gpu[i], qv::look::repro_pow(in[2 * i], in[2 * i + 1])))
        << show(in[2 * i]) << " ^ " << show(in[2 * i + 1]) << " gpu " << show(gpu[i]);
}

// The sine and its held form, which must give the same bits for every
// argument: the sweep is the moderate range, whole and half turns reduce to
// little or nothing (where the held steps fall back).
TEST_F(GpuMath, SineMatchesBitForBit) {
  std::vector<float> in = edges;
  for (float v : {1.5707963f, 1.5707964f, -1.5707964f, 3.1415927f, 6.2831855f, 100.0f, 43758.5453f})
    in.push_back(v);
  for (float v : sweep(4000, -20, 20, true, 19)) in.push_back(v);
  for (int k = 1; k <= 64; ++k)
    for (float v : {f32(k * 3.14159265358979), f32(k * 6.28318530717959), -f32(k * 6.28318530717959)})
      in.push_back(v);
  for (const char* entry : {"repro_sin", "repro_sin_held"}) {
    auto gpu = run({"shared/wgsl/reproducibleMath.wgsl", entry, {Lane::f32}, Lane::f32}, in);
    ASSERT_EQ(gpu.size(), in.size()) << entry;
    for (size_t i = 0; i < in.size(); ++i)
      EXPECT_TRUE(same(gpu[i], qv::look::repro_sin(in[i]))) << entry << " " << show(in[i]) << " gpu " << show(gpu[i]);
  }
}

// The finish's grain and paper hash: one fused sum, then the reproducible
// sine; every cell must land on the same 1/65536 step as on the CPU.
float cell_hash(float x, float y, float seed) {
  const float arg = std::fma(x, f32(12.9898), y * f32(78.233)) + seed * f32(37.719);
  const float product = qv::look::repro_sin(arg) * f32(43758.5453);
  const float f = product - std::floor(product);
  return std::floor(f * 65536.0f) / 65536.0f;
}

TEST_F(GpuMath, CellHashMatchesBitForBit) {
  std::vector<float> in;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x)
      for (float seed : {51.0f, 73.0f, 113.0f}) {
        in.push_back(static_cast<float>(x * 7 - 20));
        in.push_back(static_cast<float>(y * 13));
        in.push_back(seed);
      }
  for (float v : {0.0f, -0.0f, 1e6f, 3840.0f, 2160.0f}) {
    in.push_back(v);
    in.push_back(v);
    in.push_back(113.0f);
  }
  auto gpu = run({"graph/look/lookColor.wgsl", "look_hash", {Lane::vec2f, Lane::f32}, Lane::f32}, in);
  ASSERT_EQ(gpu.size(), in.size() / 3);
  int bad = 0;
  for (size_t i = 0; i < gpu.size(); ++i) {
    const float want = cell_hash(in[3 * i], in[3 * i + 1], in[3 * i + 2]);
    if (!same(gpu[i], want) && ++bad <= 10)
      ADD_FAILURE() << in[3 * i] << "," << in[3 * i + 1] << " seed " << in[3 * i + 2] << ": gpu " << gpu[i] << " cpu "
                    << want;
  }
  EXPECT_EQ(bad, 0);
}

// The seeded noise at coordinates that are not whole: fractions, negatives,
// large values and products that round, each with the seed from the buffer
// and again with a literal seed (the effects' form, which the compiler folds
// into the sum first).
TEST_F(GpuMath, SeededNoiseMatchesBitForBit) {
  struct Row {
    float x, y;
    const char* why;
  } rows[] = {
      {13.515625f, 1.0f, "a fraction on a whole tick"},
      {0.5f, 0.25f, "binary fractions"},
      {0.1f, 0.3f, "decimal fractions, inexact products"},
      {-7.75f, 3.0f, "a negative fraction"},
      {-0.0f, -12.125f, "negative zero and a negative row"},
      {1234.5678f, 0.001f, "a large coordinate"},
      {65535.5f, -4095.25f, "far from the origin"},
      {0x1p-20f, 0x1p-30f, "tiny coordinates"},
      {0.999999940f, 1.00000012f, "one ulp either side of one"},
      {3840.0f, 2160.0f, "whole numbers still agree"},
      {173.0f * 0.4375f, 41.0f, "a scaled draw, as a re-dye reads it"},
  };
  const float seeds[] = {7, 13, 17, 23, 29, 41, 53, 61, 91};
  std::vector<float> runtime, literal;
  std::vector<float> want;
  std::vector<std::string> why;
  auto add = [&](float x, float y, uint32_t s, const std::string& text) {
    runtime.insert(runtime.end(), {x, y, seeds[s]});
    literal.insert(literal.end(), {from_bits(s), x, y});
    want.push_back(qv::look::seeded_noise_xy(x, y, seeds[s]));
    why.push_back(text);
  };
  for (uint32_t s = 0; s < std::size(seeds); ++s) {
    for (const Row& r : rows) add(r.x, r.y, s, r.why);
    const auto xs = sweep(150, -10, 16, true, 31 + s), ys = sweep(150, -10, 12, true, 37 + s);
    for (size_t i = 0; i < xs.size(); ++i) add(xs[i], std::floor(ys[i]) + 0.5f * (i % 3), s, "swept");
  }
  auto by_buffer = run({"shared/wgsl/seededNoise.wgsl", "seededNoiseXY", {Lane::f32, Lane::f32, Lane::f32}, Lane::f32},
                       runtime);
  auto by_literal = run({"graph/look/fixtures/seededNoiseSeeds.wgsl", "seeded_noise_literal",
                         {Lane::u32, Lane::f32, Lane::f32}, Lane::f32},
                        literal);
  ASSERT_EQ(by_buffer.size(), want.size());
  ASSERT_EQ(by_literal.size(), want.size());
  int bad = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const float x = runtime[3 * i], y = runtime[3 * i + 1], seed = runtime[3 * i + 2];
    for (const auto& [how, got] : {std::pair{"seed from the buffer", by_buffer[i]}, std::pair{"literal seed", by_literal[i]}})
      if (!same(got, want[i]) && ++bad <= 20)
        ADD_FAILURE() << how << ": " << show(x) << ", " << show(y) << " seed " << seed << " (" << why[i]
                      << "): gpu " << show(got) << " cpu " << show(want[i]);
  }
  EXPECT_EQ(bad, 0) << "of " << 2 * want.size();
  EXPECT_TRUE(same(qv::look::seeded_noise_xy(13.515625f, 1.0f, 29.0f), 0.348144531f))
      << "the sum is rounded at each step: 1347.64929, not 1347.64941";
}

}  // namespace
