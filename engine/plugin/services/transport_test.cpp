#include <gtest/gtest.h>

#include "plugin/services/machine.h"
#include "plugin/services/report.h"
#include "plugin/services/test_server.h"

namespace qv::services {
namespace {

using testing::answer;
using testing::TestServer;

class Transport : public ::testing::Test {
 protected:
  void SetUp() override { testing::no_proxies(); }
  testing::TempDir dir;
};

TEST_F(Transport, PostsCompactJsonWithTheReportHeader) {
  TestServer server(nlohmann::json{{"answers", {answer("/alerts", 204, "")}}});
  ASSERT_TRUE(server.ok());
  const auto config = testing::config_for(server.url(), dir.path(), 0, "1.4.2");
  const nlohmann::json body = {{"z", 1}, {"a", {{"y", true}, {"b", "x"}}}};
  const auto status = usage::send(config, "/alerts", Host::resolve, body);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 204);
  const auto got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].path, "/alerts");
  EXPECT_EQ(got[0].body, R"({"a":{"b":"x","y":true},"z":1})");
  EXPECT_EQ(got[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(got[0].headers.at("user-agent"), "QuorvelResolve/1.4.2");
  EXPECT_EQ(got[0].headers.at("x-quorvel-plugin"),
            "host=resolve; platform=mac; version=1.4.2; arch=" + processor_word() + "; os=" + os_text());
}

TEST_F(Transport, EmptyVersion) {
  TestServer server(nlohmann::json{{"answers", {answer("/", 200, "")}}});
  const auto config = testing::config_for(server.url(), dir.path(), 0, "");
  ASSERT_TRUE(usage::send(config, "/analytics/plugin", Host::other, nlohmann::json::object()).has_value());
  const auto got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].headers.at("user-agent"), "QuorvelResolve");
  EXPECT_NE(got[0].headers.at("x-quorvel-plugin").find("host=other; platform=mac; version=; arch="),
            std::string::npos);
}

TEST_F(Transport, Outcomes) {
  struct Row {
    nlohmann::json answer;
    std::optional<uint16_t> status;
    const char* why;
  } rows[] = {
      {answer("/", 200, "{}"), 200, "success"},
      {answer("/", 404, "nope"), 404, "an error status is an answer"},
      {answer("/", 503, ""), 503, "a server error is an answer"},
      {{{"path", "/"}, {"hang", true}}, std::nullopt, "the connection closes without a response"},
      {{{"path", "/"}, {"status", 200}, {"delay_ms", 1500}}, std::nullopt, "slower than the time-out"},
      {{{"path", "/"}, {"status", 201}, {"delay_ms", 100}}, 201, "slow but in time"},
  };
  for (const Row& r : rows) {
    TestServer server(nlohmann::json{{"answers", {r.answer}}});
    auto config = testing::config_for(server.url(), dir.path(), 0);
    config.timeout_ms = 500;
    EXPECT_EQ(usage::send(config, "/alerts", Host::resolve, nlohmann::json::object()), r.status) << r.why;
  }
  auto config = testing::config_for("http://127.0.0.1:" + std::to_string(testing::closed_port()), dir.path(), 0);
  EXPECT_EQ(usage::send(config, "/alerts", Host::resolve, {}), std::nullopt) << "nothing listens";
  config.service_url = "file:///etc";
  EXPECT_EQ(usage::send(config, "/passwd", Host::resolve, {}), std::nullopt) << "only http and https";
}

TEST_F(Transport, ProxyFromTheEnvironmentWithoutLeakingItsPassword) {
  TestServer proxy(nlohmann::json{{"answers", {answer("/alerts", 202, "")}}});
  ASSERT_TRUE(proxy.ok());
  const std::string proxy_url = "http://someone:s3cret-pw@127.0.0.1:" + std::to_string(proxy.port());
  setenv("http_proxy", proxy_url.c_str(), 1);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  const auto config = testing::config_for("http://service.example", dir.path(), 0);
  const auto status = usage::send(config, "/alerts", Host::resolve, nlohmann::json::object());
  // And one that fails through the same proxy.
  auto failing = config;
  failing.timeout_ms = 300;
  setenv("http_proxy", ("http://someone:s3cret-pw@127.0.0.1:" + std::to_string(testing::closed_port())).c_str(), 1);
  const auto none = usage::send(failing, "/alerts", Host::resolve, nlohmann::json::object());
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  unsetenv("http_proxy");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 202);
  EXPECT_FALSE(none.has_value());
  const auto got = proxy.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "http://service.example/alerts") << "the request went through the proxy";
  EXPECT_EQ(got[0].headers.count("proxy-authorization"), 1u);
  EXPECT_EQ(err.find("s3cret"), std::string::npos);
  EXPECT_EQ(out.find("s3cret"), std::string::npos);
  EXPECT_TRUE(err.empty()) << "the transport writes nothing: " << err;
}

}  // namespace
}  // namespace qv::services
