// Test support: the tensors of an htdemucs-like model file.
#pragma once

#include <string>
#include <vector>

#include "voice_testing.h"

namespace qvvoice::testing {

// The key list of an htdemucs-like model with `depth` layers per branch and
// `layers` transformer layers per stack, every dimension 1 except where a
// split needs 3.
inline std::vector<TensorBytes> model_tensors(const std::string& sig, std::size_t depth, std::size_t layers, bool resamplers) {
  std::vector<TensorBytes> t;
  auto add = [&](const std::string& key, std::vector<std::uint64_t> shape) { t.push_back(f32_tensor(sig + "." + key, shape, 0.25f)); };
  auto pair = [&](const std::string& p, std::size_t rank) {
    add(p + ".weight", std::vector<std::uint64_t>(rank, 1));
    add(p + ".bias", {1});
  };
  // The numbers are places in a sequence: load_dconv asks for 0, 1, 3, 4 and 6, and nothing is
  // stored for 2 and 5.
  auto dconv = [&](const std::string& layer) {
    for (int j = 0; j < 2; ++j) {
      std::string p = layer + ".dconv.layers." + std::to_string(j);
      pair(p + ".0", 3);
      pair(p + ".1", 1);
      pair(p + ".3", 3);
      pair(p + ".4", 1);
      add(p + ".6.scale", {1});
    }
  };
  for (std::size_t i = 0; i < depth; ++i) {
    std::string n = std::to_string(i);
    pair("encoder." + n + ".conv", 4), pair("encoder." + n + ".rewrite", 4), dconv("encoder." + n);
    pair("tencoder." + n + ".conv", 3), pair("tencoder." + n + ".rewrite", 3), dconv("tencoder." + n);
    pair("decoder." + n + ".rewrite", 4), pair("decoder." + n + ".conv_tr", 4), dconv("decoder." + n);
    pair("tdecoder." + n + ".rewrite", 3), pair("tdecoder." + n + ".conv_tr", 3), dconv("tdecoder." + n);
  }
  // 512 rows is the fewest fill_model accepts. It multiplies them by 10, so the first two come out
  // as 0.5 and -2.5 and the rest stay 0.
  std::vector<float> embedding(512, 0.0f);
  embedding[0] = 0.05f;
  embedding[1] = -0.25f;
  t.push_back({sig + ".freq_emb.embedding.weight", "F32", {512, 1}, testing::f32_bytes(embedding), std::nullopt});
  // Must agree with what HTDemucs::build makes: a model with resamplers fails on a missing key
  // without these, and one without them reports these as unused.
  if (resamplers) {
    for (const char* c : {"channel_upsampler", "channel_downsampler", "channel_upsampler_t", "channel_downsampler_t"}) pair(c, 3);
  }
  pair("crosstransformer.norm_in", 1);
  pair("crosstransformer.norm_in_t", 1);
  for (const char* stack : {"layers", "layers_t"}) {
    for (std::size_t k = 0; k < layers; ++k) {
      std::string p = std::string("crosstransformer.") + stack + "." + std::to_string(k);
      pair(p + ".norm1", 1), pair(p + ".norm2", 1);
      // Odd layers are cross attention, as in HTDemucs::build, and only they have a third norm.
      if (k % 2 == 1) pair(p + ".norm3", 1);
      std::string attn = p + (k % 2 == 1 ? ".cross_attn" : ".self_attn");
      // One row each for query, key and value. Distinct numbers show a swapped split: query gets 1
      // and 2, key 3 and 4, value 5 and 6, each then transposed to shape {2, 1}.
      t.push_back({sig + "." + attn + ".in_proj_weight", "F32", {3, 2}, testing::f32_bytes({1, 2, 3, 4, 5, 6}), std::nullopt});
      t.push_back({sig + "." + attn + ".in_proj_bias", "F32", {3}, testing::f32_bytes({7, 8, 9}), std::nullopt});
      pair(attn + ".out_proj", 2);
      add(p + ".gamma_1.scale", {1}), add(p + ".gamma_2.scale", {1});
      // norm_out is present either way; load_transformer_layer drops it for a layer built without
      // one.
      pair(p + ".linear1", 2), pair(p + ".linear2", 2), pair(p + ".norm_out", 1);
    }
  }
  return t;
}

}  // namespace qvvoice::testing
