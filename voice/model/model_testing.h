// Test support: a model file of the separation network's architecture at
// any size, with random weights scaled so that activations stay near 1.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "voice_testing.h"
#include "weights/weights.h"

namespace qvvoice::testing {

// Names each tensor as `sig`, a dot and its key. All values come from one generator in the order
// of the calls, so adding or moving a tensor changes the weights of those after it.
inline std::vector<TensorBytes> sized_model_tensors(const std::string& sig, const ModelShape& shape, std::size_t sources,
                                                    std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<TensorBytes> out;
  auto add = [&](const std::string& key, std::vector<std::uint64_t> dims, float low, float high) {
    std::uniform_real_distribution<float> dist(low, high);
    std::uint64_t n = 1;
    for (auto d : dims) n *= d;
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    out.push_back({sig + "." + key, "F32", std::move(dims), f32_bytes(v), std::nullopt});
  };
  // A uniform value in ±a has variance a² / 3, here about 0.96 / fan_in, so a sum over fan_in
  // inputs of unit size keeps a variance near 1. A fan-in of 32 gives a of about 0.30.
  auto weight = [&](const std::string& key, std::vector<std::uint64_t> dims, std::uint64_t fan_in) {
    const float a = 1.7f / std::sqrt(static_cast<float>(fan_in));
    add(key, std::move(dims), -a, a);
  };
  // Dims are [out, in, kernel...], with the first two swapped when transposed: {8, 4, 8, 1} has
  // fan-in 4 · 8 = 32. Linear layers use it too, since two dims leave the kernel loop empty.
  auto conv = [&](const std::string& p, std::vector<std::uint64_t> dims, bool transposed = false) {
    std::uint64_t fan_in = transposed ? dims[0] : dims[1];
    for (std::size_t i = 2; i < dims.size(); ++i) fan_in *= dims[i];
    const std::uint64_t outs = transposed ? dims[1] : dims[0];
    weight(p + ".weight", dims, transposed ? fan_in / 2 : fan_in);
    add(p + ".bias", {outs}, -0.1f, 0.1f);
  };
  auto norm = [&](const std::string& p, std::uint64_t c) {
    add(p + ".weight", {c}, 0.8f, 1.2f);
    add(p + ".bias", {c}, -0.1f, 0.1f);
  };
  // The gaps in the numbering, 2 and 5, are the GELU and GLU of `dconv_forward`, which have no
  // parameters. The second convolution gives 2c channels because the GLU halves them. `c` must be
  // at least 8, or c / 8 becomes 0.
  auto dconv = [&](const std::string& p, std::uint64_t c) {
    for (std::size_t j = 0; j < shape.dconv_depth; ++j) {
      const std::string b = p + ".dconv.layers." + std::to_string(j);
      conv(b + ".0", {c / 8, c, 3});
      norm(b + ".1", c / 8);
      conv(b + ".3", {2 * c, c / 8, 1});
      norm(b + ".4", 2 * c);
      add(b + ".6.scale", {c}, 0.2f, 0.6f);
    }
  };
  const std::size_t depth = shape.depth;
  std::vector<std::uint64_t> ch(depth);
  for (std::size_t i = 0; i < depth; ++i) ch[i] = i == 0 ? shape.channels : ch[i - 1] * shape.growth;
  for (std::size_t i = 0; i < depth; ++i) {
    const std::string n = std::to_string(i);
    const std::uint64_t cin = i == 0 ? 4 : ch[i - 1], tin = i == 0 ? 2 : ch[i - 1], c = ch[i];
    conv("encoder." + n + ".conv", {c, cin, 8, 1});
    dconv("encoder." + n, c);
    conv("encoder." + n + ".rewrite", {2 * c, c, 1, 1});
    conv("tencoder." + n + ".conv", {c, tin, 8});
    dconv("tencoder." + n, c);
    conv("tencoder." + n + ".rewrite", {2 * c, c, 1});
  }
  for (std::size_t i = 0; i < depth; ++i) {
    const std::string n = std::to_string(i);
    const bool last = i + 1 == depth;
    // Decoders mirror the encoders, so decoder 0 starts from the deepest channel count.
    const std::uint64_t cin = ch[depth - 1 - i];
    conv("decoder." + n + ".rewrite", {2 * cin, cin, 3, 3});
    dconv("decoder." + n, cin);
    // The last decoder gives 4 channels per source; there depth - 2 - i would wrap below zero, so
    // the index is used only before it.
    conv("decoder." + n + ".conv_tr", {cin, last ? 4 * sources : ch[depth - 2 - i], 8, 1}, true);
    conv("tdecoder." + n + ".rewrite", {2 * cin, cin, 3});
    dconv("tdecoder." + n, cin);
    conv("tdecoder." + n + ".conv_tr", {cin, last ? 2 * sources : ch[depth - 2 - i], 8}, true);
  }
  add("freq_emb.embedding.weight", {2048, shape.channels}, -0.05f, 0.05f);
  const std::uint64_t bottom = ch[depth - 1], width = shape.width;
  if (width != bottom) {
    conv("channel_upsampler", {width, bottom, 1});
    conv("channel_downsampler", {bottom, width, 1});
    conv("channel_upsampler_t", {width, bottom, 1});
    conv("channel_downsampler_t", {bottom, width, 1});
  }
  norm("crosstransformer.norm_in", width);
  norm("crosstransformer.norm_in_t", width);
  const std::uint64_t hidden = static_cast<std::uint64_t>(static_cast<float>(width) * 4.0f);
  for (const char* stack : {"layers", "layers_t"}) {
    for (std::size_t k = 0; k < shape.transformer_layers; ++k) {
      const std::string p = std::string("crosstransformer.") + stack + "." + std::to_string(k);
      // Odd layers attend to the other branch and carry a third norm, since queries, the other
      // branch's tokens and the feed-forward input are each normalised separately.
      const bool cross = k % 2 == 1;
      norm(p + ".norm1", width);
      norm(p + ".norm2", width);
      if (cross) norm(p + ".norm3", width);
      const std::string attn = p + (cross ? ".cross_attn" : ".self_attn");
      // Query, key and value weights are stacked in one matrix, so the first dim is 3 · width
      // while the fan-in stays width.
      weight(attn + ".in_proj_weight", {3 * width, width}, width);
      add(attn + ".in_proj_bias", {3 * width}, -0.1f, 0.1f);
      conv(attn + ".out_proj", {width, width});
      add(p + ".gamma_1.scale", {width}, 0.2f, 0.6f);
      add(p + ".gamma_2.scale", {width}, 0.2f, 0.6f);
      conv(p + ".linear1", {hidden, width});
      conv(p + ".linear2", {width, hidden});
      if (shape.transformer_norm_out) norm(p + ".norm_out", width);
    }
  }
  return out;
}

// The shape of the small models of the tests: channels 8, 16, 32, 64.
inline ModelShape small_shape(std::size_t width) {
  ModelShape s;
  s.channels = 8;
  s.width = width;
  return s;
}

}  // namespace qvvoice::testing
