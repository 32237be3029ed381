/*
 * Opens a Dawn device through the WebGPU C API and supplies the textures, buffers, samplers and
 * frames that the renderer records with. Creation runs from instance to adapter, device, queue,
 * pipeline store and zero buffer, and ends with the arithmetic probe, which uses nearly all of
 * them. Asynchronous requests are turned into blocking calls by Gpu::wait, whose callbacks write
 * into locals of the waiting function. A Frame owns one command encoder, records passes into it
 * and gives it up on submit. The device-lost state is shared with a callback that can run on
 * another thread or after the context has gone.
 */
#include "render/gpu/gpu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <utility>

#include "render/gpu/pass_timing.h"

namespace qv {
namespace {

// Floors for the limits asked of the device, whatever the adapter offers.
constexpr uint64_t min_buffer_size = 268'435'456;              // 256 MiB
constexpr uint64_t min_storage_buffer_binding_size = 134'217'728;  // 128 MiB

// The back end this platform renders with.
#if defined(__APPLE__)
constexpr WGPUBackendType platform_backend = WGPUBackendType_Metal;
#else
constexpr WGPUBackendType platform_backend = WGPUBackendType_Vulkan;
#endif

const char* backend_name(WGPUBackendType type) {
  switch (type) {
    case WGPUBackendType_Null: return "Null";
    case WGPUBackendType_WebGPU: return "WebGPU";
    case WGPUBackendType_D3D11: return "D3D11";
    case WGPUBackendType_D3D12: return "D3D12";
    case WGPUBackendType_Metal: return "Metal";
    case WGPUBackendType_Vulkan: return "Vulkan";
    case WGPUBackendType_OpenGL: return "OpenGL";
    case WGPUBackendType_OpenGLES: return "OpenGLES";
    default: return "Undefined";
  }
}

// Out of memory gets one fixed text in place of the library's message, so callers see the same
// wording each time.
std::string error_text(WGPUErrorType type, WGPUStringView message) {
  if (type == WGPUErrorType_OutOfMemory) return "Out of Memory";
  return std::string(wgpu_text(message));
}

// Reports to stderr and changes no state, so work that failed outside an error scope is not
// otherwise signalled to its caller.
void on_uncaptured_error(const WGPUDevice*, WGPUErrorType type, WGPUStringView message, void*, void*) {
  std::fprintf(stderr, "[quorvel engine] Dawn error outside an error scope: %s\n", error_text(type, message).c_str());
}

}  // namespace

// Shared with the device-lost callback, which may outlive the context.
struct GpuLostState {
  // Set by the device-lost callback and never cleared in this code; Gpu::is_lost reads it.
  std::atomic<bool> lost{false};
  // Set before the device is released or after a failed request, so that the loss reported then is
  // not taken for a real one.
  std::atomic<bool> tearing_down{false};
};

namespace {

// Takes ownership of userdata1, a heap-allocated shared_ptr, which keeps the state alive even when
// the Gpu is already destroyed.
void on_device_lost(const WGPUDevice*, WGPUDeviceLostReason reason, WGPUStringView message, void* userdata1, void*) {
  auto* holder = static_cast<std::shared_ptr<GpuLostState>*>(userdata1);
  GpuLostState& state = **holder;
  // Our own teardown is not a loss.
  if (!state.tearing_down.load()) {
    state.lost.store(true, std::memory_order_seq_cst);
    const char* why = reason == WGPUDeviceLostReason_Destroyed ? "Destroyed" : "Unknown";
    std::fprintf(stderr, "[quorvel engine] GPU device lost (%s): %s\n", why, std::string(wgpu_text(message)).c_str());
  }
  // Frees the holder on both paths, so the callback must run no more than once for each device
  // request.
  delete holder;
}

// Keys are binary and may contain zero bytes, so they are passed on with their length and not as C
// strings. The userdata is a plain pointer to the context's blobs, which must therefore outlive
// the device.
size_t cache_load(const void* key, size_t key_size, void* value, size_t value_size, void* userdata) {
  auto* blobs = static_cast<PipelineCacheBlobs*>(userdata);
  return blobs->load_value(std::string_view(static_cast<const char*>(key), key_size), value, value_size);
}

void cache_store(const void* key, size_t key_size, const void* value, size_t value_size, void* userdata) {
  auto* blobs = static_cast<PipelineCacheBlobs*>(userdata);
  blobs->store_value(std::string_view(static_cast<const char*>(key), key_size),
                     std::string_view(static_cast<const char*>(value), value_size));
}

}  // namespace

// Bytes per texel for a plain copy. Formats outside the list, such as block-compressed ones, give
// 0, which upload turns into an error; copy_row_bytes does not check for it.
uint32_t texel_copy_size(WGPUTextureFormat f) {
  switch (f) {
    case WGPUTextureFormat_R8Unorm: case WGPUTextureFormat_R8Snorm: case WGPUTextureFormat_R8Uint:
    case WGPUTextureFormat_R8Sint: case WGPUTextureFormat_Stencil8:
      return 1;
    case WGPUTextureFormat_R16Uint: case WGPUTextureFormat_R16Sint: case WGPUTextureFormat_R16Float:
    case WGPUTextureFormat_RG8Unorm: case WGPUTextureFormat_RG8Snorm: case WGPUTextureFormat_RG8Uint:
    case WGPUTextureFormat_RG8Sint: case WGPUTextureFormat_Depth16Unorm: case WGPUTextureFormat_R16Unorm:
    case WGPUTextureFormat_R16Snorm:
      return 2;
    case WGPUTextureFormat_R32Float: case WGPUTextureFormat_R32Uint: case WGPUTextureFormat_R32Sint:
    case WGPUTextureFormat_RG16Uint: case WGPUTextureFormat_RG16Sint: case WGPUTextureFormat_RG16Float:
    case WGPUTextureFormat_RGBA8Unorm: case WGPUTextureFormat_RGBA8UnormSrgb: case WGPUTextureFormat_RGBA8Snorm:
    case WGPUTextureFormat_RGBA8Uint: case WGPUTextureFormat_RGBA8Sint: case WGPUTextureFormat_BGRA8Unorm:
    case WGPUTextureFormat_BGRA8UnormSrgb: case WGPUTextureFormat_RGB10A2Uint:
    case WGPUTextureFormat_RGB10A2Unorm: case WGPUTextureFormat_RG11B10Ufloat:
    case WGPUTextureFormat_RGB9E5Ufloat: case WGPUTextureFormat_Depth32Float: case WGPUTextureFormat_RG16Unorm:
    case WGPUTextureFormat_RG16Snorm:
      return 4;
    case WGPUTextureFormat_RG32Float: case WGPUTextureFormat_RG32Uint: case WGPUTextureFormat_RG32Sint:
    case WGPUTextureFormat_RGBA16Uint: case WGPUTextureFormat_RGBA16Sint: case WGPUTextureFormat_RGBA16Float:
    case WGPUTextureFormat_RGBA16Unorm: case WGPUTextureFormat_RGBA16Snorm:
      return 8;
    case WGPUTextureFormat_RGBA32Float: case WGPUTextureFormat_RGBA32Uint: case WGPUTextureFormat_RGBA32Sint:
      return 16;
    default:
      return 0;
  }
}

// Optional features are requested just where the adapter offers them, because a device request
// that names a missing feature fails.
DeviceRequest device_request(const AdapterOffer& offer) {
  auto offered = [&](WGPUFeatureName f) {
    return std::find(offer.features.begin(), offer.features.end(), f) != offer.features.end();
  };
  DeviceRequest req;
  if (offered(WGPUFeatureName_TimestampQuery)) req.features.push_back(WGPUFeatureName_TimestampQuery);
  // Several host threads record on one device.
  if (offered(WGPUFeatureName_ImplicitDeviceSynchronization))
    req.features.push_back(WGPUFeatureName_ImplicitDeviceSynchronization);
  // Kernels that have subgroup operations check the device for them.
  if (offered(WGPUFeatureName_Subgroups)) req.features.push_back(WGPUFeatureName_Subgroups);
  // CPU-mappable GPU buffers only where memory is shared.
  if (offered(WGPUFeatureName_BufferMapExtendedUsages) && offer.type == WGPUAdapterType_IntegratedGPU)
    req.features.push_back(WGPUFeatureName_BufferMapExtendedUsages);
  // Takes the adapter's full limit but never less than the floor. An adapter offering 1 GiB is
  // asked for 1 GiB; one offering 128 MiB is still asked for 256 MiB, and the device request then
  // fails instead of giving a device that is too small.
  req.max_buffer_size = std::max(offer.max_buffer_size, min_buffer_size);
  req.max_storage_buffer_binding_size = std::max(offer.max_storage_buffer_binding_size, min_storage_buffer_binding_size);
  return req;
}

// Splits at the first ": ", so "abc: 1.2: x" gives the driver "abc" and the info "1.2: x". Without
// a separator the driver is empty and the whole text becomes the info.
void split_driver_description(std::string_view description, std::string& driver, std::string& driver_info) {
  size_t colon = description.find(": ");
  if (colon == std::string_view::npos) {
    driver.clear();
    driver_info = std::string(description);
    return;
  }
  driver = std::string(description.substr(0, colon));
  driver_info = std::string(description.substr(colon + 2));
}

std::string adapter_text(const AdapterIdentity& a) { return a.name + " (" + a.backend + ", " + a.driver_info + ")"; }

// Reserves two query slots, one for the start and one for the end of a pass, and returns the
// first. With a capacity of 4 the calls give 0, then 2, then nothing, and a refused call changes
// neither the count nor the labels. Label i thus belongs to queries 2i and 2i + 1.
std::optional<uint32_t> FrameTimestamps::next_query(std::string_view label) {
  uint32_t u = used;
  if (u + 2 > capacity) return std::nullopt;
  used = u + 2;
  labels.emplace_back(label);
  return u;
}

// ---- context creation ----------------------------------------------------

void Gpu::wait(WGPUFuture future) const {
  // Blocks until the future completes. A wait that fails ends the loop early, so callers must look
  // at what their callback stored and not assume that it ran.
  WGPUFutureWaitInfo info{future, 0};
  while (!info.completed) {
    if (wgpuInstanceWaitAny(instance_.get(), 1, &info, UINT64_MAX) != WGPUWaitStatus_Success) break;
  }
}

Result<std::shared_ptr<Gpu>> Gpu::create(const GpuOptions& options) {
  std::shared_ptr<Gpu> gpu(new Gpu());

  WGPUInstanceDescriptor instance_desc{};
  // Gpu::wait passes a timeout other than zero, which needs this capability on the instance.
  instance_desc.capabilities.timedWaitAnyEnable = 1;
  instance_desc.capabilities.timedWaitAnyMaxCount = 1;
  gpu->instance_ = wgpu::Instance::adopt(wgpuCreateInstance(&instance_desc));
  if (!gpu->instance_) return make_error(ErrorKind::gpu, "no adapter: the GPU library could not start");

  // Lives on the stack and is written by the callback. WaitAnyOnly confines that callback to the
  // wait below, which is still inside this scope.
  struct AdapterReply {
    WGPUAdapter adapter = nullptr;
    std::string message;
  } adapter_reply;
  WGPURequestAdapterOptions adapter_options{};
  adapter_options.featureLevel = WGPUFeatureLevel_Core;
  adapter_options.powerPreference = WGPUPowerPreference_HighPerformance;
  adapter_options.backendType = platform_backend;
  WGPURequestAdapterCallbackInfo adapter_cb{};
  adapter_cb.mode = WGPUCallbackMode_WaitAnyOnly;
  adapter_cb.callback = [](WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message, void* ud,
                           void*) {
    auto* reply = static_cast<AdapterReply*>(ud);
    if (status == WGPURequestAdapterStatus_Success)
      reply->adapter = adapter;
    else
      reply->message = std::string(wgpu_text(message));
  };
  // Must point at the reply before the request is made.
  adapter_cb.userdata1 = &adapter_reply;
  gpu->wait(wgpuInstanceRequestAdapter(gpu->instance_.get(), &adapter_options, adapter_cb));
  if (!adapter_reply.adapter) {
    if (adapter_reply.message.empty()) adapter_reply.message = "no suitable adapter";
    return make_error(ErrorKind::gpu, "no adapter: " + adapter_reply.message);
  }
  gpu->adapter_ = wgpu::Adapter::adopt(adapter_reply.adapter);

  // Features, information and limits of the adapter.
  WGPUAdapterInfo info{};
  wgpuAdapterGetInfo(gpu->adapter_.get(), &info);
  AdapterIdentity& id = gpu->identity_;
  // The strings in info belong to the library until wgpuAdapterInfoFreeMembers, so everything
  // needed is copied out first.
  id.name = std::string(wgpu_text(info.device));
  id.vendor_id = info.vendorID;
  id.device_id = info.deviceID;
  id.backend = backend_name(info.backendType);
  split_driver_description(wgpu_text(info.description), id.driver, id.driver_info);
  AdapterOffer offer;
  offer.type = info.adapterType;
  gpu->adapter_type_ = info.adapterType;
  gpu->subgroup_min_size_ = info.subgroupMinSize;
  wgpuAdapterInfoFreeMembers(info);

  WGPUSupportedFeatures features{};
  wgpuAdapterGetFeatures(gpu->adapter_.get(), &features);
  // Copied for the same reason: the feature array is freed on the next line.
  offer.features.assign(features.features, features.features + features.featureCount);
  wgpuSupportedFeaturesFreeMembers(features);

  WGPULimits adapter_limits{};
  wgpuAdapterGetLimits(gpu->adapter_.get(), &adapter_limits);
  offer.max_buffer_size = adapter_limits.maxBufferSize;
  offer.max_storage_buffer_binding_size = adapter_limits.maxStorageBufferBindingSize;
  DeviceRequest request = device_request(offer);

  // Every limit at the library's default but the two raised ones.
  WGPULimits limits;
  // All bits set is the value WebGPU reads as "undefined" for a limit, which selects the default.
  // The chain pointer is filled too, so it has to be reset to null.
  std::memset(&limits, 0xff, sizeof limits);
  limits.nextInChain = nullptr;
  limits.maxBufferSize = request.max_buffer_size;
  limits.maxStorageBufferBindingSize = request.max_storage_buffer_binding_size;

  // The cache file is chosen by the adapter's identity, so this has to follow the identity being
  // filled in. With no readable file the cache starts empty.
  if (options.pipeline_cache) {
    gpu->cache_ = std::make_unique<PipelineCacheBlobs>();
    gpu->cache_path_ = pipeline_cache_file(id);
    if (auto bytes = read_pipeline_cache(*gpu->cache_path_)) gpu->cache_->load(*bytes);
  }

  // Made before the device request, because the lost callback receives its own reference to it.
  gpu->lost_ = std::make_shared<GpuLostState>();

  WGPUDawnCacheDeviceDescriptor cache_desc{};
  cache_desc.chain.sType = WGPUSType_DawnCacheDeviceDescriptor;
  cache_desc.isolationKey = wgpu_text("quorvel");
  cache_desc.loadDataFunction = cache_load;
  cache_desc.storeDataFunction = cache_store;
  // Null when caching is off, but the descriptor is then left out of the chain and its functions
  // are not called.
  cache_desc.functionUserdata = gpu->cache_.get();

  // Turns off Dawn's packing of several resources into one memory block. It is linked in unless
  // the caller asked for shared memory blocks.
  static const char* const own_memory_toggles[] = {"disable_resource_suballocation"};
  WGPUDawnTogglesDescriptor toggles_desc{};
  toggles_desc.chain.sType = WGPUSType_DawnTogglesDescriptor;
  toggles_desc.enabledToggleCount = std::size(own_memory_toggles);
  toggles_desc.enabledToggles = own_memory_toggles;

  WGPUDeviceDescriptor device_desc{};
  // The chain is built from its tail: each added descriptor points at what was there before. With
  // both in use it runs cache, toggles, null. The descriptors are locals and must stay in place
  // until the request returns.
  const WGPUChainedStruct* chain = nullptr;
  if (!options.shared_memory_blocks) {
    toggles_desc.chain.next = chain;
    chain = &toggles_desc.chain;
  }
  if (gpu->cache_) {
    cache_desc.chain.next = chain;
    chain = &cache_desc.chain;
  }
  device_desc.nextInChain = chain;
  device_desc.label = wgpu_text("quorvel");
  device_desc.requiredFeatureCount = request.features.size();
  device_desc.requiredFeatures = request.features.data();
  device_desc.requiredLimits = &limits;
  // The callback may arrive at any time and on any thread, which is why the flags it touches are
  // atomic.
  device_desc.deviceLostCallbackInfo.mode = WGPUCallbackMode_AllowSpontaneous;
  device_desc.deviceLostCallbackInfo.callback = on_device_lost;
  // A separate heap copy of the shared_ptr, freed by on_device_lost.
  device_desc.deviceLostCallbackInfo.userdata1 = new std::shared_ptr<GpuLostState>(gpu->lost_);
  device_desc.uncapturedErrorCallbackInfo.callback = on_uncaptured_error;

  struct DeviceReply {
    WGPUDevice device = nullptr;
    std::string message;
  } device_reply;
  WGPURequestDeviceCallbackInfo device_cb{};
  device_cb.mode = WGPUCallbackMode_WaitAnyOnly;
  device_cb.callback = [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void* ud, void*) {
    auto* reply = static_cast<DeviceReply*>(ud);
    if (status == WGPURequestDeviceStatus_Success)
      reply->device = device;
    else
      reply->message = std::string(wgpu_text(message));
  };
  device_cb.userdata1 = &device_reply;
  gpu->wait(wgpuAdapterRequestDevice(gpu->adapter_.get(), &device_desc, device_cb));
  if (!device_reply.device) {
    // A failed request still reports the loss of the device it never made.
    gpu->lost_->tearing_down = true;
    // Makes sure the error has some text even if the library gave no reason.
    if (device_reply.message.empty()) device_reply.message = "the device request failed";
    return make_error(ErrorKind::gpu, "no device: " + device_reply.message);
  }
  gpu->device_ = wgpu::Device::adopt(device_reply.device);
  gpu->queue_ = wgpu::Queue::adopt(wgpuDeviceGetQueue(gpu->device_.get()));
  // Returning early from here on leaves cleanup to the destructor, which copes with a partly built
  // context.
  if (wgpuDeviceGetLimits(gpu->device_.get(), &gpu->limits_) != WGPUStatus_Success)
    return make_error(ErrorKind::gpu, "no device: wgpuDeviceGetLimits failed");
  // Composed once from the name, back end and driver info.
  gpu->adapter_text_ = adapter_text(id);
  // Must exist before the arithmetic probe, which builds its shader module through this store.
  gpu->pipelines_ = std::make_shared<PipelineStore>();
  // Two at a time: a large shader's build takes a gigabyte or more.
  if (options.background_pipelines)
    gpu->builds_ = std::make_shared<PipelineBuilds>(gpu->instance_.get(), max_background_builds);

  // WebGPU clears new buffers: these 16 bytes stay zero.
  gpu->zero_ = gpu->buffer(16, WGPUBufferUsage_Storage, "arithmetic zero");
  // A setting given by the caller skips the probe. A probe that fails is no error: the defaults
  // stay, with every capability false, so shaders use the emulation.
  if (options.arithmetic) {
    gpu->arithmetic_ = *options.arithmetic;
  } else if (auto probed = probe_arithmetic(*gpu); probed.ok()) {
    gpu->arithmetic_ = *probed;
  }
  const char* force = std::getenv(arithmetic_env);
  // Applied last, so it also overrides a setting from the options. It can turn native fma off but
  // not on, and other values of the variable are ignored.
  if (force && std::string_view(force) == "emulate") gpu->arithmetic_.native_fma = false;
  return gpu;
}

// Also runs for a context that create gave up on, so members such as builds_, lost_ and instance_
// may be null. Children are released before their parents: the queue and device first, then the
// adapter, with the instance last.
Gpu::~Gpu() {
  // Saves the pipelines gathered so far, which needs nothing from the device.
  save_pipeline_cache();
  // Before anything the builds' thread uses goes.
  if (builds_) builds_->stop();
  pipelines_.reset();
  // Set before the device is released, so that the loss callback sees an intended shutdown.
  if (lost_) lost_->tearing_down = true;
  queue_.reset();
  device_.reset();
  adapter_.reset();
  // Let the device's last callbacks run before the instance goes.
  if (instance_) wgpuInstanceProcessEvents(instance_.get());
  instance_.reset();
}

bool Gpu::has_feature(WGPUFeatureName feature) const { return wgpuDeviceHasFeature(device_.get(), feature) != 0; }

// A binding can be no larger than the buffer behind it, so the smaller limit counts: 256 MiB
// buffers with 128 MiB bindings give 128 MiB.
uint64_t storage_binding_limit(const Gpu& gpu) {
  const WGPULimits& limits = gpu.limits();
  return std::min<uint64_t>(limits.maxBufferSize, limits.maxStorageBufferBindingSize);
}

// False as well for a context that never got as far as making its lost state.
bool Gpu::is_lost() const { return lost_ && lost_->lost.load(std::memory_order_seq_cst); }

// Blocks until the GPU has finished the work submitted so far. The callback ignores the status, so
// a failure is not reported here.
void Gpu::done() {
  WGPUQueueWorkDoneCallbackInfo cb{};
  cb.mode = WGPUCallbackMode_WaitAnyOnly;
  cb.callback = [](WGPUQueueWorkDoneStatus, void*, void*) {};
  wait(wgpuQueueOnSubmittedWorkDone(queue_.get(), cb));
}

// Does nothing when the context was opened without a pipeline cache.
void Gpu::save_pipeline_cache() {
  if (!cache_ || !cache_path_) return;
  qv::save_pipeline_cache(*cache_, *cache_path_);
}

// ---- error scopes ------------------------------------------------------------

ErrorScopes::ErrorScopes(Gpu& gpu) : gpu_(gpu) {
  // The scopes form a stack on the device, so close must pop them in the reverse of this order.
  wgpuDevicePushErrorScope(gpu_.device(), WGPUErrorFilter_Validation);
  wgpuDevicePushErrorScope(gpu_.device(), WGPUErrorFilter_OutOfMemory);
  wgpuDevicePushErrorScope(gpu_.device(), WGPUErrorFilter_Internal);
}

// Keeps the device's scope stack balanced when the caller left early without calling close; any
// error caught is dropped.
ErrorScopes::~ErrorScopes() {
  if (open_) (void)close();
}

// Meant to be called once, since every call pops three scopes. The open flag is cleared first so
// that the destructor does not pop them again.
std::optional<std::string> ErrorScopes::close() {
  open_ = false;
  auto pop = [&]() {
    std::optional<std::string> caught;
    WGPUPopErrorScopeCallbackInfo cb{};
    cb.mode = WGPUCallbackMode_WaitAnyOnly;
    // Stores a message just when the pop itself succeeded and the scope caught an error; otherwise
    // the result stays empty.
    cb.callback = [](WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* ud, void*) {
      if (status == WGPUPopErrorScopeStatus_Success && type != WGPUErrorType_NoError)
        *static_cast<std::optional<std::string>*>(ud) = error_text(type, message);
    };
    cb.userdata1 = &caught;
    gpu_.wait(wgpuDevicePopErrorScope(gpu_.device(), cb));
    return caught;
  };
  // Last pushed, first popped. Changing this order without changing the constructor would file
  // errors under the wrong kind.
  auto internal = pop();
  auto oom = pop();
  auto validation = pop();
  return scope_error(std::move(internal), std::move(oom), std::move(validation));
}

std::optional<std::string> scope_error(std::optional<std::string> internal, std::optional<std::string> out_of_memory,
                                       std::optional<std::string> validation) {
  // Several scopes can catch an error in one run. Internal errors win, then out of memory, then
  // validation, so with both of the last two the caller sees "Out of Memory".
  if (internal) return internal;
  if (out_of_memory) return out_of_memory;
  return validation;
}

// ---- resources ---------------------------------------------------------------

Frame Gpu::frame(FrameTimestamps* timestamps) {
  // The same timestamps can serve frame after frame, so the slots and labels start again from
  // zero. The frame keeps the pointer, so the object must outlive it.
  if (timestamps) {
    timestamps->used = 0;
    timestamps->labels.clear();
  }
  WGPUCommandEncoderDescriptor desc{};
  desc.label = wgpu_text("frame");
  return Frame(*this, wgpu::CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device_.get(), &desc)), timestamps);
}

