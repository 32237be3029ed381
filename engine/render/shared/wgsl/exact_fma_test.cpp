// The exact arithmetic's emulated fma against std::fma: its C++ model on
// many rows, the shader on millions in one dispatch for both ways it is
// built, and the native path where the probe's answer is forced.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/gpu/gpu_testing.h"
#include "render/graph/look/wgsl_harness.h"
#include "render/shared/wgsl/exact_fma_model.h"

namespace {

using qv::look::Lane;
using qv::test::FmaRow;
using qv::test::same_float;

const std::string shader_root = QV_SOURCE_DIR "/engine/render";

// A fresh folder holding a probe program's `file`, beside the shared
// library it imports.
std::filesystem::path probe_folder(const std::string& tag, const std::string& file, const std::string& text) {
  const auto root = qv::test::fresh_temp_folder(tag);
  std::filesystem::create_directory_symlink(std::filesystem::path(shader_root) / "shared", root / "shared");
  std::ofstream(root / file) << text;
  return root;
}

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

// Rows of random operands with the biased exponents listed (signs and
// significands from a fixed seed), four for each triple: as drawn, with
// c = -(a b), with c one step from that towards 0, and as drawn again with
// a zero a beside it.
std::vector<FmaRow> edge_rows(uint32_t seed, std::initializer_list<uint32_t> a_exponents,
                              std::initializer_list<uint32_t> b_exponents,
                              std::initializer_list<uint32_t> c_exponents) {
  std::vector<FmaRow> rows;
  uint32_t state = seed;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  auto at = [&next](uint32_t biased) { return value((next() & 0x807fffffu) | (biased << 23)); };
  for (uint32_t ea : a_exponents)
    for (uint32_t eb : b_exponents)
      for (uint32_t ec : c_exponents)
        for (int k = 0; k < 4; ++k) {
          const float a = at(ea), b = at(eb);
          float c = at(ec);
          if (k == 1) c = -(a * b);
          if (k == 2) c = std::nextafter(-(a * b), 0.0f);
          rows.push_back({a, b, c});
          if (k == 3) rows.push_back({0.0f, b, c});
        }
  return rows;
}

class ExactFmaGpu : public qv::test::GpuTest {
 protected:
  // A context built as one whose plain steps flush subnormals: the path of
  // render programs.
  static qv::Result<std::shared_ptr<qv::Gpu>> flushing_gpu() {
    qv::GpuOptions options;
    options.pipeline_cache = false;
    options.arithmetic = qv::ShaderArithmetic{false, false, false};
    return qv::Gpu::create(options);
  }

  // `call` on the input words, its result words read as floats: empty
  // where it failed.
  static std::vector<float> run_words(qv::Gpu& gpu, const std::string& root, const qv::look::WgslCall& call,
                                      const std::vector<uint32_t>& in) {
    auto out = qv::look::run_wgsl_function(gpu, root, call, in);
    EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.message());
    std::vector<float> got;
    if (out.ok())
      for (uint32_t w : *out) got.push_back(value(w));
    return got;
  }

  // exact_fma_short3 (x, w, y) in `stage`.
  static qv::look::WgslCall short3_call(qv::look::Stage stage) {
    return {"shared/wgsl/exactFma.wgsl", "exact_fma_short3", {Lane::vec3f, Lane::f32, Lane::vec3f}, Lane::vec3f,
            stage};
  }

  // `function` (a, b, c) of `module` on `rows`, one float a row: empty where
  // it failed.
  static std::vector<float> run(qv::Gpu& gpu, const std::vector<FmaRow>& rows, const char* function = "exact_fma",
                                qv::look::Stage stage = qv::look::Stage::compute,
                                const std::string& root = shader_root,
                                const std::string& module = "shared/wgsl/exactFma.wgsl") {
    std::vector<uint32_t> in;
    in.reserve(rows.size() * 3);
    for (const FmaRow& r : rows) in.insert(in.end(), {bits(r.a), bits(r.b), bits(r.c)});
    qv::look::WgslCall call{module, function, {Lane::f32, Lane::f32, Lane::f32}, Lane::f32};
    call.stage = stage;
    return run_words(gpu, root, call, in);
  }

