/*
 * Loads the parameters of one or more HTDemucs networks from a safetensors file. For each
 * signature, the tensors under that prefix are decoded to 32-bit floats, an empty model is laid
 * out with the shapes it must have, and tensors move from the store into it by name. Taking a
 * tensor removes it, so whatever remains at the end is a key the model does not know and fails the
 * load. The first error ends the whole load.
 */
#include "weights/weights.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <nlohmann/json.hpp>

#include "weights/safetensors.h"

namespace qvvoice {
namespace {

// Rows of the frequency embedding the forward pass reads: the first
// encoder's output rows (2048 frequency rows over its stride of 4).
constexpr std::uint64_t embedding_rows = 512;

WeightError shape_mismatch(std::string text) { return {WeightError::Kind::shape_mismatch, std::move(text)}; }

// Returns from the calling function as soon as a step fails. The do-while makes it one statement,
// so it also works after an if without braces.
#define QV_LOAD(expr)                         \
  do {                                         \
    if (auto failed_ = (expr)) return failed_; \
  } while (0)

// Bytes are joined by shifts, so the result does not depend on the host's byte order or on the
// alignment of p.
std::uint16_t u16_at(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32_at(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// IEEE half to single, exactly; NaNs come out quiet.
float half_to_float(std::uint16_t h) {
  std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000) << 16;
  std::uint32_t exponent = (h >> 10) & 0x1f;
  std::uint32_t mantissa = h & 0x3ff;
  std::uint32_t bits = 0;
  if (exponent == 0x1f) {
    // Infinity and NaN keep an all-ones exponent; the extra bit marks a NaN as quiet.
    bits = sign | 0x7f800000u | (mantissa << 13) | (mantissa != 0 ? 0x00400000u : 0);
  } else if (exponent != 0) {
    // The exponent bias goes from 15 to 127, hence 112: 0x3c00 has exponent 15, becomes 127, and
    // gives 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // A subnormal half is a normal single. The mantissa, not 0 here, is shifted until its leading
    // bit reaches bit 10, and each shift lowers the exponent by one: mantissa 1 takes 10 shifts,
    // so the exponent is 103 and the value 2^-24.
    int shift = 0;
    while ((mantissa & 0x400) == 0) {
      mantissa <<= 1;
      ++shift;
    }
    mantissa &= 0x3ff;
    bits = sign | (static_cast<std::uint32_t>(113 - shift) << 23) | (mantissa << 13);
  }
  return std::bit_cast<float>(bits);
}

std::string wanted_text(const std::vector<std::uint64_t>& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) out += ", ";
    out += shape[i] == kAnyDim ? "any" : std::to_string(shape[i]);
  }
  return out + "]";
}

// A weight of the right rank but other sizes would reach the forward pass
// and fail there, after part of the run.
std::optional<WeightError> check_shape(const std::string& key, const std::vector<std::uint64_t>& got,
                                       const std::vector<std::uint64_t>& want) {
  // An empty expectation means the shape was never set, and any sizes pass.
  if (want.empty()) return std::nullopt;
  bool same = got.size() == want.size();
  // With unequal ranks the loop never starts, so neither vector is indexed past its end.
  for (std::size_t i = 0; same && i < got.size(); ++i) same = want[i] == kAnyDim || got[i] == want[i];
  if (same) return std::nullopt;
  return shape_mismatch(key + " has shape " + shape_text(got) + ", the model's is " + wanted_text(want));
}

// The stored form of a shape held transposed.
std::vector<std::uint64_t> transposed_shape(const std::vector<std::uint64_t>& shape) {
  return shape.size() == 2 ? std::vector<std::uint64_t>{shape[1], shape[0]} : shape;
}

// Stores the tensor only after the rank and then the full shape agree, so a failure leaves
// param.value as it was. The rank is tested even where no full shape is expected.
std::optional<WeightError> put(Param& param, const std::string& key, StoredTensor tensor) {
  if (tensor.shape.size() != param.rank) {
    return shape_mismatch(key + " expects rank " + std::to_string(param.rank) + ", got shape " + shape_text(tensor.shape));
  }
  QV_LOAD(check_shape(key, tensor.shape, param.shape));
  param.value = std::move(tensor);
  return std::nullopt;
}

std::optional<WeightError> load_required(TensorStore& store, const std::string& key, Param& param) {
  auto t = store.take(key);
  if (!t.ok()) return t.error();
  return put(param, key, std::move(t.value()));
}

// A missing key is accepted and leaves the parameter unset, but a tensor that is present must
// still fit.
std::optional<WeightError> load_optional(TensorStore& store, const std::string& key, Param& param) {
  auto t = store.take(key);
  if (!t.ok()) return std::nullopt;
  return put(param, key, std::move(t.value()));
}

std::optional<WeightError> load_transposed(TensorStore& store, const std::string& key, Param& param) {
  auto t = store.take(key);
  if (!t.ok()) return t.error();
  // Checked before transposing, so the message shows the shape as the file has it. Other ranks are
  // left to transpose_2d, which refuses them.
  if (t.value().shape.size() == 2) QV_LOAD(check_shape(key, t.value().shape, transposed_shape(param.shape)));
  auto transposed = transpose_2d(t.value());
  if (!transposed.ok()) return transposed.error();
  return put(param, key, std::move(transposed.value()));
}

// The model's own layer counts, not the file's, drive the loops. Layers the file has beyond them
// stay in the store, where load_htdemucs finds them.
std::optional<WeightError> fill_model(TensorStore& store, HTDemucs& m) {
  for (std::size_t i = 0; i < m.encoder.size(); ++i) {
    std::string p = "encoder." + std::to_string(i);
    QV_LOAD(load_conv(store, p + ".conv", m.encoder[i].conv));
    QV_LOAD(load_dconv(store, p + ".dconv.layers", m.encoder[i].dconv));
    QV_LOAD(load_conv(store, p + ".rewrite", m.encoder[i].rewrite));
  }
  for (std::size_t i = 0; i < m.tencoder.size(); ++i) {
    std::string p = "tencoder." + std::to_string(i);
    QV_LOAD(load_conv(store, p + ".conv", m.tencoder[i].conv));
    QV_LOAD(load_dconv(store, p + ".dconv.layers", m.tencoder[i].dconv));
    QV_LOAD(load_conv(store, p + ".rewrite", m.tencoder[i].rewrite));
  }
  for (auto* decoders : {&m.decoder, &m.tdecoder}) {
    const std::string name = decoders == &m.decoder ? "decoder." : "tdecoder.";
    for (std::size_t i = 0; i < decoders->size(); ++i) {
      auto& d = (*decoders)[i];
      std::string p = name + std::to_string(i);
      QV_LOAD(load_conv(store, p + ".rewrite", d.rewrite));
      QV_LOAD(load_dconv(store, p + ".dconv.layers", d.dconv));
      QV_LOAD(load_conv(store, p + ".conv_tr", d.conv_tr));
    }
  }
  QV_LOAD(load_required(store, "freq_emb.embedding.weight", m.freq_emb));
  // put has just set the value, so it can be read here. The row count is free in the expected
  // shape: more than 512 rows pass, fewer would leave the forward pass short.
  if (const auto rows = m.freq_emb.value->shape[0]; rows < embedding_rows) {
    return shape_mismatch("freq_emb.embedding.weight has " + std::to_string(rows) + " rows, the model reads " +
                          std::to_string(embedding_rows));
  }
  // The file holds the embedding at a tenth of the scale the model uses: 0.05 becomes 0.5.
  for (float& v : m.freq_emb.value->data) v *= 10.0f;
  const std::pair<const char*, std::optional<Conv>*> resamplers[] = {
      {"channel_upsampler", &m.channel_upsampler},
      {"channel_downsampler", &m.channel_downsampler},
      {"channel_upsampler_t", &m.channel_upsampler_t},
      {"channel_downsampler_t", &m.channel_downsampler_t},
  };
  for (const auto& [key, conv] : resamplers) {
    // A resampler that build did not create is not asked for, so its key in the file would count
    // as unused.
    if (conv->has_value()) QV_LOAD(load_conv(store, key, **conv));
  }
  QV_LOAD(load_norm(store, "crosstransformer.norm_in", m.norm_in));
  QV_LOAD(load_norm(store, "crosstransformer.norm_in_t", m.norm_in_t));
  for (std::size_t k = 0; k < m.layers.size(); ++k) {
    QV_LOAD(load_transformer_layer(store, "crosstransformer.layers." + std::to_string(k), m.layers[k]));
  }
  for (std::size_t k = 0; k < m.layers_t.size(); ++k) {
    QV_LOAD(load_transformer_layer(store, "crosstransformer.layers_t." + std::to_string(k), m.layers_t[k]));
  }
  return std::nullopt;
}

Conv conv_of_rank(std::size_t rank) {
  Conv c;
  c.weight.rank = rank;
  return c;
}

using Dims = std::vector<std::uint64_t>;

// The bias has one entry per output channel, which a plain convolution keeps in its first
// dimension. It is set first, because the move empties weight.
void expect(Conv& c, Dims weight) {
  c.bias.shape = {weight[0]};
  c.weight.shape = std::move(weight);
}
void expect(Norm& n, std::uint64_t channels) { n.weight.shape = n.bias.shape = {channels}; }
// Input size first, the transpose of what the file stores; load_transposed turns the stored tensor
// to match.
void expect(Linear& l, std::uint64_t in, std::uint64_t out) {
  l.weight.shape = {in, out};
  l.bias.shape = {out};
}

// The block squeezes c channels to an eighth and widens them to 2c: for c = 48 the convolutions
// are {6, 48, 3} and {96, 6, 1}. The scale has c entries, half of conv_out's channels.
void expect_dconv(std::vector<DConvBlock>& blocks, std::uint64_t c) {
  for (DConvBlock& b : blocks) {
    expect(b.conv_in, {c / 8, c, 3});
    expect(b.norm_in, c / 8);
    expect(b.conv_out, {2 * c, c / 8, 1});
    expect(b.norm_out, 2 * c);
    b.scale.scale.shape = {c};
  }
}

// The full shape of every parameter, from the architecture's sizes.
void expect_shapes(HTDemucs& m, const ModelShape& shape) {
  const std::size_t depth = m.encoder.size();
  // Without layers ch[depth - 1] below would be out of range; the shapes then stay empty and only
  // ranks are checked.
  if (depth == 0) return;
  Dims ch(depth);
  // Each layer multiplies the channels: 48 with growth 2 and depth 4 gives 48, 96, 192, 384.
  for (std::size_t i = 0; i < depth; ++i) ch[i] = i == 0 ? shape.channels : ch[i - 1] * shape.growth;
  const std::uint64_t sources = m.sources;
  for (std::size_t i = 0; i < depth; ++i) {
    // The first layer reads the branch's input, 4 channels in encoder and 2 in tencoder; later
    // ones read the layer before.
    const std::uint64_t c = ch[i], cin = i == 0 ? 4 : ch[i - 1], tin = i == 0 ? 2 : ch[i - 1];
    expect(m.encoder[i].conv, {c, cin, 8, 1});
    expect(m.encoder[i].rewrite, {2 * c, c, 1, 1});
    expect_dconv(m.encoder[i].dconv, c);
    expect(m.tencoder[i].conv, {c, tin, 8});
    expect(m.tencoder[i].rewrite, {2 * c, c, 1});
    expect_dconv(m.tencoder[i].dconv, c);
  }
  for (std::size_t i = 0; i < depth; ++i) {
    const bool last = i + 1 == depth;
    // Decoders run from the deepest layer back. With the channels 48, 96, 192, 384, decoder 0 goes
    // from 384 to 192, and the last goes from 48 to 4 or 2 channels per source, so 16 and 8 for
    // four sources.
    const std::uint64_t c = ch[depth - 1 - i], out = last ? 4 * sources : ch[depth - 2 - i],
                        tout = last ? 2 * sources : ch[depth - 2 - i];
    expect(m.decoder[i].rewrite, {2 * c, c, 3, 3});
    expect_dconv(m.decoder[i].dconv, c);
    expect(m.decoder[i].conv_tr, {c, out, 8, 1});
    // A transposed convolution stores its input channels first, so the bias size that expect took
    // from there is replaced by the output size.
    m.decoder[i].conv_tr.bias.shape = {out};
    expect(m.tdecoder[i].rewrite, {2 * c, c, 3});
    expect_dconv(m.tdecoder[i].dconv, c);
    expect(m.tdecoder[i].conv_tr, {c, tout, 8});
    m.tdecoder[i].conv_tr.bias.shape = {tout};
  }
  // One row per frequency the first encoder gives; the forward pass reads
  // as many as it has.
  m.freq_emb.shape = {kAnyDim, shape.channels};
  const std::uint64_t bottom = ch[depth - 1], width = m.bottom_width;
  // build makes all four resamplers or none, so testing one is enough.
  if (m.channel_upsampler) {
    expect(*m.channel_upsampler, {width, bottom, 1});
    expect(*m.channel_downsampler, {bottom, width, 1});
    expect(*m.channel_upsampler_t, {width, bottom, 1});
    expect(*m.channel_downsampler_t, {bottom, width, 1});
  }
  expect(m.norm_in, width);
  expect(m.norm_in_t, width);
  const auto hidden = static_cast<std::uint64_t>(static_cast<float>(width) * 4.0f);
  for (auto* stack : {&m.layers, &m.layers_t}) {
    for (TransformerLayer& l : *stack) {
      // norm3 gets a shape in self-attention layers too, though only cross layers load it.
      for (Norm* n : {&l.norm1, &l.norm2, &l.norm3}) expect(*n, width);
      for (Linear* a : {&l.attention.query, &l.attention.key, &l.attention.value, &l.attention.out}) expect(*a, width, width);
      l.gamma_1.scale.shape = l.gamma_2.scale.shape = {width};
      expect(l.linear1, width, hidden);
      expect(l.linear2, hidden, width);
      if (l.norm_out) expect(*l.norm_out, width);
    }
  }
}

}  // namespace

