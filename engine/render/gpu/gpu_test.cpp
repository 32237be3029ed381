/*
 * Checks the GPU context end to end on a software Vulkan adapter, along with the pure helpers that
 * need no device. Fixture cases use the fixture's `gpu()`; the loss, cache and forced-arithmetic
 * cases create contexts of their own under a temporary home. A typical device case makes a
 * texture, records and submits a frame, then reads the bytes back and compares them. Work that may
 * raise a GPU error runs inside `scoped`, because such errors show up when the scopes close and
 * not in the return value of the call that caused them. The last part simulates GPUs with
 * different rounding habits on the host and checks how their answers are judged.
 */
#include "render/gpu/gpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <barrier>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"

namespace fs = std::filesystem;

namespace {

using qv::test::GpuTest;

// Raises an error of the given type on the calling thread, so it lands in the scopes that thread
// has open. The result is success whatever happens: a failure seen by a test can only have come
// through the scopes.
qv::Result<qv::Unit> inject(qv::Gpu& gpu, WGPUErrorType type, const char* text) {
  wgpuDeviceInjectError(gpu.device(), type, wgpu_text(text));
  return qv::Unit{};
}

// `std::byte` has no implicit conversion from an integer, so a vector of them cannot be written
// directly as a list of literals.
std::vector<std::byte> bytes_of(std::initializer_list<uint8_t> v) {
  std::vector<std::byte> out;
  for (uint8_t b : v) out.push_back(std::byte{b});
  return out;
}

TEST_F(GpuTest, CreatesTheSoftwareAdapter) {
  const std::string& text = gpu().adapter();
  // The back end sits right after the name in "<name> (<back end>, <driver info>)", so the leading
  // space and bracket keep a name that merely contains "Vulkan" from matching.
  EXPECT_NE(text.find(" (Vulkan, "), std::string::npos) << text;
  EXPECT_EQ(text.back(), ')');
  EXPECT_FALSE(gpu().is_lost());
  // An ASSERT, since the next check dereferences the optional.
  ASSERT_TRUE(gpu().cache_path().has_value());
  EXPECT_EQ(gpu().cache_path()->parent_path(), home() / "Library" / "Caches" / "Quorvel" / "pipeline-cache");
  // Dawn locks the device internally with this feature, which the use of one device and queue from
  // several threads rests on.
  EXPECT_TRUE(gpu().has_feature(WGPUFeatureName_ImplicitDeviceSynchronization));
  EXPECT_FALSE(gpu().has_feature(WGPUFeatureName_BufferMapExtendedUsages)) << "not an integrated GPU";
  // The voice kernels broadcast from lanes 0 to 7 where these hold; their
  // tests run the subgroup forms only then.
  EXPECT_TRUE(gpu().has_feature(WGPUFeatureName_Subgroups));
  // Lanes 0 to 7 exist in every subgroup only if the smallest one has 8 invocations; the value 4
  // given without subgroups would not do.
  EXPECT_GE(gpu().subgroup_min_size(), 8u);
}

// The operation succeeds with 7 in every row, so a failure shows that the caught error replaced
// the value. `expected` is a substring of the message, and nullopt means the 7 must come through.
TEST_F(GpuTest, ScopesReturnTheErrorByPriority) {
  struct Row {
    const char* why;
    std::vector<std::pair<WGPUErrorType, const char*>> errors;
    std::optional<std::string> expected;
  } rows[] = {
      {"no error", {}, std::nullopt},
      {"validation only", {{WGPUErrorType_Validation, "bad value"}}, "bad value"},
      {"out of memory wins over validation",
       {{WGPUErrorType_Validation, "bad value"}, {WGPUErrorType_OutOfMemory, "x"}},
       "Out of Memory"},
      {"out of memory is caught, not passed as success", {{WGPUErrorType_OutOfMemory, "x"}}, "Out of Memory"},
  };
  for (const Row& r : rows) {
    auto result = gpu().scoped([&]() -> qv::Result<int> {
      // Errors are raised in the order listed. In the third row both scopes catch one, validation
      // first, and the out-of-memory error has to be the one reported.
      for (auto& [type, text] : r.errors) (void)inject(gpu(), type, text);
      return 7;
    });
    if (r.expected) {
      ASSERT_FALSE(result.ok()) << r.why;
      EXPECT_NE(result.message().find(*r.expected), std::string::npos) << r.why << ": " << result.message();
    } else {
      ASSERT_TRUE(result.ok()) << r.why << ": " << result.message();
      EXPECT_EQ(result.value(), 7);
    }
  }
}

TEST_F(GpuTest, RealValidationErrorLeavesTheContextUsable) {
  auto bad = gpu().scoped([&]() -> qv::Result<qv::Unit> {
    WGPUBufferDescriptor desc{};
    desc.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_Storage;  // not allowed together
    desc.size = 16;
    // Creation does not report the refused usage here: the lambda goes on to return success, and
    // only closing the validation scope turns it into a failure.
    auto b = qv::wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(gpu().device(), &desc));
    return qv::Unit{};
  });
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(bad.message().empty());
  // A second scoped operation on the same context must not see the earlier error, which shows that
  // its scopes were popped and the device still works.
  auto good = gpu().scoped([&]() -> qv::Result<qv::Unit> {
    qv::Target t = gpu().target({4, 4}, "after");
    return qv::Unit{};
  });
  EXPECT_TRUE(good.ok()) << good.message();
}