  // `function` against std::fma on `rows`, as the probe built the context
  // and as a context that flushes subnormals builds it.
  void expect_fused_both_ways(const std::vector<FmaRow>& rows, const char* function, const std::string& what) {
    auto flushing = flushing_gpu();
    ASSERT_TRUE(flushing.ok()) << flushing.message();
    for (qv::Gpu* context : {&gpu(), flushing->get()}) {
      const std::string where = what + (context == &gpu() ? ", probed context" : ", flushing context");
      const auto got = run(*context, rows, function);
      ASSERT_EQ(got.size(), rows.size()) << where;
      EXPECT_EQ(mismatches(rows, got, where.c_str()), 0u) << "of " << rows.size();
    }
  }

  // expect_fused_both_ways on `rows`, then `function` against std::fma on
  // `fragment_rows` in the fragments of a flushing context.
  void expect_fused_with_fragments(const std::vector<FmaRow>& rows, const std::vector<FmaRow>& fragment_rows,
                                   const char* function, const std::string& what) {
    expect_fused_both_ways(rows, function, what);
    auto flushing = flushing_gpu();
    ASSERT_TRUE(flushing.ok()) << flushing.message();
    const auto got = run(**flushing, fragment_rows, function, qv::look::Stage::fragment);
    ASSERT_EQ(got.size(), fragment_rows.size());
    const std::string where = what + ", flushing fragments";
    EXPECT_EQ(mismatches(fragment_rows, got, where.c_str()), 0u) << "of " << fragment_rows.size();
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
  const auto probed = run(gpu(), rows);
  ASSERT_EQ(probed.size(), rows.size());
  EXPECT_EQ(mismatches(rows, probed, "probed context"), 0u) << "of " << rows.size();

  auto flushing = flushing_gpu();
  ASSERT_TRUE(flushing.ok()) << flushing.message();
  const auto flushed = run(**flushing, rows);
  ASSERT_EQ(flushed.size(), rows.size());
  EXPECT_EQ(mismatches(rows, flushed, "subnormals assumed flushed"), 0u) << "of " << rows.size();
}

// Shaders mostly call exact_fma with literal operands (a noise's seed times
// its constant, a step times a scale), which the compiler folds before it
// sees the emulation. A generated module makes each operand pair a literal
// of one switch case; the third operand comes from the buffer, so the
// folded constants meet runtime values. Both operand positions are checked:
// (k1, k2, x) and (k1, x, k2), through exact_fma and exact_fma_moderate.
TEST_F(ExactFmaGpu, LiteralOperandsStayFused) {
  struct Pair {
    float a, b;
    const char* why;
  };
  std::vector<Pair> pairs = {
      {29.0f, 37.719f, "a whole seed times the noise's seed constant"},
      {17.0f, 12.9898f, "a whole coordinate weight"},
      {0.35f, 78.233f, "a fraction times a weight"},
      {173.0f, 43758.5453f, "the noise's final scale"},
      {-3.0f, 6.2831855f, "a negative whole number times 2 pi"},
      {0.1f, 0.15915494f, "two inexact fractions"},
      {1.6f, 1.442695f, "a scale times log2(e)"},
      {1.0f, 78.233f, "one operand is one: an exact product"},
      {0x1p-30f, 3.3333333f, "a small power of two"},
      {12345.678f, -0.0009765625f, "large times small"},
  };
  uint32_t state = 5;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  auto spread = [&next](int binades) {
    const float m = 1.0f + static_cast<float>(next() >> 9) / 8388608.0f;
    const float v = std::ldexp(m, static_cast<int>(next() % (2 * binades)) - binades);
    return (next() & 1u) ? -v : v;
  };
  for (int i = 0; i < 20; ++i) pairs.push_back({spread(10), spread(10), "random operands"});

  std::string text = "//! import \"shared/wgsl/exactFma.wgsl\"\n\n";
  for (const auto& [function, form] : {std::pair{"product_first", "exact_fma(%.9ef, %.9ef, x)"},
                                       std::pair{"addend_last", "exact_fma(%.9ef, x, %.9ef)"},
                                       std::pair{"moderate_product_first", "exact_fma_moderate(%.9ef, %.9ef, x)"},
                                       std::pair{"moderate_addend_last", "exact_fma_moderate(%.9ef, x, %.9ef)"}}) {
    text += std::string("fn ") + function + "(i: u32, x: f32) -> f32 {\n";
    text += "  switch (i) {\n";
    for (size_t i = 0; i < pairs.size(); ++i) {
      char call[128], line[256];
      std::snprintf(call, sizeof call, form, static_cast<double>(pairs[i].a), static_cast<double>(pairs[i].b));
      std::snprintf(line, sizeof line, "    case %zuu: { return %s; }\n", i, call);
      text += line;
    }
    text += "    default: { return 0.0; }\n  }\n}\n\n";
  }
  const auto root = probe_folder("literal_fma", "literals.wgsl", text);

  // Per pair: zero, values across 40 binades, and near-cancellations.
  std::vector<uint32_t> in;
  std::vector<float> want_first, want_last;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const float a = pairs[i].a, b = pairs[i].b;
    for (int j = 0; j < 160; ++j) {
      float x = spread(20);
      if (j == 0) x = 0.0f;
      if (j % 8 == 1) x = -(a * b) * (1.0f + std::ldexp(1.0f, -static_cast<int>(next() % 24)));
      if (j % 8 == 2) x = -(a * b);
      in.insert(in.end(), {static_cast<uint32_t>(i), bits(x)});
      want_first.push_back(std::fma(a, b, x));
      want_last.push_back(std::fma(a, x, b));
    }
  }
  // As the probe built the context, and as a context that flushes
  // subnormals (the path of render programs) builds it.
  auto flushing = flushing_gpu();
  ASSERT_TRUE(flushing.ok()) << flushing.message();
  for (qv::Gpu* context : {&gpu(), flushing->get()})
    for (const auto& [function, want] :
         {std::pair{"product_first", &want_first}, std::pair{"addend_last", &want_last},
          std::pair{"moderate_product_first", &want_first}, std::pair{"moderate_addend_last", &want_last}}) {
      auto out = qv::look::run_wgsl_function(*context, root.string(),
                                             {"literals.wgsl", function, {Lane::u32, Lane::f32}, Lane::f32}, in);
      ASSERT_TRUE(out.ok()) << out.message();
      ASSERT_EQ(out->size(), want->size());
      size_t bad = 0;
      for (size_t n = 0; n < want->size(); ++n) {
        const Pair& p = pairs[in[2 * n]];
        const float got = value((*out)[n]);
        if (!same_float(got, (*want)[n]) && ++bad <= 10)
          ADD_FAILURE() << function << " " << std::hexfloat << p.a << ", " << p.b << " (" << p.why << ") with "
                        << value(in[2 * n + 1]) << ": gpu " << got << ", fused " << (*want)[n];
      }
      EXPECT_EQ(bad, 0u) << function << ": of " << want->size();
    }
}

