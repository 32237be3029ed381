/*
 * Runs the units on the rig's context with nodes and drawing callables written here, so that what
 * a unit adds around its body becomes visible: when the frame is submitted, how the pool is left,
 * and which failure text wins. The fixture lends one lock and one pool to the units of a test, as
 * a caller would. Which steps take part in a walk is a pure question and is checked without the
 * fixture.
 */
#include "plugin/units/units.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "plugin/io/io_model.h"
#include "plugin/io/io_test_rig.h"

namespace qv {
namespace {

using namespace units;

// A node whose take_back answers as told and counts its calls.
class TakeBackNode : public Node {
 public:
  // The answer is fixed for the node's life and copied out on every call, so a failing node fails
  // each time. The public counter lets a test tell a step that was passed over from one that
  // answered.
  explicit TakeBackNode(Result<bool> answer) : answer_(std::move(answer)) {}
  std::string_view id() const override { return "kineticTrace"; }
  std::optional<params::KeyList> keys() const override { return std::nullopt; }
  Result<void> apply_typed(Gpu&, Frame&, const Target&, const Target&, double, const params::Params&,
                           const StepClock&) override {
    return {};
  }
  Result<bool> take_back(Frame&) override {
    ++calls;
    return answer_;
  }
  int calls = 0;

 private:
  Result<bool> answer_;
};

class UnitsTest : public test::IoRig {
 protected:
  // Lent to the units by reference. As members of the derived class, the lock and the pool with
  // its targets are destroyed before the rig's own members.
  std::mutex lock_;
  pool::Pool<Target> pool_;
};

TEST(Walks, WhichStepsTakePart) {
  // The rows hold pointers to these objects, so they have to outlive the table. Only the JSON
  // value false switches a step off; 0 and "false" look similar but do not.
  const nlohmann::json off = {{"enabled", false}}, zero = {{"enabled", 0}}, text = {{"enabled", "false"}},
                      none = nlohmann::json::object();
  struct Row {
    const char* why;
    WalkingStep step;
    bool walks;
  };
  const Row rows[] = {
      {"enabled kinetic trace without the member", {true, "kineticTrace", &none, nullptr}, true},
      {"\"enabled\": false is skipped", {true, "kineticTrace", &off, nullptr}, false},
      {"\"enabled\": 0 takes part", {true, "kineticTrace", &zero, nullptr}, true},
      {"\"enabled\": \"false\" takes part", {true, "kineticTrace", &text, nullptr}, true},
      {"a disabled step", {false, "kineticTrace", &none, nullptr}, false},
      {"another effect", {true, "kineticTrace2", &none, nullptr}, false},
  };
  for (const Row& r : rows) EXPECT_EQ(walks(r.step), r.walks) << r.why;
}

TEST_F(UnitsTest, TakeBackCombinesAnswersAndStopsAtTheFirstFailure) {
  const nlohmann::json none = nlohmann::json::object(), off = {{"enabled", false}};
  TakeBackNode yes(true), no(false), broken(make_error(ErrorKind::invalid, "cannot go back")), after(true),
      skipped(false);
  {
    auto r = take_back_unit(gpu(), lock_, {});
    ASSERT_TRUE(r.ok());
    // Two layers: `r.ok()` speaks for the GPU, `r->ok()` for the steps, and `**r` is the combined
    // answer.
    ASSERT_TRUE(r->ok());
    EXPECT_TRUE(**r) << "no walking step: true, with an empty submission";
  }
  {
    std::vector<WalkingStep> steps = {{true, "kineticTrace", &none, &yes},
                                      {true, "kineticTrace", &off, &skipped},
                                      {true, "kineticTrace", &none, &no},
                                      {true, "kineticTrace", &none, &after}};
    auto r = take_back_unit(gpu(), lock_, steps);
    ASSERT_TRUE(r.ok() && r->ok());
    EXPECT_FALSE(**r);
    EXPECT_EQ(after.calls, 1) << "a false answer does not stop the later steps";
    // The combined answer is false because of `no` anyway, so only the counter shows that the
    // switched-off step was left alone.
    EXPECT_EQ(skipped.calls, 0);
  }
  {
    std::vector<WalkingStep> steps = {{true, "kineticTrace", &none, &broken}, {true, "kineticTrace", &none, &after}};
    auto r = take_back_unit(gpu(), lock_, steps);
    ASSERT_TRUE(r.ok()) << "the frame itself is fine";
    ASSERT_FALSE(r->ok());
    EXPECT_EQ(r->message(), "cannot go back");
    // Still 1 from the block before, as the counters are not reset: the failing step ended the
    // calls before `after` was reached a second time.
    EXPECT_EQ(after.calls, 1) << "no step after the failing one is called";
  }
}

std::unique_ptr<Node> test_registry(Gpu& gpu, std::string_view id) {
  if (id == "kineticTrace") return std::make_unique<TakeBackNode>(true);
  // Raises the error and then falls through to the null return. A null node alone is a success, so
  // the failure the test sees can come only from the scopes.
  if (id == "broken") wgpuDeviceInjectError(gpu.device(), WGPUErrorType_Validation, wgpu_text("bad pipeline"));
  return nullptr;
}

TEST_F(UnitsTest, NodeUnit) {
  auto absent = node_unit(gpu(), "noSuchEffect", test_registry);
  ASSERT_TRUE(absent.ok()) << "an id the registry lacks is no failure of the unit";
  EXPECT_EQ(*absent, nullptr);
  auto made = node_unit(gpu(), "kineticTrace", test_registry);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ((*made)->id(), "kineticTrace");
  auto broken = node_unit(gpu(), "broken", test_registry);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.message().rfind("bad pipeline", 0), 0u) << broken.message();
}

TEST_F(UnitsTest, CreationUnitsBuild) {
  EXPECT_TRUE(io_pipelines_unit(gpu()).ok());
  EXPECT_TRUE(passes_unit(gpu()).ok());
  EXPECT_TRUE(media_unit(gpu()).ok());
  EXPECT_TRUE(look_unit(gpu()).ok());
}

TEST_F(UnitsTest, AFailingDrawSubmitsNothingAndEndsThePoolFrame) {
  const Target picture = gpu().target({4, 4}, "test.picture");
  // An idle pooled target of another key, left from an earlier frame.
  size_t old = pool_.acquire({{8, 8}, 1}, [&](const pool::Key& k) { return pool::make_pooled_target(gpu(), k); });
  // Released, so the target is idle but still held by the pool. The 8 by 8 key differs from
  // anything the failing draw asks for, which leaves it to the end of the pool frame.
  ASSERT_TRUE(pool_.release(old).ok());
  WalkDraw failing = [&](Frame&, const Target&, double) -> Result<size_t> {
    return make_error(ErrorKind::invalid, "the step refused");
  };
  // The braces fix the type: a plain 3 converts equally well to double and to uint64_t, and the
  // call would be ambiguous.
  auto r = float_walk_step_unit(gpu(), lock_, pool_, picture, uint64_t{3}, failing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "the step refused");
  EXPECT_FALSE(pool_.holds(old)) << "the pool frame's end freed the key nobody asked for";

  WalkDraw failing_with_gpu_error = [&](Frame&, const Target&, double) -> Result<size_t> {
    wgpuDeviceInjectError(gpu().device(), WGPUErrorType_Validation, wgpu_text("gpu text"));
    return make_error(ErrorKind::invalid, "the step refused");
  };
  // A double picks the overload that takes seconds. The body fails here as well, so two failures
  // compete for the one result.
  r = float_walk_step_unit(gpu(), lock_, pool_, picture, 0.5, failing_with_gpu_error);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("gpu text", 0), 0u) << "the GPU's text replaces the body's: " << r.message();
}

