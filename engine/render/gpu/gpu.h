// The GPU context, one frame's recording and render targets.
//
// `Gpu` owns the device and queue of one adapter and is shared by reference
// counting (std::shared_ptr); one context serves every engine of the process.
// Everything here is synchronous for the caller: the library's asynchronous
// operations are driven to completion on the calling thread.
//
// Thread use: the device and queue may be used from several threads; a
// `Frame` belongs to one thread. Callers serialise `Frame::submit` with the
// engine's submission lock; the context takes no submission lock itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "render/gpu/arithmetic.h"
#include "render/gpu/pipeline_cache.h"
#include "render/pipeline/pipeline.h"
#include "render/webgpu/handle.h"

namespace qv {

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A texture with its default view. Copies share the texture and view.
struct Target {
  wgpu::Texture texture;
  wgpu::TextureView view;
  Size size;  // as asked; the texture itself is at least 1 x 1
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
};

// Bytes one texel block takes in a copy; 0 for formats without a single
// copy size (depth24plus, combined depth-stencil, multi-planar).
uint32_t texel_copy_size(WGPUTextureFormat format);

// Whether a shader may read textures of `format` as read-only storage
// textures: Gpu::texture gives those the storage usage.
bool storage_readable(WGPUTextureFormat format);

// What the adapter offers, reduced to what device setup decides on.
struct AdapterOffer {
  std::vector<WGPUFeatureName> features;
  WGPUAdapterType type = WGPUAdapterType_Unknown;
  uint64_t max_buffer_size = 0;
  uint64_t max_storage_buffer_binding_size = 0;
};

struct DeviceRequest {
  std::vector<WGPUFeatureName> features;
  uint64_t max_buffer_size = 0;
  uint64_t max_storage_buffer_binding_size = 0;
};

// Features and limits the context asks for (pure, for tests).
DeviceRequest device_request(const AdapterOffer& offer);

// Splits the library's description "<driver>: <driver info>"; a description
// without ": " is all driver info.
void split_driver_description(std::string_view description, std::string& driver, std::string& driver_info);

// The error a scoped operation reports: internal first, then out of memory,
// then validation.
std::optional<std::string> scope_error(std::optional<std::string> internal, std::optional<std::string> out_of_memory,
                                       std::optional<std::string> validation);

// "<name> (<back end>, <driver info>)".
std::string adapter_text(const AdapterIdentity& adapter);

// Timestamps for passes of a frame; nothing in the engine creates one.
struct FrameTimestamps {
  static constexpr uint32_t capacity = 64;
  std::vector<std::string> labels;
  wgpu::QuerySet query_set;
  wgpu::Buffer resolve;
  wgpu::Buffer readback;
  uint32_t used = 0;

  // Takes the next pair of slots for a pass, or nothing when all are used.
  std::optional<uint32_t> next_query(std::string_view label);
};

class Gpu;
struct GpuLostState;

// Validation, out-of-memory and internal error scopes around one piece of
// work on the calling thread (Dawn keeps error scopes per thread). `close`
// pops them, innermost first, and gives the error that decides the work:
// internal before out of memory before validation. The destructor closes
// scopes left open (an exception on the way out discards what they caught).
class ErrorScopes {
 public:
  explicit ErrorScopes(Gpu& gpu);
  ~ErrorScopes();
  ErrorScopes(const ErrorScopes&) = delete;
  ErrorScopes& operator=(const ErrorScopes&) = delete;
  std::optional<std::string> close();

 private:
  Gpu& gpu_;
  bool open_ = true;
};

// One command encoder; consumed by `submit`. Dropping it discards its commands
// and its after-submit callbacks.
class Frame {
 public:
  using RenderRecord = std::function<void(WGPURenderPassEncoder)>;
  using ComputeRecord = std::function<void(WGPUComputePassEncoder)>;

