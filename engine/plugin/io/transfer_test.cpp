/*
 * Runs the transfer helpers on the rig's GPU and checks them through slot fields, buffer words and
 * error texts. The first cases cover when a slot keeps what it holds, the next ones the way of
 * host rows into a mapped buffer and the buffer set that the device leads to. After these come the
 * read-back of a picture and a whole last leg over a real pool. Table rows share one slot only in
 * the first case, where their order matters; the other tables start each row with empty slots.
 */
#include "plugin/io/transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "plugin/io/io_model.h"
#include "plugin/io/io_test_rig.h"

namespace qv {
namespace {

using namespace io_model;

class TransferTest : public test::IoRig {};

TEST_F(TransferTest, EnsureBufferKeepsLargerBuffersOfTheSameUsage) {
  BufferSlot slot;
  const WGPUBufferUsage usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc;
  WGPUBuffer first = ensure_buffer(slot, gpu(), 1024, usage, "test.buffer");
  struct Row {
    const char* why;
    uint64_t size;
    WGPUBufferUsage usage;
    bool same;
    uint64_t slot_size;
  };
  // The rows run in order on one slot, each compared with the buffer the row before it left. So
  // 256 still reports 1024, 2048 replaces that buffer, and 16 with the added usage bit shrinks the
  // slot to 16, because a larger buffer of another usage does not count as a match.
  const Row rows[] = {
      {"a smaller frame reuses the buffer", 256, usage, true, 1024},
      {"the same size reuses it", 1024, usage, true, 1024},
      {"a larger frame replaces it with exactly its size", 2048, usage, false, 2048},
      {"another usage replaces it even when small", 16, usage | WGPUBufferUsage_CopyDst, false, 16},
  };
  WGPUBuffer last = first;
  for (const Row& r : rows) {
    WGPUBuffer b = ensure_buffer(slot, gpu(), r.size, r.usage, "test.buffer");
    EXPECT_EQ(b == last, r.same) << r.why;
    EXPECT_EQ(slot.size, r.slot_size) << r.why;
    EXPECT_EQ(wgpuBufferGetSize(b), r.slot_size) << r.why;
    last = b;
  }
}

TEST_F(TransferTest, EnsureTargetFollowsSizeAndFormat) {
  std::optional<Target> slot;
  WGPUTexture a = ensure_target(slot, gpu(), {4, 2}, WGPUTextureFormat_RGBA32Float, "plugin.view").texture.get();
  EXPECT_EQ(ensure_target(slot, gpu(), {4, 2}, WGPUTextureFormat_RGBA32Float, "plugin.view").texture.get(), a);
  // One row more is enough for a new texture: unlike a buffer slot, a target slot must match
  // exactly and does not keep a larger picture for a smaller request.
  EXPECT_NE(ensure_target(slot, gpu(), {4, 3}, WGPUTextureFormat_RGBA32Float, "plugin.view").texture.get(), a);
  EXPECT_EQ(slot->size, (Size{4, 3}));
  ensure_target(slot, gpu(), {4, 3}, WGPUTextureFormat_RGBA8Unorm, "plugin.view");
  EXPECT_EQ(slot->format, WGPUTextureFormat_RGBA8Unorm);
}

TEST_F(TransferTest, WriteMappedRowsPacksRowsBackToBack) {
  struct Row {
    const char* why;
    uint64_t stride;
  };
  const Row rows[] = {{"stride equal to the row: one block copy", 8}, {"wider stride: row by row", 11}};
  for (const Row& r : rows) {
    const uint64_t row_len = 8, count = 3;
    // The last row needs no padding after it, so stride 11 takes 11 * 2 + 8 = 30 floats and stride
    // 8 takes 24. This is the shortest source that must still be accepted.
    std::vector<float> source(r.stride * (count - 1) + row_len);
    // Each float holds its own index, so a word read back tells which source position it came
    // from: with stride 11, row 1 must start with 11 and row 2 with 22.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<float>(i);
    TransferSlots slots;
    FrameBuffers b = prepare_frame_buffers(gpu(), slots, row_len * count * 4);
    ASSERT_TRUE(write_mapped_rows(gpu(), b.host_rows, source, r.stride, row_len, count).ok()) << r.why;
    std::vector<uint32_t> got;
    // Only the CPU copy has run here and no staging copy was recorded, so on a staging device the
    // rows are in `staging` and `upload` has not received them yet.
    if (b.staging) {
      got = words_of(b.staging, row_len * count);
    } else {
      got = words_of(b.upload, row_len * count);
    }
    for (uint64_t y = 0; y < count; ++y)
      for (uint64_t x = 0; x < row_len; ++x)
        EXPECT_EQ(from_bits(got[y * row_len + x]), static_cast<float>(y * r.stride + x)) << r.why;
  }
}

TEST_F(TransferTest, WriteMappedRowsRefusesShortSources) {
  TransferSlots slots;
  FrameBuffers b = prepare_frame_buffers(gpu(), slots, 64);
  std::vector<float> source(10);
  // Two rows of 8 need 8 + 8 = 16 floats and the source has 10. Their 64 bytes would just fill the
  // buffer, so the source is the only thing too short.
  auto r = write_mapped_rows(gpu(), b.host_rows, source, 8, 8, 2);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "upload source holds 10 floats (need 16)");
  // Here the source holds exactly the 8 * 4 + 8 = 40 floats needed, so the refusal comes from the
  // buffer: 5 * 8 * 4 = 160 bytes against 64.
  r = write_mapped_rows(gpu(), b.host_rows, std::vector<float>(40), 8, 8, 5);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "upload of 160 bytes exceeds its buffer (64 bytes)");
}

