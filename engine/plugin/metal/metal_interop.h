// Rendering into a Metal host's buffers, ordered against the host's command
// queue with a shared event.
//
// `MetalSync` belongs to the shared GPU and is used only under its mutex,
// which `run_synced` holds for the whole sequence, so the Metal renders of
// all engines run one at a time and take their event values in order.
// `run_synced` also holds the context's submission lock from attaching the
// events to the engine's queue until it detaches them, so that no other
// submission takes them.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "base/result.h"
#include "plugin/metal/metal_api.h"
#include "render/gpu/gpu.h"
#include "render/uniform/uniform_blocks.h"

namespace qv::metal_interop {

struct MetalSync {
  metal::EventRef event;  // absent when the device gives none
  uint64_t next_value = 0;  // the last value used; each synced render takes two more
  bool strict = false;      // strict event sync enabled on the engine's queue

  // A new shared event from `device` (none for a null device or when it gives
  // none); value 0, strict sync not enabled.
  static MetalSync create(metal::EngineDevice* device);
};

// The host's buffers as the engine's device sees them.
struct WrappedMetalFrame {
  metal::CommandQueue* queue = nullptr;  // the host's queue
  wgpu::Buffer source;                   // "plugin.metal.src" or "plugin.metal.inplace"
  wgpu::Buffer destination;              // "plugin.metal.dst"; empty when in place
  BufferRange source_binding;
  BufferRange destination_binding;
  uint32_t source_base = 0;  // words from the binding's start to the first pixel
  uint32_t source_stride = 0;  // words per row
  uint32_t destination_base = 0;
  uint32_t destination_stride = 0;
  bool in_place = false;
};

// Checks the host's buffers for a frame of `width` x `height` pixels of
// `bytes_per_pixel` (16, or 8 for half floats) and wraps them. The first
// failing check gives its text; nothing is wrapped then.
Result<WrappedMetalFrame> wrap_buffers(metal::EngineDevice* device, metal::CommandQueue* queue, metal::Buffer* source,
                                       uint64_t source_offset, uint64_t source_row_bytes, metal::Buffer* destination,
                                       uint64_t destination_offset, uint64_t destination_row_bytes, uint32_t width,
                                       uint32_t height, uint32_t bytes_per_pixel);

// Records the frame's work; success or a failure text.
using Body = std::function<Result<void>(Frame& frame)>;

// Runs `body` in one frame, ordered after the host's earlier work on `host`
// and before its later work. Without a shared event it drains the host
// queue first and waits for the engine's queue after. Blocks the calling
// thread only for recording, submission and the error scopes (and, without
// an event, for the GPU work).
Result<void> run_synced(Gpu& gpu, metal::EngineDevice* device, std::mutex& sync_mutex, MetalSync& sync,
                        std::mutex& submit_lock, metal::CommandQueue& host, const Body& body);

}  // namespace qv::metal_interop