// exact_fma_moderate on the rows that reach every path, and on operands at
// the edges of its unscaled range (exponents just inside and just outside
// each bound, zero products, cancellations, addends from the subnormals to
// past 2^126), as the probe built the context and as a flushing one; the
// edges also in the fragments of that one, where lavapipe flushes.
TEST_F(ExactFmaGpu, ModerateOperandsMatchFusedMultiplyAdd) {
  const std::vector<FmaRow> edges =
      edge_rows(17, {0u, 1u, 2u, 23u, 24u, 25u, 40u, 126u, 127u, 128u, 200u, 240u, 241u, 242u, 255u},
                {0u, 1u, 23u, 24u, 46u, 47u, 48u, 100u, 127u, 133u, 134u, 135u, 241u, 242u, 255u},
                {0u, 1u, 23u, 24u, 25u, 100u, 127u, 200u, 251u, 252u, 253u, 254u});
  auto rows = qv::test::fma_rows(40000, 31);
  rows.insert(rows.end(), edges.begin(), edges.end());
  expect_fused_with_fragments(rows, edges, "exact_fma_moderate", "moderate");
}

// exact_fma_float on the operands it is for: those rd_moderate accepts,
// among the test rows and at the edges of the unscaled range (exponents
// just inside each bound, zero products, cancellations), each also with an
// addend of +0 and -0 (the product rounded once), as the probe built the
// context and as a flushing one, and in the flushing one's fragments.
TEST_F(ExactFmaGpu, FloatStepsMatchFusedMultiplyAddOnModerateOperands) {
  // rd_moderate, from the exponent fields.
  const auto moderate = [](const FmaRow& r) {
    const uint32_t ab = bits(r.a), bb = bits(r.b), cb = bits(r.c);
    const uint32_t ea = (ab >> 23) & 0xffu, eb = (bb >> 23) & 0xffu, ec = (cb >> 23) & 0xffu;
    const bool az = (ab & 0x7fffffffu) == 0, bz = (bb & 0x7fffffffu) == 0, cz = (cb & 0x7fffffffu) == 0;
    const bool a_ok = az || ea - 24u <= 217u, b_ok = bz || eb - 24u <= 217u;
    const bool p_ok = az || bz || ea + eb - 174u <= 205u;
    return a_ok && b_ok && p_ok && (ec - 24u <= 228u || (cz && !az && !bz));
  };
  std::vector<FmaRow> candidates = qv::test::fma_rows(40000, 43);
  const std::vector<FmaRow> edges = edge_rows(23, {24u, 25u, 60u, 103u, 126u, 127u, 128u, 200u, 240u, 241u},
                                              {24u, 25u, 47u, 48u, 100u, 127u, 133u, 134u, 241u},
                                              {24u, 25u, 100u, 127u, 200u, 251u, 252u});
  candidates.insert(candidates.end(), edges.begin(), edges.end());
  std::vector<FmaRow> rows;
  size_t zero_addends = 0;
  for (const FmaRow& r : candidates)
    for (float c : {r.c, 0.0f, -0.0f}) {
      const FmaRow row{r.a, r.b, c};
      if (!moderate(row)) continue;
      rows.push_back(row);
      zero_addends += c == 0.0f;
    }
  ASSERT_GT(rows.size(), 50000u);
  ASSERT_GT(zero_addends, 20000u);
  expect_fused_with_fragments(rows, rows, "exact_fma_float", "float steps");
}