TEST_F(GpuTest, ErrorScopesBelongToTheirThread) {
  // One thread's error must not land in another thread's open scope.
  std::barrier sync(2);
  // The values are placeholders that the threads overwrite. Each thread writes only its own
  // result, and both are read after the joins.
  qv::Result<int> quiet = 0, noisy = 0;
  std::thread a([&] {
    quiet = gpu().scoped([&]() -> qv::Result<int> {
      // The barrier is used for two phases. This first one holds both threads until each has its
      // scopes open, so the error is raised while the quiet thread could wrongly catch it.
      sync.arrive_and_wait();  // scopes open on both threads
      // Keeps the quiet scopes open until the error exists. Without this second meeting the thread
      // could close them early and succeed without having tested anything.
      sync.arrive_and_wait();  // the other thread has raised its error
      return 1;
    });
  });
  std::thread b([&] {
    noisy = gpu().scoped([&]() -> qv::Result<int> {
      sync.arrive_and_wait();
      (void)inject(gpu(), WGPUErrorType_Validation, "thread b");
      // Reached only after the error has been raised, which releases the quiet thread to close its
      // scopes.
      sync.arrive_and_wait();
      return 2;
    });
  });
  a.join();
  b.join();
  EXPECT_TRUE(quiet.ok()) << quiet.message();
  ASSERT_FALSE(noisy.ok());
  EXPECT_NE(noisy.message().find("thread b"), std::string::npos);
}

// WebGPU refuses a texture with a zero extent, so an empty request gets a 1 x 1 texture while
// `size` keeps the 0 x 0 asked for. Code that needs the real extent must ask the texture.
TEST_F(GpuTest, EmptyTextureIsOneByOneButReportsZero) {
  qv::Target t = gpu().texture({0, 0}, WGPUTextureFormat_RGBA8Unorm, "empty");
  EXPECT_EQ(wgpuTextureGetWidth(t.texture.get()), 1u);
  EXPECT_EQ(wgpuTextureGetHeight(t.texture.get()), 1u);
  EXPECT_EQ(t.size, (qv::Size{0, 0}));
  // `target` takes no format: its textures are always RGBA16Float.
  qv::Target working = gpu().target({3, 2}, "working");
  EXPECT_EQ(wgpuTextureGetFormat(working.texture.get()), WGPUTextureFormat_RGBA16Float);
  // An exact comparison, so a usage added to or dropped from `Gpu::texture` has to be changed here
  // too. The storage usage is present because RGBA16Float is readable as a storage texture.
  EXPECT_EQ(wgpuTextureGetUsage(working.texture.get()),
            WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding |
                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_StorageBinding);
}

// Formats a shader can read as a read-only storage texture take the storage
// usage; the others could not be made with it.
TEST_F(GpuTest, StorageReadableFormatsCarryTheStorageUsage) {
  const std::pair<WGPUTextureFormat, bool> rows[] = {
      {WGPUTextureFormat_RGBA8Unorm, true}, {WGPUTextureFormat_RGBA16Float, true},
      {WGPUTextureFormat_RGBA32Float, true}, {WGPUTextureFormat_RG32Float, true},
      {WGPUTextureFormat_R32Float, true},    {WGPUTextureFormat_R8Unorm, false},
      {WGPUTextureFormat_RG16Float, false},  {WGPUTextureFormat_R16Float, false}};
  for (const auto& [format, storage] : rows) {
    // Made inside scopes so that a usage the format does not allow fails the row with the
    // library's message.
    auto made =
        gpu().scoped([&]() -> qv::Result<qv::Target> { return gpu().texture({2, 2}, format, "storage usage"); });
    ASSERT_TRUE(made.ok()) << format << ": " << made.message();
    EXPECT_EQ((wgpuTextureGetUsage(made->texture.get()) & WGPUTextureUsage_StorageBinding) != 0, storage) << format;
  }
}

