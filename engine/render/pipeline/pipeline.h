// The pipeline store of one GPU context: bind group layouts with their
// pipeline layouts, shader modules, and render and compute pipelines, each
// created once and shared by every program built on the context. Nothing is
// evicted; a new context starts empty.
//
// One mutex guards the maps. It is never held while the GPU library creates
// an object: callers look up, build on a miss without the lock, then insert,
// and the first insert wins.
#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "render/webgpu/handle.h"

namespace qv {

// One entry of a bind group layout, as programs describe it.
struct LayoutEntry {
  enum class Type : uint8_t {
    uniform,
    storage,
    read_only_storage,
    sampler,
    sampler_plain,  // non-filtering, for unfilterable textures
    texture_float,
    texture_unfilterable,
    texture_depth,
    storage_texture_read,  // a 2D storage texture of storage_format, read only
  };
  uint32_t binding = 0;
  WGPUShaderStage visibility = WGPUShaderStage_None;
  Type type = Type::uniform;
  WGPUTextureViewDimension view_dimension = WGPUTextureViewDimension_2D;
  uint64_t min_binding_size = 0;  // uniforms only
  WGPUTextureFormat storage_format = WGPUTextureFormat_Undefined;  // storage textures only
  auto operator<=>(const LayoutEntry&) const = default;
};

struct BlendComponentKey {
  WGPUBlendOperation operation = WGPUBlendOperation_Add;
  WGPUBlendFactor src = WGPUBlendFactor_One;
  WGPUBlendFactor dst = WGPUBlendFactor_Zero;
  auto operator<=>(const BlendComponentKey&) const = default;
};

struct BlendKey {
  BlendComponentKey color;
  BlendComponentKey alpha;
  auto operator<=>(const BlendKey&) const = default;
};

struct ColorTargetKey {
  WGPUTextureFormat format = WGPUTextureFormat_RGBA16Float;
  std::optional<BlendKey> blend;
  WGPUColorWriteMask write_mask = WGPUColorWriteMask_All;
  auto operator<=>(const ColorTargetKey&) const = default;
};

struct StencilFaceKey {
  WGPUCompareFunction compare = WGPUCompareFunction_Always;
  WGPUStencilOperation fail = WGPUStencilOperation_Keep;
  WGPUStencilOperation depth_fail = WGPUStencilOperation_Keep;
  WGPUStencilOperation pass = WGPUStencilOperation_Keep;
  auto operator<=>(const StencilFaceKey&) const = default;
};

struct DepthKey {
  WGPUTextureFormat format = WGPUTextureFormat_Depth32Float;
  std::optional<bool> write;
  std::optional<WGPUCompareFunction> compare;
  StencilFaceKey front;
  StencilFaceKey back;
  uint32_t read_mask = 0xffffffff;
  uint32_t write_mask = 0xffffffff;
  int32_t bias = 0;
  uint32_t bias_slope_scale_bits = 0;  // f32 bit patterns
  uint32_t bias_clamp_bits = 0;
  auto operator<=>(const DepthKey&) const = default;
};

struct RenderPipelineKey {
  std::string source;
  std::string vertex_entry;
  std::string fragment_entry;
  uint64_t layout = 0;
  std::vector<std::optional<ColorTargetKey>> targets;
  std::optional<DepthKey> depth;
  uint32_t samples = 1;
  auto operator<=>(const RenderPipelineKey&) const = default;
};

struct ComputePipelineKey {
  std::string source;
  std::string entry;
  uint64_t layout = 0;
  auto operator<=>(const ComputePipelineKey&) const = default;
};

struct Layouts {
  wgpu::BindGroupLayout bind_group_layout;
  wgpu::PipelineLayout pipeline_layout;
  uint64_t id = 0;
};

// True when QUORVEL_SHADER_CHECKS is exactly "off" (read on every call).
bool shader_checks_off();

class PipelineStore {
 public:
  Layouts layouts(WGPUDevice device, const std::vector<LayoutEntry>& entries, std::string_view label);
  wgpu::ShaderModule shader_module(WGPUDevice device, std::string_view label, const std::string& text);
  // Whether the stored module of `text` was created with the checks off.
  std::optional<bool> module_checks_off(const std::string& text) const;

  wgpu::RenderPipeline get_render_pipeline(const RenderPipelineKey& key) const;
  wgpu::RenderPipeline insert_render_pipeline(RenderPipelineKey key, wgpu::RenderPipeline pipeline);
  wgpu::ComputePipeline get_compute_pipeline(const std::string& text, const std::string& entry, uint64_t layout) const;
  wgpu::ComputePipeline insert_compute_pipeline(const std::string& text, const std::string& entry, uint64_t layout,
                                                wgpu::ComputePipeline pipeline);

  size_t module_count() const;
  size_t render_count() const;
  size_t compute_count() const;

 private:
  struct StoredModule {
    wgpu::ShaderModule module;
    bool checks_off = false;
  };
  mutable std::mutex mutex_;
  std::map<std::vector<LayoutEntry>, Layouts> layouts_;
  std::map<std::string, StoredModule, std::less<>> modules_;
  std::map<RenderPipelineKey, wgpu::RenderPipeline> render_;
  std::map<ComputePipelineKey, wgpu::ComputePipeline> compute_;
  uint64_t next_layout_ = 0;
};

// The end of one background build, for whoever waits for it.
class BuildSignal {
 public:
  void finish();
  bool finished() const;
  // True once finished, waiting up to `limit`; a waited-for build is
  // started before the others.
  bool wait(std::chrono::nanoseconds limit);
  bool wanted() const { return wanted_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::atomic<bool> wanted_{false};
};

// The background pipeline builds of one context: started in order (a
// build someone waits for first), at most `max_running` at once, by a
// thread of their own that also drives their callbacks. The thread holds no
// reference to the context, its store or this object; the context stops it
// before it goes, and builds not started by then never finish. Once the last
// build queued has finished it hands the process's free heap pages back to
// the system.
class PipelineBuilds {
 public:
  PipelineBuilds(WGPUInstance instance, size_t max_running);
  ~PipelineBuilds();
  PipelineBuilds(const PipelineBuilds&) = delete;
  PipelineBuilds& operator=(const PipelineBuilds&) = delete;

  // `start` begins one build in the GPU library and gives its future; the
  // build's callback finishes `signal`. Nothing happens once stopped.
  void add(std::string label, std::function<WGPUFuture()> start, std::shared_ptr<BuildSignal> signal);
  void stop();
  // True once no build is queued or running, waiting up to `limit`; false
  // when some are still building then (held ones included). Once stopped,
  // nothing is building.
  bool wait_idle(std::chrono::nanoseconds limit);

  // Tests: builds of programs whose label begins with `label_prefix` wait
  // until release().
  void hold(std::string label_prefix);
  void release();

 private:
  struct Job {
    std::string label;
    std::function<WGPUFuture()> start;
    std::shared_ptr<BuildSignal> signal;
  };
  struct Running {
    WGPUFuture future;
    std::shared_ptr<BuildSignal> signal;
  };
  void run();
  bool held(const Job& job) const;

  WGPUInstance instance_;
  size_t max_running_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queued_;
  size_t running_ = 0;  // started and not finished, as the thread last saw
  std::condition_variable idle_;
  std::optional<std::string> held_;
  bool stopping_ = false;
  std::thread thread_;
};

// The library's layout entry for one of ours.
WGPUBindGroupLayoutEntry to_wgpu(const LayoutEntry& entry);

}  // namespace qv
