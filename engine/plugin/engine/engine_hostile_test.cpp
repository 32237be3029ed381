// Slot texts built to break the reader: the engine refuses them and lives on.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "plugin/engine/quorvel_engine.h"
#include "render/gpu/gpu_testing.h"

namespace {

std::string nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The slot text with `value` as the parameters of one threshold step.
std::string step_with_params(const std::string& params) {
  return R"({"steps": [{"id": "threshold", "params": )" + params + "}]}";
}

// Runs `work` on a thread with a small stack, as some hosts give their render threads.
void on_small_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

class EngineHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::test::use_temp_home("hostile");
    engine = qv_engine_new();
    ASSERT_NE(engine, nullptr);
  }
  void TearDown() override { qv_engine_free(engine); }
  QvEngine* engine = nullptr;
};

TEST_F(EngineHostile, DeeplyNestedSlotTextsAreRefused) {
  const std::string too_deep = "JSON nested deeper than 256 levels";
  struct Row {
    const char* why;
    std::string text;
  } rows[] = {
      {"step params 87000 lists deep (175 KB)", step_with_params(nested(87000))},
      {"step params one level over", step_with_params(nested(256))},
      {"a glyph list with a deeply nested entry", step_with_params(R"({"glyphs": ["a", )" + nested(20000) + "]}")},
      {"deep objects in the params",
       step_with_params([] {
         std::string s;
         for (int i = 0; i < 20000; ++i) s += R"({"a":)";
         return s + "1" + std::string(20000, '}');
       }())},
      {"under doc", R"({"doc": )" + nested(87000) + "}"},
      {"under the sound's analysis", R"({"sound": {"analysis": )" + nested(87000) + "}}"},
      {"cut off while deep", std::string(87000, '[')},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(qv_engine_set(engine, r.text.c_str()), -1);
    EXPECT_EQ(std::string(qv_engine_last_error(engine)), too_deep);
  }
  // The engine is still usable.
  ASSERT_EQ(qv_engine_set(engine, "{}"), 0) << qv_engine_last_error(engine);
}

TEST_F(EngineHostile, TheDeepestAllowedTextIsSafeOnASmallStack) {
  // 256 levels in all (slot, steps, step, params, glyphs, then 251 lists): the
  // deepest text the reader lets through, copied and written while the step is built.
  const std::string deepest = step_with_params(R"({"glyphs": ["a", )" + nested(251) + "]}");
  const std::string refused = step_with_params(nested(11000));  // 23 KB
  int32_t deepest_result = 0, refused_result = 0;
  std::string refused_text;
  on_small_stack(std::size_t{1} << 20, [&] {
    deepest_result = qv_engine_set(engine, deepest.c_str());
    refused_result = qv_engine_set(engine, refused.c_str());
    refused_text = qv_engine_last_error(engine);
  });
  EXPECT_EQ(deepest_result, 0) << qv_engine_last_error(engine);
  EXPECT_EQ(refused_result, -1);
  EXPECT_EQ(refused_text, "JSON nested deeper than 256 levels");
}

}  // namespace
