// Test support: the steps of exact_fma (exactFma.wgsl, emulated path) in C++,
// operation for operation, and the operand tables the tests run it on. Built
// without contraction (EXACT_FP).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::test {

// exact_fma as the shader computes it with RD_NATIVE_FMA off; `subnormals`
// is RD_SUBNORMALS.
float exact_fma_model(float a, float b, float c, bool subnormals);

struct FmaRow {
  float a, b, c;
};

// `count` rows of each kind: random bits, moderate values, cancellation,
// ties, subnormal results, overflow edges, c far from the product, zeros,
// and (once) a grid of special values. Fixed seed.
std::vector<FmaRow> fma_rows(size_t count, uint64_t seed);

// Equal bits, or both NaN.
bool same_float(float got, float want);

}  // namespace qv::test