// Decides which textures also get storage usage. WebGPU refuses that usage on formats that do not
// support it, and creating the texture would fail.
bool storage_readable(WGPUTextureFormat format) {
  switch (format) {
    case WGPUTextureFormat_RGBA8Unorm:
    case WGPUTextureFormat_RGBA16Float:
    case WGPUTextureFormat_RGBA32Float:
    case WGPUTextureFormat_RG32Float:
    case WGPUTextureFormat_R32Float:
      return true;
    default:
      return false;
  }
}

Target Gpu::texture(Size size, WGPUTextureFormat format, std::string_view label) {
  WGPUTextureDescriptor desc{};
  desc.label = wgpu_text(label);
  desc.usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding |
               WGPUTextureUsage_RenderAttachment;
  if (storage_readable(format)) desc.usage |= WGPUTextureUsage_StorageBinding;
  desc.dimension = WGPUTextureDimension_2D;
  // WebGPU has no empty textures, so a zero side becomes 1. The Target keeps the size that was
  // asked for: a request of 0 x 5 makes a 1 x 5 texture with a recorded size of 0 x 5.
  desc.size = {std::max(size.width, 1u), std::max(size.height, 1u), 1};
  desc.format = format;
  desc.mipLevelCount = 1;
  desc.sampleCount = 1;
  Target t;
  t.texture = wgpu::Texture::adopt(wgpuDeviceCreateTexture(device_.get(), &desc));
  t.view = wgpu::TextureView::adopt(wgpuTextureCreateView(t.texture.get(), nullptr));
  t.size = size;
  t.format = format;
  return t;
}

