/*
 * Turns a program's binding list and the caller's named resources into a list of GPU objects, and
 * finds or creates the bind group for that list. bound_list resolves the names first, and
 * BindGroups::get then uses its result both as the cache key and as the source of the new group's
 * entries. The two must be given the same bindings in the same order, because they are matched by
 * position.
 */
#include "render/reuse/reuse.h"

#include "base/fault.h"
#include "render/gpu/arithmetic.h"

namespace qv {
namespace {

template <class T>
T find_named(std::span<const Named<T>> list, std::string_view name) {
  // The first entry of that name wins; a null handle stored under it counts as missing too.
  for (const Named<T>& n : list)
    if (n.name == name) return n.handle;
  return nullptr;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

BoundList bound_list(std::span<const Binding> bindings, const UniformBlocks& uniforms, std::string_view label,
                     const Resources& r) {
  BoundList out;
  out.reserve(bindings.size());
  for (const Binding& b : bindings) {
    if (b.kind == "uniform") {
      // Only the buffer goes into the key; its offset and size are looked up when a group is
      // created.
      out.push_back({wgpu::Buffer::share(uniforms.buffer())});
    } else if (starts_with(b.kind, "texture:") || starts_with(b.kind, "depth:") ||
               starts_with(b.kind, "storage-texture:")) {
      WGPUTextureView v = find_named(r.textures, b.name);
      if (!v) fault(std::string(label) + ": no texture " + b.name);
      // Has to come before the general storage case, which would look for this name among the
      // caller's buffers and fault.
      out.push_back({wgpu::TextureView::share(v)});
    } else if (b.name == arithmetic_binding && b.kind == "read-only-storage") {
      if (!uniforms.arithmetic_zero()) fault(std::string(label) + ": no zero word for " + b.name);
      out.push_back({wgpu::Buffer::share(uniforms.arithmetic_zero())});
    } else if (b.kind == "storage" || b.kind == "read-only-storage") {
      WGPUBuffer buf = find_named(r.buffers, b.name);
      if (!buf) fault(std::string(label) + ": no buffer " + b.name);
      out.push_back({wgpu::Buffer::share(buf)});
    } else {
      // Any kind not matched above is taken to be a sampler.
      WGPUSampler s = find_named(r.samplers, b.name);
      if (!s) fault(std::string(label) + ": no sampler " + b.name);
      out.push_back({wgpu::Sampler::share(s)});
    }
  }
  return out;
}

wgpu::BindGroup BindGroups::get(BoundList bound, WGPUDevice device, WGPUBindGroupLayout layout,
                                std::string_view label, std::span<const Binding> bindings,
                                const UniformBlocks& uniforms) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Layout, label and bindings are not compared, so one BindGroups must serve a single layout.
    if (entries_[i].bound == bound) {
      Entry hit = std::move(entries_[i]);
      entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(i));
      // Moves the hit to the front: with A, B, C stored, a hit on C leaves C, A, B.
      entries_.insert(entries_.begin(), std::move(hit));
      return entries_.front().group;
    }
  }
  std::vector<WGPUBindGroupEntry> raw(bindings.size());
  for (size_t i = 0; i < bindings.size(); ++i) {
    WGPUBindGroupEntry& e = raw[i];
    e.binding = bindings[i].binding;
    const auto& res = bound[i].resource;
    // Tested before the variant, because a uniform is also held as a Buffer and would otherwise be
    // bound whole from offset 0.
    if (bindings[i].kind == "uniform") {
      BufferRange range = uniforms.resource(bindings[i].name);
      e.buffer = range.buffer;
      e.offset = range.offset;
      e.size = range.size;
    } else if (auto* v = std::get_if<wgpu::TextureView>(&res)) {
      e.textureView = v->get();
    } else if (auto* s = std::get_if<wgpu::Sampler>(&res)) {
      e.sampler = s->get();
    } else if (auto* b = std::get_if<wgpu::Buffer>(&res)) {
      e.buffer = b->get();
      e.offset = 0;
      e.size = WGPU_WHOLE_SIZE;
    }
  }
  WGPUBindGroupDescriptor desc{};
  desc.label = wgpu_text(label);
  desc.layout = layout;
  desc.entryCount = raw.size();
  desc.entries = raw.data();
  auto group = wgpu::BindGroup::adopt(wgpuDeviceCreateBindGroup(device, &desc));
  ++created_;
  entries_.insert(entries_.begin(), Entry{std::move(bound), group});
  // The new group is in front, so a ninth entry pushes out the last one, which has gone unused the
  // longest.
  if (entries_.size() > capacity) entries_.resize(capacity);
  return group;
}

}  // namespace qv