TEST_F(GpuTest, UploadRoundTripsEveryTexelSize) {
  // Texels of 1, 2, 4, 8 and 16 bytes, in this order.
  const WGPUTextureFormat formats[] = {WGPUTextureFormat_R8Unorm, WGPUTextureFormat_RG8Unorm,
                                       WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_RGBA16Float,
                                       WGPUTextureFormat_RGBA32Float};
  for (WGPUTextureFormat f : formats) {
    const uint32_t texel = qv::texel_copy_size(f);
    // Rows are 3 to 48 bytes long, all short of the 256 bytes copied rows are padded to, so the
    // padding has to be stripped again for the comparison to hold.
    const qv::Size size{3, 2};
    std::vector<std::byte> pixels(size.width * size.height * texel);
    // Since 7 is odd, the low byte repeats only after 256 steps. The largest upload is 3 x 2 x 16
    // = 96 bytes, so every byte starts out different and a shifted or swapped one shows.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::byte(static_cast<uint8_t>(i * 7 + 1));
    // With 0x3c in every second byte, a little-endian half reads 0x3cXX, from 1.0 to just under
    // 1.25, and a 32-bit float reads 0x3cXX3cXX, also a normal number. Arbitrary bytes could form
    // a NaN, whose bits need not survive.
    if (f == WGPUTextureFormat_RGBA32Float || f == WGPUTextureFormat_RGBA16Float) {
      // Keep the bit patterns ordinary numbers so the copy is exact.
      for (size_t i = 0; i < pixels.size(); i += 2) pixels[i + 1] = std::byte{0x3c};
    }
    auto t = gpu().upload(size, f, pixels, "upload");
    ASSERT_TRUE(t.ok()) << t.message();
    auto back = qv::read_pixels(gpu(), *t);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, pixels) << "texel size " << texel;
  }
}

// Rows of 3 bytes grow to 256; 64 x 4 = 256 is already whole and stays; 65 x 4 = 260 goes up to
// 512; 256 x 8 = 2048 stays. Depth24Plus has no copy size and gives 0.
TEST(GpuCopyRows, PaddedToWholeMultiplesOf256Bytes) {
  EXPECT_EQ(qv::copy_row_bytes(WGPUTextureFormat_R8Unorm, 3), 256u);
  EXPECT_EQ(qv::copy_row_bytes(WGPUTextureFormat_R32Float, 64), 256u);
  EXPECT_EQ(qv::copy_row_bytes(WGPUTextureFormat_R32Float, 65), 512u);
  EXPECT_EQ(qv::copy_row_bytes(WGPUTextureFormat_RGBA16Float, 256), 2048u);
  EXPECT_EQ(qv::copy_row_bytes(WGPUTextureFormat_Depth24Plus, 8), 0u);
}

