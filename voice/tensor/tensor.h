// The model port's tensor library: 32-bit float tensors of rank 1 to 4 on a
// device, and the operations the separation model is made of.
//
// A `Tensor` is a shape and a shared handle on its device's storage; it is
// always contiguous (row-major, last axis fastest), so reshapes share the
// storage and every reordering (permute, slice, concatenation) makes a new
// tensor. Operations on a device only record work; `read` is the one place
// that waits. Shapes are the caller's contract (validated at the model's
// edge): a wrong shape is a programming error, reported as a fault.
//
// Two devices implement the same operations: `GpuTensors` (WGSL compute
// kernels on the engine's GPU context) and `HostTensors` (plain loops in
// 64-bit floats, the reference the GPU is checked against). One thread at
// a time per device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace qvvoice {

using Shape = std::vector<std::uint32_t>;

std::size_t element_count(const Shape& shape);
std::string shape_string(const Shape& shape);

// A device's storage of one tensor's values.
struct TensorStorage {
  virtual ~TensorStorage() = default;
};

class Tensor {
 public:
  Tensor() = default;
  Tensor(Shape shape, std::shared_ptr<TensorStorage> storage) : shape_(std::move(shape)), storage_(std::move(storage)) {}

  const Shape& shape() const { return shape_; }
  std::size_t rank() const { return shape_.size(); }
  std::uint32_t dim(int axis) const;  // negative counts from the end
  std::size_t size() const { return element_count(shape_); }
  const std::shared_ptr<TensorStorage>& storage() const { return storage_; }

  // Same values, another shape of the same element count.
  Tensor reshape(Shape shape) const;
  Tensor unsqueeze(int axis) const;
  Tensor squeeze(int axis) const;  // the axis has size 1

 private:
  Shape shape_;
  std::shared_ptr<TensorStorage> storage_;
};

// Convolution geometry along (height, width); a 1-D convolution uses the
// width entries only.
struct ConvSpec {
  std::array<std::uint32_t, 2> stride{1, 1}, padding{0, 0}, dilation{1, 1}, output_padding{0, 0};
};

// The geometry of a 1-D convolution.
ConvSpec spec_1d(std::uint32_t stride, std::uint32_t padding, std::uint32_t dilation = 1,
                 std::uint32_t output_padding = 0);

enum class BinaryOp { add, sub, mul, div };
enum class UnaryOp { gelu, sigmoid, sqrt, affine };

// A read-back under way; `wait` blocks until the values are on the host.
class PendingRead {
 public:
  virtual ~PendingRead() = default;
  virtual qv::Result<std::vector<float>> wait() = 0;
};

class TensorDevice {
 public:
  virtual ~TensorDevice() = default;

  virtual Tensor upload(Shape shape, std::span<const float> values) = 0;
  virtual Tensor zeros(Shape shape) = 0;
  // Starts reading the values back; failures come from `wait`, with a text.
  virtual std::unique_ptr<PendingRead> read(const Tensor& t) = 0;
  // Readies what `pass` (work on this device) will need before it runs for
  // real: a GPU device builds its programs; others do nothing.
  virtual void prepare(const std::function<void()>& pass) { (void)pass; }

  // Broadcasting over rank 4 (shapes aligned at the last axis; a size-1
  // axis stretches).
  virtual Tensor binary(BinaryOp op, const Tensor& a, const Tensor& b) = 0;
  // affine: x * scale + shift.
  virtual Tensor unary(UnaryOp op, const Tensor& x, float scale = 1, float shift = 0) = 0;
  // out[i] = x[offset + position(i) . stride] for an output shape of rank <= 4.
  virtual Tensor gather(const Tensor& x, const Shape& shape, const std::array<std::uint32_t, 4>& stride,
                        std::uint32_t offset) = 0;
  virtual Tensor concat(const Tensor& a, const Tensor& b, int axis) = 0;
  // a × sigmoid(b) of the two halves of `axis`.
  virtual Tensor glu(const Tensor& x, int axis) = 0;
  // Sum or mean along `axis`, which is kept with size 1.
  virtual Tensor reduce(const Tensor& x, int axis, bool mean) = 0;
  // [groups, 2]: mean and biased variance of each group of consecutive
  // values (x's values split into `groups` equal runs).
  virtual Tensor moments(const Tensor& x, std::uint32_t groups) = 0;
  // x [..., dim] normalised per row.
  virtual Tensor layer_norm(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps) = 0;
  // x [N, C, ...]: one group per item, weight and bias per channel.
  virtual Tensor group_norm(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps) = 0;
  // a [..., m, k] × b [..., k, n] (b may be rank 2 and shared) → [..., m, n].
  virtual Tensor matmul(const Tensor& a, const Tensor& b) = 0;
  // x [..., in] × weight [in, out] + bias [out].
  virtual Tensor linear(const Tensor& x, const Tensor& weight, const Tensor* bias) = 0;
  // x [N, Cin, H, W], weight [Cout, Cin, KH, KW].
  virtual Tensor conv2d(const Tensor& x, const Tensor& weight, const Tensor* bias, const ConvSpec& spec) = 0;
  // x [N, Cin, H, W], weight [Cin, Cout, KH, KW].
  virtual Tensor conv_transpose2d(const Tensor& x, const Tensor& weight, const Tensor* bias, const ConvSpec& spec) = 0;
  // q [B, Nq, dim], k and v [B, Nk, dim]; scores scaled by 1/sqrt(dim/heads).
  virtual Tensor attention(const Tensor& q, const Tensor& k, const Tensor& v, std::uint32_t heads) = 0;
  // Rows of table [R, D] → [rows, D].
  virtual Tensor embedding(const Tensor& table, std::span<const std::uint32_t> rows) = 0;
};

// Operations built from the device's primitives.
Tensor permute(TensorDevice& d, const Tensor& x, std::span<const int> order);
Tensor swap_axes(TensorDevice& d, const Tensor& x, int a, int b);
Tensor narrow(TensorDevice& d, const Tensor& x, int axis, std::uint32_t start, std::uint32_t length);
// x [N, Cin, L], weight [Cout, Cin, K]: geometry in the width entries.
Tensor conv1d(TensorDevice& d, const Tensor& x, const Tensor& weight, const Tensor* bias, const ConvSpec& spec);
Tensor conv_transpose1d(TensorDevice& d, const Tensor& x, const Tensor& weight, const Tensor* bias, const ConvSpec& spec);

// Output size of a convolution or transposed convolution along one axis.
std::uint32_t conv_out_size(std::uint32_t in, std::uint32_t kernel, std::uint32_t stride, std::uint32_t padding,
                            std::uint32_t dilation);
std::uint32_t conv_transpose_out_size(std::uint32_t in, std::uint32_t kernel, std::uint32_t stride,
                                      std::uint32_t padding, std::uint32_t dilation, std::uint32_t output_padding);

// Resolves a possibly negative axis of a rank-`rank` tensor.
int axis_of(int axis, std::size_t rank);
// Shapes padded to rank 4 with leading 1s.
std::array<std::uint32_t, 4> shape4(const Shape& shape);
// Row-major strides of a rank-4 shape.
std::array<std::uint32_t, 4> strides4(const std::array<std::uint32_t, 4>& shape);
// The broadcast result of two shapes (fault when they do not broadcast).
Shape broadcast_shape(const Shape& a, const Shape& b);

}  // namespace qvvoice
