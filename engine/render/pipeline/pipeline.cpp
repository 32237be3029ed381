#include "render/pipeline/pipeline.h"

#include <cstdlib>
#include <cstring>

namespace qv {

bool shader_checks_off() {
  const char* v = std::getenv("QUORVEL_SHADER_CHECKS");
  return v != nullptr && std::strcmp(v, "off") == 0;
}

WGPUBindGroupLayoutEntry to_wgpu(const LayoutEntry& e) {
  WGPUBindGroupLayoutEntry w{};
  w.binding = e.binding;
  w.visibility = e.visibility;
  switch (e.type) {
    case LayoutEntry::Type::uniform:
      w.buffer.type = WGPUBufferBindingType_Uniform;
      w.buffer.minBindingSize = e.min_binding_size;
      break;
    case LayoutEntry::Type::storage:
      w.buffer.type = WGPUBufferBindingType_Storage;
      break;
    case LayoutEntry::Type::read_only_storage:
      w.buffer.type = WGPUBufferBindingType_ReadOnlyStorage;
      break;
    case LayoutEntry::Type::sampler:
      w.sampler.type = WGPUSamplerBindingType_Filtering;
      break;
    case LayoutEntry::Type::texture_float:
    case LayoutEntry::Type::texture_unfilterable:
      w.texture.sampleType = e.type == LayoutEntry::Type::texture_float ? WGPUTextureSampleType_Float
                                                                        : WGPUTextureSampleType_UnfilterableFloat;
      w.texture.viewDimension = e.view_dimension;
      break;
    case LayoutEntry::Type::texture_depth:
      w.texture.sampleType = WGPUTextureSampleType_Depth;
      w.texture.viewDimension = WGPUTextureViewDimension_2D;
      break;
  }
  return w;
}

Layouts PipelineStore::layouts(WGPUDevice device, const std::vector<LayoutEntry>& entries, std::string_view label) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = layouts_.find(entries); it != layouts_.end()) return it->second;
  }
  std::vector<WGPUBindGroupLayoutEntry> raw;
  raw.reserve(entries.size());
  for (const LayoutEntry& e : entries) raw.push_back(to_wgpu(e));
  WGPUBindGroupLayoutDescriptor bgl{};
  bgl.label = wgpu_text(label);
  bgl.entryCount = raw.size();
  bgl.entries = raw.data();
  Layouts made;
  made.bind_group_layout = wgpu::BindGroupLayout::adopt(wgpuDeviceCreateBindGroupLayout(device, &bgl));
  WGPUBindGroupLayout group0 = made.bind_group_layout.get();
  WGPUPipelineLayoutDescriptor pl{};
  pl.label = wgpu_text(label);
  pl.bindGroupLayoutCount = 1;
  pl.bindGroupLayouts = &group0;
  made.pipeline_layout = wgpu::PipelineLayout::adopt(wgpuDeviceCreatePipelineLayout(device, &pl));

  std::lock_guard lock(mutex_);
  if (auto it = layouts_.find(entries); it != layouts_.end()) return it->second;
  made.id = ++next_layout_;
  layouts_.emplace(entries, made);
  return made;
}

wgpu::ShaderModule PipelineStore::shader_module(WGPUDevice device, std::string_view label, const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = modules_.find(text); it != modules_.end()) return it->second.module;
  }
  // Dawn has no per-module path without run-time checks: both settings
  // create the module the ordinary way; the choice is only recorded.
  const bool off = shader_checks_off();
  WGPUShaderSourceWGSL source{};
  source.chain.sType = WGPUSType_ShaderSourceWGSL;
  source.code = wgpu_text(text);
  WGPUShaderModuleDescriptor desc{};
  desc.nextInChain = &source.chain;
  desc.label = wgpu_text(label);
  auto module = wgpu::ShaderModule::adopt(wgpuDeviceCreateShaderModule(device, &desc));

  std::lock_guard lock(mutex_);
  auto [it, inserted] = modules_.try_emplace(text, StoredModule{std::move(module), off});
  return it->second.module;
}

std::optional<bool> PipelineStore::module_checks_off(const std::string& text) const {
  std::lock_guard lock(mutex_);
  auto it = modules_.find(text);
  if (it == modules_.end()) return std::nullopt;
  return it->second.checks_off;
}

wgpu::RenderPipeline PipelineStore::get_render_pipeline(const RenderPipelineKey& key) const {
  std::lock_guard lock(mutex_);
  auto it = render_.find(key);
  return it == render_.end() ? wgpu::RenderPipeline() : it->second;
}

wgpu::RenderPipeline PipelineStore::insert_render_pipeline(RenderPipelineKey key, wgpu::RenderPipeline pipeline) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = render_.try_emplace(std::move(key), std::move(pipeline));
  return it->second;
}

wgpu::ComputePipeline PipelineStore::get_compute_pipeline(const std::string& text, const std::string& entry,
                                                          uint64_t layout) const {
  std::lock_guard lock(mutex_);
  auto it = compute_.find(ComputePipelineKey{text, entry, layout});
  return it == compute_.end() ? wgpu::ComputePipeline() : it->second;
}

wgpu::ComputePipeline PipelineStore::insert_compute_pipeline(const std::string& text, const std::string& entry,
                                                             uint64_t layout, wgpu::ComputePipeline pipeline) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = compute_.try_emplace(ComputePipelineKey{text, entry, layout}, std::move(pipeline));
  return it->second;
}

void PipelineStore::hold_builds(std::string label_prefix) {
  std::lock_guard lock(mutex_);
  held_ = std::move(label_prefix);
}

void PipelineStore::release_builds() {
  std::vector<std::function<void()>> starts;
  {
    std::lock_guard lock(mutex_);
    held_.reset();
    starts.swap(held_starts_);
  }
  for (auto& start : starts) start();
}

void PipelineStore::drop_held_builds() {
  std::vector<std::function<void()>> starts;
  std::lock_guard lock(mutex_);
  held_.reset();
  starts.swap(held_starts_);
}

bool PipelineStore::hold_build(std::string_view label, std::function<void()> start) {
  std::lock_guard lock(mutex_);
  if (!held_ || label.substr(0, held_->size()) != *held_) return false;
  held_starts_.push_back(std::move(start));
  return true;
}

size_t PipelineStore::module_count() const {
  std::lock_guard lock(mutex_);
  return modules_.size();
}
size_t PipelineStore::render_count() const {
  std::lock_guard lock(mutex_);
  return render_.size();
}
size_t PipelineStore::compute_count() const {
  std::lock_guard lock(mutex_);
  return compute_.size();
}

}  // namespace qv