// Rows land copy_row_bytes() apart from the buffer's start, padded or not.
TEST_F(GpuTest, CopyToBufferPutsRowsTheirCopyRowBytesApart) {
  // One case with padding and one without: 3 texels of 1 byte leave 253 bytes unused in each row,
  // while 64 texels of 4 bytes fill the 256 exactly.
  const struct {
    WGPUTextureFormat format;
    qv::Size size;
  } cases[] = {{WGPUTextureFormat_R8Unorm, {3, 2}}, {WGPUTextureFormat_R32Uint, {64, 3}}};
  for (const auto& c : cases) {
    const uint32_t texel = qv::texel_copy_size(c.format);
    const uint32_t row = c.size.width * texel;
    std::vector<std::byte> pixels(row * c.size.height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::byte(static_cast<uint8_t>(i * 5 + 3));
    auto t = gpu().upload(c.size, c.format, pixels, "copied");
    ASSERT_TRUE(t.ok()) << t.message();
    const uint32_t stride = qv::copy_row_bytes(c.format, c.size.width);
    // Widened before multiplying, so the product is taken in 64 bits. The last row counts with its
    // padding: 2 x 256 = 512 bytes for the first case.
    const uint64_t bytes = uint64_t{stride} * c.size.height;
    // WebGPU normally allows MapRead together with CopyDst only, which is just what a copy
    // destination read by the CPU needs.
    qv::wgpu::Buffer buffer = gpu().buffer(bytes, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead, "copy");
    qv::Frame frame = gpu().frame();
    qv::copy_to_buffer(frame, *t, buffer.get());
    frame.submit();
    auto back = qv::read_buffer(gpu(), buffer.get(), 0, bytes);
    ASSERT_TRUE(back.ok()) << back.message();
    // Compares the texel bytes only, since the padding between rows has no defined contents to
    // expect. In the first case row 1 is source bytes 3 to 5 and buffer bytes 256 to 258.
    for (uint32_t y = 0; y < c.size.height; ++y)
      EXPECT_TRUE(std::equal(pixels.begin() + y * row, pixels.begin() + (y + 1) * row, back->begin() + y * stride))
          << "texel size " << texel << ", row " << y;
  }
}

TEST_F(GpuTest, UploadRefusesShortDataAndDepthFormats) {
  // One byte short of the 2 x 4 = 8 that two RGBA8 texels take.
  std::vector<std::byte> few(7);
  auto shortage = gpu().upload({2, 1}, WGPUTextureFormat_RGBA8Unorm, few, "short");
  ASSERT_FALSE(shortage.ok());
  EXPECT_EQ(shortage.message(), "upload of 2 x 1 texels needs 8 bytes (7 given)");
  // The format's copy size is 0, so a length check alone would find nothing missing; the format
  // itself has to be refused.
  EXPECT_FALSE(gpu().upload({1, 1}, WGPUTextureFormat_Depth24Plus, few, "depth").ok());
}

TEST_F(GpuTest, PassLoadKeepsAndClearReplaces) {
  // Two opaque red texels, a colour that neither kind of clear produces.
  auto red = bytes_of({255, 0, 0, 255, 255, 0, 0, 255});
  struct Row {
    const char* why;
    int mode;  // 0 load false, 1 load true, 2 clear to green
    std::vector<std::byte> expected;
  } rows[] = {
      {"load false clears to transparent black", 0, bytes_of({0, 0, 0, 0, 0, 0, 0, 0})},
      {"load true keeps the contents", 1, red},
      {"clear colour", 2, bytes_of({0, 255, 0, 255, 0, 255, 0, 255})},
  };
  for (const Row& r : rows) {
    // Each row starts from a fresh red texture, so no result depends on what an earlier row's pass
    // left behind.
    auto t = gpu().upload({2, 1}, WGPUTextureFormat_RGBA8Unorm, red, "pass");
    ASSERT_TRUE(t.ok());
    auto done = gpu().scoped([&]() -> qv::Result<qv::Unit> {
      qv::Frame frame = gpu().frame();
      // The null record makes a pass without draws, so the only effect on the texture is how the
      // attachment is loaded: kept or cleared.
      if (r.mode == 2)
        frame.pass_clear("clear", t->view.get(), {0, 1, 0, 1}, nullptr);
      else
        frame.pass("pass", t->view.get(), r.mode == 1, nullptr);
      frame.submit();
      return qv::Unit{};
    });
    ASSERT_TRUE(done.ok()) << done.message();
    auto back = qv::read_pixels(gpu(), *t);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, r.expected) << r.why;
  }
}

TEST_F(GpuTest, SubmissionIndicesIncreaseAndDoneWaits) {
  qv::Target t = gpu().target({8, 8}, "done");
  qv::Frame a = gpu().frame();
  a.pass_clear("a", t.view.get(), {1, 1, 1, 1}, nullptr);
  uint64_t first = a.submit();
  qv::Frame b = gpu().frame();
  // Loads instead of clearing, so the ones written by the first frame must still be there at the
  // readback, which also shows that the two submissions ran in order.
  b.pass("b", t.view.get(), true, nullptr);
  uint64_t second = b.submit();
  // The index comes from a counter of the whole context, so other submissions may lie in between;
  // only the increase is promised, not a step of one.
  EXPECT_GT(second, first);
  gpu().done();
  auto back = qv::read_pixels(gpu(), t);
  ASSERT_TRUE(back.ok());
  // 1.0 in binary16 is 0x3c00, little-endian.
  EXPECT_EQ((*back)[0], std::byte{0x00});
  EXPECT_EQ((*back)[1], std::byte{0x3c});
}