std::string shape_text(const std::vector<std::uint64_t>& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(shape[i]);
  }
  return out + "]";
}

Outcome<TensorStore, WeightError> TensorStore::from_bytes(std::span<const std::uint8_t> file, std::string_view signature) {
  auto index = read_safetensors(file);
  if (!index.ok()) return index.error();
  // The dot keeps a signature from matching a longer one that starts the same way.
  const std::string prefix = std::string(signature) + ".";
  TensorStore store;
  for (const auto& e : index.value().tensors) {
    // Skipped before the dtype is looked at, so an unsupported dtype under another signature does
    // not fail this one.
    if (e.name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::uint8_t* bytes = index.value().data.data() + e.begin;
    const std::size_t length = static_cast<std::size_t>(e.end - e.begin);
    StoredTensor t;
    t.shape = e.shape;
    if (e.dtype == "F32") {
      // read_safetensors has checked that the range is the element count times the dtype's size,
      // so the division leaves no rest.
      t.data.resize(length / 4);
      for (std::size_t i = 0; i < t.data.size(); ++i) t.data[i] = std::bit_cast<float>(u32_at(bytes + 4 * i));
    } else if (e.dtype == "F16") {
      t.data.resize(length / 2);
      for (std::size_t i = 0; i < t.data.size(); ++i) t.data[i] = half_to_float(u16_at(bytes + 2 * i));
    } else if (e.dtype == "BF16") {
      t.data.resize(length / 2);
      for (std::size_t i = 0; i < t.data.size(); ++i) {
        // A BF16 value is the upper half of a single, so 0x3f80 becomes 0x3f800000, which is 1.0.
        t.data[i] = std::bit_cast<float>(static_cast<std::uint32_t>(u16_at(bytes + 2 * i)) << 16);
      }
    } else {
      return WeightError{WeightError::Kind::unsupported_dtype, e.dtype};
    }
    store.tensors_[e.name.substr(prefix.size())] = std::move(t);
  }
  if (store.empty()) return WeightError{WeightError::Kind::no_tensors, std::string(signature)};
  return store;
}

// Moves the tensor out and erases its entry, so a second take of the same key reports it missing.
Outcome<StoredTensor, WeightError> TensorStore::take(const std::string& key) {
  auto it = tensors_.find(key);
  if (it == tensors_.end()) return WeightError{WeightError::Kind::missing_key, key};
  StoredTensor t = std::move(it->second);
  tensors_.erase(it);
  return t;
}

void TensorStore::discard_prefix(std::string_view prefix) {
  for (auto it = tensors_.begin(); it != tensors_.end();) {
    if (it->first.compare(0, prefix.size(), prefix) == 0) {
      // erase gives the next element, since the erased iterator can no longer be advanced.
      it = tensors_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<std::string> TensorStore::keys() const {
  std::vector<std::string> out;
  for (const auto& [key, t] : tensors_) out.push_back(key);
  return out;
}

// Cuts along the first dimension. Data is row by row, so each piece is one contiguous run: {3, 2}
// holding 1 to 6, in three pieces, gives 1 2, 3 4 and 5 6, each of shape {1, 2}.
Outcome<std::vector<StoredTensor>, WeightError> split_dim0(const StoredTensor& t, std::size_t pieces) {
  if (t.shape.empty()) return shape_mismatch("cannot split scalar tensor");
  if (pieces == 0 || t.shape[0] % pieces != 0) {
    return shape_mismatch("dim0=" + std::to_string(t.shape[0]) + " not divisible by n_chunks=" + std::to_string(pieces));
  }
  std::vector<StoredTensor> out(pieces);
  const std::size_t c = t.data.size() / pieces;
  for (std::size_t i = 0; i < pieces; ++i) {
    out[i].shape = t.shape;
    out[i].shape[0] = t.shape[0] / pieces;
    out[i].data.assign(t.data.begin() + static_cast<std::ptrdiff_t>(i * c),
                       t.data.begin() + static_cast<std::ptrdiff_t>((i + 1) * c));
  }
  return out;
}

Outcome<std::vector<StoredTensor>, WeightError> split_1d(const StoredTensor& t, std::size_t pieces) {
  if (t.shape.size() != 1) return shape_mismatch("split_1d expects 1D tensor, got shape " + shape_text(t.shape));
  return split_dim0(t, pieces);
}

// Element (i, j) moves from i * c + j to j * r + i: in a 2 by 3 tensor, (0, 1) goes from place 1
// to place 2.
Outcome<StoredTensor, WeightError> transpose_2d(const StoredTensor& t) {
  if (t.shape.size() != 2) return shape_mismatch("transpose_2d expects 2D tensor, got shape " + shape_text(t.shape));
  const std::size_t r = t.shape[0], c = t.shape[1];
  StoredTensor out;
  out.shape = {c, r};
  out.data.resize(t.data.size());
  for (std::size_t i = 0; i < r; ++i) {
    for (std::size_t j = 0; j < c; ++j) out.data[j * r + i] = t.data[i * c + j];
  }
  return out;
}

std::optional<WeightError> load_conv(TensorStore& store, const std::string& p, Conv& conv) {
  QV_LOAD(load_required(store, p + ".weight", conv.weight));
  return load_optional(store, p + ".bias", conv.bias);
}

std::optional<WeightError> load_norm(TensorStore& store, const std::string& p, Norm& norm) {
  QV_LOAD(load_required(store, p + ".weight", norm.weight));
  return load_optional(store, p + ".bias", norm.bias);
}

std::optional<WeightError> load_layer_scale(TensorStore& store, const std::string& p, LayerScale& scale) {
  return load_required(store, p + ".scale", scale.scale);
}

std::optional<WeightError> load_linear(TensorStore& store, const std::string& p, Linear& linear) {
  QV_LOAD(load_transposed(store, p + ".weight", linear.weight));
  return load_optional(store, p + ".bias", linear.bias);
}

// The file stacks query, key and value in one tensor, the model keeps three. The stacked weight is
// cut into thirds, each transposed and stored; the bias is cut likewise. Unlike in load_linear,
// the stacked bias is required.
std::optional<WeightError> load_attention(TensorStore& store, const std::string& p, Attention& attention) {
  const std::string weight_key = p + ".in_proj_weight", bias_key = p + ".in_proj_bias";
  auto weight = store.take(weight_key);
  if (!weight.ok()) return weight.error();
  auto pieces = split_dim0(weight.value(), 3);
  if (!pieces.ok()) return pieces.error();
  // Compares the whole stacked shape before the parts are stored, so the message gives the size
  // found in the file. q is {in, out}, already transposed: for width 512 the file must have {1536,
  // 512}.
  if (const auto& q = attention.query.weight.shape; q.size() == 2 && weight.value().shape.size() == 2) {
    QV_LOAD(check_shape(weight_key, weight.value().shape, {3 * q[1], q[0]}));
  }
  std::vector<StoredTensor> transposed;
  for (const auto& piece : pieces.value()) {
    auto t = transpose_2d(piece);
    if (!t.ok()) return t.error();
    transposed.push_back(std::move(t.value()));
  }
  Linear* parts[] = {&attention.query, &attention.key, &attention.value};
  for (int i = 0; i < 3; ++i) QV_LOAD(put(parts[i]->weight, weight_key, std::move(transposed[i])));
  auto bias = store.take(bias_key);
  if (!bias.ok()) return bias.error();
  auto biases = split_1d(bias.value(), 3);
  if (!biases.ok()) return biases.error();
  if (const auto& b = attention.query.bias.shape; b.size() == 1) QV_LOAD(check_shape(bias_key, bias.value().shape, {3 * b[0]}));
  for (int i = 0; i < 3; ++i) QV_LOAD(put(parts[i]->bias, bias_key, std::move(biases.value()[i])));
  return load_linear(store, p + ".out_proj", attention.out);
}

// The numbers are places in the stored sequence; 2 and 5 are not asked for, so a tensor there
// would end as an unused key.
std::optional<WeightError> load_dconv(TensorStore& store, const std::string& p, std::vector<DConvBlock>& blocks) {
  for (std::size_t j = 0; j < blocks.size(); ++j) {
    const std::string b = p + "." + std::to_string(j);
    QV_LOAD(load_conv(store, b + ".0", blocks[j].conv_in));
    QV_LOAD(load_norm(store, b + ".1", blocks[j].norm_in));
    QV_LOAD(load_conv(store, b + ".3", blocks[j].conv_out));
    QV_LOAD(load_norm(store, b + ".4", blocks[j].norm_out));
    QV_LOAD(load_layer_scale(store, b + ".6", blocks[j].scale));
  }
  return std::nullopt;
}

// Cross layers have three norms and keep their attention under cross_attn; self layers have two
// and use self_attn. A norm3 stored for a self layer is not taken and ends as an unused key.
std::optional<WeightError> load_transformer_layer(TensorStore& store, const std::string& p, TransformerLayer& layer) {
  QV_LOAD(load_norm(store, p + ".norm1", layer.norm1));
  if (layer.cross) {
    QV_LOAD(load_norm(store, p + ".norm2", layer.norm2));
    QV_LOAD(load_attention(store, p + ".cross_attn", layer.attention));
    QV_LOAD(load_layer_scale(store, p + ".gamma_1", layer.gamma_1));
    QV_LOAD(load_norm(store, p + ".norm3", layer.norm3));
  } else {
    QV_LOAD(load_attention(store, p + ".self_attn", layer.attention));
    QV_LOAD(load_layer_scale(store, p + ".gamma_1", layer.gamma_1));
    QV_LOAD(load_norm(store, p + ".norm2", layer.norm2));
  }
  QV_LOAD(load_linear(store, p + ".linear1", layer.linear1));
  QV_LOAD(load_linear(store, p + ".linear2", layer.linear2));
  QV_LOAD(load_layer_scale(store, p + ".gamma_2", layer.gamma_2));
  if (layer.norm_out) {
    QV_LOAD(load_norm(store, p + ".norm_out", *layer.norm_out));
  } else {
    // The model was built without this norm; left in the store, its keys would fail the load as
    // unused.
    store.discard_prefix(p + ".norm_out");
  }
  return std::nullopt;
}

// Growth applies depth - 1 times: 48 with growth 2 and depth 4 gives 48 * 2 * 2 * 2 = 384. Depth 0
// or 1 gives channels unchanged.
std::size_t ModelShape::bottom_channels() const {
  std::size_t n = channels;
  for (std::size_t i = 1; i < depth; ++i) n *= growth;
  return n;
}

HTDemucs HTDemucs::build(const ModelShape& shape, std::size_t sources, std::size_t bottom_width) {
  HTDemucs m;
  m.sources = sources;
  m.bottom_width = bottom_width;
  auto blocks = [&] {
    std::vector<DConvBlock> b(shape.dconv_depth);
    for (auto& block : b) {
      block.conv_in = conv_of_rank(3);
      block.conv_out = conv_of_rank(3);
    }
    return b;
  };
  for (std::size_t i = 0; i < shape.depth; ++i) {
    m.encoder.push_back({conv_of_rank(4), conv_of_rank(4), blocks()});
    m.tencoder.push_back({conv_of_rank(3), conv_of_rank(3), blocks()});
    m.decoder.push_back({conv_of_rank(4), conv_of_rank(4), blocks()});
    m.tdecoder.push_back({conv_of_rank(3), conv_of_rank(3), blocks()});
  }
  // With 384 bottom channels, a width of 512 needs resamplers and a width of 384 does not.
  if (bottom_width != shape.bottom_channels()) {
    m.channel_upsampler = m.channel_downsampler = m.channel_upsampler_t = m.channel_downsampler_t = conv_of_rank(3);
  }
  for (auto* stack : {&m.layers, &m.layers_t}) {
    stack->resize(shape.transformer_layers);
    for (std::size_t k = 0; k < stack->size(); ++k) {
      (*stack)[k].cross = k % 2 == 1;
      if (shape.transformer_norm_out) (*stack)[k].norm_out = Norm{};
    }
  }
  // Comes last, since it sets shapes only on parameters that already exist, the optional ones
  // included.
  expect_shapes(m, shape);
  return m;
}

const char* source_name(Source s) {
  // Indexed by the enum's value, so the names must stay in the order of Source.
  static const char* names[] = {"drums", "bass", "other", "vocals", "guitar", "piano"};
  return names[static_cast<std::size_t>(s)];
}

const ModelInfo& model_info(ModelChoice choice) {
  using S = Source;
  // Indexed by the choice's value, so the order must follow ModelChoice. Being static, the table
  // keeps the returned reference valid after the call. An entry with several signatures yields one
  // network per signature.
  static const ModelInfo models[] = {
      {"htdemucs", "Standard", "htdemucs.safetensors", {S::drums, S::bass, S::other, S::vocals}, {"955717e8"}, 84,
       "Up to 4 stems — fast and good quality"},
      {"htdemucs_6s", "6-Stem", "htdemucs_6s.safetensors",
       {S::drums, S::bass, S::other, S::vocals, S::guitar, S::piano}, {"5c90dfd2"}, 84,
       "Up to 6 stems, adding guitar and piano"},
      {"htdemucs_ft", "Fine-Tuned", "htdemucs_ft.safetensors", {S::drums, S::bass, S::other, S::vocals},
       {"f7e0c4bc", "d12395a8", "92cfc3b6", "04573f0d"}, 333, "Up to 4 stems — best quality, but longer inference"},
  };
  return models[static_cast<std::size_t>(choice)];
}

Outcome<std::vector<HTDemucs>, DemucsError> load_htdemucs(std::span<const std::uint8_t> file, const ModelInfo& info,
                                                          const ModelShape& shape) {
  std::vector<HTDemucs> out;
  for (std::string_view signature : info.signatures) {
    auto store = TensorStore::from_bytes(file, signature);
    if (!store.ok()) return DemucsError::from(store.error());
    const std::size_t sources = info.stems.size();
    // A width set in shape wins; otherwise six sources get 384 and any other number 512.
    HTDemucs model = HTDemucs::build(shape, sources, shape.width != 0 ? shape.width : sources == 6 ? 384 : 512);
    if (auto failed = fill_model(store.value(), model)) return DemucsError::from(*failed);
    if (!store.value().empty()) {
      std::string list;
      auto keys = store.value().keys();
      // Lists at most 50 keys. Dumping as JSON quotes them, and the replace handler is needed
      // because a name that is not valid UTF-8 would otherwise make dump throw.
      for (std::size_t i = 0; i < keys.size() && i < 50; ++i) {
        if (i > 0) list += ", ";
        list += nlohmann::json(keys[i]).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      }
      return DemucsError::from(shape_mismatch("unused keys for signature " + std::string(signature) + ": [" + list + "]"));
    }
    out.push_back(std::move(model));
  }
  return out;
}

Outcome<LoadedModel, DemucsError> load_model(ModelChoice choice, std::span<const std::uint8_t> file,
                                             const ModelShape& shape) {
  auto models = load_htdemucs(file, model_info(choice), shape);
  if (!models.ok()) return models.error();
  return LoadedModel{std::move(models.value()), choice};
}

}  // namespace qvvoice
