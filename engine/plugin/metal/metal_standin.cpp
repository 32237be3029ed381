/*
 * Imitates Metal's queues, events and device in plain C++ and logs the order in which signals,
 * waits and work happen. Each `Queue` runs its committed command buffers one after another on its
 * own worker thread, and a wait blocks that thread until the `Event` reaches the value.
 * `EngineEvents` collects pending waits and signals and places them around a submission; in strict
 * mode a relay event holds its buffers back until those waits are met. `Device::wrap` copies host
 * bytes into a GPU buffer, so results reach the host's memory through `copy_back`.
 */
#include "plugin/metal/metal_standin.h"

#include <algorithm>
#include <cstring>

#include "render/gpu/readback.h"

namespace qv::metal::standin {

void Log::add(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> Log::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

// Index of the first line equal to `line`, or -1. Comparing two indices tells which line was
// logged first.
int Log::find(const std::string& line) const {
  std::lock_guard lock(mutex_);
  auto it = std::find(lines_.begin(), lines_.end(), line);
  return it == lines_.end() ? -1 : static_cast<int>(it - lines_.begin());
}

uint64_t Event::signaled_value() const {
  std::lock_guard lock(mutex_);
  return value_;
}

// Stores the value as given, even a lower one. The lock is released before the wake-up, so woken
// threads can take it.
void Event::signal(uint64_t value) {
  {
    std::lock_guard lock(mutex_);
    value_ = value;
  }
  changed_.notify_all();
}

// Returns at once if the value was already reached or passed: a wait for 5 ends at 6. There is no
// timeout.
void Event::wait_for(uint64_t value) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return value_ >= value; });
}

namespace {
const std::string& name_of(const EventRef& e) {
  static const std::string unnamed = "?";
  // Null for an empty reference or another kind of SharedEvent; both are logged as "?".
  auto* ours = dynamic_cast<Event*>(e.get());
  return ours ? ours->name() : unnamed;
}
}  // namespace

// Only records; the operations run after `commit`, in the order they were encoded.
void Commands::encode_signal(const EventRef& event, uint64_t value) { ops_.push_back({Op::signal, event, value, {}, {}}); }
void Commands::encode_wait(const EventRef& event, uint64_t value) { ops_.push_back({Op::wait, event, value, {}, {}}); }
void Commands::encode_work(std::string what, std::function<void()> work) {
  ops_.push_back({Op::work, nullptr, 0, std::move(what), std::move(work)});
}

void Commands::commit() { queue_.enqueue(*this); }

// Before `commit` there is no future to wait for, and the call returns at once.
void Commands::wait_until_completed() {
  if (finished_.valid()) finished_.wait();
}

// The thread starts during construction and `run` uses the other members, so `worker_` must be
// declared after those it touches.
Queue::Queue(std::string name, uint64_t device_id, std::shared_ptr<Log> log)
    : name_(std::move(name)), device_id_(device_id), log_(std::move(log)), worker_([this] { run(); }) {}

// Joining waits until the buffers already committed have run, so the event values they wait for
// must still be signalled.
Queue::~Queue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

std::unique_ptr<Commands> Queue::commands(std::string label) { return std::make_unique<Commands>(*this, std::move(label)); }

std::unique_ptr<CommandBuffer> Queue::command_buffer() {
  // Skips are spent before refusals: with one of each, the first call gives a buffer, the second
  // gives null and the third gives a buffer again.
  if (skips_ > 0) {
    --skips_;
  } else if (refusals_ > 0) {
    --refusals_;
    return nullptr;
  }
  ++given_;
  return commands("host");
}

void Queue::enqueue(Commands& c) {
  // The queue entry shares the promise and takes the operations, so the `Commands` object may be
  // destroyed right after its commit.
  auto done = std::make_shared<std::promise<void>>();
  c.finished_ = done->get_future().share();
  {
    std::lock_guard lock(mutex_);
    pending_.emplace_back(std::move(c.ops_), std::move(done));
  }
  wake_.notify_all();
}

// Must not be called from work running on this queue: the worker would wait for itself.
void Queue::drain() {
  Commands c(*this, "drain");
  c.commit();
  c.wait_until_completed();
}

void Queue::run() {
  for (;;) {
    std::vector<Commands::Op> ops;
    std::shared_ptr<std::promise<void>> done;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;  // stopping, nothing left
      // Taken out under the lock but run without it, so other threads can commit while an
      // operation blocks.
      ops = std::move(pending_.front().first);
      done = std::move(pending_.front().second);
      pending_.pop_front();
    }
    for (Commands::Op& op : ops) {
      switch (op.kind) {
        case Commands::Op::wait:
          if (auto* e = dynamic_cast<Event*>(op.event.get())) e->wait_for(op.value);
          log_->add(name_ + ": waited " + name_of(op.event) + " " + std::to_string(op.value));
          break;
        case Commands::Op::signal:
          // Logged first, so that a waiter it releases always logs after it.
          log_->add(name_ + ": signal " + name_of(op.event) + " " + std::to_string(op.value));
          if (auto* e = dynamic_cast<Event*>(op.event.get())) e->signal(op.value);
          break;
        case Commands::Op::work:
          if (op.fn) op.fn();
          log_->add(name_ + ": run " + op.what);
          break;
      }
    }
    done->set_value();
  }
}

// An existing relay is kept. A planned failure uses up one count and creates nothing, so a later
// call can succeed.
Result<void> EngineEvents::enable_strict_event_sync() {
  std::lock_guard lock(relay_mutex_);
  if (relay_) return {};
  if (strict_failures_ > 0) {
    --strict_failures_;
    return make_error(ErrorKind::gpu, "OutOfMemory: no shared event for the relay");
  }
  relay_ = std::make_unique<Relay>();
  relay_->event = std::make_shared<Event>("relay");
  return {};
}