TEST_F(GpuTest, AfterSubmitRunsInOrderOnceSubmittedAndNeverForADroppedFrame) {
  qv::Target t = gpu().target({2, 2}, "after submit");
  // Declared before the frames because their callbacks refer to it and it must outlive them.
  std::vector<std::string> ran;
  {
    // Leaves the block without a submit, which discards both the recorded clear and the callback.
    qv::Frame dropped = gpu().frame();
    dropped.pass_clear("dropped", t.view.get(), {1, 1, 1, 1}, nullptr);
    dropped.after_submit([&] { ran.push_back("dropped"); });
  }
  EXPECT_TRUE(ran.empty());

  qv::Frame frame = gpu().frame();
  frame.pass("kept", t.view.get(), true, nullptr);
  frame.after_submit([&] { ran.push_back("first"); });
  frame.after_submit([&] { ran.push_back("second"); });
  EXPECT_TRUE(ran.empty()) << "nothing runs while the frame records";
  const uint64_t index = frame.submit();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  // An empty frame is enough to take a new index. It has no callbacks, so the list must still hold
  // two entries afterwards.
  EXPECT_GT(gpu().frame().submit(), index);
  EXPECT_EQ(ran.size(), 2u) << "callbacks run once, with their own frame";
}

TEST_F(GpuTest, AttachmentsAndComputePassesRecord) {
  qv::Target a = gpu().texture({2, 2}, WGPUTextureFormat_RGBA8Unorm, "a");
  qv::Target b = gpu().texture({2, 2}, WGPUTextureFormat_RGBA8Unorm, "b");
  auto r = gpu().scoped([&]() -> qv::Result<qv::Unit> {
    qv::Frame frame = gpu().frame();
    std::array<WGPUTextureView, 2> views{a.view.get(), b.view.get()};
    // Two colour attachments and no depth, both cleared. The formats and sizes match, as WebGPU
    // requires of attachments in one pass.
    frame.pass_attachments("two", views, std::nullopt, false, nullptr);
    frame.compute_pass("compute", nullptr);
    frame.submit();
    return qv::Unit{};
  });
  EXPECT_TRUE(r.ok()) << r.message();
}

TEST(GpuScopeError, PriorityOfTheScopes) {
  // Dawn cannot inject internal errors (they lose the device), so the order
  // is checked on the choice itself.
  using O = std::optional<std::string>;
  // Each line drops the highest error of the one before, so every step of the order is decided
  // once.
  EXPECT_EQ(qv::scope_error(O("internal"), O("oom"), O("validation")), O("internal"));
  EXPECT_EQ(qv::scope_error(O(), O("oom"), O("validation")), O("oom"));
  EXPECT_EQ(qv::scope_error(O(), O(), O("validation")), O("validation"));
  EXPECT_EQ(qv::scope_error(O(), O(), O()), O());
}

// Uses contexts of its own, since a lost device stays lost and would spoil the fixture's context
// for other work.
TEST(GpuDeviceLoss, LossIsFlaggedOnceAndTeardownIsNot) {
  qv::test::use_temp_home("gpu_home");
  auto created = qv::Gpu::create();
  ASSERT_TRUE(created.ok()) << created.message();
  std::shared_ptr<qv::Gpu> gpu = created.value();
  EXPECT_FALSE(gpu->is_lost());
  testing::internal::CaptureStderr();
  wgpuDeviceForceLoss(gpu->device(), WGPUDeviceLostReason_Unknown, wgpu_text("forced for a test"));
  // The loss is reported through a callback; processing the instance's events gives it the chance
  // to run before the captured output is taken.
  wgpuInstanceProcessEvents(gpu->instance());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(gpu->is_lost());
  EXPECT_NE(err.find("[quorvel engine] GPU device lost (Unknown): "), std::string::npos) << err;
  // Reading the flag does not clear it.
  EXPECT_TRUE(gpu->is_lost());

  auto other = qv::Gpu::create();
  ASSERT_TRUE(other.ok());
  testing::internal::CaptureStderr();
  // Assigning an error drops the result's value and with it the only reference to the context, so
  // the teardown runs while stderr is captured.
  other = qv::make_error(qv::ErrorKind::internal, "released");
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("device lost"), std::string::npos)
      << "our own teardown prints no loss";
}

