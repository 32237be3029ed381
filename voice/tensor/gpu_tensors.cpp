/*
 * Runs the tensor operations of the voice model as WebGPU compute passes over 32-bit floats. An
 * operation checks its shapes, makes an output buffer, packs its parameters and records a pass;
 * passes gather in an open frame that is submitted after a set number, at a read-back or when
 * something must be waited for. Matrix products, convolutions and attention first choose among
 * kernel variants, by timing them through the tuner when the work is large enough. Under prepare
 * the same operations run in a planning mode that makes no buffers and records no passes, but
 * notes the programs they ask for, which are then built together.
 */
#include "tensor/gpu_tensors.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

#include <sys/resource.h>

#include "base/fault.h"
#include "render/gpu/readback.h"
#include "voice_tensor_shaders.h"

namespace qvvoice {

namespace wgpu = qv::wgpu;

namespace {

// Adds its size to the device's count when the last tensor sharing it goes. The count is held by
// shared pointer, so a tensor may outlive the device that made it. Storage made while planning has
// no buffer and a size of 0, so it leaves the count as it was.
struct GpuStorage final : TensorStorage {
  wgpu::Buffer buffer;
  std::uint64_t bytes = 0;
  std::shared_ptr<std::uint64_t> dropped;  // the device's count of bytes released since its last wait
  ~GpuStorage() override { *dropped += bytes; }
};

// Kernels bind the buffers as storage, read copies out of them, and uploads write into them, so a
// tensor buffer needs these three uses.
constexpr WGPUBufferUsage storage_usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;
// Values per invocation of the run kernels (index.wgsl).
constexpr std::uint32_t run_values = 8;
// Passes recorded before the encoder is submitted, so the GPU starts early.
constexpr std::size_t passes_per_submit = 48;
// Products below 4,194,304 multiply-adds take the fallback tile without being timed.
constexpr std::uint64_t min_tuned_multiply_adds = 1ull << 22;
// Bytes of tensors made since the last wait, 256 MiB; once past this, the next flush also waits
// for the GPU.
constexpr std::uint64_t max_recorded_bytes = 256ull << 20;
// Released tensors keep their memory until the GPU has finished the work
// submitted before their release; past this many bytes the device waits.
constexpr std::uint64_t max_dropped_bytes = 64ull << 20;

// Parameters travel as 32-bit words, so a float is passed by its bit pattern and not converted:
// 1.0 goes over as 0x3f800000.
std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Kernels count in 32 bits; a size that does not fit stops here and is not wrapped to a wrong but
// plausible index.
std::uint32_t u32(std::size_t n) {
  if (n > 0xffffffffu) qv::fault("tensor index past 32 bits");
  return static_cast<std::uint32_t>(n);
}

// Rounds up, so a partly filled group still runs: 257 items at 256 per group take 2 groups, and 0
// items take none.
std::uint32_t groups_of(std::size_t n, std::uint32_t per) { return u32((n + per - 1) / per); }

// A read-back whose copy is already submitted. It owns the staging buffer but refers to the GPU,
// which must still exist when wait is called.
class GpuRead final : public PendingRead {
 public:
  GpuRead(qv::Gpu& gpu, wgpu::Buffer back, std::uint64_t bytes, std::size_t count)
      : gpu_(gpu), back_(std::move(back)), bytes_(bytes), count_(count) {}
  qv::Result<std::vector<float>> wait() override {
    std::vector<float> out(count_);
    // An empty tensor still has a 16-byte staging buffer, but there is nothing in it to map for.
    if (count_ == 0) return out;
    auto read = qv::read_mapped(gpu_, back_.get(), 0, bytes_, [&](std::span<const std::byte> b) {
      // Copies the values without the padding: 5 values are 20 bytes of a 32-byte buffer.
      std::memcpy(out.data(), b.data(), count_ * 4);
    });
    if (!read.ok()) return read.error();
    return out;
  }

 private:
  qv::Gpu& gpu_;
  wgpu::Buffer back_;
  std::uint64_t bytes_;
  std::size_t count_;
};

// What a read gives while programs are only being gathered.
class ZeroRead final : public PendingRead {
 public:
  // Keeps the right number of values, so a caller that checks the size of a read goes on through
  // the rest of its pass.
  explicit ZeroRead(std::size_t count) : count_(count) {}
  qv::Result<std::vector<float>> wait() override { return std::vector<float>(count_, 0.0f); }

