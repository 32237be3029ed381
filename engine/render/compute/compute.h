// Compute programs: one compute entry point of a bundle, cut to the bindings
// that entry uses (its "uses" list), with its pipeline built from creation
// on (in the background where the context builds pipelines so).
// Owned by the effect that made it; one thread at a time. Defects of the
// compiled-in texts are faults (qv::Fault).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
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

// A kernel's pipeline being built in the background.
struct ComputeBuild {
  std::shared_ptr<PipelineStore> store;
  std::string text;
  std::string entry;
  uint64_t layout = 0;
  wgpu::ComputePipeline pipeline;
  std::string failure;
  std::shared_ptr<BuildSignal> signal = std::make_shared<BuildSignal>();
};

// The pipeline of one kernel: found in the store, built at once by a
// builder, or built in the background from its creation on.
class ComputePipeline {
 public:
  explicit ComputePipeline(wgpu::ComputePipeline built) : built_(std::move(built)) {}
  // Runs the builder once at once.
  explicit ComputePipeline(std::function<wgpu::ComputePipeline()> builder) : builder_(std::move(builder)) { ask(); }
  explicit ComputePipeline(std::shared_ptr<ComputeBuild> build) : build_(std::move(build)) {}
  // Waits up to pipeline_build_limit; null when the build failed or took longer.
  const wgpu::ComputePipeline& ask();
  // The pipeline once it is ready within `wait`, else null.
  const wgpu::ComputePipeline* ready_within(std::chrono::nanoseconds wait);
  // Why a finished build gave no pipeline (empty while building or built).
  std::string failure() const;

 private:
  std::function<wgpu::ComputePipeline()> builder_;
  std::shared_ptr<ComputeBuild> build_;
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
  // Waits for the pipeline as a draw does: inside a PipelineWait at most its
  // limit (then the dispatch is left out and the scope told), elsewhere up to
  // pipeline_build_limit; a pipeline that is not there is reported to the
  // device's error scope and nothing is dispatched.
  void dispatch(WGPUComputePassEncoder pass, WGPUBindGroup group, uint32_t x, uint32_t y, uint32_t z);
  bool built() { return static_cast<bool>(pipeline_.ask()); }
  // Whether the pipeline is there, waiting no longer than the innermost
  // PipelineWait allows (without one, as `built`).
  bool ready();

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