// rd_moderate_wide(a, s) and rd_moderate_unit(b, s) against rd_moderate:
// for every exponent field of a and b (and zeros), at splits at and past
// the edges, wherever both hold rd_moderate accepts a * b + c for every c it
// takes at all (zero of either sign, and each exponent field from 24 to
// 252); and at the split of 110 they hold on the box of an a from 2^-17 to
// below 2^115 and a b from 2^-63 to below 2, and nowhere else.
TEST_F(ExactFmaGpu, SplitFactorsAreModerateForEveryAddend) {
  const auto root = probe_folder("split_fma", "split.wgsl", R"(//! import "shared/wgsl/exactFma.wgsl"

// 0 where the split factors do not hold, 1 where they do and rd_moderate
// takes every addend, 2 where it refuses one.
fn split_moderate(a: f32, b: f32, s: f32) -> f32 {
  let ab = bitcast<u32>(a);
  let bb = bitcast<u32>(b);
  let split = u32(s);
  if (!(rd_moderate_wide(ab, split) && rd_moderate_unit(bb, split))) { return 0.0; }
  var every = rd_moderate(ab, bb, 0u) && rd_moderate(ab, bb, 0x80000000u);
  for (var e = 24u; e <= 252u; e++) {
    every = every && rd_moderate(ab, bb, ((e & 1u) << 31u) | (e << 23u) | ((e * 0x9e37u) & 0x7fffffu));
  }
  return select(2.0, 1.0, every);
}
)");
  const uint32_t splits[] = {0u, 23u, 24u, 46u, 47u, 48u, 64u, 110u, 127u, 150u, 151u, 173u, 174u, 175u, 255u};
  std::vector<FmaRow> rows;
  uint32_t state = 53;
  auto factor = [&state](uint32_t e) {
    state = state * 1664525u + 1013904223u;
    return e == 256u ? 0.0f : value((state & 0x807fffffu) | (e << 23));
  };
  for (uint32_t s : splits)
    for (uint32_t ea = 0; ea <= 256u; ++ea)
      for (uint32_t eb = 0; eb <= 256u; ++eb) rows.push_back({factor(ea), factor(eb), static_cast<float>(s)});
  const auto got = run(gpu(), rows, "split_moderate", qv::look::Stage::compute, root.string(), "split.wgsl");
  ASSERT_EQ(got.size(), rows.size());
  size_t refused = 0, box = 0, off_box = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const FmaRow& r = rows[i];
    if (got[i] == 2.0f && ++refused <= 10)
      ADD_FAILURE() << "split " << r.c << ": " << std::hexfloat << r.a << " * " << r.b << " refused an addend";
    const uint32_t ea = (bits(r.a) >> 23) & 0xffu, eb = (bits(r.b) >> 23) & 0xffu;
    const bool in_box = r.c == 110.0f && r.a != 0.0f && r.b != 0.0f && ea >= 110u && ea <= 241u && eb >= 64u &&
                        eb <= 127u;
    box += in_box && got[i] == 1.0f;
    off_box += r.c == 110.0f && got[i] != 0.0f && !in_box;
  }
  EXPECT_EQ(refused, 0u) << "of " << rows.size();
  EXPECT_EQ(box, 132u * 64u) << "the box at the split of 110";
  EXPECT_EQ(off_box, 0u) << "held past the box at the split of 110";
}