 private:
  std::size_t count_;
};

// Workgroup tile (rows x columns, depth) and each invocation's block; the
// direct kernels (for CPU rasterizers) stage nothing and take all rows.
struct TileShape {
  std::uint32_t m, n, k, rm, rn;
  bool direct;
};
// The position in this table is the candidate number that the tuner, a forced tile and is_direct
// use. tile_names must keep the same order and length, and the fallbacks in pick_tile rely on
// entries 0 and 1 being the staged tiles.
constexpr TileShape tile_shapes[] = {
    {64, 64, 8, 8, 8, false}, {32, 32, 16, 4, 4, false}, {16, 128, 1, 16, 8, true}, {8, 256, 1, 8, 8, true}};
// Index 0 is attention_one_pass and index 1 is attention_products; attention branches on these
// numbers.
const std::string attention_forms[] = {"one pass", "scores then values"};
// Attention fuses its scale, softmax and value product: its choices are kept
// with the fused products'.
const std::string attention_family = "fused_matmul";
const std::string tile_names[] = {"tile 64x64 depth 8 block 8x8", "tile 32x32 depth 16 block 4x4",
                                  "direct 16x128 block 16x8", "direct 8x256 block 8x8"};

// User and system time of the whole process, over its threads. On a CPU rasterizer this shows how
// many cores a pass kept busy, which the wall clock does not.
double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

template <typename T>
std::string tile_label(const T& t) {
  // A direct tile computes its rows together, so its row count is printed as the block height too.
  return std::string(t.direct ? "direct " : "tile ") + std::to_string(t.m) + "x" + std::to_string(t.n) + " block " +
         std::to_string(t.direct ? t.m : t.rm) + "x" + std::to_string(t.rn);
}

}  // namespace

std::span<const std::string> GpuTensors::tile_candidates() { return tile_names; }
std::span<const std::string> GpuTensors::attention_candidates() { return attention_forms; }
bool GpuTensors::is_direct(std::size_t i) { return i < std::size(tile_shapes) && tile_shapes[i].direct; }

GpuTensors::GpuTensors(std::shared_ptr<qv::Gpu> gpu, Tuner tuner) : gpu_(std::move(gpu)), tuner_(std::move(tuner)) {
  // Bound where an operation has no bias: a kernel's binding needs a buffer even if the parameters
  // tell it not to use one.
  dummy_ = gpu_->buffer(16, storage_usage, "tensor dummy");
  has_subgroups_ = broadcasts_rows(*gpu_);
  subgroups_ = has_subgroups_;
}

GpuTensors::~GpuTensors() {
  // Passes still recorded are submitted, but not waited for.
  if (frame_) flush();
}

GpuTensors::ProgramSource GpuTensors::program_source(const std::string& kernel, const std::optional<Tile>& tile) {
  // Entry points are named after their module; the moments take two steps,
  // and the direct products live beside the tiled ones.
  std::string file = kernel.rfind("moments_", 0) == 0 ? "moments" : kernel;
  // The suffix is cut only at the very end of the name: matmul_direct is found in matmul.wgsl,
  // while matmul_subgroups keeps a file of its own.
  if (const auto at = file.rfind("_direct"); at != std::string::npos && at + 7 == file.size()) file.resize(at);
  ProgramSource s;
  s.id = program_id(kernel, tile);
  s.entry = kernel;
  const std::string path = "tensor/kernels/" + file + ".wgsl";
  const qv::ShaderSource* source = qv::shaders::voice_tensor::find(path);
  if (source == nullptr) qv::fault("no kernel " + path);
  s.module = gpu_->pipelines()->shader_module(gpu_->device(), s.id, std::string(source->wgsl));
  if (tile) {
    const char* names[5] = {"TM", "TN", "TK", "RM", "RN"};
    const std::uint32_t values[5] = {tile->m, tile->n, tile->k, tile->rm, tile->rn};
    for (int i = 0; i < 5; ++i) {
      // The keys view string literals, which outlast the source, so it can be moved without
      // leaving them dangling.
      s.constants[i].key = wgpu_text(names[i]);
      s.constants[i].value = values[i];
    }
    s.constant_count = 5;
  }
  return s;
}

// The descriptor points into this object for its label, entry point and constants, so the source
// must stay alive and in place until the pipeline call has been made.
WGPUComputePipelineDescriptor GpuTensors::ProgramSource::descriptor() const {
  WGPUComputePipelineDescriptor cd{};
  cd.label = wgpu_text(id);
  cd.compute.module = module.get();
  cd.compute.entryPoint = wgpu_text(entry);
  cd.compute.constantCount = constant_count;
  cd.compute.constants = constant_count > 0 ? constants : nullptr;
  return cd;
}

// This text is the key of the program cache and of the list of wanted programs, so whatever
// changes the built pipeline has to appear in it. A tiled product gives, for example, matmul
// 64x64x8 8x8.
std::string GpuTensors::program_id(const std::string& kernel, const std::optional<Tile>& tile) {
  std::string id = kernel;
  if (tile) {
    id += " " + std::to_string(tile->m) + "x" + std::to_string(tile->n) + "x" + std::to_string(tile->k) + " " +
          std::to_string(tile->rm) + "x" + std::to_string(tile->rn);
  }
  return id;
}

GpuTensors::Program& GpuTensors::keep_program(const std::string& id, qv::wgpu::ComputePipeline pipeline) {
  Program p;
  p.pipeline = std::move(pipeline);
  // The pipeline is created without an explicit layout, and WebGPU ties the bind group layout it
  // derives to that one pipeline. So the layout is kept beside its pipeline and used for its bind
  // groups alone.
  p.layout = wgpu::BindGroupLayout::adopt(wgpuComputePipelineGetBindGroupLayout(p.pipeline.get(), 0));
  return programs_.insert_or_assign(id, std::move(p)).first->second;
}

// Looks in the cache first, then either notes the request while planning or builds on the spot,
// which blocks the caller. Repeated requests while planning collapse into one entry.
GpuTensors::Program& GpuTensors::program(const std::string& kernel, const std::optional<Tile>& tile) {
  const std::string id = program_id(kernel, tile);
  if (auto it = programs_.find(id); it != programs_.end()) return it->second;
  if (planning_) {
    wanted_.try_emplace(id, kernel, tile);
    // An empty program stands in while planning; dispatch returns before it would touch the
    // pipeline.
    static Program none;
    return none;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const ProgramSource source = program_source(kernel, tile);
  const WGPUComputePipelineDescriptor cd = source.descriptor();
  Program& p = keep_program(id, wgpu::ComputePipeline::adopt(wgpuDeviceCreateComputePipeline(gpu_->device(), &cd)));
  build_seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ++programs_built_;
  return p;
}

void GpuTensors::prepare(const std::function<void()>& pass) {
  // A call made from inside a pass being planned does nothing, since the outer call is already
  // gathering.
  if (planning_) return;
  finish();
  // A list left by a pass that failed is not this pass's.
  wanted_.clear();
  const auto t0 = std::chrono::steady_clock::now();
  {
    // Switches planning on and restores the state in its destructor, so a pass that leaves early
    // cannot leave the device recording nothing. The multiply-add total is put back because the
    // operations count work that was not run, and the shape label is cleared because dispatch
    // returned before clearing it.
    struct Planning {
      GpuTensors& d;
      std::uint64_t macs = d.multiply_adds_;
      bool profiling = d.profiling_;
      Planning(GpuTensors& device) : d(device) {
        d.planning_ = true;
        d.profiling_ = false;
      }
      ~Planning() {
        d.planning_ = false;
        d.profiling_ = profiling;
        d.multiply_adds_ = macs;
        d.shape_.clear();
        d.shape_macs_ = 0;
      }
    } planning(*this);
    pass();
  }

  // Every source is made before the first build starts; each callback owns
  // its build, so one finishing after an early leave finds it alive.
  struct Build {
    std::string id;
    ProgramSource source;
    wgpu::ComputePipeline pipeline;
    bool ok = false;
  };
  std::vector<std::shared_ptr<Build>> builds;
  for (const auto& [id, want] : wanted_) {
    // Programs built earlier are passed over, so preparing twice for the same shapes builds
    // nothing new.
    if (programs_.count(id) > 0) continue;
    auto b = std::make_shared<Build>();
    b->id = id;
    b->source = program_source(want.first, want.second);
    builds.push_back(std::move(b));
  }
  wanted_.clear();

  // The library builds them on its own threads, a few at a time: one large
  // program's build can take a gigabyte.
  std::deque<WGPUFuture> in_flight;
  for (const auto& b : builds) {
    // At the limit the oldest build is waited for before another starts, which bounds how many run
    // at once.
    if (in_flight.size() >= qv::max_background_builds) {
      gpu_->wait(in_flight.front());
      in_flight.pop_front();
    }
    const WGPUComputePipelineDescriptor cd = b->source.descriptor();
    WGPUCreateComputePipelineAsyncCallbackInfo cb{};
    // In this mode a callback runs inside a wait on its future, on the waiting thread, so the
    // fields of a build need no lock.
    cb.mode = WGPUCallbackMode_WaitAnyOnly;
    cb.callback = [](WGPUCreatePipelineAsyncStatus status, WGPUComputePipeline pipeline, WGPUStringView, void* ud, void*) {
      // Takes over the heap-allocated shared pointer passed as user data, which is freed when the
      // callback ends, whether or not the build succeeded.
      std::unique_ptr<std::shared_ptr<Build>> hold(static_cast<std::shared_ptr<Build>*>(ud));
      Build& build = **hold;
      build.pipeline = wgpu::ComputePipeline::adopt(pipeline);
      build.ok = status == WGPUCreatePipelineAsyncStatus_Success && build.pipeline;
    };
    cb.userdata1 = new std::shared_ptr<Build>(b);
    in_flight.push_back(wgpuDeviceCreateComputePipelineAsync(gpu_->device(), &cd, cb));
  }
  // Futures popped in the loop have been waited for already; these are the remaining ones. After
  // this the callbacks have run and the results can be read.
  for (const WGPUFuture& f : in_flight) gpu_->wait(f);
  for (const auto& b : builds) {
    // One that failed is built again where it is first used, which reports why.
    if (b->ok) {
      keep_program(b->id, std::move(b->pipeline));
      ++programs_built_;
    }
  }
  // The time covers the planning pass as well as the builds.
  build_seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

WGPUBuffer GpuTensors::buffer_of(const Tensor& t) const {
  auto* s = dynamic_cast<const GpuStorage*>(t.storage().get());
  // Storage of another kind, or none, ends here. While planning the storage is of this kind but
  // its buffer is empty, so a null handle goes out, which dispatch does not use.
  if (s == nullptr) qv::fault("a tensor of another device");
  return s->buffer.get();
}

Tensor GpuTensors::make(Shape shape) {
  shape4(shape);
  // At least 16 bytes, so an empty tensor still has a buffer that can be bound.
  const std::uint64_t bytes = std::max<std::uint64_t>(16, element_count(shape) * 4);
  if (bytes > max_bytes_) qv::fault("tensor " + shape_string(shape) + " is larger than a storage binding");
  auto s = std::make_shared<GpuStorage>();
  s->dropped = dropped_;
  // The size check above still applies while planning, but no GPU memory is taken.
  if (planning_) return Tensor(std::move(shape), std::move(s));
  // Rounded up to 16 bytes, so 5 values take 32. read copies the same rounded length, so the two
  // roundings must agree or the copy would run past the buffer.
  s->buffer = gpu_->buffer((bytes + 15) / 16 * 16, storage_usage, "tensor");
  s->bytes = bytes;
  // This count falls back to 0 at a wait, while the total on the next line keeps growing.
  recorded_bytes_ += bytes;
  tensor_bytes_ += bytes;
  return Tensor(std::move(shape), std::move(s));
}

void GpuTensors::dispatch(Program& p, std::span<const std::uint32_t> params, std::initializer_list<WGPUBuffer> buffers,
                          std::uint32_t x, std::uint32_t y, std::uint32_t z, const char* label) {
  if (planning_) return;
  // The uniform block is filled with zeros to a multiple of 16 bytes: 14 words are 56 bytes and
  // become 64.
  const std::uint64_t param_bytes = std::max<std::uint64_t>(16, (params.size() * 4 + 15) / 16 * 16);
  std::vector<std::uint32_t> padded(param_bytes / 4, 0);
  std::copy(params.begin(), params.end(), padded.begin());
  wgpu::Buffer uniform = gpu_->buffer(param_bytes, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, "tensor params");
  // Queue writes take effect before the open frame is submitted. With one shared uniform buffer,
  // the passes recorded in a frame would all see the last parameters written, so a dispatch gets
  // its own.
  wgpuQueueWriteBuffer(gpu_->queue(), uniform.get(), 0, padded.data(), param_bytes);

  std::vector<WGPUBindGroupEntry> entries(1 + buffers.size());
  entries[0].binding = 0;
  entries[0].buffer = uniform.get();
  entries[0].size = param_bytes;
  // Binding 0 is the parameters and the tensors follow from 1 in the order given, so the order at
  // the call site must match the kernel's bindings.
  std::uint32_t at = 1;
  for (WGPUBuffer b : buffers) {
    entries[at].binding = at;
    entries[at].buffer = b;
    entries[at].size = WGPU_WHOLE_SIZE;
    ++at;
  }
  WGPUBindGroupDescriptor bd{};
  bd.label = wgpu_text(label);
  bd.layout = p.layout.get();
  bd.entryCount = entries.size();
  bd.entries = entries.data();
  auto group = wgpu::BindGroup::adopt(wgpuDeviceCreateBindGroup(gpu_->device(), &bd));

  // Profiling drains the GPU before and after the pass, so the clock covers this pass alone. It
  // also removes the overlap between passes, so profiled times do not add up to a normal run.
  if (profiling_) finish();
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = profiling_ ? process_cpu_seconds() : 0;
  if (!frame_) frame_.emplace(gpu_->frame());
  frame_->compute_pass(label, [&](WGPUComputePassEncoder pass) {
    wgpuComputePassEncoderSetPipeline(pass, p.pipeline.get());
    wgpuComputePassEncoderSetBindGroup(pass, 0, group.get(), 0, nullptr);
    wgpuComputePassEncoderDispatchWorkgroups(pass, x, y, z);
  });
  // Submits after 48 passes, or sooner when more than 64 MiB of released tensors wait for the GPU;
  // in that case flush waits as well.
  if (++recorded_ >= passes_per_submit || *dropped_ > max_dropped_bytes) flush();
  if (profiling_) {
    finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = process_cpu_seconds() - cpu0;
    // The same figures go under the kernel's label and under the shape. A pass without a shape
    // text uses its label in both tables.
    for (auto* line : {&kind_times_[label], &shape_times_[shape_.empty() ? std::string(label) : shape_]}) {
      line->seconds += seconds;
      line->cpu_seconds += cpu;
      line->dispatches += 1;
      line->multiply_adds += shape_macs_;
    }
    // Cleared after one pass, so a following pass that sets no shape, such as a softmax after a
    // product, is not booked under the last product.
    shape_.clear();
    shape_macs_ = 0;
  }
}

void GpuTensors::dispatch_flat(Program& p, std::span<const std::uint32_t> params, std::initializer_list<WGPUBuffer> buffers,
                               std::size_t count, const char* label, std::uint32_t run) {
  if (count == 0) return;
  // A group has 256 invocations handling run values each. With run 8 a group covers 2,048 values,
  // so 10,000 values take 5 groups.
  const std::uint32_t groups = groups_of(count, 256 * run);
  // WebGPU's default limit is 65,535 groups per dimension, so larger counts wrap into rows: 78,125
  // groups become 65,535 by 2. That starts more groups than needed, which is why the callers put
  // the value count among the parameters.
  const std::uint32_t x = std::min<std::uint32_t>(groups, 65535);
  dispatch(p, params, buffers, x, (groups + x - 1) / x, 1, label);
}

void GpuTensors::flush() {
  if (!frame_) return;
  // Submission comes before the wait below, so the wait includes the passes just recorded.
  frame_->submit();
  frame_.reset();
  recorded_ = 0;
  // Dropped tensors are freed only once the GPU is past the work that used
  // them; waiting now and then keeps a whole forward pass from holding all
  // its intermediate tensors at once.
  if (recorded_bytes_ > max_recorded_bytes || *dropped_ > max_dropped_bytes) {
    gpu_->done();
    recorded_bytes_ = 0;
    *dropped_ = 0;
  }
}

// Submits and waits regardless of the byte counts; timing relies on this to start and end with an
// idle GPU.
void GpuTensors::finish() {
  flush();
  gpu_->done();
  recorded_bytes_ = 0;
  *dropped_ = 0;
}

Tensor GpuTensors::upload(Shape shape, std::span<const float> values) {
  if (values.size() != element_count(shape)) qv::fault("upload of " + std::to_string(values.size()) + " values as " + shape_string(shape));
  Tensor t = make(std::move(shape));
  if (planning_) return t;
  // The write lands ahead of passes that are recorded but not yet submitted. That does no harm,
  // because the buffer is new and none of them refers to it. An empty upload skips the write.
  if (!values.empty()) wgpuQueueWriteBuffer(gpu_->queue(), buffer_of(t), 0, values.data(), values.size() * 4);
  *dropped_ += values.size() * 4;  // the staging copy lives as long as a released tensor
  return t;
}

// New buffers start zeroed.
Tensor GpuTensors::zeros(Shape shape) { return make(std::move(shape)); }

std::unique_ptr<PendingRead> GpuTensors::read(const Tensor& t) {
  if (planning_) return std::make_unique<ZeroRead>(t.size());
  const std::uint64_t bytes = std::max<std::uint64_t>(16, (t.size() * 4 + 15) / 16 * 16);
  wgpu::Buffer back = gpu_->buffer(bytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, "tensor read-back");
  if (!frame_) frame_.emplace(gpu_->frame());
  // The copy joins the open frame behind the passes that produce the tensor. The flush below then
  // starts the work at once, and the caller blocks only in wait.
  wgpuCommandEncoderCopyBufferToBuffer(frame_->encoder(), buffer_of(t), 0, back.get(), 0, bytes);
  flush();
  return std::make_unique<GpuRead>(*gpu_, std::move(back), bytes, t.size());
}

Tensor GpuTensors::binary(BinaryOp op, const Tensor& a, const Tensor& b) {
  const Shape shape = broadcast_shape(a.shape(), b.shape());
  const auto o4 = shape4(shape), a4 = shape4(a.shape()), b4 = shape4(b.shape());
  auto as = strides4(a4), bs = strides4(b4);
  // An axis of size 1 gets stride 0, so its single value repeats. With b4 = {1, 1, 1, 3} against
  // an output of {1, 1, 2, 3}, the third stride is 0 and both rows read the same three values.
  for (int i = 0; i < 4; ++i) {
    if (a4[i] == 1) as[i] = 0;
    if (b4[i] == 1) bs[i] = 0;
  }
  Tensor out = make(shape);
  const std::uint32_t params[] = {o4[0], o4[1], o4[2], o4[3], as[0], as[1], as[2], as[3], bs[0], bs[1], bs[2], bs[3],
                                  u32(out.size()), static_cast<std::uint32_t>(op)};
  dispatch_flat(program("binary"), params, {buffer_of(a), buffer_of(b), buffer_of(out)}, out.size(), "binary", run_values);
  return out;
}

Tensor GpuTensors::unary(UnaryOp op, const Tensor& x, float scale, float shift) {
  Tensor out = make(x.shape());
  const std::uint32_t params[] = {u32(x.size()), static_cast<std::uint32_t>(op), bits(scale), bits(shift)};
  dispatch_flat(program("unary"), params, {buffer_of(x), buffer_of(out)}, x.size(), "unary", run_values);
  return out;
}

Tensor GpuTensors::gather(const Tensor& x, const Shape& shape, const std::array<std::uint32_t, 4>& stride,
                          std::uint32_t offset) {
  const auto o4 = shape4(shape);
  Tensor out = make(shape);
  const std::uint32_t params[] = {o4[0], o4[1], o4[2], o4[3], stride[0], stride[1], stride[2], stride[3], offset, u32(out.size())};
  dispatch_flat(program("gather"), params, {buffer_of(x), buffer_of(out)}, out.size(), "gather", run_values);
  return out;
}

Tensor GpuTensors::concat(const Tensor& a, const Tensor& b, int axis) {
  const auto ax = static_cast<std::size_t>(axis_of(axis, a.rank()));
  if (a.rank() != b.rank()) qv::fault("concatenation of different ranks");
  // Reduces the shapes to blocks: joining [2, 3, 4] and [2, 5, 4] on axis 1 has outer 2 and inner
  // 4, and gives [2, 8, 4].
  std::size_t outer = 1, inner = 1;
  for (std::size_t i = 0; i < a.rank(); ++i) {
    if (i != ax && a.shape()[i] != b.shape()[i]) qv::fault("concatenation of " + shape_string(a.shape()) + " and " + shape_string(b.shape()));
    if (i < ax) outer *= a.shape()[i];
    if (i > ax) inner *= a.shape()[i];
  }
  Shape shape = a.shape();
  shape[ax] += b.shape()[ax];
  Tensor out = make(shape);
  const std::uint32_t params[] = {u32(outer), a.shape()[ax], b.shape()[ax], u32(inner), u32(out.size())};
  dispatch_flat(program("concat"), params, {buffer_of(a), buffer_of(b), buffer_of(out)}, out.size(), "concat");
  return out;
}

Tensor GpuTensors::glu(const Tensor& x, int axis) {
  const auto ax = static_cast<std::size_t>(axis_of(axis, x.rank()));
  // The axis is halved in the result: [1, 8, 10] over axis 1 becomes [1, 4, 10], with outer 1 and
  // inner 10.
  if (x.shape()[ax] % 2 != 0) qv::fault("GLU over an odd axis");
  std::size_t outer = 1, inner = 1;
  for (std::size_t i = 0; i < ax; ++i) outer *= x.shape()[i];
  for (std::size_t i = ax + 1; i < x.rank(); ++i) inner *= x.shape()[i];
  Shape shape = x.shape();
  shape[ax] /= 2;
  Tensor out = make(shape);
  const std::uint32_t params[] = {u32(outer), shape[ax], u32(inner), u32(out.size())};
  dispatch_flat(program("glu"), params, {buffer_of(x), buffer_of(out)}, out.size(), "glu", run_values);
  return out;
}

Tensor GpuTensors::reduce(const Tensor& x, int axis, bool mean) {
  const auto ax = static_cast<std::size_t>(axis_of(axis, x.rank()));
  std::size_t outer = 1, inner = 1;
  for (std::size_t i = 0; i < ax; ++i) outer *= x.shape()[i];
  for (std::size_t i = ax + 1; i < x.rank(); ++i) inner *= x.shape()[i];
  Shape shape = x.shape();
  // The reduced axis stays with size 1 and is not removed, so the result broadcasts against x in
  // binary.
  shape[ax] = 1;
  Tensor out = make(shape);
  const std::uint32_t params[] = {u32(outer), x.shape()[ax], u32(inner), mean ? 1u : 0u, u32(out.size())};
  dispatch_flat(program("reduce"), params, {buffer_of(x), buffer_of(out)}, out.size(), "reduce");
  return out;
}

Tensor GpuTensors::moments(const Tensor& x, std::uint32_t groups) {
  // The values must split evenly into the groups, and the group count is a dispatch dimension
  // below, hence its limit of 65,535.
  if (groups == 0 || x.size() % groups != 0 || groups > 65535) qv::fault("moments of " + shape_string(x.shape()));
  const std::uint32_t n = u32(x.size() / groups);
  // Each group is summarised in runs of 4,096 values, then the runs are combined: 10,000 values
  // give 3 runs. The first pass leaves three numbers per run, the second two per group.
  const std::uint32_t chunks = groups_of(n, 4096);
  Tensor partial = make({groups, chunks, 3});
  Tensor out = make({groups, 2});
  const std::uint32_t params[] = {n, chunks, groups, 0};
  dispatch(program("moments_chunks"), params, {buffer_of(x), buffer_of(partial)}, chunks, groups, 1, "moments");
  dispatch(program("moments_combine"), params, {buffer_of(partial), buffer_of(out)}, groups_of(groups, 64), 1, 1, "moments");
  return out;
}

Tensor GpuTensors::layer_norm(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps) {
  const std::uint32_t dim = x.dim(-1);
  if (weight.size() != dim || bias.size() != dim) qv::fault("layer norm of width " + std::to_string(dim));
  const std::uint32_t rows = u32(x.size() / dim);
  Tensor out = make(x.shape());
  const std::uint32_t params[] = {rows, dim, bits(eps), 0};
  // One workgroup per row, wrapped at the dispatch limit: 70,000 rows go out as 65,535 by 2, and
  // the row count in the parameters marks where the rows end.
  const std::uint32_t gx = std::min<std::uint32_t>(rows, 65535);
  dispatch(program("layer_norm"), params, {buffer_of(x), buffer_of(weight), buffer_of(bias), buffer_of(out)}, gx,
           (rows + gx - 1) / gx, 1, "layer norm");
  return out;
}

Tensor GpuTensors::group_norm(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps) {
  if (x.rank() < 2) qv::fault("group norm of " + shape_string(x.shape()));
  const std::uint32_t items = x.shape()[0], channels = x.shape()[1];
  if (weight.size() != channels || bias.size() != channels) qv::fault("group norm of " + std::to_string(channels) + " channels");
  // The items serve as the groups, so statistics span all channels and positions of an item: a
  // group norm with a single group. For [2, 8, 100] that is 800 values per item and 100 per
  // channel, while weight and bias are per channel.
  const Tensor stats = moments(x, items);
  const std::uint32_t n = u32(x.size() / items);
  Tensor out = make(x.shape());
  const std::uint32_t params[] = {u32(x.size()), n, n / channels, channels, bits(eps)};
  dispatch_flat(program("group_norm"), params,
                {buffer_of(x), buffer_of(stats), buffer_of(weight), buffer_of(bias), buffer_of(out)}, x.size(), "group norm", run_values);
  return out;
}

// Chooses a tile and runs the product with it. A forced tile comes first, then the fallback for
// small work, then the tuner. run may be called several times for one product, so it must
// overwrite its output and leave its inputs unchanged.
std::size_t GpuTensors::pick_tile(const std::string& family, const std::string& key, std::uint32_t m,
                                  std::uint64_t multiply_adds, const std::function<void(const Tile&)>& run) {
  const auto tiles = [](std::size_t i) {
    const TileShape& t = tile_shapes[i];
    return Tile{t.m, t.n, t.k, t.rm, t.rn, t.direct};
  };
  if (forced_tile_ && *forced_tile_ < std::size(tile_shapes)) {
    run(tiles(*forced_tile_));
    return *forced_tile_;
  }
  // Entry 1 is the 32x32 tile, which suits products of at most 32 rows; larger ones fall back to
  // the 64x64 tile.
  const std::size_t fallback = m <= 32 ? 1 : 0;
  // Small products take less time than timing them would.
  if (multiply_adds < min_tuned_multiply_adds) {
    run(tiles(fallback));
    return fallback;
  }
  if (planning_) {
    // A shape the tuner would time wants every candidate.
    if (auto known = tuner_.known(family, key, tile_names, fallback)) {
      run(tiles(*known));
    } else {
      for (std::size_t i = 0; i < std::size(tile_shapes); ++i) run(tiles(i));
    }
    // While planning this is a placeholder; what counts is that the programs of the candidates
    // have been asked for.
    return fallback;
  }
  const std::size_t chosen = tuner_.choose(family, key, tile_names, fallback, [&](std::size_t i) {
    // Earlier work is drained first, so the time belongs to this candidate alone.
    finish();
    const auto t0 = std::chrono::steady_clock::now();
    run(tiles(i));
    finish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }, static_cast<double>(multiply_adds));
  // Runs once more with the winner, so the output comes from the chosen tile whatever candidate
  // was timed last.
  run(tiles(chosen));
  return chosen;
}

// The common path of the matrix products: out = a · b for a batch. The strides let callers pass
// transposed or interleaved data without copying, and a batch step of 0 shares one matrix over the
// batch. The bias kind is 0 for none, 1 for one value per column (linear), 2 for one per row (1x1
// convolution) and 3 for a divisor per row (attention).
void GpuTensors::gemm(const std::string& family, Strided a, Strided b, WGPUBuffer bias, std::uint32_t bias_kind,
                      Strided out, std::uint32_t m, std::uint32_t n, std::uint32_t k, std::uint32_t batch) {
  if (batch > 65535) qv::fault("matrix product of " + std::to_string(batch) + " batches");
  // Widened before multiplying, as the product of four 32-bit sizes can pass 32 bits.
  const std::uint64_t macs = std::uint64_t{m} * n * k * batch;
  multiply_adds_ += macs;
  // The column step of out is not sent, so an output must have its columns next to each other; the
  // callers here pass 1.
  const std::uint32_t params[] = {m, n, k, bias_kind, a.batch, a.row, a.col, b.batch, b.row, b.col,
                                  a.offset, b.offset, out.batch, out.row, out.offset, 0};
  // Offsets and batch steps are left out, so products that differ just in where they start share
  // one timing, such as the query runs of attention.
  const std::string key = family + " m=" + std::to_string(m) + " n=" + std::to_string(n) + " k=" + std::to_string(k) +
                          " batch=" + std::to_string(batch) + " a=" + std::to_string(a.row) + "," + std::to_string(a.col) +
                          " b=" + std::to_string(b.row) + "," + std::to_string(b.col) + " f32";
  // With n = 40 the 8x256 tile is halved to 128 and then to 64; 32 would be narrower than the
  // data. With n = 10 it also stops at 64, because 32 / 8 leaves fewer than 8 blocks. The narrowed
  // size is part of the program id.
  pick_tile(family, key, m, macs, [&](const Tile& chosen) {
    // A direct tile narrows to the columns there are, down to one SIMD
    // group of invocations.
    Tile t = chosen;
    while (t.direct && t.n / 2 >= n && t.n / 2 / t.rn >= 8) t.n /= 2;
    shape_ = key + " | " + tile_label(t);
    shape_macs_ = macs;
    if (groups_of(n, t.n) > 65535) qv::fault("matrix product of " + std::to_string(n) + " columns");
    const char* kernel = !t.direct ? "matmul" : subgroups_ ? "matmul_subgroups" : "matmul_direct";
    dispatch(program(kernel, t), params, {a.buffer, b.buffer, bias, out.buffer},
             groups_of(n, t.n), groups_of(m, t.m), batch, family.c_str());
  });
}

Tensor GpuTensors::matmul(const Tensor& a, const Tensor& b) {
  if (a.rank() < 2 || b.rank() < 2 || b.dim(-2) != a.dim(-1)) {
    qv::fault("matrix product of " + shape_string(a.shape()) + " and " + shape_string(b.shape()));
  }
  const std::uint32_t m = a.dim(-2), k = a.dim(-1), n = b.dim(-1);
  // Leading axes of a fold into the batch: [2, 3, 4, 5] times [5, 7] is 6 products of 4x5 by 5x7
  // and gives [2, 3, 4, 7]. A second operand of rank 2 is shared by them.
  const std::uint32_t batch = u32(a.size() / (std::size_t{m} * k));
  const bool shared = b.rank() == 2;
  if (!shared && b.size() / (std::size_t{k} * n) != batch) qv::fault("matrix product batches differ");
  Shape shape = a.shape();
  shape.back() = n;
  Tensor out = make(shape);
  gemm("matmul", {buffer_of(a), m * k, k, 1}, {buffer_of(b), shared ? 0 : k * n, n, 1}, dummy_.get(), 0,
       {buffer_of(out), m * n, n, 1}, m, n, k, batch);
  return out;
}

Tensor GpuTensors::linear(const Tensor& x, const Tensor& weight, const Tensor* bias) {
  const std::uint32_t in = x.dim(-1);
  if (weight.rank() != 2 || weight.shape()[0] != in) qv::fault("linear map " + shape_string(weight.shape()) + " of " + shape_string(x.shape()));
  const std::uint32_t out_dim = weight.shape()[1];
  // The axes before the last fold into rows of one product, so no batch limit applies: [2, 100,
  // 512] is a product of 200 rows. The weight is laid out [in, out].
  const std::uint32_t rows = u32(x.size() / in);
  Shape shape = x.shape();
  shape.back() = out_dim;
  Tensor out = make(shape);
  gemm("matmul", {buffer_of(x), 0, in, 1}, {buffer_of(weight), 0, out_dim, 1}, bias ? buffer_of(*bias) : dummy_.get(),
       bias ? 1 : 0, {buffer_of(out), 0, out_dim, 1}, rows, out_dim, in, 1);
  return out;
}

Tensor GpuTensors::conv2d(const Tensor& x, const Tensor& weight, const Tensor* bias, const ConvSpec& spec) {
  if (x.rank() != 4 || weight.rank() != 4 || weight.shape()[1] != x.shape()[1]) {
    qv::fault("convolution " + shape_string(weight.shape()) + " of " + shape_string(x.shape()));
  }
  const std::uint32_t items = x.shape()[0], cin = x.shape()[1], h = x.shape()[2], w = x.shape()[3];
  const std::uint32_t cout = weight.shape()[0], kh = weight.shape()[2], kw = weight.shape()[3];
  const std::uint32_t oh = conv_out_size(h, kh, spec.stride[0], spec.padding[0], spec.dilation[0]);
  const std::uint32_t ow = conv_out_size(w, kw, spec.stride[1], spec.padding[1], spec.dilation[1]);
  Tensor out = make({items, cout, oh, ow});
  // Dilation is not tested, as it has no effect on a kernel of one value. More items than a
  // dispatch dimension holds take the general path below.
  if (kh == 1 && kw == 1 && spec.stride == std::array<std::uint32_t, 2>{1, 1} && spec.padding == std::array<std::uint32_t, 2>{0, 0} &&
      items <= 65535) {
    // A 1x1 convolution is a matrix product per item: weight [cout, cin] x x [cin, h·w], the same sums in the same order.
    const std::uint32_t plane = h * w;
    gemm("conv2d", {buffer_of(weight), 0, cin, 1}, {buffer_of(x), cin * plane, plane, 1}, bias ? buffer_of(*bias) : dummy_.get(),
         bias ? 2 : 0, {buffer_of(out), cout * plane, plane, 1}, cout, plane, cin, items);
    return out;
  }
  const std::uint32_t params[] = {items, cin, h, w, cout, oh, ow, kh, kw, spec.stride[0], spec.stride[1],
                                  spec.padding[0], spec.padding[1], spec.dilation[0], spec.dilation[1], bias ? 1u : 0u};
  // The general path treats the output as a matrix of cout rows by the output positions of all
  // items, so it can share tiles and fallbacks with the products.
  const std::uint32_t n = u32(std::size_t{items} * oh * ow);
  const std::uint64_t macs = std::uint64_t{cout} * n * cin * kh * kw;
  multiply_adds_ += macs;
  std::string key = "conv2d x=" + shape_string(x.shape()) + " w=" + shape_string(weight.shape());
  for (int i = 0; i < 2; ++i) {
    key += " s" + std::to_string(spec.stride[i]) + " p" + std::to_string(spec.padding[i]) + " d" + std::to_string(spec.dilation[i]);
  }
  // The key holds both shapes, strides, paddings and dilations, so a choice timed for one
  // convolution is not reused for a different one.
  pick_tile("conv2d", key + " f32", cout, macs, [&](const Tile& t) {
    shape_ = key + " | " + tile_label(t);
    shape_macs_ = macs;
    const std::uint32_t cols = groups_of(n, t.n);
    // Column groups beyond 65,535 wrap into the third dimension, which is free because the items
    // are already folded into the columns.
    const std::uint32_t gc = std::min<std::uint32_t>(cols, 65535);
    const std::initializer_list<WGPUBuffer> buffers = {buffer_of(x), buffer_of(weight), bias ? buffer_of(*bias) : dummy_.get(),
                                                        buffer_of(out)};
    // The direct kernel takes the channel groups of a run of positions one
    // after another, so they share its inputs in the caches.
    if (t.direct) {
      dispatch(program(subgroups_ ? "conv_subgroups" : "conv_direct", t), params, buffers, groups_of(cout, t.m), gc,
               (cols + gc - 1) / gc, "conv2d");
    } else {
      dispatch(program("conv", t), params, buffers, gc, groups_of(cout, t.m), (cols + gc - 1) / gc, "conv2d");
    }
  });
  return out;
}

Tensor GpuTensors::conv_transpose2d(const Tensor& x, const Tensor& weight, const Tensor* bias, const ConvSpec& spec) {
  if (x.rank() != 4 || weight.rank() != 4 || weight.shape()[0] != x.shape()[1]) {
    qv::fault("transposed convolution " + shape_string(weight.shape()) + " of " + shape_string(x.shape()));
  }
  const std::uint32_t items = x.shape()[0], cin = x.shape()[1], h = x.shape()[2], w = x.shape()[3];
  const std::uint32_t cout = weight.shape()[1], kh = weight.shape()[2], kw = weight.shape()[3];
  const std::uint32_t oh = conv_transpose_out_size(h, kh, spec.stride[0], spec.padding[0], spec.dilation[0], spec.output_padding[0]);
  const std::uint32_t ow = conv_transpose_out_size(w, kw, spec.stride[1], spec.padding[1], spec.dilation[1], spec.output_padding[1]);
  // Per item: cols [cout·kh·kw, h·w] = weightᵀ [cout·kh·kw, cin] × x [cin, h·w], then each output gathers its taps.
  const std::uint32_t rows = cout * kh * kw, plane = h * w;
  Tensor cols = make({items, rows, plane});
  // Row step 1 and column step rows read the weight, stored as [cin, cout, kh, kw], transposed in
  // place. No bias goes in here: several taps can land on one output, and it would be added for
  // each of them, so the fold takes it.
  gemm("conv_transpose2d", {buffer_of(weight), 0, 1, rows}, {buffer_of(x), cin * plane, plane, 1}, dummy_.get(), 0,
       {buffer_of(cols), rows * plane, plane, 1}, rows, plane, cin, items);
  Tensor out = make({items, cout, oh, ow});
  const std::uint32_t params[] = {u32(out.size()), cout, h, w, oh, ow, kh, kw, spec.stride[0], spec.stride[1],
                                  spec.padding[0], spec.padding[1], spec.dilation[0], spec.dilation[1], bias ? 1u : 0u};
  dispatch_flat(program("fold"), params, {buffer_of(cols), bias ? buffer_of(*bias) : dummy_.get(), buffer_of(out)},
                out.size(), "fold", run_values);
  return out;
}

Tensor GpuTensors::attention(const Tensor& q, const Tensor& k, const Tensor& v, std::uint32_t heads) {
  // The width of a head must be a multiple of 4 and at most 64: 512 channels in 8 heads of 64
  // pass, in 4 heads of 128 they do not.
  if (q.rank() != 3 || k.rank() != 3 || v.shape() != k.shape() || q.dim(0) != k.dim(0) || q.dim(2) != k.dim(2) ||
      heads == 0 || q.dim(2) % heads != 0 || q.dim(2) / heads > 64 || q.dim(2) / heads % 4 != 0) {
    qv::fault("attention of " + shape_string(q.shape()) + " over " + shape_string(k.shape()));
  }
  const std::uint32_t nq = q.dim(1), nk = k.dim(1), dim = q.dim(2);
  Tensor out = make(q.shape());
  // Timed on the first queries only: the forms' speeds, not the whole work.
  const std::uint32_t probe = std::min<std::uint32_t>(nq, 128);
  const std::string key = "attention q=" + shape_string(q.shape()) + " k=" + shape_string(k.shape()) + " heads=" +
                          std::to_string(heads) + " f32";
  // Untimed, the products: tiled products suit GPUs too, and one pass is
  // several times slower where memory reads are dear.
  const auto form_of = [&]() -> std::size_t {
    if (forced_attention_) return *forced_attention_;
    if (planning_) {
      if (auto known = tuner_.known(attention_family, key, attention_forms, 1)) return *known;
      // A shape to be timed wants both forms, as the timing runs them.
      attention_one_pass(q, k, v, heads, out, probe);
      attention_products(q, k, v, heads, out, probe);
      // Returning 1 makes the caller plan the products at full length too, whose tiles can differ
      // from the probe's. The one-pass form uses the same program for any number of queries, so
      // the probe has covered it.
      return 1;
    }
    return tuner_.choose(attention_family, key, attention_forms, 1, [&](std::size_t i) {
      finish();
      const auto t0 = std::chrono::steady_clock::now();
      if (i == 0) attention_one_pass(q, k, v, heads, out, probe);
      else attention_products(q, k, v, heads, out, probe);
      finish();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }, 2.0 * probe * nk * dim * q.dim(0));
  };
  // The full run covers the queries again from the first, so it overwrites whatever the timing
  // left in out.
  if (form_of() == 0) {
    attention_one_pass(q, k, v, heads, out, nq);
  } else {
    attention_products(q, k, v, heads, out, nq);
  }
  return out;
}

void GpuTensors::attention_one_pass(const Tensor& q, const Tensor& k, const Tensor& v, std::uint32_t heads, const Tensor& out,
                                    std::uint32_t queries) {
  const std::uint32_t batch = q.dim(0), nq = q.dim(1), nk = k.dim(1), dim = q.dim(2), hd = dim / heads;
  const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
  // The factor 2 counts the scores and the weighted sum of the values, which take the same number
  // of multiply-adds; heads times head width is dim.
  multiply_adds_ += std::uint64_t{batch} * queries * nk * dim * 2;
  shape_ = "attention q=" + shape_string(q.shape()) + " k=" + shape_string(k.shape()) + " | one pass";
  shape_macs_ = std::uint64_t{batch} * queries * nk * dim * 2;
  const std::uint32_t params[] = {nq, nk, dim, hd, bits(scale)};
  // Groups of 64 queries, by heads, by items. The parameters carry the full query count, so a
  // probe is shortened by the group count alone.
  dispatch(program("attention"), params, {buffer_of(q), buffer_of(k), buffer_of(v), buffer_of(out)}, groups_of(queries, 64),
           heads, batch, "attention");
}

void GpuTensors::attention_products(const Tensor& q, const Tensor& k, const Tensor& v, std::uint32_t heads, const Tensor& out,
                                    std::uint32_t queries) {
  const std::uint32_t batch = q.dim(0), nq = q.dim(1), nk = k.dim(1), dim = q.dim(2), hd = dim / heads;
  const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
  // Scores of a run of queries for all heads at once, at most 64 MiB.
  const std::uint32_t most = std::max<std::uint32_t>(8, (16u << 20) / (heads * nk) / 8 * 8);
  // Splits into even runs of a multiple of 8 queries. For 8 heads, 2,000 keys and 2,000 queries,
  // most is 1,048, which gives 2 runs of 1,000 and not 1,048 and 952.
  const std::uint32_t chunks = (queries + most - 1) / most;
  const std::uint32_t chunk = std::min(queries, ((queries + chunks - 1) / chunks + 7) / 8 * 8);
  // Both tensors are reused by the runs and items. Passes execute in the order recorded, so a
  // run's scores are consumed before the next run overwrites them.
  Tensor scores = make({heads, chunk, nk});
  Tensor sums = make({heads, chunk});
  for (std::uint32_t item = 0; item < batch; ++item) {
    for (std::uint32_t q0 = 0; q0 < queries; q0 += chunk) {
      const std::uint32_t m = std::min(chunk, queries - q0);
      // Offsets in values, not bytes: item 1 with 1,000 queries of 512 channels starts at 512,000.
      // Queries advance with the run, while keys and values start at the item's beginning for each
      // run.
      const std::uint32_t q_at = (item * nq + q0) * dim, kv_at = item * nk * dim;
      // scores[h] = q[h] k[h]ᵀ, head h at channel h · hd of the rows.
      gemm("matmul", {buffer_of(q), hd, dim, 1, q_at}, {buffer_of(k), hd, 1, dim, kv_at}, dummy_.get(), 0,
           {buffer_of(scores), m * nk, nk, 1}, m, nk, hd, heads);
      // The heads' score rows lie one after another, so the softmax sees heads * m plain rows. It
      // leaves the numerators in scores and the row sums in sums; the product below divides by
      // them, which saves a pass over the scores.
      const std::uint32_t params[] = {heads * m, nk, bits(scale), 0};
      const std::uint32_t groups = groups_of(std::size_t{heads} * m, 64);
      const std::uint32_t gx = std::min<std::uint32_t>(groups, 65535);
      dispatch(program("softmax"), params, {buffer_of(scores), buffer_of(sums)}, gx, (groups + gx - 1) / gx, 1, "softmax");
      // out[h] = softmax numerators [h] v[h] / sums[h], into the head's channels.
      gemm("matmul", {buffer_of(scores), m * nk, nk, 1}, {buffer_of(v), hd, dim, 1, kv_at}, buffer_of(sums), 3,
           {buffer_of(out), hd, dim, 1, q_at}, m, hd, nk, heads);
    }
  }
}

Tensor GpuTensors::embedding(const Tensor& table, std::span<const std::uint32_t> rows) {
  if (table.rank() != 2 || rows.empty()) qv::fault("embedding table " + shape_string(table.shape()));
  for (std::uint32_t r : rows) {
    // Rows are checked here on the CPU, before the indices go into a buffer.
    if (r >= table.shape()[0]) qv::fault("embedding row " + std::to_string(r) + " of " + std::to_string(table.shape()[0]));
  }
  const std::uint32_t width = table.shape()[1];
  // Handled apart, because the index buffer below is made directly and not through make, which
  // would otherwise take GPU memory while planning.
  if (planning_) {
    (void)program("embedding");
    return make({u32(rows.size()), width});
  }
  // This handle goes at the end of the call, while the bind group of the recorded pass keeps the
  // buffer itself alive until the GPU has used it.
  wgpu::Buffer index = gpu_->buffer(std::max<std::uint64_t>(16, (rows.size() * 4 + 15) / 16 * 16), storage_usage, "embedding rows");
  wgpuQueueWriteBuffer(gpu_->queue(), index.get(), 0, rows.data(), rows.size() * 4);
  Tensor out = make({u32(rows.size()), width});
  const std::uint32_t params[] = {width, u32(out.size())};
  dispatch_flat(program("embedding"), params, {buffer_of(table), index.get(), buffer_of(out)}, out.size(), "embedding");
  return out;
}

}  // namespace qvvoice
