// The tensor operations as WGSL compute kernels on the engine's GPU context.
//
// Tensors live in storage buffers (one per tensor, freed with its last
// handle). Operations record compute passes into one open command encoder,
// submitted every few dozen passes and before every read-back. A released
// tensor's memory (and an upload's staging copy) returns only once the GPU is
// past the work submitted before it, so after about 64 MiB of those, or
// 256 MiB of new tensors, the device waits for the GPU: a forward pass holds
// its live tensors and little more. Programs are built on first use and
// kept, or all at once beforehand by `prepare`; matrix products and convolutions pick their tile size through the
// `Tuner` (those below about four million multiply-adds take a fixed choice).
// Buffers hold at most the device's storage binding size (128 MiB here);
// a larger tensor is a fault. One thread at a time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "render/gpu/gpu.h"
#include "tensor/tensor.h"
#include "tensor/tuner.h"

namespace qvvoice {

class GpuTensors final : public TensorDevice {
 public:
  GpuTensors(std::shared_ptr<qv::Gpu> gpu, Tuner tuner);
  ~GpuTensors() override;

  Tensor upload(Shape shape, std::span<const float> values) override;
  Tensor zeros(Shape shape) override;
  std::unique_ptr<PendingRead> read(const Tensor& t) override;

  Tensor binary(BinaryOp op, const Tensor& a, const Tensor& b) override;
  Tensor unary(UnaryOp op, const Tensor& x, float scale = 1, float shift = 0) override;
  Tensor gather(const Tensor& x, const Shape& shape, const std::array<std::uint32_t, 4>& stride,
                std::uint32_t offset) override;
  Tensor concat(const Tensor& a, const Tensor& b, int axis) override;
  Tensor glu(const Tensor& x, int axis) override;
  Tensor reduce(const Tensor& x, int axis, bool mean) override;
  Tensor moments(const Tensor& x, std::uint32_t groups) override;
  Tensor layer_norm(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps) override;
  Tensor group_norm(const Tensor& x, const Tensor& weight, const Tensor& bias, float eps) override;
  Tensor matmul(const Tensor& a, const Tensor& b) override;
  Tensor linear(const Tensor& x, const Tensor& weight, const Tensor* bias) override;
  Tensor conv2d(const Tensor& x, const Tensor& weight, const Tensor* bias, const ConvSpec& spec) override;
  Tensor conv_transpose2d(const Tensor& x, const Tensor& weight, const Tensor* bias, const ConvSpec& spec) override;
  Tensor attention(const Tensor& q, const Tensor& k, const Tensor& v, std::uint32_t heads) override;
  Tensor embedding(const Tensor& table, std::span<const std::uint32_t> rows) override;

  // Runs `pass` without memory or GPU work, gathering the programs it would
  // use (every candidate of a shape the tuner might time), then builds those
  // not built yet at once, on the GPU library's threads. One that fails is
  // left to be built on first use, which reports the failure.
  void prepare(const std::function<void()>& pass) override;
  // Programs built so far and the wall seconds spent building them.
  std::size_t programs_built() const { return programs_built_; }
  double build_seconds() const { return build_seconds_; }

  // The tile candidates of matrix products and convolutions, in index order.
  static std::span<const std::string> tile_candidates();
  // The forms of attention, in index order (kept in the "fused_matmul" family).
  static std::span<const std::string> attention_candidates();
  // Whether candidate `i` is a direct kernel (its rows shared through
  // subgroups where the device has them) rather than a tiled one.
  static bool is_direct(std::size_t i);

  // Benchmarks: every product and convolution takes this tile candidate.
  void force_tile(std::optional<std::size_t> index) { forced_tile_ = index; }
  // Benchmarks: every attention takes this form (0 one pass, 1 scores then values).
  void force_attention(std::optional<std::size_t> form) { forced_attention_ = form; }
  // Whether the direct kernels share row values through subgroup broadcasts
  // (on by default where the device has subgroups of 8 or more; tests and
  // benchmarks turn it off to run the plain kernels; their tuner's folder is
  // then another device's, see tuning_device).
  bool subgroups() const { return subgroups_; }
  void use_subgroups(bool on) { subgroups_ = on && has_subgroups_; }

  // Submits what is recorded; `finish` also waits for the GPU.
  void flush();
  void finish();

  const Tuner& tuner() const { return tuner_; }
  qv::Gpu& gpu() { return *gpu_; }
  const std::shared_ptr<qv::Gpu>& shared_gpu() const { return gpu_; }
  // Multiply-adds recorded by matrix products and convolutions so far.
  std::uint64_t multiply_adds() const { return multiply_adds_; }
  // Bytes of the tensors made so far.
  std::uint64_t tensor_bytes() const { return tensor_bytes_; }

