/*
 * Checks a host's Metal buffers and binds them for the engine, then runs one frame of engine work
 * in order with the host's queue. `wrap_buffers` turns byte offsets and strides into bindings
 * counted in 32-bit words, and wraps nothing until its checks have passed. `run_synced` brackets
 * the frame with two values of one shared event: the host signals the first, the engine waits for
 * it and signals the second, and the host's later work waits for that. Without an event the CPU
 * does the waiting. The sync mutex is taken before the submission lock.
 */
#include "plugin/metal/metal_interop.h"

#include <cstdio>
#include <string>

#include "plugin/units/scope.h"

namespace qv::metal_interop {

MetalSync MetalSync::create(metal::EngineDevice* device) {
  MetalSync s;
  if (device) s.event = device->new_shared_event();
  return s;
}

namespace {

Error fail(std::string text) { return make_error(ErrorKind::invalid, std::move(text)); }

std::string hex(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

struct Span {
  // Exclusive: offset + (height - 1) * row stride + one packed row, so padding after the last row
  // need not exist.
  uint64_t end = 0;
  uint64_t binding_offset = 0;
  uint64_t binding_size = 0;
  uint32_t base = 0;
  uint32_t stride = 0;
};

}  // namespace

Result<WrappedMetalFrame> wrap_buffers(metal::EngineDevice* device, metal::CommandQueue* queue, metal::Buffer* source,
                                       uint64_t source_offset, uint64_t source_row_bytes, metal::Buffer* destination,
                                       uint64_t destination_offset, uint64_t destination_row_bytes, uint32_t width,
                                       uint32_t height, uint32_t bytes_per_pixel) {
  if (!queue || !source || !destination) return fail("Metal interop received a null queue or buffer pointer");
  if (width == 0 || height == 0) return fail("frame dimensions must be non-zero");
  if (bytes_per_pixel != 8 && bytes_per_pixel != 16)
    return fail("unsupported Metal bytes_per_pixel (" + std::to_string(bytes_per_pixel) + ")");
  if (source_offset % 4 || destination_offset % 4 || source_row_bytes % 4 || destination_row_bytes % 4)
    return fail("Metal buffer offsets and row strides must be 4-byte aligned");
  const uint64_t row = uint64_t{bytes_per_pixel} * width;
  if (source_row_bytes < row || destination_row_bytes < row)
    return fail("row_bytes is smaller than width * " + std::to_string(bytes_per_pixel));

  // For 3 x 2 pixels of 16 bytes at offset 260 with a stride of 64, a row is 48 bytes, the span 64
  // + 48 = 112 and the end 372. A sum that wrapped around would look small and pass the length
  // checks below, hence the checked arithmetic.
  Span src, dst;
  uint64_t span = 0;
  if (__builtin_mul_overflow(uint64_t{height - 1}, source_row_bytes, &span) || __builtin_add_overflow(span, row, &span))
    return fail("source buffer span overflows");
  if (__builtin_add_overflow(span, source_offset, &src.end)) return fail("source buffer end overflows");
  if (__builtin_mul_overflow(uint64_t{height - 1}, destination_row_bytes, &span) ||
      __builtin_add_overflow(span, row, &span))
    return fail("destination buffer span overflows");
  if (__builtin_add_overflow(span, destination_offset, &dst.end)) return fail("destination buffer end overflows");

  // Retaining the objects: the pointers were checked above; the real back
  // end retains them here for the render.
  if (!device) return fail("engine GPU is not using Metal");
  if (device->registry_id() != queue->device_id() || device->registry_id() != source->device_id() ||
      device->registry_id() != destination->device_id())
    return fail("Metal device mismatch (engine=" + hex(device->registry_id()) + ", queue=" + hex(queue->device_id()) +
                ", src=" + hex(source->device_id()) + ", dst=" + hex(destination->device_id()) + ")");

  // Only whole words count: a buffer of 103 bytes gives 100. This rounded length is also the size
  // handed to `wrap`.
  const uint64_t source_usable = source->length() / 4 * 4;
  const uint64_t destination_usable = destination->length() / 4 * 4;
  if (source_usable == 0 || source_usable < src.end)
    return fail("source Metal buffer too small (" + std::to_string(source->length()) + " bytes, need " +
                std::to_string(src.end) + ")");
  if (destination_usable == 0 || destination_usable < dst.end)
    return fail("destination Metal buffer too small (" + std::to_string(destination->length()) + " bytes, need " +
                std::to_string(dst.end) + ")");
  if (source_usable > device->max_buffer_size() || destination_usable > device->max_buffer_size())
    return fail("Metal buffer length exceeds device max_buffer_size");

  // A storage binding must start on the device's alignment, so the offset is rounded down and the
  // remainder becomes the base word. With offset 260, end 372 and alignment 256, the binding
  // starts at 256, is 116 bytes long and has base (260 - 256) / 4 = 1. The floor of 4 also
  // prevents a division by a reported alignment of 0.
  const uint64_t align = std::max<uint64_t>(device->min_storage_buffer_offset_alignment(), 4);
  src.binding_offset = source_offset / align * align;
  dst.binding_offset = destination_offset / align * align;
  if (src.end < src.binding_offset) return fail("invalid source binding span");
  if (dst.end < dst.binding_offset) return fail("invalid destination binding span");
  src.binding_size = src.end - src.binding_offset;
  dst.binding_size = dst.end - dst.binding_offset;
  if (src.binding_size > device->max_storage_buffer_binding_size() ||
      dst.binding_size > device->max_storage_buffer_binding_size())
    return fail("frame slice exceeds device max_storage_buffer_binding_size");
  // 2^34 bytes are 2^32 words, so below this limit each word index in the binding fits in a
  // uint32_t.
  constexpr uint64_t words_limit = uint64_t{1} << 34;
  if (src.binding_size >= words_limit) return fail("source slice exceeds u32 element index range");
  if (dst.binding_size >= words_limit) return fail("destination slice exceeds u32 element index range");
  const uint64_t src_sub = (source_offset - src.binding_offset) / 4, dst_sub = (destination_offset - dst.binding_offset) / 4;
  if (src_sub > UINT32_MAX) return fail("source sub-offset overflows u32");
  if (source_row_bytes / 4 > UINT32_MAX) return fail("source row stride overflows u32");
  if (dst_sub > UINT32_MAX) return fail("destination sub-offset overflows u32");
  if (destination_row_bytes / 4 > UINT32_MAX) return fail("destination row stride overflows u32");
  if (src.binding_size == 0) return fail("empty source binding");
  if (dst.binding_size == 0) return fail("empty destination binding");

  WrappedMetalFrame w;
  w.queue = queue;
  // One host buffer in both roles is wrapped once; the two bindings then share it but keep their
  // own offset, size, base and stride.
  w.in_place = source == destination;
  if (w.in_place) {
    w.source = device->wrap(*source, source_usable, "plugin.metal.inplace");
  } else {
    w.source = device->wrap(*source, source_usable, "plugin.metal.src");
    w.destination = device->wrap(*destination, destination_usable, "plugin.metal.dst");
  }
  WGPUBuffer dst_buffer = w.in_place ? w.source.get() : w.destination.get();
  // The ranges are built from handles that `source` and `destination` own, so keep the result
  // whole while its bindings are in use.
  w.source_binding = {w.source.get(), src.binding_offset, src.binding_size};
  w.destination_binding = {dst_buffer, dst.binding_offset, dst.binding_size};
  w.source_base = static_cast<uint32_t>(src_sub);
  w.source_stride = static_cast<uint32_t>(source_row_bytes / 4);
  w.destination_base = static_cast<uint32_t>(dst_sub);
  w.destination_stride = static_cast<uint32_t>(destination_row_bytes / 4);
  return w;
}

namespace {

void poll(Gpu& gpu) { wgpuInstanceProcessEvents(gpu.instance()); }

// The body in one frame inside the unit error scopes; `submit` hands the
// frame to the queue when the body succeeded and may fail on its own.
template <class Submit>
Result<void> scoped_frame(Gpu& gpu, const Body& body, Submit&& submit) {
  // Opened before the frame exists and closed after the inner block has destroyed it, so errors
  // from recording, submitting or dropping the frame fall inside the scopes.
  UnitScopes scopes(gpu);
  Result<void> outcome;
  {
    Frame frame = gpu.frame();
    outcome = body(frame);
    // A failed body skips `submit`: the frame is dropped unsubmitted and `run_synced` uses up no
    // event values.
    if (outcome) outcome = submit(frame);
  }
  // A captured GPU error replaces the outcome, even a successful one.
  if (auto e = scopes.close()) return make_error(ErrorKind::gpu, std::move(*e));
  return outcome;
}

Result<void> run_fallback(Gpu& gpu, std::mutex& submit_lock, metal::CommandQueue& host, const Body& body) {
  // The queue runs in commit order, so once this empty buffer completes, the host work committed
  // before it has completed too.
  if (auto drain = host.command_buffer()) {
    drain->commit();
    drain->wait_until_completed();
  }
  Result<void> r = scoped_frame(gpu, body, [&](Frame& frame) -> Result<void> {
    std::lock_guard lock(submit_lock);
    frame.submit();
    return {};
  });
  // Reached after a failure as well; the host may go on only when the engine's queue has finished.
  gpu.done();
  return r;
}

}  // namespace

Result<void> run_synced(Gpu& gpu, metal::EngineDevice* device, std::mutex& sync_mutex, MetalSync& sync,
                        std::mutex& submit_lock, metal::CommandQueue& host, const Body& body) {
  // Polled before the mutex is taken, and at the end after it is released, so callbacks run by the
  // poll do not run under it.
  poll(gpu);
  std::unique_lock held(sync_mutex);
  if (!sync.event) {
    Result<void> r = run_fallback(gpu, submit_lock, host, body);
    held.unlock();
    poll(gpu);
    return r;
  }
  // The flag is set only on success, so a later call tries again after a failure. No event value
  // has been taken yet.
  if (!sync.strict) {
    metal::EngineQueue* queue = device ? device->queue() : nullptr;
    if (!queue) return make_error(ErrorKind::gpu, "engine queue is not Metal");
    Result<void> enabled = queue->enable_strict_event_sync();
    if (!enabled) return make_error(ErrorKind::gpu, "failed to enable Metal strict event sync: " + enabled.message());
    sync.strict = true;
  }

  std::optional<uint64_t> host_wait;
  Result<void> r = scoped_frame(gpu, body, [&](Frame& frame) -> Result<void> {
    // With `next_value` at 4, the host signals 5, the engine signals 6 and `next_value` becomes 6.
    // The values are used up even if a step below fails, so a later frame does not wait for one
    // already signalled.
    const uint64_t a = sync.next_value + 1;
    const uint64_t b = sync.next_value + 2;
    sync.next_value += 2;
    auto ready = host.command_buffer();
    if (!ready) return make_error(ErrorKind::gpu, "host Metal queue returned no command buffer");
    ready->encode_signal(sync.event, a);
    ready->commit();
    metal::EngineQueue* queue = device ? device->queue() : nullptr;
    if (!queue) return make_error(ErrorKind::gpu, "engine queue is not Metal");
    std::lock_guard lock(submit_lock);
    queue->add_wait_event(sync.event, a);
    queue->add_signal_event(sync.event, b);
    queue->submit(frame);
    // Clears whatever the submission did not take. If the signal is still pending, no submitted
    // work carries it and `b` would not arrive, so `host_wait` stays empty and the host queue is
    // not left waiting for it.
    queue->remove_wait_event(sync.event);
    if (!queue->remove_signal_event(sync.event)) host_wait = b;
    return {};
  });
  // Depends on the signal alone, not on `r`: a frame that reported a GPU error was still submitted
  // with its signal, and later host work must follow it.
  if (host_wait) {
    if (auto after = host.command_buffer()) {
      after->encode_wait(sync.event, *host_wait);
      after->commit();
    } else {
      // With no command buffer to carry the wait, this thread waits for the engine's work, which
      // keeps the order for host work committed after the return.
      gpu.done();
    }
  }
  held.unlock();
  poll(gpu);
  return r;
}

}  // namespace qv::metal_interop
