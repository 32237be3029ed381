// The engine through its exported functions only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "plugin/engine/quorvel_engine.h"
#include "render/gpu/gpu_testing.h"

namespace {

// Uses the engine as a host would: set a slot's JSON, render into plain buffers, then compare
// pixels or the -1 result and its error text. A static HomeOnce switches to a temporary home the
// first time control reaches it, which must come before an engine is made. EngineApi then gives
// each test a fresh engine, while the thread test makes one engine per thread. The pixel tests
// compare within a tolerance, because a frame loses some precision on its way through.
struct HomeOnce {
  HomeOnce() {
    qv::test::use_temp_home("engine");
  }
};

class EngineApi : public ::testing::Test {
 protected:
  // The static is built on the first test's SetUp and kept, so later tests share that home but not
  // the engine.
  void SetUp() override {
    static HomeOnce home;
    engine = qv_engine_new();
    ASSERT_NE(engine, nullptr);
  }
  // gtest runs this even when SetUp failed, so the handle may be null here; qv_engine_free accepts
  // that.
  void TearDown() override { qv_engine_free(engine); }
  QvEngine* engine = nullptr;
};

// An opaque picture with distinct values per pixel and channel; alpha sits
// first for channel order 2 (ARGB), last otherwise.
std::vector<float> picture(uint32_t w, uint32_t h, uint32_t order = 0) {
  // Order 2 puts alpha at index 0 of each pixel and the other orders at index 3.
  const size_t alpha = order == 2 ? 0 : 3;
  std::vector<float> p(size_t{w} * h * 4);
  // Colours run from 0 to 1 in steps of 0.01: i = 4 gives 148 % 101 = 47, so 0.47. Neighbouring
  // values differ, so a swapped channel, row or pixel shows up.
  for (size_t i = 0; i < p.size(); ++i) p[i] = (i % 4 == alpha) ? 1.0f : float((i * 37) % 101) / 100.0f;
  return p;
}

// Binary16 keeps about three decimal digits.
constexpr float tolerance = 2e-3f;

// Input and output share one layout, so each value must return to its own index whatever the flip
// or channel order. A flip that was undone on only one side would fail here.
TEST_F(EngineApi, EmptyStackPassesTheSourceThroughInHdr) {
  const uint32_t w = 5, h = 3;
  ASSERT_EQ(qv_engine_slot(engine, ""), 0);
  ASSERT_EQ(qv_engine_set(engine, "{}"), 0) << qv_engine_last_error(engine);
  struct Row {
    int32_t flip;
    uint32_t order;
  } rows[] = {{0, 0}, {1, 0}, {0, 1}, {1, 2}, {2, 1}};
  // The output starts at -1, which no input value comes near, so a pixel that was never written
  // fails the comparison.
  for (const Row& r : rows) {
    auto in = picture(w, h, r.order);
    std::vector<float> out(in.size(), -1.0f);
    ASSERT_EQ(qv_engine_render_rgba32f_fmt(engine, in.data(), w * 16, out.data(), w * 16, w, h, 2, r.flip, r.order, 0),
              0)
        << qv_engine_last_error(engine);
    for (size_t i = 0; i < in.size(); ++i)
      ASSERT_NEAR(out[i], in[i], tolerance) << "flip " << r.flip << " order " << r.order << " at " << i;
  }
}

TEST_F(EngineApi, WiderOutputRowsLeaveThePaddingAlone) {
  const uint32_t w = 4, h = 2;
  ASSERT_EQ(qv_engine_set(engine, "{}"), 0);
  auto in = picture(w, h);
  // Three floats of padding make a row of 19 floats, or 76 bytes, of which the picture fills the
  // first 16.
  const size_t stride = w * 4 + 3;
  std::vector<float> out(stride * h, 7.0f);
  ASSERT_EQ(qv_engine_render_rgba32f(engine, in.data(), w * 16, out.data(), stride * 4, w, h, 2, 0, 0), 0)
      << qv_engine_last_error(engine);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w * 4; ++x) EXPECT_NEAR(out[y * stride + x], in[y * w * 4 + x], tolerance);
    // Compared exactly, not within the tolerance: the 7.0 must be untouched, not merely close.
    for (uint32_t x = w * 4; x < stride; ++x) EXPECT_EQ(out[y * stride + x], 7.0f);
  }
}

