// The exact arithmetic's emulated fma against std::fma: its C++ model on
// many rows, the shader on millions in one dispatch for both ways it is
// built, and the native path where the probe's answer is forced.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

#include "render/gpu/gpu.h"
#include "render/gpu/gpu_testing.h"
#include "render/graph/look/wgsl_harness.h"
#include "render/shared/wgsl/exact_fma_model.h"

namespace {

using qv::look::Lane;
using qv::test::FmaRow;
using qv::test::same_float;

const std::string shader_root = QV_SOURCE_DIR "/engine/render";

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float value(uint32_t b) { return std::bit_cast<float>(b); }

// Fails the test for the first few rows that differ from std::fma; the count.
size_t mismatches(const std::vector<FmaRow>& rows, const std::vector<float>& got, const char* what) {
  size_t bad = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const FmaRow& r = rows[i];
    const float want = std::fma(r.a, r.b, r.c);
    if (!same_float(got[i], want) && ++bad <= 10)
      ADD_FAILURE() << what << ": " << std::hexfloat << r.a << " * " << r.b << " + " << r.c << " gives " << got[i]
                    << ", fused " << want;
  }
  return bad;
}

TEST(ExactFmaModel, MatchesFusedMultiplyAdd) {
  const auto rows = qv::test::fma_rows(400000, 11);
  for (bool subnormals : {false, true}) {
    std::vector<float> got;
    got.reserve(rows.size());
    for (const FmaRow& r : rows) got.push_back(qv::test::exact_fma_model(r.a, r.b, r.c, subnormals));
    EXPECT_EQ(mismatches(rows, got, subnormals ? "model, subnormals kept" : "model, subnormals flushed"), 0u)
        << "of " << rows.size();
  }
}

TEST(ExactFmaModel, RowsReachEveryPath) {
  const auto rows = qv::test::fma_rows(20000, 3);
  size_t subnormal = 0, overflow = 0, cancel = 0, ties = 0, far = 0;
  for (const FmaRow& r : rows) {
    const float f = std::fma(r.a, r.b, r.c);
    subnormal += std::fpclassify(f) == FP_SUBNORMAL;
    overflow += std::isinf(f) && std::isfinite(r.a) && std::isfinite(r.b) && std::isfinite(r.c);
    cancel += f == 0.0f && r.c != 0.0f && r.a * r.b != 0.0f;
    ties += f != r.a * r.b + r.c;
    far += std::isfinite(f) && f == r.c && r.a * r.b != 0.0f;
  }
  EXPECT_GT(subnormal, 5000u);
  EXPECT_GT(overflow, 1000u);
  EXPECT_GT(cancel, 100u) << "exact cancellations";
  EXPECT_GT(ties, 20000u) << "rows where one rounding and two differ";
  EXPECT_GT(far, 1000u) << "rows where c is the whole answer";
}

class ExactFmaGpu : public qv::test::GpuTest {
 protected:
  static std::vector<float> run(qv::Gpu& gpu, const std::vector<FmaRow>& rows) {
    std::vector<uint32_t> in;
    in.reserve(rows.size() * 3);
    for (const FmaRow& r : rows) in.insert(in.end(), {bits(r.a), bits(r.b), bits(r.c)});
    auto out = qv::look::run_wgsl_function(
        gpu, shader_root, {"shared/wgsl/exactFma.wgsl", "exact_fma", {Lane::f32, Lane::f32, Lane::f32}, Lane::f32}, in);
    EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.message());
    std::vector<float> got;
    if (out.ok())
      for (uint32_t w : *out) got.push_back(value(w));
    got.resize(rows.size());
    return got;
  }
};

// Millions of rows in one dispatch, as the probe built the context
// (lavapipe's compute shaders keep subnormals, so exact_fma(a, b, 0) is the
// plain product there), and again as a context that flushes them builds it,
// which is the path of render programs.
TEST_F(ExactFmaGpu, EmulationMatchesFusedMultiplyAdd) {
  ASSERT_FALSE(gpu().arithmetic().native_fma) << "this adapter splits fma; the emulation is under test";
  const auto rows = qv::test::fma_rows(250000, 29);
  ASSERT_GT(rows.size(), 2000000u);
  EXPECT_EQ(mismatches(rows, run(gpu(), rows), "probed context"), 0u) << "of " << rows.size();

  qv::GpuOptions options;
  options.pipeline_cache = false;
  options.arithmetic = qv::ShaderArithmetic{false, false, false};
  auto flushing = qv::Gpu::create(options);
  ASSERT_TRUE(flushing.ok()) << flushing.message();
  EXPECT_EQ(mismatches(rows, run(**flushing, rows), "subnormals assumed flushed"), 0u) << "of " << rows.size();
}

// A context told that fma() rounds once builds the native path; lavapipe's
// fma() rounds twice, so this adapter shows which path ran.
TEST_F(ExactFmaGpu, ForcedNativeAnswerSelectsFma) {
  qv::GpuOptions options;
  options.pipeline_cache = false;
  options.arithmetic = qv::ShaderArithmetic{true, true, true};
  auto native = qv::Gpu::create(options);
  ASSERT_TRUE(native.ok()) << native.message();
  const float a = 1.0f + 0x1p-23f, c = -(1.0f + 0x1p-22f);
  const std::vector<FmaRow> row = {{a, a, c}};
  EXPECT_EQ(run(**native, row)[0], 0.0f) << "fma() as the adapter computes it: two roundings";
  EXPECT_EQ(run(gpu(), row)[0], 0x1p-46f) << "the emulation: one rounding";
}

}  // namespace
