// Samplers an effect makes for itself beside the shared `linear_sampler`.
// Each call makes a new sampler owned by the caller.
#pragma once

#include <string_view>

#include "render/gpu/gpu.h"
#include "render/webgpu/handle.h"
#include "render/webgpu/webgpu.h"

namespace qv {

struct SamplerOptions {
  std::string_view label;
  WGPUFilterMode filter = WGPUFilterMode_Linear;          // magnifying and minifying
  WGPUMipmapFilterMode mips = WGPUMipmapFilterMode_Nearest;  // between mip levels
  bool repeat = false;  // repeats along u and v; else, and always along w, clamps to the edge
};

// Levels of detail 0 to 32, no comparison, no anisotropy.
inline wgpu::Sampler make_sampler(const Gpu& gpu, const SamplerOptions& options) {
  WGPUSamplerDescriptor desc{};
  desc.label = wgpu_text(options.label);
  desc.addressModeU = desc.addressModeV = options.repeat ? WGPUAddressMode_Repeat : WGPUAddressMode_ClampToEdge;
  desc.addressModeW = WGPUAddressMode_ClampToEdge;
  desc.magFilter = desc.minFilter = options.filter;
  desc.mipmapFilter = options.mips;
  desc.lodMinClamp = 0.0f;
  desc.lodMaxClamp = 32.0f;
  desc.compare = WGPUCompareFunction_Undefined;
  desc.maxAnisotropy = 1;
  return wgpu::Sampler::adopt(wgpuDeviceCreateSampler(gpu.device(), &desc));
}

}  // namespace qv
