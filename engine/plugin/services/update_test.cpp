#include <gtest/gtest.h>

#include "plugin/services/services_api.h"
#include "plugin/services/state_file.h"
#include "plugin/services/test_server.h"
#include "plugin/services/update.h"

namespace qv::usage {
namespace {

using nlohmann::json;
using services::testing::answer;
using services::testing::noon_ms;
using services::testing::TestServer;

class Update : public ::testing::Test {
 protected:
  void SetUp() override {
    services::testing::no_proxies();
    learn("", "");  // no recorded version
  }
  ServiceConfig config(const TestServer& server, const std::string& version) {
    return services::testing::config_for(server.url(), dir.path(), noon_ms(2025, 12, 10), version);
  }
  int64_t day() const { return services::day_of(noon_ms(2025, 12, 10)); }
  std::string recorded() {
    char buf[32];
    const int32_t has = qv_update_version(buf, sizeof buf);
    return has == 1 ? std::string(buf) : "(none:" + std::string(buf) + ")";
  }
  services::testing::TempDir dir;
};

TEST_F(Update, ANewerVersionForResolve) {
  TestServer server(json{{"answers", {answer("/update.json", 200, R"({"version":"1.5.0","resolve":{"mac":{}}})")}}});
  const auto c = config(server, "1.4.2");
  const uint64_t changes = services::change_count();
  look_for_update(c, Host::resolve, day());
  EXPECT_EQ(recorded(), "1.5.0");
  EXPECT_EQ(services::change_count(), changes + 1) << "the change notification is raised";
  EXPECT_EQ(read(c)["latest"], json({{"day", day()}, {"resolve", "1.5.0"}}));
  const auto got = server.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].path, "/update.json");
  EXPECT_EQ(got[0].headers.at("user-agent"), "QuorvelResolve/1.4.2");
  EXPECT_EQ(got[0].headers.count("x-quorvel-plugin"), 0u);

  look_for_update(c, Host::resolve, day());
  EXPECT_EQ(server.requests().size(), 1u) << "fetched once a day";
}

TEST_F(Update, OtherFamilyThenResolveTheSameDay) {
  TestServer server(json{{"answers", {answer("/update.json", 200, R"({"version":"1.5.0","resolve":{"mac":{}}})")}}});
  const auto c = config(server, "1.4.2");
  look_for_update(c, Host::aftereffects, day());
  EXPECT_EQ(read(c)["latest"], json({{"day", day()}, {"resolve", "1.5.0"}})) << "no adobe member";
  EXPECT_EQ(recorded(), "(none:)");
  look_for_update(c, Host::resolve, day());
  EXPECT_EQ(server.requests().size(), 1u) << "a later resolve process reads the file";
  EXPECT_EQ(recorded(), "1.5.0");
  look_for_update(c, Host::other, day());
  EXPECT_EQ(server.requests().size(), 1u) << "other takes no part";
}

TEST_F(Update, Records) {
  struct Row {
    const char* running;
    nlohmann::json answer;
    std::string recorded;
    bool day_written;
    const char* why;
  } rows[] = {
      {"1.5.0", answer("/", 200, R"({"version":"1.5.0","resolve":{"mac":{}}})"), "(none:)", true, "same version"},
      {"1.10.0", answer("/", 200, R"({"version":"1.9.3","resolve":{"mac":{}}})"), "(none:)", true, "numeric order"},
      {"1.4.2", answer("/", 200, R"({"version":"2.0.0-rc1","resolve":{"mac":{}}})"), "2.0.0-rc1", true, "a suffix"},
      {"1.4.2", answer("/", 200, R"({"version":"2.0","resolve":{"mac":{}}})"), "(none:)", false, "invalid version"},
      {"1.4.2", answer("/", 200, R"({"resolve":{"mac":{}}})"), "(none:)", false, "no version"},
      {"1.4.2", answer("/", 200, R"({"version":"1.5.0","resolve":{"mac":1}})"), "(none:)", true, "mac not an object"},
      {"1.4.2", answer("/", 500, R"({"version":"1.5.0","resolve":{"mac":{}}})"), "(none:)", false, "server error"},
      {"1.4.2", answer("/", 304, ""), "(none:)", false, "not 200"},
      {"", answer("/", 200, R"({"version":"1.5.0","resolve":{"mac":{}}})"), "(none:)", true, "no running version"},
      {"1.4.2", answer("/", 200, R"({"version":"1.5.0-\u001b[2J\nx","resolve":{"mac":{}}})"), "1.5.0-[2Jx", true,
       "the service's text loses its control characters"},
  };
  for (const Row& r : rows) {
    learn("", "");
    services::testing::TempDir folder;
    TestServer server(json{{"answers", {r.answer}}});
    auto c = config(server, r.running);
    c.state_folder = folder.path();
    look_for_update(c, Host::resolve, day());
    EXPECT_EQ(recorded(), r.recorded) << r.why;
    EXPECT_EQ(services::int_equals(services::member(services::member(read(c), "latest"), "day"), day()), r.day_written)
        << r.why;
  }
}

TEST_F(Update, UnreadableRecordIsReportedOncePerDay) {
  TestServer server(json{{"answers", {answer("/update.json", 200, "<html>oops</html>", 2)}},
                         {"default", {{"status", 200}, {"body", ""}}}});
  const auto c = config(server, "1.4.2");
  ASSERT_TRUE(write(c, json{{"latest", {{"day", 3}, {"resolve", "1.0.0"}}}}));
  look_for_update(c, Host::resolve, day());
  look_for_update(c, Host::resolve, day());
  size_t alerts = 0, gets = 0;
  for (const auto& r : server.requests()) {
    if (r.path == "/alerts") {
      ++alerts;
      const json body = json::parse(r.body);
      EXPECT_EQ(body["op"], "plugin_update");
      EXPECT_EQ(body["code"], "LIST_UNREADABLE");
      EXPECT_EQ(body["stage"], "read");
    }
    gets += r.path == "/update.json";
  }
  EXPECT_EQ(gets, 2u) << "the day stays not looked up";
  EXPECT_EQ(alerts, 1u) << "the told list keeps it to one a day";
  EXPECT_EQ(read(c)["latest"], json({{"day", 3}, {"resolve", "1.0.0"}})) << "latest unchanged";
}

TEST_F(Update, NoAnswer) {
  TestServer server(json{{"answers", {{{"path", "/"}, {"status", 200}, {"delay_ms", 1500}}}}});
  auto c = config(server, "1.4.2");
  c.timeout_ms = 300;
  look_for_update(c, Host::resolve, day());
  EXPECT_EQ(recorded(), "(none:)");
  EXPECT_FALSE(read(c).contains("latest"));
}

TEST_F(Update, LearnAndTheExportedCopy) {
  const uint64_t before = services::change_count();
  learn("1.4.2", "10.2.3");
  learn("1.4.2", "10.2.3");
  EXPECT_EQ(services::change_count(), before + 1) << "an unchanged record raises nothing";
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(qv_update_version(buf, 4), 1);
  EXPECT_STREQ(buf, "10.");
  EXPECT_EQ(qv_update_version(nullptr, 100), 1);
  learn("10.2.3", "10.2.3");
  EXPECT_EQ(services::change_count(), before + 2) << "catching up clears the record";
  EXPECT_EQ(qv_update_version(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

}  // namespace
}  // namespace qv::usage
