// The few Metal objects the Metal frame path uses, behind one small
// interface: the host's buffers and command queue, shared events, and the
// engine's GPU context seen as a Metal device with the queue hooks of the
// GPU library's Metal back end. On macOS the Metal objects take this place;
// elsewhere the stand-in of metal_standin.h does, and `engine_metal_device`
// gives none.
//
// Events are compared by identity (the shared pointer's object).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "render/gpu/gpu.h"

namespace qv::metal {

// A 64-bit counter shared by queues: signals set it, waits wait until it
// reaches their value (MTLSharedEvent).
class SharedEvent {
 public:
  virtual ~SharedEvent() = default;
  virtual uint64_t signaled_value() const = 0;
};
using EventRef = std::shared_ptr<SharedEvent>;

// A host Metal buffer (MTLBuffer).
class Buffer {
 public:
  virtual ~Buffer() = default;
  virtual uint64_t length() const = 0;
  // Registry id of the device the buffer belongs to.
  virtual uint64_t device_id() const = 0;
};

// One command buffer of a queue; work committed to a queue runs in commit order.
class CommandBuffer {
 public:
  virtual ~CommandBuffer() = default;
  virtual void encode_signal(const EventRef& event, uint64_t value) = 0;  // encodeSignalEvent:value:
  virtual void encode_wait(const EventRef& event, uint64_t value) = 0;    // encodeWaitForEvent:value:
  virtual void commit() = 0;
  virtual void wait_until_completed() = 0;
};

// A host command queue (MTLCommandQueue).
class CommandQueue {
 public:
  virtual ~CommandQueue() = default;
  // A new command buffer, or null when the queue gives none.
  virtual std::unique_ptr<CommandBuffer> command_buffer() = 0;
  virtual uint64_t device_id() const = 0;
};

// The event hooks of the engine's queue: waits and signals attached to the
// next submission, and strict mode, in which no command buffer starts before
// the host waits of its submission are met.
class EngineQueue {
 public:
  virtual ~EngineQueue() = default;
  // Creates the relay event once; fails with the device error's text.
  virtual Result<void> enable_strict_event_sync() = 0;
  virtual void add_wait_event(const EventRef& event, uint64_t value) = 0;
  virtual void add_signal_event(const EventRef& event, uint64_t value) = 0;
  // Removes every pending entry on `event`; whether anything was removed.
  virtual bool remove_wait_event(const EventRef& event) = 0;
  virtual bool remove_signal_event(const EventRef& event) = 0;
  // `Frame::submit` on this queue: the pending waits before, the pending
  // signals after the frame's work.
  virtual void submit(Frame& frame) = 0;
};

// The engine's GPU context as a Metal device.
class EngineDevice {
 public:
  virtual ~EngineDevice() = default;
  virtual uint64_t registry_id() const = 0;
  // A new shared event, or null when the device gives none.
  virtual EventRef new_shared_event() = 0;
  // The engine's queue as a Metal queue, or null when it is not one.
  virtual EngineQueue* queue() = 0;
  // `buffer` as a storage buffer of the engine's device, `size` bytes from
  // its start, not mapped.
  virtual wgpu::Buffer wrap(Buffer& buffer, uint64_t size, std::string_view label) = 0;
  virtual uint64_t max_buffer_size() const = 0;
  virtual uint64_t max_storage_buffer_binding_size() const = 0;
  virtual uint64_t min_storage_buffer_offset_alignment() const = 0;
};

// The Metal device behind `gpu`; null when the context does not run on Metal
// (always, off macOS).
std::unique_ptr<EngineDevice> engine_metal_device(Gpu& gpu);

}  // namespace qv::metal
