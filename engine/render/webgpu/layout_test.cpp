// The declarations must match the library's struct layouts byte for byte.
#include <gtest/gtest.h>

#include <cstddef>

#include "render/webgpu/webgpu.h"

namespace {

// Compares compiler-computed struct sizes and selected field offsets with fixed numbers for a
// target with 8-byte pointers, so that a layout slip can show up here rather than as a misread
// descriptor. One test walks a table of sizes; the other pins single fields, because a total can
// stay the same while fields inside it move.
struct Row {
  const char* name;
  size_t size;
  size_t expected;
};

TEST(WebGpuDeclarations, StructSizesMatchTheLibrary) {
  const Row rows[] = {
      {"WGPUStringView", sizeof(WGPUStringView), 16},
      {"WGPUInstanceDescriptor", sizeof(WGPUInstanceDescriptor), 32},
      {"WGPURequestAdapterOptions", sizeof(WGPURequestAdapterOptions), 32},
      {"WGPUAdapterInfo", sizeof(WGPUAdapterInfo), 96},
      {"WGPULimits", sizeof(WGPULimits), 168},
      {"WGPUDeviceDescriptor", sizeof(WGPUDeviceDescriptor), 144},
      {"WGPUTextureDescriptor", sizeof(WGPUTextureDescriptor), 80},
      {"WGPUBindGroupLayoutEntry", sizeof(WGPUBindGroupLayoutEntry), 120},
      {"WGPUBindGroupEntry", sizeof(WGPUBindGroupEntry), 56},
      {"WGPURenderPassColorAttachment", sizeof(WGPURenderPassColorAttachment), 72},
      {"WGPUTexelCopyTextureInfo", sizeof(WGPUTexelCopyTextureInfo), 32},
      {"WGPUDawnCacheDeviceDescriptor", sizeof(WGPUDawnCacheDeviceDescriptor), 56},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed name tells which row failed.
  for (const Row& r : rows) EXPECT_EQ(r.size, r.expected) << r.name;
}

// For example, three 32-bit limits starting at 80 end at 92, and four bytes of padding then put
// maxBufferSize at 96.
TEST(WebGpuDeclarations, OffsetsThatPaddingCouldShift) {
  EXPECT_EQ(offsetof(WGPULimits, maxUniformBufferBindingSize), 64u);
  EXPECT_EQ(offsetof(WGPULimits, maxBufferSize), 96u);
  EXPECT_EQ(offsetof(WGPUBindGroupLayoutEntry, buffer), 32u);
  EXPECT_EQ(offsetof(WGPUBindGroupLayoutEntry, storageTexture), 96u);
  EXPECT_EQ(offsetof(WGPUTextureDescriptor, viewFormatCount), 64u);
  EXPECT_EQ(offsetof(WGPUDeviceDescriptor, deviceLostCallbackInfo), 72u);
  EXPECT_EQ(offsetof(WGPURenderPassColorAttachment, clearValue), 40u);
}

}  // namespace