TEST(GpuPipelineCache, DamagedFileStillGivesAContextAndIsReplaced) {
  qv::test::use_temp_home("gpu_cache", true);
  fs::path file;
  {
    // Created only to learn the cache file's path. The block ends its life before the damaged file
    // is written, so its teardown cannot touch that file.
    auto gpu = qv::Gpu::create();
    ASSERT_TRUE(gpu.ok()) << gpu.message();
    file = *(*gpu)->cache_path();
  }
  // The directory may not exist yet, and `fopen` does not create it; an existing one is no error.
  fs::create_directories(file.parent_path());
  { std::FILE* f = std::fopen(file.c_str(), "wb"); std::fputs("QVPC1\n\xff\xff", f); std::fclose(f); }
  // Must succeed although the file it finds at the cache path is unusable: a bad cache costs only
  // the stored pipelines.
  auto gpu = qv::Gpu::create();
  ASSERT_TRUE(gpu.ok()) << gpu.message();
  // A compute pipeline makes Dawn store blobs through the cache hooks.
  const char* wgsl = "@compute @workgroup_size(1) fn main() {}";
  WGPUShaderSourceWGSL source{};
  source.chain.sType = WGPUSType_ShaderSourceWGSL;
  source.code = wgpu_text(wgsl);
  WGPUShaderModuleDescriptor md{};
  // The WGSL text travels as a chained structure, so `source` has to stay alive until the module
  // has been created.
  md.nextInChain = &source.chain;
  auto module = qv::wgpu::ShaderModule::adopt(wgpuDeviceCreateShaderModule((*gpu)->device(), &md));
  // No layout is set, so the library derives one from the shader, which binds nothing.
  WGPUComputePipelineDescriptor pd{};
  pd.compute.module = module.get();
  pd.compute.entryPoint = wgpu_text("main");
  auto pipeline = qv::wgpu::ComputePipeline::adopt(wgpuDeviceCreateComputePipeline((*gpu)->device(), &pd));
  ASSERT_TRUE(pipeline);
  (*gpu)->save_pipeline_cache();
  auto bytes = qv::read_pipeline_cache(file);
  ASSERT_TRUE(bytes.has_value());
  qv::PipelineCacheBlobs blobs;
  // Loading the file again tells a real cache from leftover bytes: it has to yield at least one
  // blob.
  blobs.load(*bytes);
  EXPECT_FALSE(blobs.empty()) << "the damaged file was replaced by the stored blobs";
}

TEST(GpuPipelineCache, WithoutTheFeatureNothingIsReadOrWritten) {
  fs::path home = qv::test::use_temp_home("gpu_nocache", true);
  {
    auto gpu = qv::Gpu::create({.pipeline_cache = false});
    ASSERT_TRUE(gpu.ok());
    EXPECT_FALSE((*gpu)->cache_path().has_value());
  }
  // Checked after the context is gone, so a write during teardown would be noticed as well.
  // `Library` is the top of the cache path, so its absence means that not even a directory was
  // made.
  EXPECT_FALSE(fs::exists(home / "Library"));
}

TEST(GpuDeviceRequest, FeaturesAndLimitsFromTheOffer) {
  // Holds ShaderF16, which no row expects back: an offered feature is not asked for just because
  // it is there.
  const std::vector<WGPUFeatureName> all = {WGPUFeatureName_TimestampQuery, WGPUFeatureName_ShaderF16,
                                            WGPUFeatureName_ImplicitDeviceSynchronization,
                                            WGPUFeatureName_BufferMapExtendedUsages, WGPUFeatureName_Subgroups};
  struct Row {
    const char* why;
    qv::AdapterOffer offer;
    std::vector<WGPUFeatureName> features;
    // Limits above the minimum pass unchanged, here 4 GiB and 2 GiB. An offer of 1000 bytes is
    // raised to 256 MiB for buffers and 128 MiB for storage bindings.
    uint64_t buffer, storage;
  } rows[] = {
      {"integrated GPU gets mappable GPU buffers",
       {all, WGPUAdapterType_IntegratedGPU, 1ull << 32, 1ull << 31},
       {WGPUFeatureName_TimestampQuery, WGPUFeatureName_ImplicitDeviceSynchronization, WGPUFeatureName_Subgroups,
        WGPUFeatureName_BufferMapExtendedUsages},
       1ull << 32,
       1ull << 31},
      {"discrete GPU never does",
       {all, WGPUAdapterType_DiscreteGPU, 1ull << 32, 1ull << 31},
       {WGPUFeatureName_TimestampQuery, WGPUFeatureName_ImplicitDeviceSynchronization, WGPUFeatureName_Subgroups},
       1ull << 32,
       1ull << 31},
      {"small limits are raised to the minimum asked",
       {{}, WGPUAdapterType_CPU, 1000, 1000},
       {},
       268'435'456,
       134'217'728},
  };
  for (const Row& r : rows) {
    qv::DeviceRequest req = qv::device_request(r.offer);
    // Compares the order too: BufferMapExtendedUsages comes last in the request although the offer
    // lists it before Subgroups.
    EXPECT_EQ(req.features, r.features) << r.why;
    EXPECT_EQ(req.max_buffer_size, r.buffer) << r.why;
    EXPECT_EQ(req.max_storage_buffer_binding_size, r.storage) << r.why;
  }
}