TEST_F(UnitsTest, WalkStepTimesAndRelease) {
  const Target picture = gpu().target({4, 4}, "test.picture");
  std::vector<double> times;
  WalkDraw draw = [&](Frame&, const Target&, double t) -> Result<size_t> {
    times.push_back(t);
    return pool_.acquire({{4, 4}, 1}, [&](const pool::Key& k) { return pool::make_pooled_target(gpu(), k); });
  };
  // `i` is a uint64_t, which selects the index overload; 0, 1 and 45 reach the draw as 0, 1/30 and
  // 1.5 seconds.
  for (uint64_t i : {0u, 1u, 45u}) ASSERT_TRUE(float_walk_step_unit(gpu(), lock_, pool_, picture, i, draw).ok());
  // Exact comparison works because both sides come from the same division by 30.0, and 45 / 30 is
  // exactly 1.5.
  EXPECT_EQ(times, (std::vector<double>{0.0, 1.0 / 30.0, 1.5}));
  EXPECT_EQ(pool_.live_count(), 0u) << "walk steps release their output at once";
}

TEST_F(UnitsTest, OneShotFrameReadsDrawsAndCopiesOut) {
  using namespace io_model;
  IoGpu io(gpu(), programs());
  TransferSlots slots;
  const uint32_t w = 3, h = 2;
  // Four 32-bit floats make 16 bytes a pixel, so 3 by 2 pixels need 96 bytes, matching the 24
  // floats of `host`.
  FrameBuffers buffers = prepare_frame_buffers(gpu(), slots, uint64_t{w} * h * 16);
  std::vector<float> host(w * h * 4);
  // Every pixel becomes 0, 0.25, 0.5, 0.75. These are exact in binary floating point, so the
  // comparison at the end can ask for equality instead of a tolerance.
  for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<float>(i % 4) * 0.25f;
  ASSERT_TRUE(write_mapped_rows(gpu(), buffers.host_rows, host, w * 4, w * 4, h).ok());
  IoParams p;
  p.width = w;
  p.height = h;
  // Counted in 32-bit units, not bytes: 3 pixels of 4 floats give 12 a row, with no padding
  // between rows.
  p.stride_u32 = w * 4;
  p.transfer = 2;
  p.light = 1;
  // The last leg writes the picture straight back, as transfer 2 does.
  LastLeg leg = [&](Frame& frame, const Target& picture) -> Result<void> {
    io.encode_write(gpu(), frame, picture, buffers.output(), p);
    return {};
  };
  auto r = one_shot_frame_unit(gpu(), lock_, io, pool_, buffers, p, leg);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(pool_.live_count(), 0u);
  // The unit returns once the frame is submitted, without waiting for the GPU; mapping the
  // readback buffer is where the test waits for the copied rows.
  auto bytes = map_read(gpu(), buffers.readback, 0, buffers.bytes);
  ASSERT_TRUE(bytes.ok()) << bytes.message();
  std::vector<float> out(host.size());
  std::memcpy(out.data(), bytes->data(), bytes->size());
  EXPECT_EQ(out, host);
}