  // Benchmarks: with profiling on, every dispatch is waited for and its time
  // added to its kind ("matmul", "conv2d", ...) and to its shape's line.
  struct KernelTime {
    double seconds = 0, cpu_seconds = 0;  // wall time and the process's CPU time
    std::size_t dispatches = 0;
    std::uint64_t multiply_adds = 0;
  };
  void profile(bool on) { profiling_ = on; }
  const std::map<std::string, KernelTime>& kind_times() const { return kind_times_; }
  const std::map<std::string, KernelTime>& shape_times() const { return shape_times_; }

 private:
  struct Program {
    qv::wgpu::ComputePipeline pipeline;
    qv::wgpu::BindGroupLayout layout;
  };
  struct Tile {
    std::uint32_t m, n, k, rm, rn;
    bool direct;
  };
  struct Strided {  // a matrix: buffer, strides and the offset of its first value
    WGPUBuffer buffer;
    std::uint32_t batch, row, col, offset = 0;
  };

  // A program's module, entry point and tile constants.
  struct ProgramSource {
    std::string id, entry;
    qv::wgpu::ShaderModule module;
    WGPUConstantEntry constants[5] = {};
    std::size_t constant_count = 0;
    WGPUComputePipelineDescriptor descriptor() const;
  };
  static std::string program_id(const std::string& kernel, const std::optional<Tile>& tile);
  ProgramSource program_source(const std::string& kernel, const std::optional<Tile>& tile);
  Program& keep_program(const std::string& id, qv::wgpu::ComputePipeline pipeline);
  // Built on first use; while preparing, only noted.
  Program& program(const std::string& kernel, const std::optional<Tile>& tile = std::nullopt);
  WGPUBuffer buffer_of(const Tensor& t) const;
  Tensor make(Shape shape);
  // One dispatch; `buffers` bind from binding 1 on, after the uniform block.
  void dispatch(Program& p, std::span<const std::uint32_t> params, std::initializer_list<WGPUBuffer> buffers,
                std::uint32_t x, std::uint32_t y, std::uint32_t z, const char* label);
  // One invocation per `run` values.
  void dispatch_flat(Program& p, std::span<const std::uint32_t> params, std::initializer_list<WGPUBuffer> buffers,
                     std::size_t count, const char* label, std::uint32_t run = 1);
  // The tiled matrix product out[z] = A[z] (m × k) B[z] (k × n) + bias
  // (bias kinds: 0 none, 1 per column, 2 per row, 3 each row divided by
  // bias[z · m + row]); the output's columns are contiguous.
  void gemm(const std::string& family, Strided a, Strided b, WGPUBuffer bias, std::uint32_t bias_kind,
            Strided out, std::uint32_t m, std::uint32_t n, std::uint32_t k, std::uint32_t batch);
  // Attention of the first `queries` queries into `out`: one kernel with an
  // online softmax, or the scores as a matrix product, their softmax and the
  // value product (faster where memory reads are dear, as on CPU
  // rasterizers). The tuner picks the form; untimed, the products.
  void attention_one_pass(const Tensor& q, const Tensor& k, const Tensor& v, std::uint32_t heads, const Tensor& out,
                          std::uint32_t queries);
  void attention_products(const Tensor& q, const Tensor& k, const Tensor& v, std::uint32_t heads, const Tensor& out,
                          std::uint32_t queries);
  std::size_t pick_tile(const std::string& family, const std::string& key, std::uint32_t m, std::uint64_t multiply_adds,
                        const std::function<void(const Tile&)>& run);

  std::shared_ptr<qv::Gpu> gpu_;
  Tuner tuner_;
  std::map<std::string, Program> programs_;
  bool planning_ = false;
  std::map<std::string, std::pair<std::string, std::optional<Tile>>> wanted_;  // by id: kernel and tile
  std::size_t programs_built_ = 0;
  double build_seconds_ = 0;
  std::optional<qv::Frame> frame_;
  std::size_t recorded_ = 0;
  qv::wgpu::Buffer dummy_;
  std::uint64_t max_bytes_ = 128ull << 20;
  std::uint64_t multiply_adds_ = 0;
  std::optional<std::size_t> forced_tile_, forced_attention_;
  std::uint64_t tensor_bytes_ = 0;
  std::uint64_t recorded_bytes_ = 0;  // tensor bytes made since the GPU was last waited for
  std::shared_ptr<std::uint64_t> dropped_ = std::make_shared<std::uint64_t>(0);  // and released
  bool has_subgroups_ = false, subgroups_ = false;
  bool profiling_ = false;
  std::string shape_;  // the shape of the product or convolution being dispatched, for the profile
  std::uint64_t shape_macs_ = 0;
  std::map<std::string, KernelTime> kind_times_, shape_times_;
};

}  // namespace qvvoice