  // One colour attachment; `load` keeps its contents, else clears to 0.
  void pass(std::string_view label, WGPUTextureView view, bool load, const RenderRecord& record);
  void pass_clear(std::string_view label, WGPUTextureView view, const WGPUColor& color, const RenderRecord& record);
  void pass_attachments(std::string_view label, std::span<const WGPUTextureView> views,
                        std::optional<WGPUTextureView> depth, bool load, const RenderRecord& record);
  void compute_pass(std::string_view label, const ComputeRecord& record);
  std::optional<uint32_t> next_query(std::string_view label);

  WGPUCommandEncoder encoder() const { return encoder_.get(); }

  // Finishes the encoder and submits it, then runs the after-submit
  // callbacks in the order given; returns our own submission index.
  uint64_t submit();

  // Runs `done` once this frame has been submitted (under the caller's
  // submission lock, so it should only note state). What it refers to must
  // outlive the frame.
  void after_submit(std::function<void()> done);

 private:
  friend class Gpu;
  Frame(Gpu& gpu, wgpu::CommandEncoder encoder, FrameTimestamps* timestamps)
      : gpu_(&gpu), encoder_(std::move(encoder)), timestamps_(timestamps) {}
  void render_pass(std::string_view label, std::span<const WGPURenderPassColorAttachment> colors,
                   const WGPURenderPassDepthStencilAttachment* depth, const RenderRecord& record);

  Gpu* gpu_;
  wgpu::CommandEncoder encoder_;
  FrameTimestamps* timestamps_;
  std::vector<std::function<void()>> after_submit_;
};

// Bytes from one row to the next of a `width` texels wide texture of
// `format` copied into a buffer: its row padded to the 256 bytes copied rows
// are whole multiples of; 0 for formats without a copy size.
uint32_t copy_row_bytes(WGPUTextureFormat format, uint32_t width);

// Records a copy of all of `target` (a format with a copy size) into
// `buffer` from its first byte, rows copy_row_bytes() apart; the buffer
// holds that times the texture's height.
void copy_to_buffer(Frame& frame, const Target& target, WGPUBuffer buffer);

// Background pipeline builds running at once.
inline constexpr size_t max_background_builds = 2;

struct GpuOptions {
  // Tests turn the pipeline cache off to act as a device without it.
  bool pipeline_cache = true;
  // Tests force the probe's answer.
  std::optional<ShaderArithmetic> arithmetic;
  // Render pipelines are built in the background (PipelineBuilds); off,
  // each is built on the calling thread when its program needs it.
  bool background_pipelines = true;
  // Small buffers are carved from shared memory blocks that the device keeps
  // once made; off, every buffer has memory of its own, returned when it is
  // released (for work that makes and drops many buffers of every size).
  bool shared_memory_blocks = true;
};

class Gpu {
 public:
  // Creates instance, adapter and device; "no adapter: ..." or "no device: ...".
  static Result<std::shared_ptr<Gpu>> create(const GpuOptions& options = {});
  ~Gpu();
  Gpu(const Gpu&) = delete;
  Gpu& operator=(const Gpu&) = delete;

  const std::string& adapter() const { return adapter_text_; }
  const AdapterIdentity& identity() const { return identity_; }
  // Discrete, integrated, CPU (a software rasterizer) or unknown.
  WGPUAdapterType adapter_type() const { return adapter_type_; }
  // The fewest invocations a subgroup has on the adapter; 4, the least WebGPU
  // allows, where it has no subgroups (check the feature first).
  uint32_t subgroup_min_size() const { return subgroup_min_size_; }
  const std::optional<std::filesystem::path>& cache_path() const { return cache_path_; }
  WGPUInstance instance() const { return instance_.get(); }
  WGPUDevice device() const { return device_.get(); }
  WGPUQueue queue() const { return queue_.get(); }
  bool has_feature(WGPUFeatureName feature) const;
  // The device's limits, read once when it was made.
  const WGPULimits& limits() const { return limits_; }
  // How the exact shader arithmetic is built here, from the start-up probe
  // (emulated when the probe fails or QUORVEL_EXACT_FMA is "emulate").
  const ShaderArithmetic& arithmetic() const { return arithmetic_; }
  // A storage buffer of 16 zero bytes, bound as the arithmetic's barrier;
  // also the stand-in for a read-only storage binding a program does not
  // read.
  WGPUBuffer arithmetic_zero() const { return zero_.get(); }
  // The background render pipeline builds; null when they are off.
  const std::shared_ptr<PipelineBuilds>& pipeline_builds() const { return builds_; }
  // The store every program built on this context goes through.
  const std::shared_ptr<PipelineStore>& pipelines() const { return pipelines_; }

