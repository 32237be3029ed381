// A subject the host cannot find refuses the spark field's matte on every
// frame: each frame fails with the host's reason, and the engine reports it
// once per reason, on the first day and on the days after.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "plugin/engine/engine.h"
#include "plugin/services/test_server.h"
#include "plugin/services/usage.h"
#include "render/gpu/gpu_testing.h"

namespace {

using nlohmann::json;
using qv::Engine;
using qv::services::testing::TestServer;

class HostRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::test::use_temp_home("engine_host_refusal", false);
    qv::services::testing::no_proxies();
    qv::usage::reset_for_tests();
  }
  void TearDown() override { qv::usage::reset_for_tests(); }

  void start(const TestServer& server, int day) {
    qv::usage::start_services(qv::services::testing::config_for(server.url(), dir.path(),
                                                                qv::services::testing::noon_ms(2026, 3, day)));
  }

  // Renders one frame of the subject as the exported guard does; the text
  // the frame failed with.
  static std::string render(Engine& engine, const std::string& subject) {
    const std::string stack =
        R"({"steps": [{"id": "sparkField", "params": {"subject": ")" + subject + R"("}}]})";
    EXPECT_TRUE(engine.set_slot_json(stack).ok());
    std::vector<uint8_t> in(16, 128);
    auto drawn = engine.render(in, qv::Size{2, 2}, 0);
    if (drawn.ok()) return "";
    engine.fail("render", drawn.message());
    return drawn.message();
  }

  static size_t alerts(const TestServer& server, size_t want) {
    const auto count = [&] {
      size_t n = 0;
      for (const auto& r : server.requests()) n += r.path == "/alerts";
      return n;
    };
    for (int i = 0; i < 50 && count() < want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return count();
  }

  qv::services::testing::TempDir dir;
};

TEST_F(HostRefusal, FailsEveryFrameAndIsReportedOncePerCauseAndEngine) {
  TestServer server(json{{"default", {{"status", 200}, {"body", ""}}}});
  ASSERT_TRUE(server.ok());
  start(server, 4);
  auto made = Engine::create();
  ASSERT_TRUE(made.ok()) << made.message();
  Engine& engine = **made;
  const std::string reason = R"(Spark Field draws only with "What lights up: Everything" in the plugin, not Some("people"))";
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(render(engine, "people"), reason) << "frame " << frame;
  EXPECT_EQ(alerts(server, 1), 1u);

  // The next day the same engine keeps failing without telling again.
  start(server, 5);
  EXPECT_EQ(render(engine, "people"), reason);
  EXPECT_EQ(alerts(server, 2), 1u) << "told once by this engine";

  // A new engine, or another cause, is told.
  auto other = Engine::create();
  ASSERT_TRUE(other.ok()) << other.message();
  EXPECT_EQ(render(**other, "people"), reason);
  EXPECT_EQ(alerts(server, 2), 2u) << "another engine tells its own";
  EXPECT_EQ(render(engine, "everything"), "") << "the subject the host draws renders";
}

}  // namespace