void EngineEvents::add_wait_event(const EventRef& event, uint64_t value) {
  std::lock_guard lock(waits_mutex_);
  waits_.emplace_back(event, value);
}

void EngineEvents::add_signal_event(const EventRef& event, uint64_t value) {
  std::lock_guard lock(signals_mutex_);
  signals_.emplace_back(event, value);
}

namespace {
// Compares objects, not names or values: removing E from (E,5), (F,1), (E,6) leaves (F,1) and
// gives true.
bool remove_all(std::vector<std::pair<EventRef, uint64_t>>& list, const EventRef& event) {
  auto end = std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.first.get() == event.get(); });
  bool removed = end != list.end();
  list.erase(end, list.end());
  return removed;
}
}  // namespace

bool EngineEvents::remove_wait_event(const EventRef& event) {
  std::lock_guard lock(waits_mutex_);
  return remove_all(waits_, event);
}

bool EngineEvents::remove_signal_event(const EventRef& event) {
  std::lock_guard lock(signals_mutex_);
  return remove_all(signals_, event);
}

std::unique_ptr<Commands> EngineEvents::begin_command_buffer(std::string label) {
  auto c = raw_.commands(std::move(label));
  Relay* relay = nullptr;
  {
    std::lock_guard lock(relay_mutex_);
    relay = relay_.get();
  }
  // Waits for the value that the next submission will signal. With the counter at 7, this buffer
  // waits for 7; `submit_buffers` signals 7 and moves the counter to 8, for which buffers begun
  // later wait.
  if (relay) c->encode_wait(relay->event, relay->next_release_value.load());
  return c;
}

void EngineEvents::submit(Frame& frame) {
  std::vector<std::unique_ptr<Commands>> buffers;
  buffers.push_back(begin_command_buffer("frame"));
  buffers.back()->encode_work("frame");
  submit_buffers(std::move(buffers), &frame);
}

void EngineEvents::submit_buffers(std::vector<std::unique_ptr<Commands>> buffers, Frame* frame) {
  Relay* relay = nullptr;
  {
    std::lock_guard lock(relay_mutex_);
    relay = relay_.get();
  }
  {
    std::lock_guard waits(waits_mutex_);
    // In strict mode this buffer is needed even without pending waits, since its signal releases
    // the buffers begun earlier. It is committed before them; behind them on the same queue it
    // could never run. `commit_lock` keeps taking the value and committing together, so relay
    // values are signalled in order.
    if (!waits_.empty() || relay) {
      std::unique_lock<std::mutex> commit;
      if (relay) commit = std::unique_lock(relay->commit_lock);
      auto wait_buffer = raw_.commands("wait buffer");
      for (auto& [event, value] : waits_) wait_buffer->encode_wait(event, value);
      waits_.clear();
      if (relay) wait_buffer->encode_signal(relay->event, relay->next_release_value.fetch_add(1));
      wait_buffer->commit();
    }
  }
  if (frame) frame->submit();
  std::unique_ptr<Commands> extra;
  Commands* last = nullptr;
  // Signals go at the end of the last buffer, after its work; with no buffers, an extra one
  // carries them.
  if (buffers.empty()) {
    extra = raw_.commands("signal buffer");
    last = extra.get();
  } else {
    last = buffers.back().get();
  }
  {
    std::lock_guard signals(signals_mutex_);
    for (auto& [event, value] : signals_) last->encode_signal(event, value);
    signals_.clear();
  }
  for (auto& b : buffers) b->commit();
  if (extra) extra->commit();
}

Device::Device(Gpu& gpu, uint64_t registry_id, std::shared_ptr<Log> log, DeviceLimits limits)
    : gpu_(gpu), id_(registry_id), limits_(limits), raw_("engine", registry_id, log), events_(raw_, log) {}

EventRef Device::new_shared_event() {
  // A null event here is what sends `run_synced` down its draining path.
  if (no_events_) return nullptr;
  return std::make_shared<Event>("shared");
}

wgpu::Buffer Device::wrap(Buffer& buffer, uint64_t size, std::string_view label) {
  WGPUBufferDescriptor d{};
  d.label = wgpu_text(label);
  d.size = size;
  d.usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;
  auto wrapped = wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu_.device(), &d));
  // The write reads `size` bytes from the host's storage, so `size` must not exceed its length;
  // WebGPU also wants it in multiples of 4.
  if (auto* host = dynamic_cast<HostBuffer*>(&buffer); host && size > 0)
    wgpuQueueWriteBuffer(gpu_.queue(), wrapped.get(), 0, host->bytes().data(), static_cast<size_t>(size));
  return wrapped;
}

Result<void> Device::copy_back(HostBuffer& host, const wgpu::Buffer& wrapped) {
  // The smaller size bounds both the GPU copy and the final write into host memory.
  const uint64_t size = std::min<uint64_t>(wgpuBufferGetSize(wrapped.get()), host.length());
  WGPUBufferDescriptor d{};
  d.size = size;
  // WebGPU lets a MapRead buffer be combined only with CopyDst, so the storage buffer cannot be
  // mapped itself and its content goes through this one.
  d.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
  auto back = wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu_.device(), &d));
  Frame f = gpu_.frame();
  wgpuCommandEncoderCopyBufferToBuffer(f.encoder(), wrapped.get(), 0, back.get(), 0, size);
  f.submit();
  auto bytes = read_buffer(gpu_, back.get(), 0, size);
  // On a failed read the host's bytes stay as they were.
  if (!bytes) return bytes.error();
  std::memcpy(host.bytes().data(), bytes->data(), bytes->size());
  return {};
}

}  // namespace qv::metal::standin