// The exp series' steps of reproduciblePower for a t in (0, 2^-56], down
// to the subnormals: the product (below 2^-55) is under half an ulp of each
// coefficient, so std::fma returns the coefficient, and so must the float
// steps, there and in a flushing context's fragments.
TEST_F(ExactFmaGpu, FloatStepsKeepTheExpCoefficientsForTinyT) {
  const float coefficients[] = {1.0f / 362880.0f, 1.0f / 40320.0f, 1.0f / 5040.0f, 1.0f / 720.0f, 1.0f / 120.0f,
                                1.0f / 24.0f,     1.0f / 6.0f,     0.5f,           1.0f,           1.0f};
  std::vector<float> ts = {0x1p-56f, std::nextafter(0x1p-56f, 0.0f), 1e-20f, 0x1p-100f, 0x1p-126f,
                           std::nextafter(0x1p-126f, 0.0f), 0x1p-130f, 1e-40f, 0x1p-149f, 3 * 0x1p-149f};
  uint32_t state = 29;
  for (int i = 0; i < 200; ++i) {
    state = state * 1664525u + 1013904223u;
    // Biased exponents 0 to 71 (2^-56 is 71), any significand.
    const float t = value(((state >> 9) % 72u) << 23 | (state & 0x007fffffu));
    if (t > 0 && t <= 0x1p-56f) ts.push_back(t);
  }
  std::vector<FmaRow> rows;
  for (float t : ts) {
    float ex = 1.0f / 3628800.0f;
    for (float c : coefficients) {
      rows.push_back({ex, t, c});
      ASSERT_EQ(bits(std::fma(ex, t, c)), bits(c)) << t;
      ex = c;
    }
  }
  expect_fused_with_fragments(rows, rows, "exact_fma_float", "exp steps, tiny t");
}

