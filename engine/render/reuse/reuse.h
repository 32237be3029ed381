// Bind groups kept per program: the last 8 created, keyed by the identity of
// the resources bound, most recently used first. Owned by its program; one
// thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "render/layout/layout.h"
#include "render/uniform/uniform_blocks.h"
#include "render/webgpu/handle.h"

namespace qv {

template <class T>
struct Named {
  std::string_view name;
  T handle;
};

// The caller's resources for one bind, found by binding name.
struct Resources {
  std::span<const Named<WGPUTextureView>> textures;
  std::span<const Named<WGPUSampler>> samplers;
  std::span<const Named<WGPUBuffer>> buffers;
};

// One bound resource; equal when it is the same GPU object.
struct Bound {
  std::variant<wgpu::TextureView, wgpu::Sampler, wgpu::Buffer> resource;
  friend bool operator==(const Bound&, const Bound&) = default;
};
using BoundList = std::vector<Bound>;

// The bound list of `bindings` (layout order): the program's uniform buffer,
// the context's zero word for the exact arithmetic's binding, the caller's
// named views, buffers and samplers. A missing name is a fault
// "<label>: no texture|buffer|sampler <name>".
BoundList bound_list(std::span<const Binding> bindings, const UniformBlocks& uniforms, std::string_view label,
                     const Resources& resources);

class BindGroups {
 public:
  static constexpr size_t capacity = 8;

  // The cached group for `bound`, or a new one on `layout` labelled `label`.
  wgpu::BindGroup get(BoundList bound, WGPUDevice device, WGPUBindGroupLayout layout, std::string_view label,
                      std::span<const Binding> bindings, const UniformBlocks& uniforms);
  size_t size() const { return entries_.size(); }
  // Groups created so far (hits create none).
  uint64_t created() const { return created_; }

 private:
  struct Entry {
    BoundList bound;
    wgpu::BindGroup group;
  };
  std::vector<Entry> entries_;
  uint64_t created_ = 0;
};

}  // namespace qv
