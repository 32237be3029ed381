// The cross-domain transformer between the two branches' deepest layers:
// both branches become token sequences (with sine positional embeddings),
// pass five layer pairs that alternate self-attention within a branch and
// cross-attention between them, and return to their shapes. Records work
// on the parameters' device; batch 1 only.
#pragma once

#include <cstdint>
#include <vector>

#include "model/params.h"

namespace qvvoice {

struct BranchPair {
  Tensor x;   // [1, C, Fr, T1]
  Tensor xt;  // [1, C, T2]
};

BranchPair cross_transformer(DeviceParams& p, const HTDemucs& m, const BranchPair& in);

// Self-attention layer on [1, N, dim]; cross-attention layer on queries
// [1, Nq, dim] with keys and values from [1, Nk, dim].
Tensor self_attention_layer(DeviceParams& p, const TransformerLayer& layer, const Tensor& x);
Tensor cross_attention_layer(DeviceParams& p, const TransformerLayer& layer, const Tensor& q, const Tensor& kv);

// Positional embeddings in f32, row-major: [T1·Fr, dim] (token t1·Fr + f)
// and [T2, dim].
std::vector<float> positional_2d(std::uint32_t dim, std::uint32_t frames, std::uint32_t rows);
std::vector<float> positional_1d(std::uint32_t dim, std::uint32_t length);

// dim × 4.0 in single precision, rounded toward zero.
std::uint32_t feed_forward_width(std::uint32_t dim);

}  // namespace qvvoice
