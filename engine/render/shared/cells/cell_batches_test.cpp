/*
 * Checks the batch arithmetic as plain numbers, then runs CellBatches on a GPU device with a small
 * probe program compiled from the source tree. The last test follows the whole path: write sizes
 * and fills the blocks, prepare draws each batch, and the records are copied out and compared on
 * the CPU.
 */
#include "render/shared/cells/cell_batches.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "render/gpu/readback.h"
#include "render/node/test_gpu.h"
#include "render/shaderc/bundle.h"

namespace {

using qv::shared::batch_sizing;
using qv::shared::CellBatches;

// Written out rather than taken from CellBatches, so a change to the class's own bound makes rows
// of the table fail.
constexpr uint64_t six_mib = 6 * 1024 * 1024;

TEST(BatchSizing, Table) {
  struct Row {
    uint64_t total, stride, current;
    bool have;
    uint64_t capacity, batches;
    bool created;
    const char* why;
  } rows[] = {
      {0, 48, 0, false, 1, 0, true, "0 cells: capacity 1, no batch"},
      {1000, 48, 0, false, 1024, 1, true, "next power of two"},
      {1024, 48, 0, false, 1024, 1, true, "a power of two holds itself"},
      {200000, 48, 0, false, 131072, 2, true, "6 MiB / 48 caps the capacity"},
      {500, 48, 1024, true, 1024, 1, false, "fewer cells keep the larger buffer"},
      {1500, 48, 1024, true, 2048, 1, true, "more cells grow it"},
      {1500, 48, 2048, true, 2048, 1, false, "within the same power of two nothing is made"},
      {10, six_mib / 4, 0, false, 4, 3, true, "a large record: 4 cells a batch"},
      {~uint64_t{0}, 64, 0, false, six_mib / 64, (~uint64_t{0}) / (six_mib / 64) + 1, true,
       "2^64 cells do not fit a power of two: the limit"},
  };
  // A limit of 2^40 bytes is far above 6 MiB, so the class's bound decides in each row. In the
  // last row the capacity is 98304, an even number, and 2^64 - 1 is odd, so a remainder is certain
  // and adds one batch.
  for (const Row& r : rows) {
    auto s = batch_sizing(r.total, r.stride, 1ull << 40, r.current, r.have);
    EXPECT_EQ(s.capacity, r.capacity) << r.why;
    EXPECT_EQ(s.batches, r.batches) << r.why;
    EXPECT_EQ(s.new_buffer, r.created) << r.why;
  }
  // 100 cells would round up to 128, but 4800 / 48 allows exactly 100.
  EXPECT_EQ(batch_sizing(100, 48, 4800, 0, false).capacity, 100u) << "the device's buffer limit";
  EXPECT_THROW(batch_sizing(10, 0, 1ull << 40, 0, false), qv::Fault) << "a stride of 0";
  EXPECT_THROW(batch_sizing(10, six_mib + 1, 1ull << 40, 0, false), qv::Fault) << "no cell fits";
}

class CellBatchesGpu : public qv::test::GpuTest {
 protected:
  qv::shaderc::Program probe() {
    qv::shaderc::FolderSource source(QV_SOURCE_DIR "/engine/render");
    qv::shaderc::Compiler compiler(source);
    auto p = compiler.compile("shared/cells/fixtures/cells_probe.wgsl");
    // An ASSERT would not compile in a function that returns a value, so a failed compile is
    // reported here and an empty program goes back.
    EXPECT_TRUE(p.ok()) << p.message();
    return p.ok() ? *p : qv::shaderc::Program{};
  }
};

TEST_F(CellBatchesGpu, SizesGridAndPrograms) {
  auto p = probe();
  CellBatches cells("qvstudio.test", 48, p.wgsl, p.layout);
  cells.size_for(gpu(), 1000);
  EXPECT_EQ(cells.capacity(), 1024u);
  EXPECT_EQ(cells.grid_size(), (qv::Size{256, 4}));
  EXPECT_EQ(cells.batches(), 1u);
  EXPECT_EQ(cells.program_count(), 1u);
  // Zero cells need a capacity of 1, which the existing 1024 covers, so no second buffer is made.
  cells.size_for(gpu(), 0);
  EXPECT_EQ(cells.batches(), 0u);
  EXPECT_EQ(cells.capacity(), 1024u) << "the buffer never shrinks";
  EXPECT_EQ(cells.buffer_creations(), 1u);
  cells.release();
  EXPECT_EQ(cells.capacity(), 0u);
  EXPECT_EQ(cells.program_count(), 1u) << "programs stay";
  qv::Frame frame = gpu().frame();
  // Program 0 still exists after the release; it is the dropped grid that makes this a fault.
  EXPECT_THROW(cells.prepare(frame, 0, {}), qv::Fault) << "prepare after release";
}

// Ten cells in batches of four: every cell's record is written exactly once,
// each batch read back right after it was prepared.
TEST_F(CellBatchesGpu, EveryCellExactlyOnce) {
  auto p = probe();
  // A quarter of 6 MiB a record leaves room for 4, so ten cells make batches of 4, 4 and 2.
  const uint64_t stride = six_mib / 4;
  CellBatches cells("qvstudio.test", stride, p.wgsl, p.layout);
  qv::blocks::Vec4F32 params;
  // The 7 is expected back as the second word of each record; stride / 4 is the record's length in
  // 32-bit words.
  params.value = {7, static_cast<double>(stride / 4), 0, 0};
  auto written = cells.write(gpu(), 10, params, {}, {}, {});
  ASSERT_TRUE(written.ok()) << written.message();
  ASSERT_EQ(cells.capacity(), 4u);
  ASSERT_EQ(cells.batches(), 3u);
  EXPECT_EQ(cells.batch_cells(2), 2u);

  // Twelve slots of 8 bytes for ten cells: the last two are never copied into, and the checks
  // below pass over them.
  const uint64_t slots = cells.batches() * cells.capacity();
  WGPUBufferDescriptor d{};
  d.usage = WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead;
  d.size = slots * 8;
  qv::wgpu::Buffer seen = qv::wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu().device(), &d));
  qv::Frame frame = gpu().frame();
  // The copies of a batch must be recorded before the next prepare, which writes over the same
  // buffer. They take the first 8 bytes of each record.
  for (uint64_t b = 0; b < cells.batches(); ++b) {
    cells.prepare(frame, b, {});
    for (uint64_t j = 0; j < cells.batch_cells(b); ++j)
      wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), cells.buffer(), j * stride, seen.get(),
                                           (b * cells.capacity() + j) * 8, 8);
  }
  // The draws and copies run once submitted, so the readback has to come after this.
  frame.submit();
  auto bytes = qv::read_buffer(gpu(), seen.get(), 0, slots * 8);
  ASSERT_TRUE(bytes.ok()) << bytes.message();
  std::vector<uint32_t> words(slots * 2);
  std::memcpy(words.data(), bytes->data(), bytes->size());

  // A multiset keeps duplicates, so a cell written twice shows as a count of 2 and a missed one as
  // 0.
  std::multiset<uint32_t> drawn;
  for (uint64_t b = 0; b < cells.batches(); ++b)
    for (uint64_t j = 0; j < cells.batch_cells(b); ++j) {
      // Two words a slot: batch 1, slot 2 is read at word 12 and must hold cell 6.
      uint64_t at = (b * cells.capacity() + j) * 2;
      drawn.insert(words[at]);
      EXPECT_EQ(words[at], b * cells.capacity() + j) << "batch " << b << " slot " << j << " holds its global cell";
      EXPECT_EQ(words[at + 1], 7u) << "the batch's own blocks";
    }
  ASSERT_EQ(drawn.size(), 10u);
  for (uint32_t c = 0; c < 10; ++c) EXPECT_EQ(drawn.count(c), 1u) << "cell " << c;
}

}  // namespace
