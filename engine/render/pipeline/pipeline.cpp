/*
 * Creates layouts, shader modules and pipelines for their first user and hands the stored ones to
 * later users, and runs slow pipeline builds on a thread of their own. In the store, layouts and
 * shader_module do the lookup, creation and insert themselves, while for pipelines the caller does
 * the creation between a get and an insert. A background build goes from add into a queue, is
 * started by run, and ends when its BuildSignal is finished. Waiting on that signal marks it as
 * wanted, which moves its build to the front of the next choice.
 */
#include "render/pipeline/pipeline.h"

#include <cstdlib>
#include <cstring>

#include "base/free_memory.h"
#include "render/pipeline/program_sizes.h"

namespace qv {

bool shader_checks_off() {
  // getenv gives null for an unset variable, which strcmp must not be handed.
  const char* v = std::getenv("QUORVEL_SHADER_CHECKS");
  return v != nullptr && std::strcmp(v, "off") == 0;
}

WGPUBindGroupLayoutEntry to_wgpu(const LayoutEntry& e) {
  // Zeroed so that the binding groups not filled in below read as not used; an entry describes
  // just one kind of resource.
  WGPUBindGroupLayoutEntry w{};
  w.binding = e.binding;
  w.visibility = e.visibility;
  switch (e.type) {
    case LayoutEntry::Type::uniform:
      w.buffer.type = WGPUBufferBindingType_Uniform;
      // Copied for uniforms alone, yet the field is still part of the layouts_ key: two storage
      // entries that differ only here get separate layouts.
      w.buffer.minBindingSize = e.min_binding_size;
      break;
    case LayoutEntry::Type::storage:
      w.buffer.type = WGPUBufferBindingType_Storage;
      break;
    case LayoutEntry::Type::read_only_storage:
      w.buffer.type = WGPUBufferBindingType_ReadOnlyStorage;
      break;
    case LayoutEntry::Type::sampler:
      w.sampler.type = WGPUSamplerBindingType_Filtering;
      break;
    case LayoutEntry::Type::sampler_plain:
      w.sampler.type = WGPUSamplerBindingType_NonFiltering;
      break;
    case LayoutEntry::Type::texture_float:
    case LayoutEntry::Type::texture_unfilterable:
      w.texture.sampleType = e.type == LayoutEntry::Type::texture_float ? WGPUTextureSampleType_Float
                                                                        : WGPUTextureSampleType_UnfilterableFloat;
      w.texture.viewDimension = e.view_dimension;
      break;
    case LayoutEntry::Type::storage_texture_read:
      w.storageTexture.access = WGPUStorageTextureAccess_ReadOnly;
      w.storageTexture.format = e.storage_format;
      w.storageTexture.viewDimension = e.view_dimension;
      break;
    case LayoutEntry::Type::texture_depth:
      w.texture.sampleType = WGPUTextureSampleType_Depth;
      // Depth views are fixed to 2D; the entry's own view_dimension is ignored.
      w.texture.viewDimension = WGPUTextureViewDimension_2D;
      break;
  }
  return w;
}

// The label is not part of the key, so a layout keeps the label of whoever created it first.
Layouts PipelineStore::layouts(WGPUDevice device, const std::vector<LayoutEntry>& entries, std::string_view label) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = layouts_.find(entries); it != layouts_.end()) return it->second;
  }
  std::vector<WGPUBindGroupLayoutEntry> raw;
  raw.reserve(entries.size());
  for (const LayoutEntry& e : entries) raw.push_back(to_wgpu(e));
  WGPUBindGroupLayoutDescriptor bgl{};
  bgl.label = wgpu_text(label);
  bgl.entryCount = raw.size();
  bgl.entries = raw.data();
  Layouts made;
  made.bind_group_layout = wgpu::BindGroupLayout::adopt(wgpuDeviceCreateBindGroupLayout(device, &bgl));
  WGPUBindGroupLayout group0 = made.bind_group_layout.get();
  WGPUPipelineLayoutDescriptor pl{};
  pl.label = wgpu_text(label);
  pl.bindGroupLayoutCount = 1;
  pl.bindGroupLayouts = &group0;
  made.pipeline_layout = wgpu::PipelineLayout::adopt(wgpuDeviceCreatePipelineLayout(device, &pl));

  std::lock_guard lock(mutex_);
  // Another thread may have stored the same entries while this one was creating without the lock.
  // Its layouts are returned then, so that equal lists end up with one id.
  if (auto it = layouts_.find(entries); it != layouts_.end()) return it->second;
  // Numbered only when actually stored, from 1 up; 0 remains the value of a Layouts that was never
  // stored.
  made.id = ++next_layout_;
  layouts_.emplace(entries, made);
  return made;
}

