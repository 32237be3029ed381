// Compute programs: one compute entry point of a bundle, cut to the bindings
// that entry uses (its "uses" list), with its pipeline built at creation.
// Owned by the effect that made it; one thread at a time. Defects of the
// compiled-in texts are faults (qv::Fault).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "render/gpu/gpu.h"
#include "render/layout/layout.h"
#include "render/pipeline/pipeline.h"
#include "render/reuse/reuse.h"
#include "render/uniform/uniform_blocks.h"

namespace qv {

// The lazily built pipeline of one kernel.
class ComputePipeline {
 public:
  explicit ComputePipeline(wgpu::ComputePipeline built) : built_(std::move(built)) {}
  // Runs the builder once at once.
  explicit ComputePipeline(std::function<wgpu::ComputePipeline()> builder) : builder_(std::move(builder)) { ask(); }
  const wgpu::ComputePipeline& ask();

 private:
  std::function<wgpu::ComputePipeline()> builder_;
  wgpu::ComputePipeline built_;
};

class Kernel {
 public:
  static Kernel create(const Gpu& gpu, std::string_view wgsl, std::string_view layout_json, const std::string& entry,
                       std::string label, const std::vector<std::string>& unfilterable);

  // Writes under a uniform name; names the entry does not use succeed and
  // write nothing.
  template <class X>
  Result<void> write(std::string_view name, const X& value) {
    for (const std::string& s : skipped_)
      if (s == name) return {};
    return uniforms_.write(name, value);
  }

  wgpu::BindGroup bind(const Resources& resources);
  void dispatch(WGPUComputePassEncoder pass, WGPUBindGroup group, uint32_t x, uint32_t y, uint32_t z);
  bool built() { return static_cast<bool>(pipeline_.ask()); }

  const std::string& label() const { return label_; }
  const ShaderLayout& layout() const { return layout_; }
  const std::vector<std::string>& skipped() const { return skipped_; }
  UniformBlocks& uniforms() { return uniforms_; }
  const BindGroups& groups() const { return groups_; }
  WGPUBindGroupLayout bind_group_layout() const { return bind_group_layout_.get(); }

 private:
  Kernel(ComputePipeline pipeline) : pipeline_(std::move(pipeline)) {}

  std::string label_;
  ShaderLayout layout_;
  std::vector<std::string> skipped_;
  UniformBlocks uniforms_;
  wgpu::BindGroupLayout bind_group_layout_;
  ComputePipeline pipeline_;
  BindGroups groups_;
  wgpu::Device device_;
};

}  // namespace qv
