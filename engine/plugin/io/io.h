// The host frame I/O programs and the per-engine I/O state.
//
// `IoPipelines` holds the read program (a full-screen render pass that turns
// a host frame in a storage buffer into an rgba16float working picture) and
// the write program (a compute pass that turns a picture back into host
// pixels in a storage buffer), built once per shared GPU and shared by every
// engine. `IoGpu` belongs to one engine: it owns the two 32-byte uniform
// buffers that carry `IoParams` and records the passes into the caller's
// frame. Nothing here submits or waits. The blocks go through queue writes,
// so each uniform buffer holds one set of values per submitted frame: a frame
// that reads (or writes) twice must use the same parameters both times.
#pragma once

#include <memory>
#include <optional>

#include "plugin/io/frame.h"
#include "render/gpu/gpu.h"
#include "render/uniform/uniform_blocks.h"
#include "render/webgpu/handle.h"

namespace qv {

// The passes bind host frames as `BufferRange`s (buffer, offset, size) of
// storage buffers.

struct IoPipelines {
  wgpu::RenderPipeline read;                // "plugin.io.read"
  wgpu::BindGroupLayout read_layout;        // "plugin.io.read.bgl"
  wgpu::ComputePipeline write;              // "plugin.io.write"
  wgpu::BindGroupLayout write_layout;       // "plugin.io.write.bgl"

  // Builds the programs from the embedded I/O module "plugin.io_gpu". Has no
  // failure of its own: GPU errors raised while building are caught by the
  // caller's error scopes (the I/O pipelines unit).
  static IoPipelines create(Gpu& gpu);
};

// The embedded I/O module text.
std::string_view io_shader_source();

class IoGpu {
 public:
  // Makes "plugin.io.read.uniform" and "plugin.io.write.uniform"; never fails.
  IoGpu(Gpu& gpu, std::shared_ptr<const IoPipelines> programs);

  // Render pass "plugin.io.read": clears `target` (rgba16float, frame size) to
  // transparent black and fills it from the host frame in `source`.
  void encode_read(Gpu& gpu, Frame& frame, const BufferRange& source, const Target& target, const IoParams& params);

  // Compute pass "plugin.io.write": writes `picture` into the host layout in
  // `destination`, ceil(width / 16) x ceil(height / 16) workgroups.
  void encode_write(Gpu& gpu, Frame& frame, const Target& picture, const BufferRange& destination,
                    const IoParams& params);

  const std::shared_ptr<const IoPipelines>& programs() const { return programs_; }
  const std::optional<IoParams>& last_read() const { return last_read_; }
  const std::optional<IoParams>& last_write() const { return last_write_; }
  // Queue writes of the uniform blocks so far (for tests of the reuse).
  uint64_t uniform_writes() const { return uniform_writes_; }

 private:
  void refresh(Gpu& gpu, const wgpu::Buffer& buffer, std::optional<IoParams>& last, const IoParams& params);

  std::shared_ptr<const IoPipelines> programs_;
  wgpu::Buffer read_uniform_;
  wgpu::Buffer write_uniform_;
  std::optional<IoParams> last_read_;
  std::optional<IoParams> last_write_;
  uint64_t uniform_writes_ = 0;
};

}  // namespace qv