namespace {
// Separate from the stores' own mutexes because the list is shared by every PipelineStore in the
// process.
std::mutex sizes_mutex;
std::vector<ProgramSize> sizes;
}  // namespace

std::vector<ProgramSize> program_sizes() {
  std::lock_guard lock(sizes_mutex);
  // Returns a copy, so the caller can read it while other threads go on adding programs.
  return sizes;
}

wgpu::ShaderModule PipelineStore::shader_module(WGPUDevice device, std::string_view label, const std::string& text) {
  {
    // Keyed by the full program text; a hit ignores both the label and the present setting of the
    // checks.
    std::lock_guard lock(mutex_);
    if (auto it = modules_.find(text); it != modules_.end()) return it->second.module;
  }
  // Dawn has no per-module path without run-time checks: both settings
  // create the module the ordinary way; the choice is only recorded.
  const bool off = shader_checks_off();
  WGPUShaderSourceWGSL source{};
  source.chain.sType = WGPUSType_ShaderSourceWGSL;
  source.code = wgpu_text(text);
  WGPUShaderModuleDescriptor desc{};
  desc.nextInChain = &source.chain;
  desc.label = wgpu_text(label);
  auto module = wgpu::ShaderModule::adopt(wgpuDeviceCreateShaderModule(device, &desc));

  std::lock_guard lock(mutex_);
  // The new module is moved into the temporary before the map decides. If another thread was
  // first, that temporary is dropped, so only it->second.module is good to return.
  auto [it, inserted] = modules_.try_emplace(text, StoredModule{std::move(module), off});
  if (inserted) {
    // Taken while mutex_ is held. program_sizes takes sizes_mutex alone, so the two locks are
    // never taken in the opposite order.
    std::lock_guard sizes_lock(sizes_mutex);
    sizes.push_back({std::string(label), text.size()});
  }
  return it->second.module;
}

std::optional<bool> PipelineStore::module_checks_off(const std::string& text) const {
  std::lock_guard lock(mutex_);
  auto it = modules_.find(text);
  // No answer means that no module of this text is stored, which differs from false, a module
  // created with the checks on.
  if (it == modules_.end()) return std::nullopt;
  return it->second.checks_off;
}

wgpu::RenderPipeline PipelineStore::get_render_pipeline(const RenderPipelineKey& key) const {
  std::lock_guard lock(mutex_);
  auto it = render_.find(key);
  // An empty handle means a miss: the caller then builds the pipeline and passes it to
  // insert_render_pipeline.
  return it == render_.end() ? wgpu::RenderPipeline() : it->second;
}

wgpu::RenderPipeline PipelineStore::insert_render_pipeline(RenderPipelineKey key, wgpu::RenderPipeline pipeline) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = render_.try_emplace(std::move(key), std::move(pipeline));
  // May be a pipeline stored earlier by another thread, not the one passed in, so callers should
  // go on with this result.
  return it->second;
}

wgpu::ComputePipeline PipelineStore::get_compute_pipeline(const std::string& text, const std::string& entry,
                                                          uint64_t layout) const {
  std::lock_guard lock(mutex_);
  auto it = compute_.find(ComputePipelineKey{text, entry, layout});
  return it == compute_.end() ? wgpu::ComputePipeline() : it->second;
}

wgpu::ComputePipeline PipelineStore::insert_compute_pipeline(const std::string& text, const std::string& entry,
                                                             uint64_t layout, wgpu::ComputePipeline pipeline) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = compute_.try_emplace(ComputePipelineKey{text, entry, layout}, std::move(pipeline));
  return it->second;
}

size_t PipelineStore::module_count() const {
  std::lock_guard lock(mutex_);
  return modules_.size();
}
size_t PipelineStore::render_count() const {
  std::lock_guard lock(mutex_);
  return render_.size();
}
size_t PipelineStore::compute_count() const {
  std::lock_guard lock(mutex_);
  return compute_.size();
}

// ---- background builds ---------------------------------------------------------