// Without a handle there is nowhere to store an error, so calls return -1 and the error text is a
// fixed one. Freeing null does nothing.
TEST(EngineApiNull, NullHandles) {
  EXPECT_STREQ(qv_engine_last_error(nullptr), "no engine");
  EXPECT_EQ(qv_engine_slot(nullptr, ""), -1);
  EXPECT_EQ(qv_engine_set(nullptr, "{}"), -1);
  float f[4] = {};
  EXPECT_EQ(qv_engine_render_rgba32f(nullptr, f, 16, f, 16, 1, 1, 0, 0, 0), -1);
  uint8_t b[4] = {};
  EXPECT_EQ(qv_engine_render_rgba8(nullptr, b, b, 1, 1, 0), -1);
  qv_engine_free(nullptr);
  // The 9 shows that a null handle leaves the caller's variable as it was instead of setting it to
  // zero. The other two outputs are null as well.
  uint64_t steps = 9;
  qv_engine_walked(nullptr, &steps, nullptr, nullptr);
  EXPECT_EQ(steps, 9u);
}

// The calls run in order while the table is being built, so when the loop starts the engine holds
// only the last one's text. The Metal row passes null pointers and still reports the transfer
// mode, because that is checked first.
TEST_F(EngineApi, FailuresGiveTheirTexts) {
  EXPECT_STREQ(qv_engine_last_error(engine), "") << "a fresh engine";
  float f[64] = {};
  uint8_t b[16] = {};
  struct Row {
    const char* why;
    int32_t result;
    const char* text;  // prefix
  } rows[] = {
      {"null json", qv_engine_set(engine, nullptr), "null json pointer"},
      {"null slot", qv_engine_slot(engine, nullptr), "null slot name pointer"},
      {"not JSON", qv_engine_set(engine, "{"), ""},
      {"steps not an array", qv_engine_set(engine, R"({"steps": {}})"), "the stack is not an array"},
      {"step without id", qv_engine_set(engine, R"({"steps": [{"id": 7}]})"), "a step has no id"},
      {"unknown effect", qv_engine_set(engine, R"({"steps": [{"id": "noSuchEffect"}]})"), "noSuchEffect"},
      {"transfer -1", qv_engine_render_rgba32f(engine, f, 16, f, 16, 1, 1, -1, 0, 0),
       "unknown transfer mode 4294967295"},
      {"null buffers", qv_engine_render_rgba32f(engine, nullptr, 16, f, 16, 1, 1, 0, 0, 0),
       "null input or output buffer pointer"},
      {"zero size", qv_engine_render_rgba32f(engine, f, 16, f, 16, 0, 1, 0, 0, 0),
       "frame width and height must be non-zero"},
      {"channel order", qv_engine_render_rgba32f_fmt(engine, f, 16, f + 8, 16, 1, 1, 0, 0, 3, 0),
       "unknown channel order 3"},
      {"rgba8 null", qv_engine_render_rgba8(engine, nullptr, b, 1, 1, 0), "null RGBA8 input or output pointer"},
      {"rgba8 zero", qv_engine_render_rgba8(engine, b, b, 0, 1, 0), "frame width and height must be non-zero"},
      {"metal transfer", qv_engine_render_metal(engine, nullptr, nullptr, 0, 0, nullptr, 0, 0, 1, 1, 3, 0, 0),
       "unknown transfer mode 3"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.result, -1) << r.why;
  }
  // The last failure's text survives a success.
  ASSERT_EQ(qv_engine_set(engine, "{}"), 0);
  // Success does not clear the text, so callers must go by the return value and not by whether the
  // text is empty.
  EXPECT_STREQ(qv_engine_last_error(engine), "unknown transfer mode 3");
}

// Each call is wrapped in a function so that it runs inside the loop, where its text can be read
// before the next failure replaces it.
TEST_F(EngineApi, EachFailureTextInTurn) {
  // Eight floats hold a 1 x 1 input and, from f + 4, a 1 x 1 output that does not overlap it. The
  // transfer mode -1 is reported as unsigned, hence 4294967295.
  float f[8] = {};
  struct Row {
    std::function<int32_t()> call;
    std::string text;
  } rows[] = {
      {[&] { return qv_engine_set(engine, nullptr); }, "null json pointer"},
      {[&] { return qv_engine_set(engine, R"({"steps": {}})"); }, "the stack is not an array"},
      {[&] { return qv_engine_set(engine, R"({"steps": [{"id": 7}]})"); }, "a step has no id"},
      {[&] { return qv_engine_render_rgba32f(engine, f, 16, f + 4, 16, 1, 1, -1, 0, 0); },
       "unknown transfer mode 4294967295"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.call(), -1);
    EXPECT_EQ(std::string(qv_engine_last_error(engine)), r.text);
  }
}