// Texture-to-buffer copies need rows that are a multiple of 256 bytes. For 48 RGBA16Float texels,
// 48 * 8 = 384 is rounded up to 512, and a reader must skip the padding.
uint32_t copy_row_bytes(WGPUTextureFormat format, uint32_t width) {
  const uint64_t row = uint64_t{width} * texel_copy_size(format);
  return static_cast<uint32_t>((row + 255) / 256 * 256);
}

void copy_to_buffer(Frame& frame, const Target& target, WGPUBuffer buffer) {
  // Applies the same minimum of 1 as Gpu::texture, so the copy covers the real texture. The buffer
  // needs CopyDst usage and room for the padded rows.
  const uint32_t width = std::max(target.size.width, 1u);
  const uint32_t height = std::max(target.size.height, 1u);
  WGPUTexelCopyTextureInfo from{};
  from.texture = target.texture.get();
  from.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferInfo to{};
  to.layout = {0, copy_row_bytes(target.format, width), height};
  to.buffer = buffer;
  const WGPUExtent3D extent{width, height, 1};
  wgpuCommandEncoderCopyTextureToBuffer(frame.encoder(), &from, &to, &extent);
}

wgpu::Buffer Gpu::buffer(uint64_t size, WGPUBufferUsage usage, std::string_view label) {
  WGPUBufferDescriptor desc{};
  desc.label = wgpu_text(label);
  desc.usage = usage;
  desc.size = size;
  return wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(device_.get(), &desc));
}