TEST(GpuAdapterText, FromDriverDescription) {
  qv::AdapterIdentity a{.name = "llvmpipe (LLVM 15.0.6, 256 bits)", .backend = "Vulkan"};
  // Splits at ": ", giving "llvmpipe" and the rest; the driver info keeps its own brackets, which
  // is why the full text ends in two.
  qv::split_driver_description("llvmpipe: Mesa 25.0.7 (LLVM 15.0.6)", a.driver, a.driver_info);
  EXPECT_EQ(a.driver, "llvmpipe");
  EXPECT_EQ(qv::adapter_text(a), "llvmpipe (LLVM 15.0.6, 256 bits) (Vulkan, Mesa 25.0.7 (LLVM 15.0.6))");
  // Reuses the same identity on purpose: without a separator `driver` must be emptied, not left at
  // "llvmpipe" from the first split.
  qv::split_driver_description("plain", a.driver, a.driver_info);
  EXPECT_EQ(a.driver, "");
  EXPECT_EQ(a.driver_info, "plain");
}

// Each timed pass takes two of the 64 slots, so 32 passes get the first slots 0, 2, up to 62. The
// next request gives nothing and must leave both the count and the labels as they were.
TEST(FrameTimestampsSlots, ThirtyThirdPassIsUntimed) {
  qv::FrameTimestamps ts;
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(ts.next_query("p"), std::optional<uint32_t>(2 * i));
  EXPECT_FALSE(ts.next_query("extra").has_value());
  EXPECT_EQ(ts.used, 64u);
  EXPECT_EQ(ts.labels.size(), 32u);
}

}  // namespace

