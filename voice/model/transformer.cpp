/*
 * Adds positions to the spectrogram and waveform features and lets the two attend to each other.
 * `cross_transformer` brings both inputs to the transformer width with `channel_conv`, turns them
 * into [1, tokens, channels] and walks the paired layer lists, with self-attention inside a branch
 * or cross-attention between them, before restoring the shapes. Both layer kinds normalise before
 * attention, add its scaled result to their input and finish in `feed_forward_and_norm`.
 */
#include "model/transformer.h"

#include <cmath>

#include "base/fault.h"

namespace qvvoice {
namespace {

constexpr float norm_eps = 1e-5f;
constexpr std::uint32_t heads = 8;

Tensor layer_norm(DeviceParams& p, const Norm& n, const Tensor& x) {
  return p.device().layer_norm(x, p(n.weight), p(n.bias), norm_eps);
}

Tensor linear(DeviceParams& p, const Linear& l, const Tensor& x) {
  return p.device().linear(x, p(l.weight), p.optional(l.bias));
}

Tensor attention(DeviceParams& p, const Attention& a, const Tensor& q, const Tensor& kv) {
  Tensor o = p.device().attention(linear(p, a.query, q), linear(p, a.key, kv), linear(p, a.value, kv), heads);
  return linear(p, a.out, o);
}

// Tokens hold channels on the last axis, so the [C] scale broadcasts without the reshape
// `layer_scale_channels` needs.
Tensor scaled(DeviceParams& p, const LayerScale& s, const Tensor& x) {
  return p.device().binary(BinaryOp::mul, x, p(s.scale));
}

// x + gamma_2(linear2(GELU(linear1(norm(x))))), then the optional group norm over the tokens.
Tensor feed_forward_and_norm(DeviceParams& p, const TransformerLayer& layer, const Norm& before, const Tensor& x) {
  TensorDevice& d = p.device();
  Tensor h = d.unary(UnaryOp::gelu, linear(p, layer.linear1, layer_norm(p, before, x)));
  Tensor out = d.binary(BinaryOp::add, x, scaled(p, layer.gamma_2, linear(p, layer.linear2, h)));
  if (!layer.norm_out) return out;
  // Group norm takes channels on axis 1, hence the swap there and back.
  Tensor channels = swap_axes(d, out, 1, 2);
  channels = d.group_norm(channels, p(layer.norm_out->weight), p(layer.norm_out->bias), norm_eps);
  return swap_axes(d, channels, 1, 2);
}

Tensor channel_conv(DeviceParams& p, const std::optional<Conv>& conv, const Tensor& x) {
  if (!conv) return x;
  // `w` stays valid while the bias is uploaded, because the parameter cache is a std::map and
  // inserting does not move its entries.
  const Tensor& w = p(conv->weight);
  const Tensor* b = p.optional(conv->bias);
  // A kernel-1 convolution over rows of positions: one matrix product.
  if (x.rank() == 4) return p.device().conv2d(x, w.reshape({w.dim(0), w.dim(1), 1, 1}), b, ConvSpec{});
  return conv1d(p.device(), x, w, b, spec_1d(1, 0));
}

}  // namespace

std::uint32_t feed_forward_width(std::uint32_t dim) { return static_cast<std::uint32_t>(static_cast<float>(dim) * 4.0f); }

// Token t · rows + f encodes its frame in the first half of the channels and its row in the
// second, as sine and cosine pairs. A `dim` that is not a multiple of 4 leaves channels at zero:
// with 6, channels 2 and 5.
std::vector<float> positional_2d(std::uint32_t dim, std::uint32_t frames, std::uint32_t rows) {
  const std::uint32_t half = dim / 2, quarter = dim / 4;
  std::vector<float> div(quarter);
  for (std::uint32_t i = 0; i < quarter; ++i) {
    div[i] = std::exp(((static_cast<float>(i) * -2.0f) * 9.2103405f) / static_cast<float>(half));
  }
  std::vector<float> out(std::size_t{frames} * rows * dim, 0.0f);
  for (std::uint32_t t = 0; t < frames; ++t)
    for (std::uint32_t f = 0; f < rows; ++f) {
      float* row = out.data() + (std::size_t{t} * rows + f) * dim;
      for (std::uint32_t i = 0; i < quarter; ++i) {
        row[2 * i] = std::sin(div[i] * static_cast<float>(t));
        row[2 * i + 1] = std::cos(div[i] * static_cast<float>(t));
        row[half + 2 * i] = std::sin(div[i] * static_cast<float>(f));
        row[half + 2 * i + 1] = std::cos(div[i] * static_cast<float>(f));
      }
    }
  return out;
}

std::vector<float> positional_1d(std::uint32_t dim, std::uint32_t length) {
  const std::uint32_t half = dim / 2;
  // At width 2 or 3, half - 1 is 0 and the exponent would be 0 / 0.
  const float denom = dim >= 4 ? static_cast<float>(half - 1) : 1.0f;
  std::vector<float> out(std::size_t{length} * dim, 0.0f);
  for (std::uint32_t t = 0; t < length; ++t)
    for (std::uint32_t j = 0; j < half; ++j) {
      const float phase = static_cast<float>(t) / std::pow(10000.0f, static_cast<float>(j) / denom);
      out[std::size_t{t} * dim + j] = std::cos(phase);
      out[std::size_t{t} * dim + half + j] = std::sin(phase);
    }
  return out;
}

Tensor self_attention_layer(DeviceParams& p, const TransformerLayer& layer, const Tensor& x) {
  const Tensor y = layer_norm(p, layer.norm1, x);
  const Tensor h = p.device().binary(BinaryOp::add, x, scaled(p, layer.gamma_1, attention(p, layer.attention, y, y)));
  return feed_forward_and_norm(p, layer, layer.norm2, h);
}

// Queries and the other branch have norms of their own, norm1 and norm2, so the feed-forward step
// uses norm3. The residual is added to `q`, which sets the output's token count.
Tensor cross_attention_layer(DeviceParams& p, const TransformerLayer& layer, const Tensor& q, const Tensor& kv) {
  const Tensor y = layer_norm(p, layer.norm2, kv);
  const Tensor a = attention(p, layer.attention, layer_norm(p, layer.norm1, q), y);
  const Tensor h = p.device().binary(BinaryOp::add, q, scaled(p, layer.gamma_1, a));
  return feed_forward_and_norm(p, layer, layer.norm3, h);
}

BranchPair cross_transformer(DeviceParams& p, const HTDemucs& m, const BranchPair& in) {
  TensorDevice& d = p.device();
  if (in.x.rank() != 4 || in.xt.rank() != 3 || in.x.dim(0) != 1 || in.xt.dim(0) != 1 || m.layers.size() != m.layers_t.size()) {
    qv::fault("cross transformer inputs " + shape_string(in.x.shape()) + " and " + shape_string(in.xt.shape()));
  }
  Tensor x = channel_conv(p, m.channel_upsampler, in.x);
  Tensor xt = channel_conv(p, m.channel_upsampler_t, in.xt);
  const std::uint32_t dim = x.dim(1), rows = x.dim(2), frames = x.dim(3), length = xt.dim(2);
  // The heads split the width evenly; a multiple of 8 also fills all channels of both positional
  // tables.
  if (dim % heads != 0 || xt.dim(1) != dim) qv::fault("transformer width " + std::to_string(dim));

  // Exchanges C and T, so it is its own inverse and serves again after the layers. Frames come
  // before rows, which gives token t · rows + f as in `positional_2d`.
  const int to_tokens[] = {0, 3, 2, 1};
  x = permute(d, x, to_tokens).reshape({1, frames * rows, dim});
  xt = swap_axes(d, xt, 1, 2);
  x = layer_norm(p, m.norm_in, x);
  xt = layer_norm(p, m.norm_in_t, xt);
  x = d.binary(BinaryOp::add, x, d.upload({1, frames * rows, dim}, positional_2d(dim, frames, rows)));
  xt = d.binary(BinaryOp::add, xt, d.upload({1, length, dim}, positional_1d(dim, length)));

  for (std::size_t k = 0; k < m.layers.size(); ++k) {
    if (m.layers[k].cross != m.layers_t[k].cross) qv::fault("transformer layer kinds differ at " + std::to_string(k));
    if (m.layers[k].cross) {
      // `next` holds the new x back so that xt attends to the same x that this layer started from;
      // assigning x first would feed xt the updated branch.
      Tensor next = cross_attention_layer(p, m.layers[k], x, xt);
      xt = cross_attention_layer(p, m.layers_t[k], xt, x);
      x = next;
    } else {
      x = self_attention_layer(p, m.layers[k], x);
      xt = self_attention_layer(p, m.layers_t[k], xt);
    }
  }

  x = permute(d, x.reshape({1, frames, rows, dim}), to_tokens);
  xt = swap_axes(d, xt, 1, 2);
  return {channel_conv(p, m.channel_downsampler, x), channel_conv(p, m.channel_downsampler_t, xt)};
}

}  // namespace qvvoice