Target Gpu::target(Size size, std::string_view label) { return texture(size, WGPUTextureFormat_RGBA16Float, label); }

// Expects tightly packed rows. Queue writes have no 256-byte row rule, so the padding of
// copy_row_bytes does not apply.
Result<Target> Gpu::upload(Size size, WGPUTextureFormat format, std::span<const std::byte> pixels,
                           std::string_view label) {
  uint32_t texel = texel_copy_size(format);
  if (texel == 0)
    return make_error(ErrorKind::invalid, "texture format (" + std::to_string(format) + ") has no single copy size");
  uint64_t row_bytes = uint64_t{size.width} * texel;
  uint64_t need = row_bytes * size.height;
  // The row length must fit the 32-bit field of the copy layout. This check also covers a wrapped
  // product: if the row fits in 32 bits, row times height fits in 64. Extra bytes at the end of
  // the span are accepted and ignored.
  if (row_bytes > UINT32_MAX || pixels.size() < need)
    return make_error(ErrorKind::invalid, "upload of " + std::to_string(size.width) + " x " +
                                              std::to_string(size.height) + " texels needs " + std::to_string(need) +
                                              " bytes (" + std::to_string(pixels.size()) + " given)");
  Target t = texture(size, format, label);
  // A zero-sized upload still returns a valid texture, but there is nothing to write into it.
  if (need == 0) return t;
  WGPUTexelCopyTextureInfo dst{};
  dst.texture = t.texture.get();
  dst.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferLayout layout{0, static_cast<uint32_t>(row_bytes), size.height};
  WGPUExtent3D extent{size.width, size.height, 1};
  wgpuQueueWriteTexture(queue_.get(), &dst, pixels.data(), static_cast<size_t>(need), &layout, &extent);
  return t;
}