namespace {

using qv::ProbeRow;
using qv::ShaderArithmetic;
using qv::StageArithmetic;

// Answers are compared by their bits, because `==` on floats would take -0.0 for 0.0.
uint32_t word(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Answers a GPU with the given habits would give for the probe's rows.
std::vector<uint32_t> answers_of(bool fused, bool subnormals) {
  std::vector<uint32_t> out;
  // A flushed subnormal becomes a zero of the same sign, so a negative one gives -0.0.
  auto flush = [&](float v) { return !subnormals && std::fpclassify(v) == FP_SUBNORMAL ? std::copysign(0.0f, v) : v; };
  for (const ProbeRow& r : qv::arithmetic_probe_rows()) {
    // The fused form rounds once, at the end. The other rounds the product, and flushes it if need
    // be, before the sum is rounded again.
    const float f = fused ? flush(std::fma(r.a, r.b, r.c)) : flush(flush(r.a * r.b) + r.c);
    // Four words for each row: the fused result, its opaque form, the product and the sum. The
    // judge reads them by position, so this order must match the probe's.
    out.insert(out.end(), {word(f), word(f), word(flush(r.a * r.b)), word(flush(r.a + r.c))});
  }
  return out;
}

}  // namespace

TEST(GpuArithmetic, ProbeRowsTellFusedFromUnfused) {
  const auto& rows = qv::arithmetic_probe_rows();
  int differ = 0;
  // Counts the rows whose bits differ between one rounding and two; a row where they agree cannot
  // reveal a split fma.
  for (const ProbeRow& r : rows) differ += word(std::fma(r.a, r.b, r.c)) != word(r.a * r.b + r.c);
  EXPECT_GE(differ, 38) << "nearly every fused row must catch a split fma";
  struct Case {
    bool fused, subnormals;
    // The first member stands for native fma, the second for subnormals.
    StageArithmetic want;
    const char* why;
  } cases[] = {
      {true, true, {true, true}, "a GPU that fuses and keeps subnormals"},
      {false, true, {false, true}, "fma split in two roundings (lavapipe's compute shaders)"},
      {true, false, {false, false}, "flushing subnormals also breaks the fused rows with subnormal results"},
      {false, false, {false, false}, "neither (lavapipe's fragment shaders)"},
  };
  for (const Case& c : cases) {
    auto answers = answers_of(c.fused, c.subnormals);
    EXPECT_EQ(qv::judge_arithmetic(rows, answers), c.want) << c.why;
  }
  auto answers = answers_of(true, true);
  // Word 1 of row 3, at index 13. Changing the last bit alone is enough to lose native fma.
  answers[3 * 4 + 1] ^= 1;  // the opaque form of one row disagrees
  EXPECT_FALSE(qv::judge_arithmetic(rows, answers).native_fma) << "both forms must round once";
  // Eight words cover two rows only, so no judgement can be made on the whole probe and both
  // answers fall back to false.
  answers.resize(8);
  EXPECT_EQ(qv::judge_arithmetic(rows, answers), StageArithmetic{}) << "a short answer is the emulation";
}

TEST_F(GpuTest, ProbeFindsTheSoftwareAdapterSplitsFma) {
  auto probed = qv::probe_arithmetic(gpu());
  ASSERT_TRUE(probed.ok()) << probed.message();
  // The members are native fma, subnormals in compute shaders and subnormals in fragment shaders.
  // This adapter keeps subnormals in compute only, so the two stages need separate answers.
  EXPECT_EQ(*probed, (ShaderArithmetic{false, true, false})) << qv::arithmetic_text(*probed);
  EXPECT_EQ(gpu().arithmetic(), *probed) << "the context keeps the probe's answer";
  EXPECT_NE(gpu().arithmetic_zero(), nullptr);
}

TEST(GpuArithmetic, ForcedAnswersAndTheEnvironment) {
  qv::test::use_temp_home("gpu_arith");
  qv::GpuOptions options;
  options.pipeline_cache = false;
  // All true, which the software adapter's own probe does not give, so seeing it again proves that
  // the option won.
  options.arithmetic = ShaderArithmetic{true, true, true};
  auto forced = qv::Gpu::create(options);
  ASSERT_TRUE(forced.ok()) << forced.message();
  EXPECT_EQ((*forced)->arithmetic(), (ShaderArithmetic{true, true, true}));
  ::setenv(qv::arithmetic_env, "emulate", 1);
  auto emulated = qv::Gpu::create(options);
  ::unsetenv(qv::arithmetic_env);
  // The variable is already unset at this point: a failing ASSERT leaves the test at once and
  // would otherwise keep it set for later tests.
  ASSERT_TRUE(emulated.ok()) << emulated.message();
  // The variable wins even over a forced answer, but turns off native fma only; both subnormal
  // answers stay true.
  EXPECT_EQ((*emulated)->arithmetic(), (ShaderArithmetic{false, true, true})) << "the variable forces the emulation";
}

TEST(GpuArithmetic, ProgramTextsTakeTheAnswer) {
  const std::string text = "override RD_NATIVE_FMA: bool = false;\noverride RD_SUBNORMALS: bool = false;\n";
  const ShaderArithmetic lavapipe{false, true, false};
  // For a compute program the second member decides the subnormals, so that default turns true
  // while the fma stays false.
  EXPECT_EQ(qv::with_arithmetic(text, lavapipe, true),
            "override RD_NATIVE_FMA: bool = false;\noverride RD_SUBNORMALS: bool = true;\n");
  // The fragment answers are both false, the same as the defaults in the text, so nothing changes.
  EXPECT_EQ(qv::with_arithmetic(text, lavapipe, false), text) << "render programs take the fragment answer";
  EXPECT_EQ(qv::with_arithmetic(text, {true, false, false}, false),
            "override RD_NATIVE_FMA: bool = true;\noverride RD_SUBNORMALS: bool = false;\n");
  EXPECT_EQ(qv::with_arithmetic("fn f() {}", {true, true, true}, true), "fn f() {}") << "texts without them stay";
}