TEST_F(UnitsTest, SubmissionWaitsForTheSubmitLock) {
  const Target picture = gpu().target({4, 4}, "test.picture");
  std::atomic<bool> recorded{false}, returned{false};
  PreviewDraw draw = [&](Frame&, const Target&, double, const Target&) -> Result<void> {
    recorded = true;
    return {};
  };
  // Taken before the thread starts, so the unit cannot slip through its submission first.
  std::unique_lock held(lock_);
  std::thread t([&] {
    // The whole unit runs on the new thread, which therefore owns its error scopes. `picture` can
    // serve as input and output at once because this draw records nothing.
    auto r = preview_final_unit(gpu(), lock_, pool_, picture, 0.0, picture, draw);
    EXPECT_TRUE(r.ok());
    returned = true;
  });
  while (!recorded) std::this_thread::yield();
  // Gives a unit that ignored the lock time to return and be noticed. A slow machine can hide such
  // a mistake but cannot fail a unit that waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // EXPECT and not ASSERT: returning from the test here would destroy a thread that is still
  // joinable, which ends the process.
  EXPECT_FALSE(returned) << "recording ran without the lock; the submission waits for it";
  // Must come before the join: the thread waits for this lock, and joining while holding it would
  // never finish.
  held.unlock();
  t.join();
  EXPECT_TRUE(returned);
}

}  // namespace
}  // namespace qv