wgpu::Sampler make_sampler(const Gpu& gpu, const SamplerOptions& options) {
  WGPUSamplerDescriptor desc{};
  desc.label = wgpu_text(options.label);
  // Repeat applies to both in-plane axes; the third axis stays clamped.
  desc.addressModeU = desc.addressModeV = options.repeat ? WGPUAddressMode_Repeat : WGPUAddressMode_ClampToEdge;
  desc.addressModeW = WGPUAddressMode_ClampToEdge;
  desc.magFilter = desc.minFilter = options.filter;
  desc.mipmapFilter = options.mips;
  desc.lodMinClamp = 0.0f;
  desc.lodMaxClamp = 32.0f;
  // Undefined makes this an ordinary filtering sampler and not a depth comparison one.
  desc.compare = WGPUCompareFunction_Undefined;
  desc.maxAnisotropy = 1;
  return wgpu::Sampler::adopt(wgpuDeviceCreateSampler(gpu.device(), &desc));
}

wgpu::Sampler linear_sampler(const Gpu& gpu) { return make_sampler(gpu, {"linear"}); }

// ---- frames ------------------------------------------------------------------

std::optional<uint32_t> Frame::next_query(std::string_view label) {
  // Frames made without timestamps record their passes untimed.
  if (!timestamps_) return std::nullopt;
  return timestamps_->next_query(label);
}