  bool is_lost() const;
  // Blocks until all work submitted so far has finished.
  void done();

  // Runs `op` inside validation, out-of-memory and internal error scopes.
  // `op` returns a Result; a caught GPU error replaces its value.
  template <class F>
  auto scoped(F&& op) -> decltype(op()) {
    ErrorScopes scopes(*this);
    auto result = op();
    std::optional<std::string> error = scopes.close();
    if (error) return make_error(ErrorKind::gpu, std::move(*error));
    return result;
  }

  Frame frame(FrameTimestamps* timestamps = nullptr);
  // A 2D texture to draw into, copy and sample, and, in a format a shader
  // may read as a read-only storage texture, to be read that way.
  Target texture(Size size, WGPUTextureFormat format, std::string_view label);
  wgpu::Buffer buffer(uint64_t size, WGPUBufferUsage usage, std::string_view label);
  Target target(Size size, std::string_view label);
  // Texture plus one queue write of tightly packed rows. `pixels` holds at
  // least width x height texels of the format.
  Result<Target> upload(Size size, WGPUTextureFormat format, std::span<const std::byte> pixels,
                        std::string_view label);
  // Blocking wait for a future of this context's instance.
  void wait(WGPUFuture future) const;

  void save_pipeline_cache();

  // Our own submission counter; Dawn's submit returns none.
  uint64_t next_submission() { return ++submissions_; }

 private:
  Gpu() = default;

  wgpu::Instance instance_;
  wgpu::Adapter adapter_;
  wgpu::Device device_;
  wgpu::Queue queue_;
  AdapterIdentity identity_;
  WGPUAdapterType adapter_type_ = WGPUAdapterType_Unknown;
  uint32_t subgroup_min_size_ = 0;
  WGPULimits limits_{};
  std::string adapter_text_;
  std::optional<std::filesystem::path> cache_path_;
  std::unique_ptr<PipelineCacheBlobs> cache_;
  std::shared_ptr<GpuLostState> lost_;
  std::shared_ptr<PipelineStore> pipelines_;
  ShaderArithmetic arithmetic_;
  std::shared_ptr<PipelineBuilds> builds_;
  wgpu::Buffer zero_;
  std::atomic<uint64_t> submissions_{0};
};

struct SamplerOptions {
  std::string_view label;
  WGPUFilterMode filter = WGPUFilterMode_Linear;             // magnifying and minifying
  WGPUMipmapFilterMode mips = WGPUMipmapFilterMode_Nearest;  // between mip levels
  bool repeat = false;  // repeats along u and v; else, and always along w, clamps to the edge
};

// A new sampler owned by the caller: levels of detail 0 to 32, no
// comparison, no anisotropy.
wgpu::Sampler make_sampler(const Gpu& gpu, const SamplerOptions& options);

// A new clamp-to-edge, linear sampler labelled "linear" on every call.
wgpu::Sampler linear_sampler(const Gpu& gpu);

// The most bytes one storage buffer binding of `gpu` takes: the smaller of
// its buffer size and storage binding limits.
uint64_t storage_binding_limit(const Gpu& gpu);

}  // namespace qv