// exact_fma_held, and exact_add_held at a multiplier of 1, where they hold,
// and exact_fma where they do not, on the test rows in compute, as the probe
// built the context and as a flushing one does, and on their finite rows
// without subnormal operands in the flushing one's fragments (exact_fma's
// own ground there); and each holds for moderate operands, so that the float
// steps are what a caller gets, and not for the operands the rows name.
TEST_F(ExactFmaGpu, HeldStepsMatchFusedMultiplyAddWhereTheyHold) {
  const auto root = probe_folder("held_fma", "held.wgsl", R"(//! import "shared/wgsl/exactFma.wgsl"

fn fma_held_or_fused(a: f32, b: f32, c: f32) -> f32 {
  var held = true;
  let r = exact_fma_held(a, b, c, &held);
  if (held) { return r; }
  return exact_fma(a, b, c);
}

fn fma_held(a: f32, b: f32, c: f32) -> f32 {
  var held = true;
  _ = exact_fma_held(a, b, c, &held);
  return select(0.0, 1.0, held);
}

fn add_held_or_fused(a: f32, b: f32, c: f32) -> f32 {
  var held = true;
  let r = exact_add_held(a, c, &held);
  if (held) { return r; }
  return exact_fma(a, b, c);
}

fn add_held(a: f32, b: f32, c: f32) -> f32 {
  var held = true;
  _ = exact_add_held(a, c, &held);
  return select(0.0, 1.0, held);
}
)");
  struct Flag {
    float want;
    std::string why;
  };
  struct Held {
    const char* what;
    const char* value;  // the functions above
    const char* flag;
    std::vector<FmaRow> rows;
    std::vector<FmaRow> tail;  // rows whose flags are checked, after `rows`
    std::vector<Flag> flags;
  };
  std::vector<Held> cases(2);
  cases[0] = {"held", "fma_held_or_fused", "fma_held", qv::test::fma_rows(20000, 37), {}, {}};
  for (float c : {0.0f, -0.0f, 0.75f, -1.875f, 0x1p-100f}) {
    cases[0].tail.push_back({1.5f, -1.25f, c});
    cases[0].flags.push_back({1.0f, "moderate operands, row " + std::to_string(cases[0].flags.size())});
  }
  cases[0].tail.insert(cases[0].tail.end(), {{0x1p-110f, 3.0f, 1.0f}, {0x1p100f, 0x1p100f, 0.0f}, {0.0f, 3.0f, 0.0f}});
  cases[0].flags.insert(cases[0].flags.end(), {{0.0f, "an operand below the range"},
                                               {0.0f, "a product past the range"},
                                               {0.0f, "a zero product with a zero addend"}});
  cases[1] = {"held sum", "add_held_or_fused", "add_held", {}, {}, {}};
  for (FmaRow r : qv::test::fma_rows(20000, 41)) {
    r.b = 1.0f;
    cases[1].rows.push_back(r);
    // Sums that cancel to a few bits, or to nothing.
    cases[1].rows.push_back({r.a, 1.0f, -r.a});
    cases[1].rows.push_back({r.a, 1.0f, std::nextafter(-r.a, 0.0f)});
  }
  for (const auto& [a, c] : {std::pair{1.5f, 0.0f}, std::pair{0.0f, -0.75f}, std::pair{0x1p100f, -0x1p-100f},
                             std::pair{3.1415927f, -8.742278e-8f}}) {
    cases[1].tail.push_back({a, 1.0f, c});
    cases[1].flags.push_back({1.0f, "moderate operands, row " + std::to_string(cases[1].flags.size())});
  }
  cases[1].tail.insert(cases[1].tail.end(), {{0x1p-140f, 1.0f, 1.0f}, {0.0f, 1.0f, -0.0f}});
  cases[1].flags.insert(cases[1].flags.end(), {{0.0f, "a subnormal operand"}, {0.0f, "two zeros"}});

  const auto subnormal = [](const FmaRow& r) {
    return std::fpclassify(r.a) == FP_SUBNORMAL || std::fpclassify(r.b) == FP_SUBNORMAL ||
           std::fpclassify(r.c) == FP_SUBNORMAL;
  };
  const auto finite = [](const FmaRow& r) {
    return std::isfinite(r.a * r.b + r.c) && !std::isnan(std::fma(r.a, r.b, r.c)) && std::isfinite(r.a) &&
           std::isfinite(r.b) && std::isfinite(r.c);
  };
  auto flushing = flushing_gpu();
  ASSERT_TRUE(flushing.ok()) << flushing.message();
  for (const Held& held : cases) {
    ASSERT_EQ(held.tail.size(), held.flags.size());
    std::vector<FmaRow> rows = held.rows;
    rows.insert(rows.end(), held.tail.begin(), held.tail.end());
    const size_t tail = held.rows.size();
    for (auto [context, stage] : {std::pair{&gpu(), qv::look::Stage::compute},
                                  std::pair{flushing->get(), qv::look::Stage::compute},
                                  std::pair{flushing->get(), qv::look::Stage::fragment}}) {
      const auto got = run(*context, rows, held.value, stage, root.string(), "held.wgsl");
      ASSERT_EQ(got.size(), rows.size());
      // In fragments that flush: no subnormal operand, and of the test rows
      // only the finite ones.
      std::vector<FmaRow> want_rows;
      std::vector<float> got_rows;
      for (size_t i = 0; i < rows.size(); ++i) {
        const bool ground = !subnormal(rows[i]) && (i >= tail || finite(rows[i]));
        if (stage == qv::look::Stage::fragment && !ground) continue;
        want_rows.push_back(rows[i]);
        got_rows.push_back(got[i]);
      }
      EXPECT_EQ(mismatches(want_rows, got_rows, held.what), 0u) << "of " << want_rows.size();
      const auto flags = run(*context, rows, held.flag, stage, root.string(), "held.wgsl");
      ASSERT_EQ(flags.size(), rows.size());
      for (size_t k = 0; k < held.flags.size(); ++k)
        EXPECT_EQ(flags[tail + k], held.flags[k].want) << held.what << ": " << held.flags[k].why;
    }
  }
}

