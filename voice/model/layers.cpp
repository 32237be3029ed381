/*
 * Records the convolutions, normalisations and activations of the encoder, decoder and residual
 * blocks on the parameters' device. An encoder layer downsamples by 4, runs `dconv_forward` and
 * doubles the channels for a GLU that halves them again. A decoder layer adds the skip, goes
 * through a GLU and `dconv_forward`, then upsamples by 4 and cuts to the target length. The
 * frequency layers fold their rows into the batch around `dconv_forward`, because that block works
 * on [N, C, L].
 */
#include "model/layers.h"

#include <utility>

#include "base/fault.h"

namespace qvvoice {
namespace {

constexpr float norm_eps = 1e-5f;

Tensor conv1(DeviceParams& p, const Conv& c, const Tensor& x, const ConvSpec& spec) {
  return conv1d(p.device(), x, p(c.weight), p.optional(c.bias), spec);
}

Tensor conv2(DeviceParams& p, const Conv& c, const Tensor& x, const ConvSpec& spec) {
  return p.device().conv2d(x, p(c.weight), p.optional(c.bias), spec);
}

Tensor norm(DeviceParams& p, const Norm& n, const Tensor& x) {
  return p.device().group_norm(x, p(n.weight), p(n.bias), norm_eps);
}

// The spatial axes are {F, T}, so stride and padding act on frequency alone. With a kernel of 8,
// stride 4 and padding 2, 2048 rows become (2048 + 4 - 8) / 4 + 1 = 512.
ConvSpec along_frequency(std::uint32_t kernel_stride, std::uint32_t padding) {
  ConvSpec s;
  s.stride = {kernel_stride, 1};
  s.padding = {padding, 0};
  return s;
}

// The block along time for every frequency row: [B, C, F, T] as B·F rows.
Tensor dconv_per_row(DeviceParams& p, const std::vector<DConvBlock>& blocks, Tensor y) {
  TensorDevice& d = p.device();
  const std::uint32_t b = y.dim(0), c = y.dim(1), f = y.dim(2), t = y.dim(3);
  // The swap puts F next to B, since a reshape can merge only neighbouring axes without mixing
  // channels and rows.
  Tensor rows = swap_axes(d, y, 1, 2).reshape({b * f, c, t});
  y = {};
  rows = dconv_forward(p, blocks, std::move(rows));
  return swap_axes(d, rows.reshape({b, f, c, t}), 1, 2);
}

}  // namespace

Tensor layer_scale_channels(DeviceParams& p, const LayerScale& scale, const Tensor& x) {
  const Tensor& s = p(scale.scale);
  return p.device().binary(BinaryOp::mul, x, s.reshape({1, s.dim(0), 1}));
}

Tensor dconv_forward(DeviceParams& p, const std::vector<DConvBlock>& blocks, Tensor x) {
  TensorDevice& d = p.device();
  std::uint32_t dilation = 1;
  for (const DConvBlock& block : blocks) {
    // Padding equal to the dilation keeps the length for a kernel of 3: L + 2d - 2d = L.
    Tensor y = conv1(p, block.conv_in, x, spec_1d(1, dilation, dilation));
    y = d.unary(UnaryOp::gelu, norm(p, block.norm_in, y));
    y = norm(p, block.norm_out, conv1(p, block.conv_out, y, spec_1d(1, 0)));
    y = layer_scale_channels(p, block.scale, d.glu(y, 1));
    // If the convolutions shorten y, the residual keeps the first positions of x.
    if (y.dim(2) != x.dim(2)) x = narrow(d, x, 2, 0, y.dim(2));
    x = d.binary(BinaryOp::add, x, y);
    dilation *= 2;
  }
  return x;
}

Tensor encoder_forward(DeviceParams& p, const EncoderLayer& layer, const Tensor& x) {
  TensorDevice& d = p.device();
  Tensor y = d.unary(UnaryOp::gelu, conv2(p, layer.conv, x, along_frequency(4, 2)));
  y = dconv_per_row(p, layer.dconv, std::move(y));
  return d.glu(conv2(p, layer.rewrite, y, ConvSpec{}), 1);
}

Tensor time_encoder_forward(DeviceParams& p, const EncoderLayer& layer, const Tensor& input) {
  TensorDevice& d = p.device();
  Tensor x = input;
  const std::uint32_t length = x.dim(2);
  // 1001 samples gain 3 zeros, and 1004 with a kernel of 8 give (1004 + 4 - 8) / 4 + 1 = 251, so
  // the tail is not dropped.
  if (length % 4 != 0) x = d.concat(x, d.zeros({x.dim(0), x.dim(1), 4 - length % 4}), 2);
  Tensor y = d.unary(UnaryOp::gelu, conv1(p, layer.conv, x, spec_1d(4, 2)));
  y = dconv_forward(p, layer.dconv, std::move(y));
  return d.glu(conv1(p, layer.rewrite, y, spec_1d(1, 0)), 1);
}

Tensor decoder_forward(DeviceParams& p, const DecoderLayer& layer, Tensor x, Tensor skip, std::uint32_t length,
                       bool last) {
  TensorDevice& d = p.device();
  if (skip.shape() != x.shape()) qv::fault("decoder skip " + shape_string(skip.shape()) + " for " + shape_string(x.shape()));
  ConvSpec same;
  same.padding = {1, 1};
  Tensor sum = d.binary(BinaryOp::add, x, skip);
  x = {};
  skip = {};
  Tensor y = d.glu(conv2(p, layer.rewrite, sum, same), 1);
  sum = {};
  y = dconv_per_row(p, layer.dconv, std::move(y));
  Tensor z = d.conv_transpose2d(y, p(layer.conv_tr.weight), p.optional(layer.conv_tr.bias), along_frequency(4, 2));
  if (length < z.dim(2)) z = narrow(d, z, 2, 0, length);
  return last ? z : d.unary(UnaryOp::gelu, z);
}

Tensor time_decoder_forward(DeviceParams& p, const DecoderLayer& layer, Tensor x, Tensor skip, std::uint32_t length,
                            bool last) {
  TensorDevice& d = p.device();
  if (skip.dim(2) < x.dim(2)) qv::fault("time decoder skip shorter than its input");
  if (skip.dim(2) > x.dim(2)) skip = narrow(d, skip, 2, 0, x.dim(2));
  Tensor sum = d.binary(BinaryOp::add, x, skip);
  x = {};
  skip = {};
  Tensor y = d.glu(conv1(p, layer.rewrite, sum, spec_1d(1, 1)), 1);
  sum = {};
  y = dconv_forward(p, layer.dconv, std::move(y));
  Tensor z = conv_transpose1d(d, y, p(layer.conv_tr.weight), p.optional(layer.conv_tr.bias), spec_1d(4, 2));
  // With a kernel of 8, 63 positions upsample to 62 · 4 - 4 + 8 = 252; a length of 250 then drops
  // the two that the encoder's padding added.
  if (length < z.dim(2)) z = narrow(d, z, 2, 0, length);
  return last ? z : d.unary(UnaryOp::gelu, z);
}

}  // namespace qvvoice
