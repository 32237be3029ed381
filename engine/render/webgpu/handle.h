// RAII holders for WebGPU objects. A holder releases its reference when it
// dies; copying takes another reference (the object is shared), moving hands
// the reference over. Raw handles leave a holder only at the library call.
#pragma once

#include <utility>

#include "render/webgpu/webgpu.h"

namespace qv::wgpu {

template <class T, void (*AddRef)(T), void (*Release)(T)>
class Handle {
 public:
  Handle() = default;
  // Takes over a reference the library handed out.
  static Handle adopt(T raw) {
    Handle h;
    h.raw_ = raw;
    return h;
  }
  // Takes a new reference to an object someone else holds.
  static Handle share(T raw) {
    if (raw) AddRef(raw);
    return adopt(raw);
  }

  Handle(const Handle& o) : raw_(o.raw_) {
    if (raw_) AddRef(raw_);
  }
  Handle(Handle&& o) noexcept : raw_(std::exchange(o.raw_, nullptr)) {}
  Handle& operator=(Handle o) noexcept {
    std::swap(raw_, o.raw_);
    return *this;
  }
  ~Handle() { reset(); }

  void reset() {
    if (raw_) Release(std::exchange(raw_, nullptr));
  }
  T get() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  friend bool operator==(const Handle& a, const Handle& b) { return a.raw_ == b.raw_; }

 private:
  T raw_ = nullptr;
};

using Instance = Handle<WGPUInstance, wgpuInstanceAddRef, wgpuInstanceRelease>;
using Adapter = Handle<WGPUAdapter, wgpuAdapterAddRef, wgpuAdapterRelease>;
using Device = Handle<WGPUDevice, wgpuDeviceAddRef, wgpuDeviceRelease>;
using Queue = Handle<WGPUQueue, wgpuQueueAddRef, wgpuQueueRelease>;
using Buffer = Handle<WGPUBuffer, wgpuBufferAddRef, wgpuBufferRelease>;
using Texture = Handle<WGPUTexture, wgpuTextureAddRef, wgpuTextureRelease>;
using TextureView = Handle<WGPUTextureView, wgpuTextureViewAddRef, wgpuTextureViewRelease>;
using Sampler = Handle<WGPUSampler, wgpuSamplerAddRef, wgpuSamplerRelease>;
using QuerySet = Handle<WGPUQuerySet, wgpuQuerySetAddRef, wgpuQuerySetRelease>;
using ShaderModule = Handle<WGPUShaderModule, wgpuShaderModuleAddRef, wgpuShaderModuleRelease>;
using BindGroupLayout = Handle<WGPUBindGroupLayout, wgpuBindGroupLayoutAddRef, wgpuBindGroupLayoutRelease>;
using BindGroup = Handle<WGPUBindGroup, wgpuBindGroupAddRef, wgpuBindGroupRelease>;
using PipelineLayout = Handle<WGPUPipelineLayout, wgpuPipelineLayoutAddRef, wgpuPipelineLayoutRelease>;
using RenderPipeline = Handle<WGPURenderPipeline, wgpuRenderPipelineAddRef, wgpuRenderPipelineRelease>;
using ComputePipeline = Handle<WGPUComputePipeline, wgpuComputePipelineAddRef, wgpuComputePipelineRelease>;
using CommandEncoder = Handle<WGPUCommandEncoder, wgpuCommandEncoderAddRef, wgpuCommandEncoderRelease>;
using CommandBuffer = Handle<WGPUCommandBuffer, wgpuCommandBufferAddRef, wgpuCommandBufferRelease>;
using RenderPassEncoder = Handle<WGPURenderPassEncoder, wgpuRenderPassEncoderAddRef, wgpuRenderPassEncoderRelease>;
using ComputePassEncoder =
    Handle<WGPUComputePassEncoder, wgpuComputePassEncoderAddRef, wgpuComputePassEncoderRelease>;

}  // namespace qv::wgpu