namespace pass_timing {
namespace {
// The flag is atomic so that passes can test it without the lock; the mutex guards the list. Both
// are shared by every Gpu in the process.
std::atomic<bool> timing{false};
std::mutex times_mutex;
std::vector<PassTime> times;
}  // namespace

// Turning timing on drops the earlier times. Turning it off keeps them, so they can still be
// fetched afterwards.
void enable(bool on) {
  if (on) {
    std::lock_guard lock(times_mutex);
    times.clear();
  }
  timing.store(on);
}

// Returns a copy and leaves the list as it was, so a second call gives the same times again.
std::vector<PassTime> taken() {
  std::lock_guard lock(times_mutex);
  return times;
}
}  // namespace pass_timing

namespace {
// With pass timing on: submits what `encoder` holds and waits for it, keeps
// the time and the process's CPU time under `label` and starts a new encoder.
void time_pass(Gpu& gpu, wgpu::CommandEncoder& encoder, std::string_view label) {
  if (!pass_timing::timing.load()) return;
  // The span covers finishing the encoder, submitting and waiting. It takes in everything recorded
  // since the encoder was made, so a copy recorded between two passes is charged to the later one.
  const auto start = std::chrono::steady_clock::now();
  // std::clock counts the whole process, so CPU work on other threads during the wait is included.
  const std::clock_t cpu_start = std::clock();
  auto commands = wgpu::CommandBuffer::adopt(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(gpu.queue(), 1, &raw);
  gpu.done();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  {
    std::lock_guard lock(pass_timing::times_mutex);
    pass_timing::times.push_back({std::string(label), ms, cpu_ms});
  }
  WGPUCommandEncoderDescriptor desc{};
  desc.label = wgpu_text("frame");
  // The old encoder is spent once finished. Code that keeps a raw encoder handle across a pass
  // would then hold a stale one, so it should ask the frame again after each pass.
  encoder = wgpu::CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(gpu.device(), &desc));
}
}  // namespace

