/*
 * Keeps one GPU record for the process behind a mutex and hands out shared pointers to it.
 * Creation runs under that mutex, so engines asking at the same time wait and then get the same
 * record. The generation is atomic and is read without the lock.
 */
#include "plugin/engine/shared_gpu.h"

#include "plugin/units/units.h"

namespace qv {
namespace {

struct Process {
  std::mutex mutex;
  std::shared_ptr<SharedGpu> current;
  std::shared_ptr<GpuFactory> factory;
  std::atomic<uint64_t> generation{0};
};

// Process-wide by nature: one GPU for every engine of the process.
Process& process() {
  // Never deleted, so it is still there for calls made during static destruction at exit.
  static Process* p = new Process();
  return *p;
}

}  // namespace

uint64_t gpu_generation() { return process().generation.load(); }

void set_gpu_factory(std::shared_ptr<GpuFactory> factory) {
  std::lock_guard lock(process().mutex);
  process().factory = std::move(factory);
}

void release_shared_gpu() {
  // Declared outside the locked scope, so that if this is the last reference the GPU is torn down
  // after the mutex is free.
  std::shared_ptr<SharedGpu> gone;
  {
    std::lock_guard lock(process().mutex);
    gone = std::move(process().current);
  }
}

Result<std::shared_ptr<SharedGpu>> shared_gpu() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  if (p.current && !p.current->gpu->is_lost()) return p.current;
  auto gpu = p.factory ? p.factory->create() : Gpu::create();
  if (!gpu.ok()) return gpu.error();
  auto io = units::io_pipelines_unit(**gpu);
  if (!io.ok()) return io.error();
  auto record = std::make_shared<SharedGpu>();
  record->gpu = *gpu;
  record->io = std::make_shared<const IoPipelines>(std::move(*io));
  auto device = metal::engine_metal_device(**gpu);
  record->sync = metal_interop::MetalSync::create(device.get());
  record->generation = p.generation.fetch_add(1) + 1;
  p.current = record;
  return record;
}

}  // namespace qv
