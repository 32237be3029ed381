#include "plugin/metal/metal_interop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "plugin/io/io.h"
#include "plugin/io/io_model.h"
#include "plugin/io/io_test_rig.h"
#include "plugin/metal/metal_standin.h"

namespace qv {
namespace {

using namespace metal::standin;
using metal_interop::MetalSync;
using metal_interop::run_synced;

class RunSyncedTest : public test::IoRig {
 public:
  void SetUp() override {
    // The host queue goes first: its destructor waits for its work, and that work can be waiting
    // for a value the device's engine queue has yet to signal. FailuresAndTheirEffects calls this
    // again for each row, so it has to work on a used fixture too.
    host_.reset();
    device_.reset();
    log_ = std::make_shared<Log>();
    device_ = std::make_unique<Device>(gpu(), 0xa1, log_);
    host_ = std::make_unique<Queue>("host", 0xa1, log_);
  }
  void make_sync() { sync_ = MetalSync::create(device_.get()); }
  Result<void> run(const metal_interop::Body& body) {
    return run_synced(gpu(), device_.get(), sync_mutex_, sync_, submit_lock_, *host_, body);
  }
  std::vector<std::string> lines(const std::string& queue) {
    // Without both drains a worker could still be adding lines while the list is built. Lines
    // containing "drain" are left out, so a test that uses that word in its own work would not see
    // it here. "host: signal shared 1" comes back as "signal shared 1".
    host_->drain();
    device_->engine_queue().drain();
    std::vector<std::string> out;
    for (const std::string& l : log_->lines())
      if (l.rfind(queue + ": ", 0) == 0 && l.find("drain") == std::string::npos) out.push_back(l.substr(queue.size() + 2));
    return out;
  }
  static Result<void> nothing(Frame&) { return {}; }

