// A stand-in for Metal that builds everywhere: buffers are CPU memory with a
// length, a command queue runs its committed command buffers in commit order
// on a worker thread, and a shared event is a 64-bit counter with waiters.
// The engine queue implements the event hooks of the GPU library's Metal
// back end over a stand-in queue, strict mode included.
//
// What the stand-in cannot do is hold back the GPU library's own work: a
// submitted frame runs on the library's queue at once. The command buffer
// that stands for it on the stand-in engine queue carries the submission's
// waits, relay and signals, so the ordering of the two queues can be
// observed in the shared log.
//
// Thread use: every object may be used from any thread; the log and each
// queue have their own lock. A queue's destructor waits for its work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin/metal/metal_api.h"

namespace qv::metal::standin {

// What the queues did, in the order they did it ("<queue>: <what>").
class Log {
 public:
  void add(std::string line);
  std::vector<std::string> lines() const;
  // Index of the first line equal to `line`, or -1.
  int find(const std::string& line) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class Event : public SharedEvent {
 public:
  explicit Event(std::string name) : name_(std::move(name)) {}
  uint64_t signaled_value() const override;
  void signal(uint64_t value);
  void wait_for(uint64_t value);
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t value_ = 0;
};

class HostBuffer : public Buffer {
 public:
  HostBuffer(uint64_t device_id, size_t length) : device_id_(device_id), bytes_(length) {}
  uint64_t length() const override { return bytes_.size(); }
  uint64_t device_id() const override { return device_id_; }
  std::vector<std::byte>& bytes() { return bytes_; }

 private:
  uint64_t device_id_;
  std::vector<std::byte> bytes_;
};

class Queue;

class Commands : public CommandBuffer {
 public:
  Commands(Queue& queue, std::string label) : queue_(queue), label_(std::move(label)) {}
  void encode_signal(const EventRef& event, uint64_t value) override;
  void encode_wait(const EventRef& event, uint64_t value) override;
  // CPU work standing for GPU work; logged as "run <what>".
  void encode_work(std::string what, std::function<void()> work = {});
  void commit() override;
  void wait_until_completed() override;

 private:
  friend class Queue;
  struct Op {
    enum Kind { wait, signal, work } kind;
    EventRef event;
    uint64_t value = 0;
    std::string what;
    std::function<void()> fn;
  };
  Queue& queue_;
  std::string label_;
  std::vector<Op> ops_;
  std::shared_ptr<std::promise<void>> done_;
  std::shared_future<void> finished_;
};

class Queue : public CommandQueue {
 public:
  Queue(std::string name, uint64_t device_id, std::shared_ptr<Log> log);
  ~Queue() override;
  std::unique_ptr<CommandBuffer> command_buffer() override;
  uint64_t device_id() const override { return device_id_; }
  std::unique_ptr<Commands> commands(std::string label);

  // After `skip` more requests, the next `count` requests give no command buffer.
  void refuse_command_buffers(int count, int skip = 0) {
    skips_ = skip;
    refusals_ = count;
  }
  int command_buffers_given() const { return given_; }
  // Blocks until everything committed so far has run.
  void drain();
  const std::string& name() const { return name_; }

 private:
  friend class Commands;
  void enqueue(Commands& commands);
  void run();

  std::string name_;
  uint64_t device_id_;
  std::shared_ptr<Log> log_;
  std::atomic<int> refusals_{0};
  std::atomic<int> skips_{0};
  std::atomic<int> given_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::vector<Commands::Op>, std::shared_ptr<std::promise<void>>>> pending_;
  bool stopping_ = false;
  std::thread worker_;
};

// The engine's queue with the event hooks of the library's Metal back end.
class EngineEvents : public EngineQueue {
 public:
  EngineEvents(Queue& raw, std::shared_ptr<Log> log) : raw_(raw), log_(std::move(log)) {}
  Result<void> enable_strict_event_sync() override;
  void add_wait_event(const EventRef& event, uint64_t value) override;
  void add_signal_event(const EventRef& event, uint64_t value) override;
  bool remove_wait_event(const EventRef& event) override;
  bool remove_signal_event(const EventRef& event) override;
  void submit(Frame& frame) override;

  // A command buffer of the library; in strict mode it first waits for the
  // relay value its submission will release.
  std::unique_ptr<Commands> begin_command_buffer(std::string label);
  // Submits `buffers` (begun with `begin_command_buffer`) with the pending
  // waits and signals; `frame`, when given, is submitted to the GPU library
  // in between.
  void submit_buffers(std::vector<std::unique_ptr<Commands>> buffers, Frame* frame);

  // The next `count` relay creations fail.
  void fail_strict(int count) { strict_failures_ = count; }
  bool strict() const { return relay_ != nullptr; }
  std::shared_ptr<Event> relay_event() const { return relay_ ? relay_->event : nullptr; }

 private:
  struct Relay {
    std::shared_ptr<Event> event;
    std::atomic<uint64_t> next_release_value{1};
    std::mutex commit_lock;
  };
  using Pending = std::vector<std::pair<EventRef, uint64_t>>;

  Queue& raw_;
  std::shared_ptr<Log> log_;
  std::mutex waits_mutex_;
  Pending waits_;
  std::mutex signals_mutex_;
  Pending signals_;
  std::mutex relay_mutex_;
  std::unique_ptr<Relay> relay_;
  int strict_failures_ = 0;
};

struct DeviceLimits {
  uint64_t max_buffer_size = uint64_t{1} << 28;
  uint64_t max_storage_buffer_binding_size = uint64_t{1} << 27;
  uint64_t min_storage_buffer_offset_alignment = 256;
};

// The engine's context as a stand-in Metal device. Wrapping copies the host
// buffer's bytes into a new storage buffer of the GPU library; `copy_back`
// brings a wrapped buffer's bytes back into host memory.
class Device : public EngineDevice {
 public:
  Device(Gpu& gpu, uint64_t registry_id, std::shared_ptr<Log> log, DeviceLimits limits = {});
  uint64_t registry_id() const override { return id_; }
  EventRef new_shared_event() override;
  EngineQueue* queue() override { return has_queue_ ? &events_ : nullptr; }
  wgpu::Buffer wrap(Buffer& buffer, uint64_t size, std::string_view label) override;
  uint64_t max_buffer_size() const override { return limits_.max_buffer_size; }
  uint64_t max_storage_buffer_binding_size() const override { return limits_.max_storage_buffer_binding_size; }
  uint64_t min_storage_buffer_offset_alignment() const override { return limits_.min_storage_buffer_offset_alignment; }

  Result<void> copy_back(HostBuffer& host, const wgpu::Buffer& wrapped);
  void give_no_events() { no_events_ = true; }
  void drop_queue() { has_queue_ = false; }
  EngineEvents& events() { return events_; }
  Queue& engine_queue() { return raw_; }

 private:
  Gpu& gpu_;
  uint64_t id_;
  DeviceLimits limits_;
  Queue raw_;
  EngineEvents events_;
  bool no_events_ = false;
  bool has_queue_ = true;
};

}  // namespace qv::metal::standin
