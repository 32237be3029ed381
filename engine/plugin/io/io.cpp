/*
 * Builds the two GPU programs that carry pictures between host buffers and textures, and encodes
 * their passes. Reading is a render pass from a storage buffer into a texture; writing is a
 * compute pass from a texture into a storage buffer. The layouts and pipelines are made once and
 * shared, while each IoGpu owns one uniform buffer per direction. An encode call first refreshes
 * its uniform, then builds a bind group for the buffers of that call, then records the pass.
 */
#include "plugin/io/io.h"

#include <array>
#include <string>

#include "base/fault.h"
#include "io_shaders.h"

namespace qv {

std::string_view io_shader_source() {
  const ShaderSource* s = shaders::io::find("io/io.wgsl");
  // A missing module is a fault and not an error result, as no host input can cause it; the next
  // line relies on s being set.
  if (s == nullptr) fault("the I/O shader module is not embedded");
  return s->wgsl;
}

namespace {

WGPUBindGroupLayoutEntry uniform_entry(WGPUShaderStage stage) {
  WGPUBindGroupLayoutEntry e{};
  e.binding = 0;
  e.visibility = stage;
  e.buffer.type = WGPUBufferBindingType_Uniform;
  // Stating the size lets WebGPU check it when the bind group is made instead of at each draw or
  // dispatch.
  e.buffer.minBindingSize = IoParams::qv_size;
  return e;
}

wgpu::BindGroupLayout make_layout(Gpu& gpu, const char* label, std::span<const WGPUBindGroupLayoutEntry> entries) {
  WGPUBindGroupLayoutDescriptor d{};
  d.label = wgpu_text(label);
  d.entryCount = entries.size();
  d.entries = entries.data();
  return wgpu::BindGroupLayout::adopt(wgpuDeviceCreateBindGroupLayout(gpu.device(), &d));
}

wgpu::PipelineLayout make_pipeline_layout(Gpu& gpu, const char* label, const wgpu::BindGroupLayout& group) {
  // The descriptor wants an array of handles; this local serves as an array of one and need only
  // live through the call. The layout becomes group 0, the index both passes bind.
  WGPUBindGroupLayout raw = group.get();
  WGPUPipelineLayoutDescriptor d{};
  d.label = wgpu_text(label);
  d.bindGroupLayoutCount = 1;
  d.bindGroupLayouts = &raw;
  return wgpu::PipelineLayout::adopt(wgpuDeviceCreatePipelineLayout(gpu.device(), &d));
}

}  // namespace

IoPipelines IoPipelines::create(Gpu& gpu) {
  // Both programs come from this one module, so their binding numbers share one space: 0 is the
  // uniform of either, 1 belongs to reading, 2 and 3 to writing.
  wgpu::ShaderModule module = gpu.pipelines()->shader_module(gpu.device(), "plugin.io_gpu", std::string(io_shader_source()));
  IoPipelines p;

  std::array<WGPUBindGroupLayoutEntry, 2> read_entries{uniform_entry(WGPUShaderStage_Fragment), {}};
  read_entries[1].binding = 1;
  read_entries[1].visibility = WGPUShaderStage_Fragment;
  read_entries[1].buffer.type = WGPUBufferBindingType_ReadOnlyStorage;
  p.read_layout = make_layout(gpu, "plugin.io.read.bgl", read_entries);
  wgpu::PipelineLayout read_pl = make_pipeline_layout(gpu, "plugin.io.read.pl", p.read_layout);

  WGPUColorTargetState color{};
  // The target given to encode_read must have this format, or WebGPU rejects the pass.
  color.format = WGPUTextureFormat_RGBA16Float;
  color.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module.get();
  fragment.entryPoint = wgpu_text("fs_read");
  fragment.targetCount = 1;
  fragment.targets = &color;
  WGPURenderPipelineDescriptor rd{};
  rd.label = wgpu_text("plugin.io.read");
  rd.layout = read_pl.get();
  rd.vertex.module = module.get();
  rd.vertex.entryPoint = wgpu_text("vs_read");
  // No vertex buffers are declared, so vs_read has to work out its positions without them;
  // encode_read draws just three vertices.
  rd.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  rd.primitive.frontFace = WGPUFrontFace_CCW;
  rd.primitive.cullMode = WGPUCullMode_None;
  // A zeroed descriptor would ask for 0 samples, which is invalid, and a zero mask would discard
  // all output.
  rd.multisample.count = 1;
  rd.multisample.mask = 0xffffffff;
  rd.fragment = &fragment;
  p.read = wgpu::RenderPipeline::adopt(wgpuDeviceCreateRenderPipeline(gpu.device(), &rd));

  std::array<WGPUBindGroupLayoutEntry, 3> write_entries{uniform_entry(WGPUShaderStage_Compute), {}, {}};
  write_entries[1].binding = 2;
  write_entries[1].visibility = WGPUShaderStage_Compute;
  // The layout has no sampler, so the picture is only loaded texel by texel. Unfilterable also
  // admits 32-bit float textures, which cannot be filtered by default.
  write_entries[1].texture.sampleType = WGPUTextureSampleType_UnfilterableFloat;
  write_entries[1].texture.viewDimension = WGPUTextureViewDimension_2D;
  write_entries[1].texture.multisampled = 0;
  write_entries[2].binding = 3;
  write_entries[2].visibility = WGPUShaderStage_Compute;
  // Writable storage, unlike the read-only source of the other program.
  write_entries[2].buffer.type = WGPUBufferBindingType_Storage;
  p.write_layout = make_layout(gpu, "plugin.io.write.bgl", write_entries);
  wgpu::PipelineLayout write_pl = make_pipeline_layout(gpu, "plugin.io.write.pl", p.write_layout);

  WGPUComputePipelineDescriptor cd{};
  cd.label = wgpu_text("plugin.io.write");
  cd.layout = write_pl.get();
  cd.compute.module = module.get();
  cd.compute.entryPoint = wgpu_text("cs_write");
  p.write = wgpu::ComputePipeline::adopt(wgpuDeviceCreateComputePipeline(gpu.device(), &cd));
  // The module and the pipeline layouts go here; the pipelines keep what they need.
  return p;
}

namespace {

wgpu::Buffer uniform_buffer(Gpu& gpu, const char* label) {
  WGPUBufferDescriptor d{};
  d.label = wgpu_text(label);
  d.size = IoParams::qv_size;
  // CopyDst is what allows refresh to fill the buffer through the queue.
  d.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
  return wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu.device(), &d));
}

}  // namespace