// A context told that fma() rounds once builds the native path, of
// exact_fma and of exact_fma_short3 in each lane; lavapipe's fma() rounds
// twice, so this adapter shows which path ran.
TEST_F(ExactFmaGpu, ForcedNativeAnswerSelectsFma) {
  qv::GpuOptions options;
  options.pipeline_cache = false;
  options.arithmetic = qv::ShaderArithmetic{true, true, true};
  auto native = qv::Gpu::create(options);
  ASSERT_TRUE(native.ok()) << native.message();
  const float a = 1.0f + 0x1p-23f, c = -(1.0f + 0x1p-22f);
  const std::vector<FmaRow> row = {{a, a, c}};
  // A weight of 8 significant bits, as exact_fma_short3 takes, whose
  // product with x is not exact.
  const float x = 0x1.99b44cp-3f, w = 255.0f / 256.0f, y = 1.0f, xw = x * w;
  const std::vector<uint32_t> lanes = {bits(x), bits(x), bits(x), bits(w), bits(y), bits(y), bits(y)};
  struct Case {
    qv::Gpu* context;
    float want, want3;
    const char* why;
  };
  for (const Case& k : {Case{native->get(), 0.0f, xw + y, "fma() as the adapter computes it: two roundings"},
                        Case{&gpu(), 0x1p-46f, std::fma(x, w, y), "the emulation: one rounding"}}) {
    const auto one = run(*k.context, row);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], k.want) << "exact_fma, " << k.why;
    const auto three = run_words(*k.context, shader_root, short3_call(qv::look::Stage::compute), lanes);
    ASSERT_EQ(three.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(three[i], k.want3) << "exact_fma_short3 lane " << i << ", " << k.why;
  }
}

}  // namespace

namespace {

// Rows at the edges of where exact_fma_short's plain steps are taken: x of
// 16 significant bits near 2^-117, 2^-94 and 2^114, filter weights, and
// addends of either zero, a subnormal, addends near 2^-102, the exact
// cancellation and a sum one unit from it, and either infinity.
std::vector<FmaRow> short_rows() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<FmaRow> rows;
  for (int binade : {-119, -118, -117, -116, -115, -96, -95, -94, -93, 112, 113, 114, 115, 116})
    for (uint32_t m : {0x8000u, 0x8001u, 0xabcdu, 0xffffu})
      for (float sign : {1.0f, -1.0f}) {
        const float x = sign * std::ldexp(static_cast<float>(m), binade - 15);
        for (float w : {0x1p-8f, 255.0f / 256.0f, 1.0f, 0.0f})
          for (float y : {0.0f, -0.0f, 0x1.8p-140f, 0x1.8p-103f, -0x1p-102f, -(x * w),
                          std::nextafter(-(x * w), 0.0f), inf, -inf})
            rows.push_back({x, w, y});
      }
  for (float w : {0x1p-8f, 255.0f / 256.0f, 1.0f}) {
    rows.push_back({0.0f, w, -0.0f});
    rows.push_back({-0.0f, w, 0.0f});
    rows.push_back({0x1p-140f, w, 0.0f});
  }
  return rows;
}

// Rows for the fragment stage of a context built to flush, where lavapipe
// flushes: x and y of exponents from the subnormals to past the edges of
// the plain range, and addends of either zero and the cancellation.
std::vector<FmaRow> fragment_rows() {
  std::vector<FmaRow> rows;
  for (uint32_t ex : {0u, 1u, 2u, 8u, 24u, 31u, 32u, 33u, 34u, 40u, 241u})
    for (uint32_t m : {0x000100u, 0x2bcd00u, 0x7fff00u})
      for (uint32_t sign : {0u, 0x80000000u}) {
        const float x = value(sign | ex << 23 | m);
        for (float w : {0x1p-8f, 0x1p-1f, 255.0f / 256.0f, 1.0f, 0.0f}) {
          for (float y : {0.0f, -0.0f, -(x * w)}) rows.push_back({x, w, y});
          for (uint32_t ey : {0u, 1u, 23u, 24u, 25u, 26u, 241u})
            for (uint32_t my : {0x000001u, 0x400000u}) rows.push_back({x, w, value(sign ^ (ey << 23 | my))});
        }
      }
  return rows;
}

}  // namespace

