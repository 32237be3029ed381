// The process-wide GPU every engine draws on: the context, the host-frame
// I/O programs and the Metal synchroniser, replaced when the device is lost.
// Engines built on a replaced record rebuild on the new one at their next
// call (see Engine::ensure_gpu_alive).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/result.h"
#include "plugin/io/io.h"
#include "plugin/metal/metal_interop.h"
#include "render/gpu/gpu.h"

namespace qv {

struct SharedGpu {
  std::shared_ptr<Gpu> gpu;
  std::shared_ptr<const IoPipelines> io;
  uint64_t generation = 0;
  // Every engine submits its frames holding `submit`.
  std::mutex submit;
  // Held by a Metal render for its whole synchronised sequence.
  std::mutex metal;
  metal_interop::MetalSync sync;
};

// Creates the context on first use and after a device loss.
struct GpuFactory {
  virtual ~GpuFactory() = default;
  virtual Result<std::shared_ptr<Gpu>> create() = 0;
};

// The live shared GPU, made (context, I/O programs inside its error scopes,
// Metal synchroniser, next generation) when there is none or its device is
// lost. On failure the old record stays for the next caller to retry.
Result<std::shared_ptr<SharedGpu>> shared_gpu();

// Drops the process's hold on the shared GPU: it goes with the last engine
// that still uses it, and the next shared_gpu() makes a new one.
void release_shared_gpu();

// The generation of the newest shared GPU (0 before the first).
uint64_t gpu_generation();

// Tests: the factory the next shared GPU is made with (null: Gpu::create).
void set_gpu_factory(std::shared_ptr<GpuFactory> factory);

}  // namespace qv
