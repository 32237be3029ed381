/*
 * Checks the loading of weights by writing safetensors files in memory and reading them back
 * through the public functions. The loader tests start from a complete small model, alter one
 * thing in its tensor list, and pass it through `load`, so that a failure can be traced to that
 * one change. The store tests go one level down, to dtype conversion and byte ranges, and the last
 * ones check the splitting and transposing helpers and the error texts on their own. Most error
 * messages are compared word for word, so rewording one in the loader means changing it here too.
 */
#include "weights/weights.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "voice_testing.h"
#include "model/model_testing.h"
#include "weights/model_testing.h"
#include "weights/safetensors.h"

namespace qvvoice {
namespace {

using testing::f32_tensor;
using testing::safetensors_file;
using testing::model_tensors;
using testing::TensorBytes;

// Channels 8 and 16, a transformer of width 32: every tensor at its full
// shape, and channel re-sampling convolutions (32 differs from 16).
ModelShape small_shape() {
  ModelShape s;
  s.depth = 2;
  // Three layers give self-, cross- and self-attention in that order. The tests below rely on it:
  // one reads the cross-attention of layer 1, another breaks a tensor of layer 2.
  s.transformer_layers = 3;
  s.channels = 8;
  s.width = 32;
  return s;
}

// The signature has to be the one `load` asks for through `ModelChoice::htdemucs`; with another,
// no tensor is found at all.
std::vector<TensorBytes> small_model() { return testing::sized_model_tensors("955717e8", small_shape(), 4, 1); }

// `tensors` with the tensor called `t.name` replaced by `t`.
std::vector<TensorBytes> with(std::vector<TensorBytes> tensors, TensorBytes t) {
  // A name that matches nothing leaves the list as it was, so a misspelt key would quietly test
  // the unaltered model. The position in the file is kept.
  for (auto& x : tensors) {
    if (x.name == t.name) x = t;
  }
  return tensors;
}

// Each value is its own row-major index, so a value found after loading tells which row and column
// it came from. The largest used here is 3071, which a float holds exactly, so the tests can
// compare with equality.
std::vector<float> counting(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i);
  return v;
}

// `file` is a named local because the loader takes a span of it, and the bytes have to live until
// the call returns. A caller whose tensors are not of the small shape must pass the matching
// `shape`.
Outcome<LoadedModel, DemucsError> load(const std::vector<TensorBytes>& tensors, const ModelShape& shape = small_shape()) {
  auto file = safetensors_file(tensors);
  return load_model(ModelChoice::htdemucs, file, shape);
}

// Used to leave a key out, or to take it out before a replacement is appended at the end of the
// list.
std::vector<TensorBytes> without(std::vector<TensorBytes> t, const std::string& name) {
  t.erase(std::remove_if(t.begin(), t.end(), [&](const TensorBytes& x) { return x.name == name; }), t.end());
  return t;
}

TEST(LoadModel, FullSizeKeyListLoads) {
  ModelShape full;
  // The tensors are made with a width of 512 stated outright, while the load below gets the
  // default width 0, which means 512 for four sources. The shapes fit only if the loader resolves
  // it that way.
  full.width = 512;
  auto model = load(testing::sized_model_tensors("955717e8", full, 4, 1), ModelShape{});
  ASSERT_TRUE(model.ok()) << model.error().message();
  ASSERT_EQ(model.value().models.size(), 1u);
  const auto& m = model.value().models[0];
  EXPECT_EQ(m.sources, 4u);
  EXPECT_EQ(m.encoder.size(), 4u);
  EXPECT_EQ(m.layers.size(), 5u);
  // Layer 3 is odd, so it is a cross-attention layer, the kind that has a third norm.
  EXPECT_TRUE(m.layers[3].norm3.weight.value.has_value());
}

TEST(LoadModel, ParametersAsTheModelUsesThem) {
  const std::string sig = "955717e8.";
  // One row for each of 512 frequencies and one column for each of the first layer's 8 channels.
  // Only the first two values of row 0 differ from zero.
  std::vector<float> emb(512 * 8, 0.0f);
  emb[0] = 0.05f, emb[1] = -0.25f;
  auto tensors =
      with(small_model(), {sig + "freq_emb.embedding.weight", "F32", {512, 8}, testing::f32_bytes(emb), std::nullopt});
  // The stored name depends on the layer's kind: `cross_attn` in this odd layer, `self_attn` in
  // the even ones. The weight is 96 x 32, three blocks of 32 rows, and element (r, c) holds 32r +
  // c.
  const std::string attn = sig + "crosstransformer.layers.1.cross_attn";
  tensors = with(tensors, {attn + ".in_proj_weight", "F32", {96, 32}, testing::f32_bytes(counting(96 * 32)), std::nullopt});
  tensors = with(tensors, {attn + ".in_proj_bias", "F32", {96}, testing::f32_bytes(counting(96)), std::nullopt});
  auto model = load(tensors);
  ASSERT_TRUE(model.ok()) << model.error().message();
  const auto& m = model.value().models[0];
  ASSERT_EQ(m.freq_emb.value->data.size(), 512u * 8);
  EXPECT_EQ(m.freq_emb.value->data[0], 0.5f) << "embedding times 10";
  EXPECT_EQ(m.freq_emb.value->data[1], -2.5f) << "embedding times 10";
  const auto& a = m.layers[1].attention;
  // in_proj rows 0-31, 32-63, 64-95: query, key, value, each transposed to [in, out].
  EXPECT_EQ(a.query.weight.value->shape, (std::vector<std::uint64_t>{32, 32}));
  EXPECT_EQ(a.query.weight.value->data[1], 32.0f) << "in 0, out 1 is row 1, column 0";
  EXPECT_EQ(a.key.weight.value->data[0], 1024.0f) << "the key starts at row 32";
  // The bias is cut in three like the weight, so the value part starts at element 64.
  EXPECT_EQ(a.value.bias.value->data[0], 64.0f);
  EXPECT_TRUE(m.channel_upsampler.has_value()) << "bottom width 32 differs from 8 x 2";
}

TEST(LoadModel, KeyFailures) {
  const std::string sig = "955717e8.";
  auto extra = small_model();
  extra.push_back(f32_tensor(sig + "extra", {1}));
  auto empty_key = small_model();
  // The name is the signature and its dot with nothing after, which leaves an empty key. It must
  // still be reported as left over.
  empty_key.push_back(f32_tensor(sig, {1}));
  auto sixty = small_model();
  // Numbering from 100 keeps three digits in every name, so byte order and number order agree and
  // the 50 keys listed are x100 to x149.
  for (int i = 0; i < 60; ++i) sixty.push_back(f32_tensor(sig + "x" + std::to_string(100 + i), {1}));
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += (i ? ", \"x" : "\"x") + std::to_string(100 + i) + "\"";
  auto f64 = small_model();
  // Eight bytes are right for one F64 element, so the size is in order and the dtype alone is
  // refused.
  f64.push_back({sig + "double", "F64", {1}, std::vector<std::uint8_t>(8, 0), std::nullopt});
  auto other_f64 = small_model();
  other_f64.push_back({"5c90dfd2.double", "F64", {1}, std::vector<std::uint8_t>(8, 0), std::nullopt});
  auto wrong_rank = without(small_model(), sig + "encoder.1.conv.weight");
  wrong_rank.push_back(f32_tensor(sig + "encoder.1.conv.weight", {1, 1, 1}));
  auto short_embedding = without(small_model(), sig + "freq_emb.embedding.weight");
  // Rank and column count are right and one row is lacking.
  short_embedding.push_back(f32_tensor(sig + "freq_emb.embedding.weight", {511, 8}));
  auto bad_split = without(small_model(), sig + "crosstransformer.layers.0.self_attn.in_proj_weight");
  // 10 rows cannot be cut in three, so the split itself fails. `wrong_in_proj` below has 93 rows,
  // which do split, into 31 each, and so reaches the comparison with the model's shape.
  bad_split.push_back(f32_tensor(sig + "crosstransformer.layers.0.self_attn.in_proj_weight", {10, 1}));
  // Right rank, other sizes: refused at load, not in the forward pass.
  auto wrong_conv = with(small_model(), f32_tensor(sig + "encoder.1.conv.weight", {16, 8, 8, 2}));
  // The parameter is held as [in, out], but the message gives both shapes in the file's order: 128
  // out, 32 in.
  auto wrong_linear = with(small_model(), f32_tensor(sig + "crosstransformer.layers_t.2.linear1.weight", {128, 31}));
  auto wrong_in_proj = with(small_model(), f32_tensor(sig + "crosstransformer.layers.0.self_attn.in_proj_weight", {93, 32}));
  // An optional bias may be absent, but one that is present has to fit.
  auto wrong_bias = with(small_model(), f32_tensor(sig + "tdecoder.1.conv_tr.bias", {7}));

  struct Row {
    std::vector<TensorBytes> tensors;
    std::string error;  // empty: loads
    const char* why;
  } rows[] = {
      {without(small_model(), sig + "freq_emb.embedding.weight"), "weight error: missing tensor key: freq_emb.embedding.weight",
       "a required key"},
      {without(small_model(), sig + "decoder.1.conv_tr.bias"), "", "an optional bias"},
      {without(small_model(), sig + "decoder.1.conv_tr.weight"), "weight error: missing tensor key: decoder.1.conv_tr.weight",
       "a transposed convolution's weight"},
      {extra, "weight error: shape mismatch: unused keys for signature 955717e8: [\"extra\"]", "a key left over"},
      {empty_key, "weight error: shape mismatch: unused keys for signature 955717e8: [\"\"]", "the prefix alone"},
      {sixty, "weight error: shape mismatch: unused keys for signature 955717e8: [" + fifty + "]", "only 50 listed"},
      {f64, "weight error: unsupported dtype: F64", "another dtype of the signature"},
      {other_f64, "", "another signature's tensors are not converted"},
      {model_tensors("5c90dfd2", 2, 3, true), "weight error: no tensors found for signature: 955717e8", "wrong signature"},
      {wrong_rank, "weight error: shape mismatch: encoder.1.conv.weight expects rank 4, got shape [1, 1, 1]", "rank"},
      {short_embedding, "weight error: shape mismatch: freq_emb.embedding.weight has 511 rows, the model reads 512",
       "an embedding shorter than the first encoder's rows"},
      {bad_split, "weight error: shape mismatch: dim0=10 not divisible by n_chunks=3", "in-projection rows"},
      {wrong_conv,
       "weight error: shape mismatch: encoder.1.conv.weight has shape [16, 8, 8, 2], the model's is [16, 8, 8, 1]",
       "a convolution kernel of another size"},
      {wrong_linear,
       "weight error: shape mismatch: crosstransformer.layers_t.2.linear1.weight has shape [128, 31], the model's is "
       "[128, 32]",
       "a linear weight, in its stored [out, in] form"},
      {wrong_in_proj,
       "weight error: shape mismatch: crosstransformer.layers.0.self_attn.in_proj_weight has shape [93, 32], the "
       "model's is [96, 32]",
       "an in-projection of another width"},
      {wrong_bias, "weight error: shape mismatch: tdecoder.1.conv_tr.bias has shape [7], the model's is [8]",
       "an optional bias of the wrong size"},
  };
  for (const auto& r : rows) {
    auto model = load(r.tensors);
    if (r.error.empty()) {
      // The streamed text is evaluated only when the check fails, so `error()` is not called on a
      // model that loaded.
      EXPECT_TRUE(model.ok()) << r.why << ": " << model.error().message();
    } else {
      ASSERT_FALSE(model.ok()) << r.why;
      EXPECT_EQ(model.error().message(), r.error) << r.why;
    }
  }
}

TEST(TensorStore, ConvertsEveryFloatDtype) {
  // `bytes` is one element, low byte first: {0x80, 0x3f} is the BF16 value 0x3f80, which widens to
  // 0x3f800000, or 1.0.
  struct Row {
    std::string dtype;
    std::vector<std::uint8_t> bytes;
    float want;
    const char* why;
  } rows[] = {
      {"BF16", {0x80, 0x3f}, 1.0f, "upper half of a single"},
      {"F16", {0x00, 0x3c}, 1.0f, "one"},
      {"F16", {0x01, 0x00}, 5.9604645e-8f, "smallest subnormal"},
      {"F16", {0x00, 0x80}, -0.0f, "signed zero"},
      {"F16", {0x00, 0xfc}, -INFINITY, "infinity"},
      {"F16", {0xff, 0x7b}, 65504.0f, "largest half"},
      {"F32", {0x00, 0x00, 0x20, 0xc1}, -10.0f, "little-endian single"},
  };
  for (const auto& r : rows) {
    auto file = safetensors_file({{"s.t", r.dtype, {1}, r.bytes, std::nullopt}});
    auto store = TensorStore::from_bytes(file, "s");
    ASSERT_TRUE(store.ok()) << r.why << ": " << store.error().message();
    auto t = store.value().take("t");
    ASSERT_TRUE(t.ok());
    ASSERT_EQ(t.value().data.size(), 1u);
    EXPECT_EQ(t.value().data[0], r.want) << r.why;
    // Equality holds between 0.0 and -0.0, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(t.value().data[0]), std::signbit(r.want)) << r.why;
  }
  // A NaN equals nothing, itself included, so it cannot be a row of the table. 0x7c01 has only the
  // lowest mantissa bit set, hence a clear quiet bit; the conversion has to set it.
  auto nan_file = safetensors_file({{"s.t", "F16", {1}, {0x01, 0x7c}, std::nullopt}});
  auto nan_store = TensorStore::from_bytes(nan_file, "s");
  ASSERT_TRUE(nan_store.ok());
  float nan = nan_store.value().take("t").value().data[0];
  EXPECT_TRUE(std::isnan(nan));
  EXPECT_NE(std::bit_cast<std::uint32_t>(nan) & 0x00400000u, 0u) << "quiet bit set";
}

TEST(TensorStore, RefusesBadByteRanges) {
  auto four = testing::f32_bytes({1, 2, 3, 4});
  // The optional pair states a byte range in place of the data's real one. In the overlap row each
  // range is 8 bytes and lies within the 16 present, so only comparing the two finds the clash. In
  // the overflow row the product is 2^93, which wraps to 0 in 64 bits and would then agree with
  // the empty range 0 to 0.
  struct Row {
    std::vector<TensorBytes> tensors;
    std::string error_start;
    const char* why;
  } rows[] = {
      {{{"s.a", "F32", {4}, four, std::make_pair(0, 20)}}, "safetensors error: tensor \"s.a\" (bytes 0 to 20) runs past",
       "end past the data"},
      {{{"s.a", "F32", {4}, four, std::make_pair(12, 8)}}, "safetensors error: tensor \"s.a\" (bytes 12 to 8) runs past",
       "end before begin"},
      {{{"s.a", "F32", {3}, four, std::nullopt}}, "safetensors error: tensor \"s.a\" holds 16 bytes, its shape and dtype need 12",
       "longer than its shape"},
      {{{"s.a", "F32", {8}, four, std::nullopt}}, "safetensors error: tensor \"s.a\" holds 16 bytes, its shape and dtype need 32",
       "shorter than its shape"},
      {{{"s.a", "F32", {2}, four, std::make_pair(0, 8)}, {"s.b", "F32", {2}, {}, std::make_pair(4, 12)}},
       "safetensors error: tensors \"s.a\" (bytes 0 to 8) and \"s.b\" (bytes 4 to 12) overlap", "overlapping ranges"},
      {{{"s.a", "F32", {1u << 31, 1u << 31, 1u << 31}, {}, std::make_pair(0, 0)}},
       "safetensors error: tensor \"s.a\" has more elements", "element count overflows"},
      {{{"s.a", "Q4", {1}, {1}, std::nullopt}}, "safetensors error: tensor \"s.a\" has an unknown dtype (Q4)", "unknown dtype"},
  };
  for (const auto& r : rows) {
    auto file = safetensors_file(r.tensors);
    auto store = TensorStore::from_bytes(file, "s");
    ASSERT_FALSE(store.ok()) << r.why;
    // Only the start is compared; `substr` also copes with a message shorter than expected, which
    // then fails as unequal.
    EXPECT_EQ(store.error().message().substr(0, r.error_start.size()), r.error_start) << r.why << ": " << store.error().message();
  }
  std::vector<std::uint8_t> truncated = safetensors_file({f32_tensor("s.a", {4})});
  // Keeps the 8-byte header length and 12 bytes of the header, so the length promises more than
  // the file holds.
  truncated.resize(20);
  auto store = TensorStore::from_bytes(truncated, "s");
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().kind, WeightError::Kind::safetensors);
  std::vector<std::uint8_t> deep(8, 0);
  std::string nested(300, '[');
  // The header length is little-endian: 300 is 0x012c, stored as 0x2c, 0x01. Just two bytes are
  // written, which is enough for lengths below 65536.
  deep[0] = static_cast<std::uint8_t>(nested.size() & 0xff), deep[1] = static_cast<std::uint8_t>(nested.size() >> 8);
  deep.insert(deep.end(), nested.begin(), nested.end());
  EXPECT_FALSE(TensorStore::from_bytes(deep, "s").ok()) << "header nested too deep";
}

