// Weight store and loading: reads the tensors of one model signature from a
// safetensors file into f32 host tensors, and fills the parameters of an
// HTDemucs model from them, consuming the store; a tensor the model needs
// and lacks, or one left over, is a failure.
//
// The model's shape comes from `ModelShape`, whose defaults are the
// published htdemucs sizes, so that a small model of the same architecture
// loads the same way. Parameters are host tensors here; the forward pass
// uploads them. Main thread, nothing shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"

namespace qvvoice {

struct StoredTensor {
  std::vector<std::uint64_t> shape;  // outermost first
  std::vector<float> data;           // row-major, product of `shape` values
};

// "[512, 512]"; "[]" for rank 0.
std::string shape_text(const std::vector<std::uint64_t>& shape);

class TensorStore {
 public:
  // The tensors named "<signature>.<key>", converted to f32 (F32, F16,
  // BF16). Fails on a bad file, another dtype of the signature, or none.
  static Outcome<TensorStore, WeightError> from_bytes(std::span<const std::uint8_t> file, std::string_view signature);

  Outcome<StoredTensor, WeightError> take(const std::string& key);
  void discard_prefix(std::string_view prefix);
  bool empty() const { return tensors_.empty(); }
  std::vector<std::string> keys() const;  // ascending byte order

 private:
  std::map<std::string, StoredTensor> tensors_;
};

Outcome<std::vector<StoredTensor>, WeightError> split_dim0(const StoredTensor& t, std::size_t pieces);
Outcome<std::vector<StoredTensor>, WeightError> split_1d(const StoredTensor& t, std::size_t pieces);
Outcome<StoredTensor, WeightError> transpose_2d(const StoredTensor& t);

// One parameter: the rank it must have and, once loaded, its tensor.
// A size of `Param::shape` that any size matches.
inline constexpr std::uint64_t kAnyDim = ~std::uint64_t{0};

struct Param {
  std::size_t rank = 1;
  std::optional<StoredTensor> value;  // empty until loaded (an optional bias may stay so)
  // The shape the model needs, as the parameter holds it (a linear weight as
  // [in, out]); empty: only the rank is checked.
  std::vector<std::uint64_t> shape = {};
};

struct Conv {  // 1-D (rank 3 weight) or 2-D (rank 4)
  Param weight, bias;
};
struct Norm {  // group or layer norm
  Param weight{1}, bias{1};
};
struct LayerScale {
  Param scale{1};
};
struct Linear {  // weight stored transposed to [in, out]
  Param weight{2}, bias{1};
};
struct Attention {
  Linear query, key, value, out;
};
struct DConvBlock {
  Conv conv_in, conv_out;  // ".0", ".3"
  Norm norm_in, norm_out;  // ".1", ".4"
  LayerScale scale;        // ".6"
};
struct EncoderLayer {
  Conv conv, rewrite;
  std::vector<DConvBlock> dconv;
};
struct DecoderLayer {
  Conv rewrite, conv_tr;
  std::vector<DConvBlock> dconv;
};
struct TransformerLayer {
  bool cross = false;
  Norm norm1, norm2, norm3;  // norm3 only in cross-attention layers
  Attention attention;
  LayerScale gamma_1, gamma_2;
  Linear linear1, linear2;
  std::optional<Norm> norm_out;
};

// The architecture's sizes; defaults are htdemucs.
struct ModelShape {
  std::size_t depth = 4;               // encoder and decoder layers per branch
  std::size_t channels = 48;           // first layer's channels
  std::size_t growth = 2;              // channel factor per layer
  std::size_t dconv_depth = 2;         // DConv blocks per layer
  std::size_t transformer_layers = 5;  // per branch; even layers self-, odd cross-attention
  bool transformer_norm_out = true;
  std::size_t width = 0;               // transformer width; 0: 384 for six sources, else 512

  // Channels at the bottom of the encoders.
  std::size_t bottom_channels() const;
};

struct HTDemucs {
  std::size_t sources = 4;
  std::size_t bottom_width = 512;  // transformer width
  std::vector<EncoderLayer> encoder, tencoder;
  std::vector<DecoderLayer> decoder, tdecoder;
  Param freq_emb{2};
  std::optional<Conv> channel_upsampler, channel_downsampler, channel_upsampler_t, channel_downsampler_t;
  Norm norm_in, norm_in_t;
  std::vector<TransformerLayer> layers, layers_t;

  // The parameters, unloaded, of a model with `sources` outputs.
  static HTDemucs build(const ModelShape& shape, std::size_t sources, std::size_t bottom_width);
};

enum class Source : std::uint8_t { drums, bass, other, vocals, guitar, piano };
const char* source_name(Source s);

struct ModelInfo {
  std::string_view id, label, file;
  std::vector<Source> stems;
  std::vector<std::string_view> signatures;
  std::size_t size_mb = 0;
  std::string_view description;
};

enum class ModelChoice { htdemucs, htdemucs_6s, htdemucs_ft };
const ModelInfo& model_info(ModelChoice choice);

struct LoadedModel {
  std::vector<HTDemucs> models;  // one per signature
  ModelChoice choice = ModelChoice::htdemucs;
};

// Loaders of one layer kind under key prefix `p`.
std::optional<WeightError> load_conv(TensorStore& store, const std::string& p, Conv& conv);
std::optional<WeightError> load_norm(TensorStore& store, const std::string& p, Norm& norm);
std::optional<WeightError> load_layer_scale(TensorStore& store, const std::string& p, LayerScale& scale);
std::optional<WeightError> load_linear(TensorStore& store, const std::string& p, Linear& linear);
std::optional<WeightError> load_attention(TensorStore& store, const std::string& p, Attention& attention);
std::optional<WeightError> load_dconv(TensorStore& store, const std::string& p, std::vector<DConvBlock>& blocks);
std::optional<WeightError> load_transformer_layer(TensorStore& store, const std::string& p, TransformerLayer& layer);

Outcome<std::vector<HTDemucs>, DemucsError> load_htdemucs(std::span<const std::uint8_t> file, const ModelInfo& info,
                                                          const ModelShape& shape = {});
Outcome<LoadedModel, DemucsError> load_model(ModelChoice choice, std::span<const std::uint8_t> file,
                                             const ModelShape& shape = {});

}  // namespace qvvoice
