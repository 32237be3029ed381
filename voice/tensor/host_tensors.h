// The tensor operations as plain loops over 64-bit floats on the calling
// thread: the reference that the GPU kernels and the GPU forward pass are
// checked against, and a device that runs anywhere. Each operation is
// written straight from its definition, with no tiling.
#pragma once

#include "tensor/tensor.h"

namespace qvvoice {

class HostTensors final : public TensorDevice {
 public:
  Tensor upload(Shape shape, std::span<const float> values) override;
  Tensor zeros(Shape shape) override;
  std::unique_ptr<PendingRead> read(const Tensor& t) override;
  // The values in full precision.
  static const std::vector<double>& values(const Tensor& t);

  Tensor binary(BinaryOp op, const Tensor& a, const Tensor& b) override;
  Tensor unary(UnaryOp op, const Tensor& x, float scale = 1, float shift = 0) override;
  Tensor gather(const Tensor& x, const Shape& shape, const std::array<std::uint32_t, 4>& stride,
                std::uint32_t offset) override;
  Tensor concat(const Tensor& a, const Tensor& b, int axis) override;
  Tensor glu(const Tensor& x, int axis) override;
  Tensor reduce(const Tensor& x, int axis, bool mean) override;
  Tensor moments(const Tensor& x, std::uint32_t groups) override;
  Tensor layer_norm(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps) override;
  Tensor group_norm(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps) override;
  Tensor matmul(const Tensor& a, const Tensor& b) override;
  Tensor linear(const Tensor& x, const Tensor& weight, const Tensor* bias) override;
  Tensor conv2d(const Tensor& x, const Tensor& weight, const Tensor* bias, const ConvSpec& spec) override;
  Tensor conv_transpose2d(const Tensor& x, const Tensor& weight, const Tensor* bias, const ConvSpec& spec) override;
  Tensor attention(const Tensor& q, const Tensor& k, const Tensor& v, std::uint32_t heads) override;
  Tensor embedding(const Tensor& table, std::span<const std::uint32_t> rows) override;

  Tensor make(Shape shape, std::vector<double> values);
};

}  // namespace qvvoice