void Frame::render_pass(std::string_view label, std::span<const WGPURenderPassColorAttachment> colors,
                        const WGPURenderPassDepthStencilAttachment* depth, const RenderRecord& record) {
  // Declared at function scope because the pass descriptor points at it until the pass has begun.
  WGPUPassTimestampWrites writes{};
  WGPURenderPassDescriptor desc{};
  // The slot is reserved before the query set is tested, so without a query set the label is still
  // recorded but no times are written.
  if (auto slot = next_query(label); slot && timestamps_->query_set) {
    writes.querySet = timestamps_->query_set.get();
    writes.beginningOfPassWriteIndex = *slot;
    writes.endOfPassWriteIndex = *slot + 1;
    desc.timestampWrites = &writes;
  }
  desc.label = wgpu_text(label);
  desc.colorAttachmentCount = colors.size();
  desc.colorAttachments = colors.data();
  desc.depthStencilAttachment = depth;
  auto pass = wgpu::RenderPassEncoder::adopt(wgpuCommandEncoderBeginRenderPass(encoder_.get(), &desc));
  // An empty record is allowed: the pass still performs its loads, clears and stores.
  if (record) record(pass.get());
  wgpuRenderPassEncoderEnd(pass.get());
  // The pass encoder is ended and released before time_pass, which may finish the command encoder
  // it came from.
  pass.reset();
  time_pass(*gpu_, encoder_, label);
}

