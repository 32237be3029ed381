// Metal host frames: the host's buffers bound directly, the work ordered
// against the host's command queue with a shared event.
#include <algorithm>

#include "plugin/engine/engine.h"
#include "plugin/metal/metal_interop.h"

namespace qv {
namespace {

// Draws the effect stack from one host Metal buffer into another, or back into the same one.
// render_metal_fmt makes one attempt through render_metal_once and a second only if the GPU was
// lost. An attempt wraps the buffers and checks the size before it resets any per-render state,
// then fills the read and write parameters, and last hands run_synced a body that encodes the read
// and the final leg.
Error failure(std::string text) { return make_error(ErrorKind::invalid, std::move(text)); }

}  // namespace

Result<void> Engine::render_metal_fmt(const MetalRequest& request) {
  Result<void> first = render_metal_once(request);
  // A failure with the GPU still alive, such as a refused buffer, is returned as it is; repeating
  // it would not help.
  if (first.ok() || !gpu_->is_lost()) return first;
  QV_TRY(ensure_gpu_alive());
  return render_metal_once(request);
}

Result<void> Engine::render_metal_once(const MetalRequest& r) {
  QV_TRY(ensure_gpu_alive());
  // Frame 0 has no earlier frames to walk, so second 0 is still accepted.
  if (stack_walks(steps_) && r.seconds > 0) return failure("Trace Motion past frame 0 requires the clip render path");
  std::unique_ptr<metal::EngineDevice> device = metal_device_ ? metal_device_(*gpu_) : metal::engine_metal_device(*gpu_);
  auto* queue = static_cast<metal::CommandQueue*>(r.queue);
  // The last argument is the bytes per pixel: four channels of 2 bytes make 8 for half, of 4 bytes
  // make 16 for float.
  auto wrapped = metal_interop::wrap_buffers(device.get(), queue, static_cast<metal::Buffer*>(r.source),
                                             r.source_offset, r.source_row_bytes,
                                             static_cast<metal::Buffer*>(r.destination), r.destination_offset,
                                             r.destination_row_bytes, r.width, r.height, r.half ? 8 : 16);
  if (!wrapped.ok()) return wrapped.error();
  QV_TRY(check_picture_size({r.width, r.height}));
  reset_counters();
  start_fresh();
  const Size size{r.width, r.height};
  Transfer transfer;
  transfer.mode = static_cast<Transfer::Mode>(r.transfer);
  if (transfer.mode != Transfer::hdr)
    ensure_target(view_target_, *gpu_, size, WGPUTextureFormat_RGBA32Float, "plugin.view");

  IoParams read;
  read.width = r.width;
  read.height = r.height;
  read.stride_u32 = wrapped->source_stride;
  read.base_u32 = wrapped->source_base;
  read.transfer = r.transfer;
  read.flip = r.bottom_first ? 1 : 0;
  const bool enabled = std::any_of(steps_.begin(), steps_.end(), [](const Step& s) { return s.enabled; });
  // With no enabled step the document's light is applied in the read, negative values clamped to
  // 0.
  read.light = enabled ? 1.0 : std::max(doc_.light, 0.0);
  // Half adds 4 on top of the channel order: order 1 gives 1 for float and 5 for half.
  read.format_flags = r.channel_order + (r.half ? 4 : 0);
  IoParams write = read;
  write.stride_u32 = wrapped->destination_stride;
  write.base_u32 = wrapped->destination_base;
  // Set back to 1 after the copy, or the read's light would be applied twice.
  write.light = 1;
  const BufferRange destination = wrapped->in_place ? wrapped->source_binding : wrapped->destination_binding;
  units::LastLeg leg = last_leg(size, r.seconds, transfer, destination, write);

  metal_interop::Body body = [&](Frame& frame) -> Result<void> {
    pool_.begin_frame();
    FramePicture picture = pooled_picture(*gpu_, pool_, size);
    io_->encode_read(*gpu_, frame, wrapped->source_binding, picture.target, read);
    Result<void> drawn = leg(frame, picture.target);
    // The result is held back until here so that a failed leg also releases the picture and ends
    // the pool's frame.
    release_picture(pool_, picture);
    pool_.end_frame();
    return drawn;
  };
  return metal_interop::run_synced(*gpu_, device.get(), shared_->metal, shared_->sync, shared_->submit, *queue, body);
}

}  // namespace qv