// The buffers are valid and large enough, so only the GPU's size limit can refuse them. Both the
// float and the 8-bit path have to say so in the same words.
TEST_F(EngineApi, FramesLargerThanTheGpuCanHoldAreRefusedClearly) {
  ASSERT_EQ(qv_engine_set(engine, "{}"), 0);
  // 20000 x 1 is beyond every device's 2D texture limit here (16384).
  const uint32_t w = 20000, h = 1;
  std::vector<float> in(size_t{w} * 4, 0.5f), out(in.size());
  EXPECT_EQ(qv_engine_render_rgba32f(engine, in.data(), w * 16, out.data(), w * 16, w, h, 2, 0, 0), -1);
  // Only the start of the message is compared, so the rest may name the limit of the device at
  // hand.
  EXPECT_EQ(std::string(qv_engine_last_error(engine)).rfind("the frame (20000 x 1) is larger than the GPU's pictures", 0), 0u)
      << qv_engine_last_error(engine);
  std::vector<uint8_t> in8(size_t{w} * 4), out8(in8.size());
  EXPECT_EQ(qv_engine_render_rgba8(engine, in8.data(), out8.data(), w, h, 0), -1);
  EXPECT_EQ(std::string(qv_engine_last_error(engine)).rfind("the frame (20000 x 1)", 0), 0u);
}

TEST_F(EngineApi, PreviewOfAnEmptyStackIsTheSourceToneMapped) {
  const uint32_t w = 3, h = 2;
  // With tone mapping off the preview has to give back the source, which makes the expected bytes
  // known without a reference picture.
  ASSERT_EQ(qv_engine_set(engine, R"({"doc": {"tonemap": {"enabled": false}}})"), 0);
  std::vector<uint8_t> in(w * h * 4);
  // Alpha is 255 throughout; the colours wrap at 256, so i = 5 gives 265 % 256 = 9.
  for (size_t i = 0; i < in.size(); ++i) in[i] = (i % 4 == 3) ? 255 : uint8_t((i * 53) % 256);
  std::vector<uint8_t> out(in.size());
  ASSERT_EQ(qv_engine_render_rgba8(engine, in.data(), out.data(), w, h, 0), 0) << qv_engine_last_error(engine);
  // One step of slack covers rounding on the way back to 8 bits.
  for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], in[i], 1) << i;
}

TEST_F(EngineApi, SlotsKeepTheirOwnStacks) {
  ASSERT_EQ(qv_engine_slot(engine, "a"), 0);
  ASSERT_EQ(qv_engine_set(engine, R"({"doc": {"light": 0.5}})"), 0);
  ASSERT_EQ(qv_engine_slot(engine, "b"), 0);
  ASSERT_EQ(qv_engine_set(engine, "{}"), 0);
  // Going back to "a" without setting it again is the point of the test: if the stacks were
  // shared, the empty text from "b" would apply and the source would come out unchanged.
  ASSERT_EQ(qv_engine_slot(engine, "a"), 0);
  // The light applies on the upload when no step is enabled.
  const uint32_t w = 2, h = 1;
  std::vector<float> in = {1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1};
  std::vector<float> out(8);
  ASSERT_EQ(qv_engine_render_rgba32f(engine, in.data(), 32, out.data(), 32, w, h, 2, 0, 0), 0)
      << qv_engine_last_error(engine);
  // Index 0 is the first channel of the first pixel and index 4 that of the second. A light of 0.5
  // turns 1 into 0.5 and 0.5 into 0.25.
  EXPECT_NEAR(out[0], 0.5f, tolerance);
  EXPECT_NEAR(out[4], 0.25f, tolerance);
}

// Each thread owns its engine and buffers, so whatever the engines share underneath is used from
// four threads at once. The threads only record a result, and the checks run on the main thread.
TEST(EngineApiThreads, SeveralEnginesRenderAtOnce) {
  static HomeOnce home;
  std::vector<std::thread> threads;
  // Ints rather than bools, because vector<bool> packs its elements into shared words and threads
  // writing neighbours would race.
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      QvEngine* e = qv_engine_new();
      // The entry stays 0, so a thread that got no engine fails the final check.
      if (!e) return;
      auto in = picture(4, 4);
      std::vector<float> out(in.size());
      bool ok = qv_engine_set(e, "{}") == 0;
      // The loop stops at the first failed render, and the comparison below is then skipped
      // because ok is false.
      for (int i = 0; ok && i < 3; ++i)
        ok = qv_engine_render_rgba32f(e, in.data(), 64, out.data(), 64, 4, 4, 2, 0, 0) == 0;
      for (size_t i = 0; ok && i < in.size(); ++i) ok = std::fabs(out[i] - in[i]) < tolerance;
      good[t] = ok;
      qv_engine_free(e);
    });
  // Must come before good is read, and before the vectors that the threads refer to go out of
  // scope.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(good[t]) << t;
}

}  // namespace