namespace {
// The clear colour has no effect when load is set. Depth slices apply to 3D views alone, hence the
// undefined value.
WGPURenderPassColorAttachment color_attachment(WGPUTextureView view, bool load, const WGPUColor& clear) {
  WGPURenderPassColorAttachment a{};
  a.view = view;
  a.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  a.loadOp = load ? WGPULoadOp_Load : WGPULoadOp_Clear;
  a.storeOp = WGPUStoreOp_Store;
  a.clearValue = clear;
  return a;
}
}  // namespace

// Without load the view is cleared to transparent black before recording.
void Frame::pass(std::string_view label, WGPUTextureView view, bool load, const RenderRecord& record) {
  WGPURenderPassColorAttachment a = color_attachment(view, load, {0, 0, 0, 0});
  render_pass(label, {&a, 1}, nullptr, record);
}

void Frame::pass_clear(std::string_view label, WGPUTextureView view, const WGPUColor& color,
                       const RenderRecord& record) {
  WGPURenderPassColorAttachment a = color_attachment(view, false, color);
  render_pass(label, {&a, 1}, nullptr, record);
}

// One load choice covers all the colour views and the depth view. Depth clears to 1, the far end
// of the range. No stencil operations are set, so the depth view must have a format without
// stencil.
void Frame::pass_attachments(std::string_view label, std::span<const WGPUTextureView> views,
                             std::optional<WGPUTextureView> depth, bool load, const RenderRecord& record) {
  std::vector<WGPURenderPassColorAttachment> colors;
  colors.reserve(views.size());
  for (WGPUTextureView v : views) colors.push_back(color_attachment(v, load, {0, 0, 0, 0}));
  WGPURenderPassDepthStencilAttachment d{};
  if (depth) {
    d.view = *depth;
    d.depthLoadOp = load ? WGPULoadOp_Load : WGPULoadOp_Clear;
    d.depthStoreOp = WGPUStoreOp_Store;
    d.depthClearValue = 1.0f;
  }
  render_pass(label, colors, depth ? &d : nullptr, record);
}

void Frame::compute_pass(std::string_view label, const ComputeRecord& record) {
  WGPUPassTimestampWrites writes{};
  WGPUComputePassDescriptor desc{};
  // Takes its slots from the same counter as render passes, so labels and queries stay in
  // recording order across both kinds.
  if (auto slot = next_query(label); slot && timestamps_->query_set) {
    writes.querySet = timestamps_->query_set.get();
    writes.beginningOfPassWriteIndex = *slot;
    writes.endOfPassWriteIndex = *slot + 1;
    desc.timestampWrites = &writes;
  }
  desc.label = wgpu_text(label);
  auto pass = wgpu::ComputePassEncoder::adopt(wgpuCommandEncoderBeginComputePass(encoder_.get(), &desc));
  if (record) record(pass.get());
  wgpuComputePassEncoderEnd(pass.get());
  pass.reset();
  time_pass(*gpu_, encoder_, label);
}

uint64_t Frame::submit() {
  // Times are resolved just when a pass has used a slot and all three objects exist; otherwise the
  // frame is submitted without them.
  if (timestamps_ && timestamps_->used > 0 && timestamps_->query_set && timestamps_->resolve &&
      timestamps_->readback) {
    wgpuCommandEncoderResolveQuerySet(encoder_.get(), timestamps_->query_set.get(), 0, timestamps_->used,
                                      timestamps_->resolve.get(), 0);
    // A second buffer is needed because a mappable one cannot be a resolve target. Each query is 8
    // bytes, so three passes use 6 queries and 48 bytes.
    wgpuCommandEncoderCopyBufferToBuffer(encoder_.get(), timestamps_->resolve.get(), 0, timestamps_->readback.get(),
                                         0, uint64_t{timestamps_->used} * 8);
  }
  auto commands = wgpu::CommandBuffer::adopt(wgpuCommandEncoderFinish(encoder_.get(), nullptr));
  WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(gpu_->queue(), 1, &raw);
  // The encoder is gone after this, so a frame can be submitted once and takes no more passes.
  encoder_.reset();
  const uint64_t index = gpu_->next_submission();
  // Runs the callbacks in the order they were added, once the work is queued, which does not mean
  // the GPU has finished it. The list is swapped out first, so a callback that adds another does
  // not disturb the loop, and the new one is not run here.
  for (std::function<void()>& done : std::exchange(after_submit_, {})) done();
  return index;
}

void Frame::after_submit(std::function<void()> done) { after_submit_.push_back(std::move(done)); }

}  // namespace qv