TEST_F(TransferTest, FrameBuffersFollowTheDevice) {
  TransferSlots slots;
  FrameBuffers b = prepare_frame_buffers(gpu(), slots, 256);
  // A run checks only the branch that fits its device. Without mappable storage, mapping and
  // shader access need separate buffers, which is why the usages below come in pairs joined by a
  // copy.
  if (maps_storage_buffers(gpu())) {
    EXPECT_EQ(b.staging, nullptr);
    EXPECT_EQ(b.out_storage, nullptr);
    EXPECT_EQ(b.host_rows, b.upload);
    EXPECT_EQ(b.output().buffer, b.readback);
  } else {
    EXPECT_EQ(b.host_rows, b.staging);
    EXPECT_EQ(b.output().buffer, b.out_storage);
    EXPECT_EQ(slots.staging.usage, WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc);
    EXPECT_EQ(slots.upload.usage, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
    EXPECT_EQ(slots.readback.usage, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    EXPECT_EQ(slots.out_storage.usage, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  }
  EXPECT_EQ(b.source().size, 256u);
}

TEST_F(TransferTest, ReadTargetCachedDropsRowPadding) {
  std::mutex lock;
  struct Row {
    const char* why;
    uint32_t width;
    uint32_t height;
  };
  const Row rows[] = {{"1 x 1: one padded row of 256 bytes, 4 bytes out", 1, 1},
                      {"width 100: padded rows of 512 bytes, rows of 400 out", 100, 2}};
  for (const Row& r : rows) {
    std::vector<std::byte> pixels(size_t{r.width} * r.height * 4);
    // The pattern repeats after 251 bytes, which divides neither a row of 400 nor a padded row of
    // 512. Row 1 of the wider picture thus starts with 400 * 7 % 251 = 39 and not 0, and a wrong
    // row offset shows in the comparison.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::byte>(i * 7 % 251);
    auto t = gpu().upload({r.width, r.height}, WGPUTextureFormat_RGBA8Unorm, pixels, "plugin.view");
    ASSERT_TRUE(t.ok());
    BufferSlot readback;
    auto got = read_target_cached(gpu(), lock, readback, *t);
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_EQ(*got, pixels) << r.why;
    // WebGPU wants the bytes per row of a texture copy in multiples of 256. Width 100 gives 400
    // bytes, rounded up to 512, so two rows need at least 1024 bytes in the slot.
    EXPECT_GE(readback.size, uint64_t{(r.width * 4 + 255) / 256 * 256} * r.height) << r.why;
  }
  for (WGPUTextureFormat f : {WGPUTextureFormat_Depth24Plus, WGPUTextureFormat_Depth32Float}) {
    // Only the format is looked at; no texture of it is made.
    Target depth;
    depth.size = {2, 2};
    depth.format = f;
    BufferSlot readback;
    auto bad = read_target_cached(gpu(), lock, readback, depth);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), "unsupported target format");
    EXPECT_FALSE(readback) << "nothing made before the check";
  }
}

TEST_F(TransferTest, LastLegWritesOrToneMapsAndAlwaysReleases) {
  auto passes = Passes::create(gpu());
  ASSERT_TRUE(passes.ok()) << passes.message();
  IoGpu io(gpu(), programs());
  pool::Pool<Target> pool;
  const Size size{3, 2};
  // 3 x 2 pixels of four floats are 24 words, the 96 bytes of the destination range below; one row
  // is 12 words, the stride in `p`.
  std::vector<uint32_t> zeros(24, 0);
  wgpu::Buffer dst = buffer_with(zeros, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  IoParams p;
  p.width = 3;
  p.height = 2;
  p.stride_u32 = 12;
  p.light = 1;
  p.transfer = 2;
  // Leaves its picture live in the pool on return, as the last leg expects; the live counts below
  // show whether it was released. The blue value 2.0 lies above display range on purpose, to tell
  // a tone-mapped result from an untouched one.
  Composite composite = [&](Frame& frame) -> Result<size_t> {
    size_t i = pool.acquire({size, 1}, [&](const pool::Key& k) { return pool::make_pooled_target(gpu(), k); });
    auto t = pool.at(i);
    frame.pass_clear("test.fill", (*t)->view.get(), {0.25, 0.5, 2.0, 1.0}, nullptr);
    return i;
  };
  // Takes `p` by reference, so a change to it between runs reaches the next one. The pool's frame
  // is closed on failure too, while the commands are submitted only on success.
  auto run = [&](Transfer transfer, const Target* view) {
    return run_scoped(gpu(), [&]() -> Result<void> {
      pool.begin_frame();
      Frame f = gpu().frame();
      Result<void> r = draw_from_picture_to_buffer(gpu(), f, *passes, io, pool, composite, transfer, view, {},
                                                   {dst.get(), 0, 96}, p);
      if (r) f.submit();
      pool.end_frame();
      return r;
    });
  };
  auto hdr = run(Transfer{Transfer::hdr}, nullptr);
  ASSERT_TRUE(hdr.ok()) << hdr.message();
  EXPECT_EQ(pool.live_count(), 0u);
  std::vector<uint32_t> out = words_of(dst.get(), 24);
  EXPECT_EQ(from_bits(out[0]), 0.25f);
  EXPECT_EQ(from_bits(out[2]), 2.0f) << "HDR writes the composite without tone mapping";

  auto missing = run(Transfer{Transfer::display}, nullptr);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "missing SDR tonemap view target");
  EXPECT_EQ(pool.live_count(), 0u) << "the composite goes back to the pool on failure too";

  Target view = gpu().texture(size, WGPUTextureFormat_RGBA32Float, "plugin.view");
  p.transfer = 0;
  // The destination still holds 2.0 from the HDR run, as the failed run submitted nothing. A run
  // that wrote nothing would therefore fail the check on blue.
  auto toned = run(Transfer{Transfer::display}, &view);
  ASSERT_TRUE(toned.ok()) << toned.message();
  out = words_of(dst.get(), 24);
  EXPECT_LE(from_bits(out[2]), 1.0f) << "the tone map brings 2.0 into display range";
}

}  // namespace
}  // namespace qv
