/*
 * Holds the shape arithmetic and the tensor helpers that do not depend on a device. Reshape,
 * unsqueeze and squeeze change only the shape and keep the storage, while permute and narrow turn
 * their request into strides and an offset and let the device's gather move the values. Shapes are
 * padded in front to four axes for this, so an axis of a lower-rank tensor must be shifted by 4 -
 * rank before it indexes a stride. The 1-D convolutions run as 2-D ones of height 1.
 */
#include "tensor/tensor.h"

#include <algorithm>

#include "base/fault.h"

namespace qvvoice {

// An empty shape gives 1, the empty product, so callers that need at least one axis must test for
// that themselves.
std::size_t element_count(const Shape& shape) {
  std::size_t n = 1;
  for (auto d : shape) n *= d;
  return n;
}

std::string shape_string(const Shape& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? ", " : "") + std::to_string(shape[i]);
  return out + "]";
}

// Accepts -rank to rank - 1 and counts negative axes from the end: -1 of rank 3 is 2.
int axis_of(int axis, std::size_t rank) {
  const int r = static_cast<int>(rank);
  const int a = axis < 0 ? axis + r : axis;
  if (a < 0 || a >= r) qv::fault("axis " + std::to_string(axis) + " of a rank-" + std::to_string(rank) + " tensor");
  return a;
}

std::uint32_t Tensor::dim(int axis) const { return shape_[static_cast<std::size_t>(axis_of(axis, shape_.size()))]; }

// The empty shape needs its own test, since its element count of 1 would match a tensor of one
// value.
Tensor Tensor::reshape(Shape shape) const {
  if (element_count(shape) != size() || shape.empty() || shape.size() > 4) {
    qv::fault("cannot reshape " + shape_string(shape_) + " to " + shape_string(shape));
  }
  return Tensor(std::move(shape), storage_);
}

Tensor Tensor::unsqueeze(int axis) const {
  Shape s = shape_;
  // There is one more place to insert than there are axes, hence the + 1: -1 on [3, 4] becomes 2
  // and gives [3, 4, 1]. A rank-4 tensor faults in reshape.
  const int a = axis < 0 ? axis + static_cast<int>(s.size()) + 1 : axis;
  if (a < 0 || a > static_cast<int>(s.size())) qv::fault("unsqueeze axis " + std::to_string(axis));
  s.insert(s.begin() + a, 1);
  return reshape(std::move(s));
}

// Only an axis of size 1 can go without changing the element count. Squeezing a rank-1 tensor
// faults in reshape, as no axis would be left.
Tensor Tensor::squeeze(int axis) const {
  Shape s = shape_;
  const int a = axis_of(axis, s.size());
  if (s[static_cast<std::size_t>(a)] != 1) qv::fault("squeeze of an axis of size " + std::to_string(s[static_cast<std::size_t>(a)]));
  s.erase(s.begin() + a);
  return reshape(std::move(s));
}

// Right-aligns the shape behind ones, so [3, 5] becomes [1, 1, 3, 5].
std::array<std::uint32_t, 4> shape4(const Shape& shape) {
  if (shape.empty() || shape.size() > 4) qv::fault("tensor of rank " + std::to_string(shape.size()));
  std::array<std::uint32_t, 4> out{1, 1, 1, 1};
  std::copy(shape.begin(), shape.end(), out.begin() + static_cast<std::ptrdiff_t>(4 - shape.size()));
  return out;
}

// Row-major steps in elements, not bytes: [1, 2, 3, 4] gives {24, 12, 4, 1}.
std::array<std::uint32_t, 4> strides4(const std::array<std::uint32_t, 4>& shape) {
  return {shape[1] * shape[2] * shape[3], shape[2] * shape[3], shape[3], 1};
}

// Aligns on the last axis and reads missing leading axes as 1: [4, 1, 3] and [2, 3] give [4, 2,
// 3].
Shape broadcast_shape(const Shape& a, const Shape& b) {
  const std::size_t rank = std::max(a.size(), b.size());
  Shape out(rank);
  for (std::size_t i = 0; i < rank; ++i) {
    const std::uint32_t x = i < rank - a.size() ? 1 : a[i - (rank - a.size())];
    const std::uint32_t y = i < rank - b.size() ? 1 : b[i - (rank - b.size())];
    if (x != y && x != 1 && y != 1) qv::fault("shapes " + shape_string(a) + " and " + shape_string(b) + " do not broadcast");
    out[i] = std::max(x, y);
  }
  return out;
}