  std::shared_ptr<Log> log_ = std::make_shared<Log>();
  std::unique_ptr<Device> device_;
  std::unique_ptr<Queue> host_;
  std::mutex sync_mutex_, submit_lock_;
  MetalSync sync_;
};

TEST_F(RunSyncedTest, TwoRendersUseTheNextValuesInOrder) {
  make_sync();
  ASSERT_TRUE(run(nothing).ok());
  ASSERT_TRUE(run(nothing).ok());
  // The counter starts at 0 and holds the last value taken: the first render uses 1 and 2, the
  // second 3 and 4.
  EXPECT_EQ(sync_.next_value, 4u);
  EXPECT_TRUE(sync_.strict);
  EXPECT_EQ(lines("host"), (std::vector<std::string>{"signal shared 1", "waited shared 2", "signal shared 3",
                                                     "waited shared 4"}));
  // Each submission logs two command buffers. The first waits for the host's signal and then
  // releases the relay; the second waits for the relay, runs the frame and signals the host. The
  // relay counts submissions, 1 and 2, while the shared event moves by two per render.
  EXPECT_EQ(lines("engine"),
            (std::vector<std::string>{"waited shared 1", "signal relay 1", "waited relay 1", "run frame",
                                      "signal shared 2", "waited shared 3", "signal relay 2", "waited relay 2",
                                      "run frame", "signal shared 4"}));
}

TEST_F(RunSyncedTest, TheEngineRunsBetweenTheHostsEarlierAndLaterWork) {
  make_sync();
  auto early = host_->commands("early");
  // The sleep makes the early work slow enough that an engine frame which did not wait for it
  // would reach the log first.
  early->encode_work("early", [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  early->commit();
  ASSERT_TRUE(run(nothing).ok());
  auto later = host_->commands("later");
  later->encode_work("later");
  later->commit();
  later->wait_until_completed();
  const int e = log_->find("host: run early"), f = log_->find("engine: run frame"), l = log_->find("host: run later");
  // find gives -1 for a missing line, and -1 would pass the "less than" checks below.
  ASSERT_TRUE(e >= 0 && f >= 0 && l >= 0);
  EXPECT_LT(e, f);
  EXPECT_LT(f, l);
}

TEST_F(RunSyncedTest, FailuresAndTheirEffects) {
  struct Row {
    const char* why;
    std::function<void(RunSyncedTest&)> setup;
    metal_interop::Body body;
    const char* error;  // prefix; null: success
    uint64_t next_value;
    std::vector<std::string> host;
  };
  auto refuse_first = [](RunSyncedTest& t) { t.host_->refuse_command_buffers(1); };
  // Lets one request through and refuses the next, so the signal gets its command buffer and the
  // final wait does not.
  auto refuse_second = [](RunSyncedTest& t) { t.host_->refuse_command_buffers(1, 1); };
  auto no_queue = [](RunSyncedTest& t) { t.device_->drop_queue(); };
  auto strict_fails = [](RunSyncedTest& t) { t.device_->events().fail_strict(1); };
  metal_interop::Body refuses = [](Frame&) -> Result<void> {
    return make_error(ErrorKind::invalid, "Trace Motion past frame 0 requires the clip render path");
  };
  metal_interop::Body gpu_error = [this](Frame&) -> Result<void> {
    // The body itself reports success; the error exists only on the GPU device, so run_synced has
    // to pick it up from there.
    wgpuDeviceInjectError(gpu().device(), WGPUErrorType_Validation, wgpu_text("a bad bind group"));
    return {};
  };
  const Row rows[] = {
      {"a body that fails takes no values and touches no host queue", {}, refuses,
       "Trace Motion past frame 0 requires the clip render path", 0, {}},
      {"no command buffer for the signal: the values are spent, nothing submitted", refuse_first, nothing,
       "host Metal queue returned no command buffer", 2, {}},
      {"no command buffer for the final wait: success after waiting on the CPU", refuse_second, nothing, nullptr, 2,
       {"signal shared 1"}},
      {"an engine queue that is not Metal", no_queue, nothing, "engine queue is not Metal", 0, {}},
      {"strict sync that cannot be enabled", strict_fails, nothing, "failed to enable Metal strict event sync: OutOfMemory", 0,
       {}},
      {"a GPU error: its text, and the host wait is still encoded", {}, gpu_error, "a bad bind group", 2,
       {"signal shared 1", "waited shared 2"}},
  };
  for (const Row& r : rows) {
    // Fresh queues and a fresh sync for each row: refusals, strict failures and spent values must
    // not leak into the next one.
    SetUp();
    make_sync();
    if (r.setup) r.setup(*this);
    Result<void> got = run(r.body);
    if (r.error) {
      ASSERT_FALSE(got.ok()) << r.why;
      // A match at position 0 is a prefix test, so text after the expected message is accepted.
      EXPECT_EQ(got.message().rfind(r.error, 0), 0u) << r.why << ": " << got.message();
    } else {
      EXPECT_TRUE(got.ok()) << r.why << ": " << (got.ok() ? "" : got.message());
    }
    EXPECT_EQ(sync_.next_value, r.next_value) << r.why;
    EXPECT_EQ(lines("host"), r.host) << r.why;
    // If the host never signalled, the engine must not have touched the shared event either: a
    // wait for a value that nobody signals would block its queue for good.
    if (r.host.empty()) {
      for (const std::string& l : lines("engine")) EXPECT_EQ(l.find("shared"), std::string::npos) << r.why << ": " << l;
    }
  }
}

TEST_F(RunSyncedTest, StrictSyncFailingOnceThenSucceeding) {
  make_sync();
  device_->events().fail_strict(1);
  EXPECT_FALSE(run(nothing).ok());
  EXPECT_FALSE(sync_.strict);
  ASSERT_TRUE(run(nothing).ok()) << "enabling is tried again on the next render";
  EXPECT_TRUE(sync_.strict);
  // The failed render took no values, so the one that succeeds still starts at 1.
  EXPECT_EQ(lines("host"), (std::vector<std::string>{"signal shared 1", "waited shared 2"}));
}

TEST_F(RunSyncedTest, WithoutASharedEventTheHostQueueIsDrainedFirst) {
  // Has to come before make_sync, which asks the device for the event.
  device_->give_no_events();
  make_sync();
  ASSERT_FALSE(sync_.event);
  auto early = host_->commands("early");
  early->encode_work("early", [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  early->commit();
  bool drained_before_recording = false;
  ASSERT_TRUE(run([&](Frame&) -> Result<void> {
                // Looks at the log while the frame is being recorded, which shows that the drain
                // comes before the body and not merely before the submission.
                drained_before_recording = log_->find("host: run early") >= 0;
                return {};
              }).ok());
  EXPECT_TRUE(drained_before_recording);
  EXPECT_EQ(sync_.next_value, 0u);
  EXPECT_TRUE(lines("engine").empty()) << "no event is waited for or signalled";
}

TEST_F(RunSyncedTest, HalfFloatBgraFrameInPlaceWithOffsetsComesBackWordForWord) {
  using namespace io_model;
  make_sync();
  // A pixel is 8 bytes, so a row fills 40 of its 48 bytes. The source spans bytes 260 to 396 and
  // the destination 1028 to 1164, so the two do not overlap within the one buffer.
  const uint32_t w = 5, h = 3, row_bytes = 48, src_offset = 260, dst_offset = 1028;  // not multiples of 256
  HostBuffer buffer(0xa1, 2048);
  std::memset(buffer.bytes().data(), 0xab, buffer.bytes().size());
  auto at = [&](uint64_t offset, uint32_t x, uint32_t y, uint32_t word) {
    return reinterpret_cast<uint32_t*>(buffer.bytes().data() + offset + y * row_bytes + x * 8) + word;
  };
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t k = 0; k < 2; ++k) {
        // Eighths from -1.875 to 0.625 and whole numbers from 300 to 319 are exact as half floats,
        // so the words can be compared for equality. Values below 0 and above 1 would also reveal
        // a clamp.
        const float lo = 0.125f * static_cast<float>(x + 1) - static_cast<float>(y), hi = 300.0f + static_cast<float>(x * 4 + y + k);
        *at(src_offset, x, y, k) = float_to_half(lo) | (uint32_t{float_to_half(hi)} << 16);
      }
  auto wrapped = metal_interop::wrap_buffers(device_.get(), host_.get(), &buffer, src_offset, row_bytes, &buffer,
                                             dst_offset, row_bytes, w, h, 8);
  ASSERT_TRUE(wrapped.ok()) << wrapped.message();
  ASSERT_TRUE(wrapped->in_place);
  IoGpu io(gpu(), programs());
  IoParams read;
  read.width = w;
  read.height = h;
  read.stride_u32 = wrapped->source_stride;
  read.base_u32 = wrapped->source_base;
  read.transfer = 2;
  read.flip = 1;
  read.light = 1;
  read.format_flags = 1 + io_half_floats;
  // The write keeps the read's transfer, flip, light and format settings, so the two steps undo
  // each other; only the stride and base are its own.
  IoParams write = read;
  write.stride_u32 = wrapped->destination_stride;
  write.base_u32 = wrapped->destination_base;
  Target picture = gpu().target({w, h}, "plugin.pool");
  ASSERT_TRUE(run([&](Frame& frame) -> Result<void> {
                io.encode_read(gpu(), frame, wrapped->source_binding, picture, read);
                io.encode_write(gpu(), frame, picture, wrapped->destination_binding, write);
                return {};
              }).ok());
  // Wrapping copied the host bytes, so the result has to be brought back. In place there is one
  // wrapped buffer, and the source handle carries the destination rows as well.
  ASSERT_TRUE(device_->copy_back(buffer, wrapped->source).ok());
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t k = 0; k < 2; ++k) EXPECT_EQ(*at(dst_offset, x, y, k), *at(src_offset, x, y, k)) << x << "," << y;
  // Bytes between the rows of the destination stay as they were.
  EXPECT_EQ(*at(dst_offset, 5, 0, 0), 0xababababu);
}

}  // namespace
}  // namespace qv
