// One GPU context with the I/O programs for the tests of this folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plugin/io/io.h"
#include "plugin/units/scope.h"
#include "render/gpu/gpu.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"

namespace qv::test {

// The GPU context and the programs are static, so the tests of a suite share them; only the
// buffers and targets are made per test.
class IoRig : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // googletest calls this once per suite, so a later suite in the same binary finds the context
    // already built.
    if (gpu_) return;
    use_temp_home("io");
    auto g = Gpu::create();
    ASSERT_TRUE(g.ok()) << g.message();
    gpu_ = new std::shared_ptr<Gpu>(*g);
    auto made = run_scoped(**gpu_, [&] { return IoPipelines::create(**gpu_); });
    ASSERT_TRUE(made.ok()) << made.message();
    programs_ = new std::shared_ptr<const IoPipelines>(std::make_shared<IoPipelines>(std::move(*made)));
  }
  Gpu& gpu() { return **gpu_; }
  const std::shared_ptr<const IoPipelines>& programs() { return *programs_; }

  wgpu::Buffer buffer_with(const std::vector<uint32_t>& words, WGPUBufferUsage usage) {
    WGPUBufferDescriptor d{};
    // The minimum keeps an empty word list from asking for a zero-sized buffer.
    d.size = std::max<uint64_t>(16, words.size() * 4);
    // wgpuQueueWriteBuffer requires CopyDst on its destination.
    d.usage = usage | WGPUBufferUsage_CopyDst;
    auto b = wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu().device(), &d));
    if (!words.empty()) wgpuQueueWriteBuffer(gpu().queue(), b.get(), 0, words.data(), words.size() * 4);
    return b;
  }

  std::vector<uint32_t> words_of(WGPUBuffer storage, uint64_t words) {
    WGPUBufferDescriptor d{};
    d.size = words * 4;
    // Core WebGPU lets MapRead combine with CopyDst alone, so a storage buffer has to be copied
    // into a second buffer before the CPU can read it.
    d.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    auto back = wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu().device(), &d));
    Frame f = gpu().frame();
    wgpuCommandEncoderCopyBufferToBuffer(f.encoder(), storage, 0, back.get(), 0, d.size);
    f.submit();
    auto bytes = read_buffer(gpu(), back.get(), 0, d.size);
    EXPECT_TRUE(bytes.ok());
    // Stays all zeros if the readback fails, so callers still get the length they asked for.
    std::vector<uint32_t> out(words);
    if (bytes.ok()) std::memcpy(out.data(), bytes->data(), d.size);
    return out;
  }

  static inline std::shared_ptr<Gpu>* gpu_ = nullptr;
  static inline std::shared_ptr<const IoPipelines>* programs_ = nullptr;
};

}  // namespace qv::test