// Output axis i takes input axis order[i] along with its stride. For [2, 3, 4] and order {2, 0,
// 1}, the shape is [4, 2, 3] and the strides are {0, 1, 12, 4}. The leading zeros have no effect,
// as the padded axes have size 1.
Tensor permute(TensorDevice& d, const Tensor& x, std::span<const int> order) {
  const std::size_t rank = x.rank();
  if (order.size() != rank) qv::fault("permutation of " + std::to_string(order.size()) + " axes for rank " + std::to_string(rank));
  const auto in4 = shape4(x.shape());
  const auto in_stride = strides4(in4);
  const std::size_t lead = 4 - rank;
  Shape out(rank);
  std::array<std::uint32_t, 4> stride{0, 0, 0, 0};
  for (std::size_t i = 0; i < rank; ++i) {
    const auto from = static_cast<std::size_t>(axis_of(order[i], rank));
    out[i] = x.shape()[from];
    stride[lead + i] = in_stride[lead + from];
  }
  return d.gather(x, out, stride, 0);
}

Tensor swap_axes(TensorDevice& d, const Tensor& x, int a, int b) {
  std::vector<int> order(x.rank());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::swap(order[static_cast<std::size_t>(axis_of(a, x.rank()))], order[static_cast<std::size_t>(axis_of(b, x.rank()))]);
  return permute(d, x, order);
}

Tensor narrow(TensorDevice& d, const Tensor& x, int axis, std::uint32_t start, std::uint32_t length) {
  const auto a = static_cast<std::size_t>(axis_of(axis, x.rank()));
  if (start + length > x.shape()[a] || length == 0) {
    qv::fault("slice [" + std::to_string(start) + ", " + std::to_string(start + length) + ") of an axis of " +
              std::to_string(x.shape()[a]));
  }
  // The full range needs no gather, so x itself is returned.
  if (start == 0 && length == x.shape()[a]) return x;
  const auto in4 = shape4(x.shape());
  const auto stride = strides4(in4);
  Shape out = x.shape();
  out[a] = length;
  // The strides stay those of x; only the start moves. Taking 3 from position 2 on axis 1 of [2,
  // 5] reads elements 2, 3, 4, 7, 8, 9.
  return d.gather(x, out, stride, start * stride[4 - x.rank() + a]);
}

// Sets index 1, the width, which is where conv1d puts the length; index 0 keeps the defaults of
// ConvSpec.
ConvSpec spec_1d(std::uint32_t stride, std::uint32_t padding, std::uint32_t dilation, std::uint32_t output_padding) {
  ConvSpec s;
  s.stride[1] = stride;
  s.padding[1] = padding;
  s.dilation[1] = dilation;
  s.output_padding[1] = output_padding;
  return s;
}

// Inserts a height of 1 into input and weight, so [n, c, length] becomes [n, c, 1, length]. The
// squeeze faults if spec makes the output height anything but 1.
Tensor conv1d(TensorDevice& d, const Tensor& x, const Tensor& weight, const Tensor* bias, const ConvSpec& spec) {
  const Tensor y = d.conv2d(x.unsqueeze(2), weight.unsqueeze(2), bias, spec);
  return y.squeeze(2);
}

Tensor conv_transpose1d(TensorDevice& d, const Tensor& x, const Tensor& weight, const Tensor* bias, const ConvSpec& spec) {
  const Tensor y = d.conv_transpose2d(x.unsqueeze(2), weight.unsqueeze(2), bias, spec);
  return y.squeeze(2);
}

std::uint32_t conv_out_size(std::uint32_t in, std::uint32_t kernel, std::uint32_t stride, std::uint32_t padding,
                            std::uint32_t dilation) {
  // The reach of the dilated kernel. Input 5, kernel 3, stride 2, padding 1 and dilation 1 give
  // span 3 and room 4, so 4 / 2 + 1 = 3 outputs. Signed arithmetic lets room go negative and be
  // caught.
  const std::int64_t span = std::int64_t{dilation} * (kernel - 1) + 1;
  const std::int64_t room = std::int64_t{in} + 2 * std::int64_t{padding} - span;
  if (room < 0 || stride == 0) qv::fault("convolution input of " + std::to_string(in) + " is shorter than its kernel");
  return static_cast<std::uint32_t>(room / stride + 1);
}

std::uint32_t conv_transpose_out_size(std::uint32_t in, std::uint32_t kernel, std::uint32_t stride,
                                      std::uint32_t padding, std::uint32_t dilation, std::uint32_t output_padding) {
  // Reverses conv_out_size: 3 with the same settings gives 4 - 2 + 2 + 0 + 1 = 5. Input 6 also
  // convolves to 3, and an output_padding of 1 selects that size instead.
  const std::int64_t out = (std::int64_t{in} - 1) * stride - 2 * std::int64_t{padding} +
                           std::int64_t{dilation} * (kernel - 1) + output_padding + 1;
  if (out <= 0) qv::fault("transposed convolution gives no output");
  return static_cast<std::uint32_t>(out);
}

}  // namespace qvvoice