void BuildSignal::finish() {
  {
    // Set under the mutex so that a waiter cannot test done_, miss the change and then sleep
    // through the notification.
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
}

bool BuildSignal::finished() const {
  std::lock_guard lock(mutex_);
  return done_;
}

bool BuildSignal::wait(std::chrono::nanoseconds limit) {
  std::unique_lock lock(mutex_);
  if (done_) return true;
  // Stays set even if the wait times out. It is atomic because the build thread reads it without
  // taking this mutex.
  wanted_.store(true, std::memory_order_release);
  return changed_.wait_for(lock, limit, [&] { return done_; });
}

// thread_ is the last member declared, so everything run() touches is already constructed when the
// thread starts.
PipelineBuilds::PipelineBuilds(WGPUInstance instance, size_t max_running)
    : instance_(instance), max_running_(max_running), thread_([this] { run(); }) {}

PipelineBuilds::~PipelineBuilds() { stop(); }

void PipelineBuilds::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
  }
  changed_.notify_all();
  // Joined without the lock, because run() needs mutex_ to see stopping_ and leave.
  if (thread_.joinable()) thread_.join();
  // Declared outside the lock's scope so that the discarded jobs, with whatever their callables
  // hold, are destroyed after the mutex is released.
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queued_);
    running_ = 0;
  }
  idle_.notify_all();
}

bool PipelineBuilds::wait_idle(std::chrono::nanoseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [&] { return stopping_ || (queued_.empty() && running_ == 0); });
}

void PipelineBuilds::add(std::string label, std::function<WGPUFuture()> start, std::shared_ptr<BuildSignal> signal) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queued_.push_back(Job{std::move(label), std::move(start), std::move(signal)});
  }
  changed_.notify_all();
}

void PipelineBuilds::hold(std::string label_prefix) {
  // One prefix at a time: a second call replaces the first. Builds already started are not
  // affected, and an empty prefix holds every queued one.
  std::lock_guard lock(mutex_);
  held_ = std::move(label_prefix);
}

void PipelineBuilds::release() {
  {
    std::lock_guard lock(mutex_);
    held_.reset();
  }
  // Jobs that were held may be startable now, and an idle thread would otherwise sleep on.
  changed_.notify_all();
}

// Call with mutex_ held. With the prefix "blur", "blur.x" is held, while "bl" is not, since substr
// stops at the end of the label.
bool PipelineBuilds::held(const Job& job) const {
  return held_ && std::string_view(job.label).substr(0, held_->size()) == *held_;
}

void PipelineBuilds::run() {
  // Used by this thread alone, so it needs no lock; running_ is the count that other threads see.
  std::vector<Running> running;
  for (;;) {
    std::optional<Job> next;
    {
      std::unique_lock lock(mutex_);
      // Idle: sleep until a build is added; building: look in every 2 ms.
      auto ready = [&] {
        if (stopping_) return true;
        if (running.size() >= max_running_) return false;
        for (const Job& j : queued_)
          if (!held(j)) return true;
        return false;
      };
      if (running.empty())
        changed_.wait(lock, ready);
      else
        changed_.wait_for(lock, std::chrono::milliseconds(2), ready);
      if (stopping_) return;
      // Tested again because the timed wait also ends with nothing ready, when it is just time to
      // poll.
      if (running.size() < max_running_) {
        auto pick = queued_.end();
        for (auto it = queued_.begin(); it != queued_.end(); ++it) {
          if (held(*it)) continue;
          // The oldest job not held is the fallback, and the first wanted one replaces it. With A
          // held, B plain, C and D wanted, C is picked; a held job is passed over even when
          // wanted.
          if (pick == queued_.end()) pick = it;
          if (it->signal->wanted()) {
            pick = it;
            break;
          }
        }
        if (pick != queued_.end()) {
          next = std::move(*pick);
          queued_.erase(pick);
          // Counted in the same locked section that takes it off the queue, so wait_idle never
          // finds the job in neither place.
          ++running_;
        }
      }
    }
    if (next) {
      // Called without the lock, so add and wait_idle are not blocked while the library begins the
      // build.
      running.push_back(Running{next->start(), next->signal});
      next.reset();
    }
    for (Running& r : running) {
      if (r.signal->finished()) continue;
      WGPUFutureWaitInfo info{r.future, 0};
      // A zero timeout makes this a poll that lets the build's callback run; the signal, not the
      // returned status, decides whether the build is over.
      wgpuInstanceWaitAny(instance_, 1, &info, 0);
    }
    const size_t before = running.size();
    std::erase_if(running, [](const Running& r) { return r.signal->finished(); });
    bool idle = false;
    {
      std::lock_guard lock(mutex_);
      running_ = running.size();
      // The queue is read under the lock together with running_, so a job added during the polling
      // keeps this false.
      idle = queued_.empty() && running_ == 0;
    }
    if (idle) idle_.notify_all();
    // A large program's build leaves hundreds of megabytes free in the heap
    // of the thread that built it: handed back once the builds have drained,
    // before the frames that follow add their own on top.
    if (idle && running.size() < before) give_back_free_memory();
  }
}

}  // namespace qv
