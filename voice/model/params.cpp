/*
 * Uploads a model parameter on first use and afterwards returns the cached tensor, whose address
 * stays valid while the cache grows because std::map does not move its entries.
 */
#include "model/params.h"

#include "base/fault.h"

namespace qvvoice {

const Tensor& DeviceParams::operator()(const Param& p) {
  const Tensor* t = optional(p);
  if (t == nullptr) qv::fault("a model parameter was not loaded");
  return *t;
}

const Tensor* DeviceParams::optional(const Param& p) {
  if (!p.value) return nullptr;
  const StoredTensor* key = &*p.value;
  auto it = cache_.find(key);
  if (it == cache_.end()) {
    Shape shape;
    for (auto d : key->shape) shape.push_back(static_cast<std::uint32_t>(d));
    // A scalar has no axes and becomes a [1] tensor.
    if (shape.empty()) shape.push_back(1);
    it = cache_.emplace(key, device_.upload(shape, key->data)).first;
  }
  return &it->second;
}

}  // namespace qvvoice
