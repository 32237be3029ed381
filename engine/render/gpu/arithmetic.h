// How the shader library's exact arithmetic (shared/wgsl/exactFma.wgsl) is
// built on a GPU: decided once per context by a probe when it is opened.
//
// The probe runs one small compute pass and one small fragment pass over a
// table of triples whose fused and unfused results differ (ties,
// cancellation, subnormal products, large exponents) and a few plain
// products and sums with subnormal operands and results. Native fma only when
// every fused row matches std::fma in both stages. Whether plain arithmetic
// keeps subnormals is kept per stage: lavapipe's compute shaders keep them,
// its fragment shaders flush them. Render programs take the fragment answer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qv {

class Gpu;

struct ShaderArithmetic {
  bool native_fma = false;          // fma() rounds once
  bool compute_subnormals = false;  // plain multiplies and adds keep subnormals in compute shaders
  bool render_subnormals = false;   // and in render programs
  friend bool operator==(const ShaderArithmetic&, const ShaderArithmetic&) = default;
};

// "native fma" or "emulated fma", then where subnormals are kept, e.g.
// "emulated fma, subnormals kept in compute shaders".
std::string arithmetic_text(const ShaderArithmetic& arithmetic);

struct ProbeRow {
  float a = 0;
  float b = 0;
  float c = 0;
};

// The probe's table: the fused rows, then the plain rows.
const std::vector<ProbeRow>& arithmetic_probe_rows();

struct StageArithmetic {
  bool native_fma = false;
  bool subnormals = false;
  friend bool operator==(const StageArithmetic&, const StageArithmetic&) = default;
};

// The decision from one stage's answers: four words per row, the bits of
// fma(a, b, c), of fma behind opaque barriers, of a * b and of a + c.
StageArithmetic judge_arithmetic(std::span<const ProbeRow> rows, std::span<const uint32_t> answers);

// Runs the probe on `gpu` (both stages) and combines their decisions.
Result<ShaderArithmetic> probe_arithmetic(Gpu& gpu);

// The program text built for `arithmetic` in a compute or a render program:
// the defaults of the library's RD_NATIVE_FMA and RD_SUBNORMALS overrides set
// from it. Texts without them are returned unchanged.
std::string with_arithmetic(std::string text, const ShaderArithmetic& arithmetic, bool compute);

// The storage binding every program that uses the exact arithmetic declares;
// the context's zero word is bound to it.
inline constexpr std::string_view arithmetic_binding = "rd_zero";

// The environment variable that forces the emulation ("emulate") on a GPU
// whose fma() rounds once, for tests.
inline constexpr const char* arithmetic_env = "QUORVEL_EXACT_FMA";

}  // namespace qv