// exact_fma_short on the short rows, as the probe built the context and as
// a flushing one.
TEST_F(ExactFmaGpu, ShortMultiplierMatchesFusedMultiplyAdd) {
  expect_fused_both_ways(short_rows(), "exact_fma_short", "short");
}

// exact_fma_short3 on three rows of one w a call, all three lanes against
// std::fma: each row in each lane in turn, beside a row the plain steps
// always serve and one of 24 significant bits they do not serve (save with
// w 0 or 1 where subnormals are kept); for w = 255/256 that one is a row two
// roundings get wrong, so a lane that takes the plain steps on another
// lane's decision fails. On the short rows as the probe built the context
// and as a flushing one, and on the fragment rows in that one's fragments.
TEST_F(ExactFmaGpu, ShortMultiplierOfThreeLanesMatchesFusedMultiplyAdd) {
  const float broken[] = {0x1.99b44cp-3f, 0x1.56075p-3f};
  for (float x : broken) {
    const float w = 255.0f / 256.0f, rounded_twice = x * w + 1.0f;
    ASSERT_NE(bits(rounded_twice), bits(std::fma(x, w, 1.0f))) << std::hexfloat << x;
  }
  // Three calls a row, the row in lane 0, 1 and 2; three rows a call.
  auto calls = [&broken](const std::vector<FmaRow>& rows) {
    std::vector<FmaRow> lanes;
    for (size_t i = 0; i < rows.size(); ++i) {
      const FmaRow& r = rows[i];
      const FmaRow other = r.b == 255.0f / 256.0f ? FmaRow{broken[i % 2], r.b, 1.0f}
                                                  : FmaRow{0x1.abcdeep-3f, r.b, 0x1p-110f};
      const FmaRow three[3] = {r, {0.75f, r.b, 0.5f}, other};
      for (size_t at = 0; at < 3; ++at)
        for (size_t lane = 0; lane < 3; ++lane) lanes.push_back(three[(lane + 3 - at) % 3]);
    }
    return lanes;
  };
  auto flushing = flushing_gpu();
  ASSERT_TRUE(flushing.ok()) << flushing.message();
  const auto short_lanes = calls(short_rows());
  const auto fragment_lanes = calls(fragment_rows());
  struct Case {
    qv::Gpu* context;
    qv::look::Stage stage;
    const std::vector<FmaRow>* lanes;
    const char* where;
  };
  for (const Case& k : {Case{&gpu(), qv::look::Stage::compute, &short_lanes, "probed context"},
                        Case{flushing->get(), qv::look::Stage::compute, &short_lanes, "flushing context"},
                        Case{flushing->get(), qv::look::Stage::fragment, &fragment_lanes, "flushing fragments"}}) {
    const std::vector<FmaRow>& lanes = *k.lanes;
    std::vector<uint32_t> in;
    for (size_t i = 0; i < lanes.size(); i += 3)
      in.insert(in.end(), {bits(lanes[i].a), bits(lanes[i + 1].a), bits(lanes[i + 2].a), bits(lanes[i].b),
                           bits(lanes[i].c), bits(lanes[i + 1].c), bits(lanes[i + 2].c)});
    const auto got = run_words(*k.context, shader_root, short3_call(k.stage), in);
    ASSERT_EQ(got.size(), lanes.size()) << k.where;
    EXPECT_EQ(mismatches(lanes, got, k.where), 0u) << "of " << lanes.size();
  }
}

// exact_fma_short on the fragment rows in the fragment stage of a context
// built to flush, as the render programs run it (lavapipe keeps subnormals
// in compute, so only a fragment shows a plain step the range lets through
// wrongly), against std::fma.
TEST_F(ExactFmaGpu, ShortMultiplierMatchesFusedMultiplyAddInFragments) {
  const std::vector<FmaRow> rows = fragment_rows();
  auto flushing = flushing_gpu();
  ASSERT_TRUE(flushing.ok()) << flushing.message();
  const auto got = run(**flushing, rows, "exact_fma_short", qv::look::Stage::fragment);
  ASSERT_EQ(got.size(), rows.size());
  EXPECT_EQ(mismatches(rows, got, "short, flushing fragments"), 0u) << "of " << rows.size();
}