// Each direction has its own uniform buffer. Queue writes land before any commands submitted after
// them, so with one shared buffer a read and a write in the same submission would both see the
// parameters written last.
IoGpu::IoGpu(Gpu& gpu, std::shared_ptr<const IoPipelines> programs)
    : programs_(std::move(programs)),
      read_uniform_(uniform_buffer(gpu, "plugin.io.read.uniform")),
      write_uniform_(uniform_buffer(gpu, "plugin.io.write.uniform")) {}

// Uploads params only when they differ from the last upload to this buffer. An empty last forces
// the first write, and a NaN light forces one on each call. For the same reason as with the two
// buffers, passes of one direction that share a submission need equal params.
void IoGpu::refresh(Gpu& gpu, const wgpu::Buffer& buffer, std::optional<IoParams>& last, const IoParams& params) {
  if (last && same_io_params(*last, params)) return;
  std::array<std::byte, IoParams::qv_size> bytes{};
  params.qv_write(bytes);
  // The queue copies the bytes before returning, so a local array is enough.
  wgpuQueueWriteBuffer(gpu.queue(), buffer.get(), 0, bytes.data(), bytes.size());
  last = params;
  ++uniform_writes_;
}

void IoGpu::encode_read(Gpu& gpu, Frame& frame, const BufferRange& source, const Target& target,
                        const IoParams& params) {
  refresh(gpu, read_uniform_, last_read_, params);
  std::array<WGPUBindGroupEntry, 2> entries{};
  entries[0].binding = 0;
  entries[0].buffer = read_uniform_.get();
  entries[0].size = IoParams::qv_size;
  entries[1].binding = 1;
  entries[1].buffer = source.buffer;
  // The offset must be a multiple of the device's storage buffer offset alignment, as WebGPU
  // demands of storage bindings.
  entries[1].offset = source.offset;
  entries[1].size = source.size;
  WGPUBindGroupDescriptor d{};
  d.label = wgpu_text("plugin.io.read.bg");
  d.layout = programs_->read_layout.get();
  d.entryCount = entries.size();
  d.entries = entries.data();
  auto group = wgpu::BindGroup::adopt(wgpuDeviceCreateBindGroup(gpu.device(), &d));
  WGPURenderPipeline pipeline = programs_->read.get();
  // The callback captures the bind group and pipeline by reference, so it has to run before this
  // function returns.
  frame.pass("plugin.io.read", target.view.get(), false, [&](WGPURenderPassEncoder pass) {
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, group.get(), 0, nullptr);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
  });
}

void IoGpu::encode_write(Gpu& gpu, Frame& frame, const Target& picture, const BufferRange& destination,
                         const IoParams& params) {
  refresh(gpu, write_uniform_, last_write_, params);
  std::array<WGPUBindGroupEntry, 3> entries{};
  entries[0].binding = 0;
  entries[0].buffer = write_uniform_.get();
  entries[0].size = IoParams::qv_size;
  // The position in the array and the binding number differ here: entry 1 is binding 2 and entry 2
  // is binding 3, matching write_entries.
  entries[1].binding = 2;
  entries[1].textureView = picture.view.get();
  entries[2].binding = 3;
  entries[2].buffer = destination.buffer;
  entries[2].offset = destination.offset;
  entries[2].size = destination.size;
  WGPUBindGroupDescriptor d{};
  d.label = wgpu_text("plugin.io.write.bg");
  d.layout = programs_->write_layout.get();
  d.entryCount = entries.size();
  d.entries = entries.data();
  auto group = wgpu::BindGroup::adopt(wgpuDeviceCreateBindGroup(gpu.device(), &d));
  // One workgroup per 16 x 16 pixels, rounded up so that a partial block at the right or bottom
  // edge gets one too: 1920 x 1080 needs 120 x 68 groups, and the last row of groups reaches 8
  // pixels past the picture. The sum is made in 64 bits because adding 15 to a width near 2^32
  // would wrap. A zero size gives zero groups, and nothing is written.
  const auto gx = static_cast<uint32_t>((uint64_t{blocks::to_uint32(params.width)} + 15) / 16);
  const auto gy = static_cast<uint32_t>((uint64_t{blocks::to_uint32(params.height)} + 15) / 16);
  WGPUComputePipeline pipeline = programs_->write.get();
  frame.compute_pass("plugin.io.write", [&](WGPUComputePassEncoder pass) {
    wgpuComputePassEncoderSetPipeline(pass, pipeline);
    wgpuComputePassEncoderSetBindGroup(pass, 0, group.get(), 0, nullptr);
    wgpuComputePassEncoderDispatchWorkgroups(pass, gx, gy, 1);
  });
}

}  // namespace qv
