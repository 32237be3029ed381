// The loaded model's parameters as tensors of one device, uploaded the
// first time a layer asks for them and kept for later forward passes. The
// model must outlive this cache and stay where it is (entries are keyed by
// the address of each host tensor). One thread at a time.
#pragma once

#include <map>

#include "tensor/tensor.h"
#include "weights/weights.h"

namespace qvvoice {

class DeviceParams {
 public:
  explicit DeviceParams(TensorDevice& device) : device_(device) {}

  TensorDevice& device() { return device_; }
  // A loaded parameter (a fault when it is not loaded).
  const Tensor& operator()(const Param& p);
  // A parameter that may be absent (an optional bias): null then.
  const Tensor* optional(const Param& p);

 private:
  TensorDevice& device_;
  std::map<const StoredTensor*, Tensor> cache_;
};

}  // namespace qvvoice