TEST(SplitAndTranspose, ShapesAndMessages) {
  StoredTensor rows{{1536, 512}, std::vector<float>(1536 * 512)};
  // Every element holds its row number, so piece i must begin with 512i and end with 512i + 511:
  // the second runs from 512 to 1023.
  for (std::size_t i = 0; i < rows.data.size(); ++i) rows.data[i] = static_cast<float>(i / 512);
  auto pieces = split_dim0(rows, 3);
  ASSERT_TRUE(pieces.ok());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pieces.value()[i].shape, (std::vector<std::uint64_t>{512, 512}));
    EXPECT_EQ(pieces.value()[i].data.front(), 512.0f * i);
    EXPECT_EQ(pieces.value()[i].data.back(), 512.0f * i + 511);
  }
  StoredTensor ten{{10}, std::vector<float>(10)};
  EXPECT_EQ(split_dim0(ten, 3).error().message(), "shape mismatch: dim0=10 not divisible by n_chunks=3");
  // An empty shape is a scalar with one value and has no first dimension to divide.
  EXPECT_EQ(split_dim0(StoredTensor{{}, {1}}, 3).error().message(), "shape mismatch: cannot split scalar tensor");
  EXPECT_EQ(split_1d(rows, 3).error().message(), "shape mismatch: split_1d expects 1D tensor, got shape [1536, 512]");
  StoredTensor seven{{7}, std::vector<float>(7)};
  EXPECT_EQ(transpose_2d(seven).error().message(), "shape mismatch: transpose_2d expects 2D tensor, got shape [7]");
  // Rows 1 2 3 and 4 5 6 become 1 4, 2 5 and 3 6. The sizes differ so that a wrong stride would
  // show.
  auto t = transpose_2d(StoredTensor{{2, 3}, {1, 2, 3, 4, 5, 6}});
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.value().shape, (std::vector<std::uint64_t>{3, 2}));
  EXPECT_EQ(t.value().data, (std::vector<float>{1, 4, 2, 5, 3, 6}));
}

TEST(DemucsError, TextForms) {
  // A cancelled operation drops its detail text; the other kinds put a prefix before theirs. The
  // extra parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ((DemucsError{DemucsError::Kind::cancelled, "x"}.message()), "operation cancelled");
  EXPECT_EQ((DemucsError{DemucsError::Kind::dsp, "forward FFT failed: y"}.message()), "DSP error: forward FFT failed: y");
  EXPECT_EQ((DemucsError{DemucsError::Kind::tensor_op, "z"}.message()), "tensor error: z");
  EXPECT_EQ((DemucsError{DemucsError::Kind::internal, "w"}.message()), "internal error: w");
}

}  // namespace
}  // namespace qvvoice
