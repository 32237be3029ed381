/*
 * Runs the daily counting against a local test server and a temporary state folder, then compares
 * the reports that arrived with the state file left behind. Many cases call `note` directly with a
 * fixed noon time, so the test picks the day, week and month itself. Two cases go through
 * `start_services`, `drew` and `advance`, which use process-wide counters and a detached thread;
 * the fixture therefore resets that state before each test. Others let two processes or two
 * threads compete for the state lock, or make the lock impossible to take.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "plugin/services/failures.h"
#include "plugin/services/state_file.h"
#include "plugin/services/test_server.h"
#include "plugin/services/usage.h"

namespace qv::usage {
namespace {

using services::testing::answer;
using services::testing::noon_ms;
using services::testing::TestServer;
using nlohmann::json;

class Usage : public ::testing::Test {
 protected:
  void SetUp() override {
    services::testing::no_proxies();
    // The counters and the start flag outlive a single test. Without the reset, a second test
    // calling `start_services` would skip the start work and see the days counted by the first.
    reset_for_tests();
  }

  // `now` becomes the fixed clock of the configuration, so `drew` sees exactly this time however
  // long the test takes.
  ServiceConfig config(const TestServer& server, int64_t now, const std::string& version = "1.4.2") {
    return services::testing::config_for(server.url(), dir.path(), now, version);
  }
  // Requests to other paths are left out, so the counts below hold even if the daily step asks the
  // server for something else as well.
  std::vector<json> reports(const TestServer& server) {
    std::vector<json> out;
    for (const auto& r : server.requests())
      if (r.path == "/analytics/plugin") out.push_back(json::parse(r.body));
    return out;
  }
  // GoogleTest builds a new fixture object for each test, so each one starts with a state folder
  // of its own.
  services::testing::TempDir dir;
};

TEST_F(Usage, FirstUseOnAMachineWithoutAStateFile) {
  TestServer server(json{{"answers", {answer("/analytics/plugin", 200, "{}")}}});
  const int64_t now = noon_ms(2025, 12, 10);
  const auto c = config(server, now);
  EXPECT_TRUE(note(c, Host::resolve, services::day_of(now)));
  const auto sent = reports(server);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["marks"], json({"install", "month", "day"}));
  // "week" occurs only in this list; the record kept per host holds just the day and the month.
  EXPECT_EQ(sent[0]["all"], json({"install", "month", "week", "day"}));
  EXPECT_EQ(sent[0]["v"], 1);
  EXPECT_EQ(sent[0]["host"], "resolve");
  EXPECT_EQ(sent[0]["platform"], "mac");
  EXPECT_EQ(sent[0]["version"], "1.4.2");
  EXPECT_EQ(sent[0]["id"].get<std::string>().size(), 24u);
  // The exact number of members makes the test fail when something is added to the report
  // unnoticed.
  EXPECT_EQ(sent[0].size(), 9u);

  const int64_t day = services::day_of(now);
  const json state = read(c);
  EXPECT_EQ(state["editors"], json({{"resolve", {{"day", day}, {"month", services::month_of(day)}}}}));
  EXPECT_EQ(state["all"], json({{"day", day},
                                {"week", services::week_of(day)},
                                {"month", services::month_of(day)},
                                {"version", "1.4.2"}}));
  EXPECT_EQ(state["about"], about_text);
  // The accepted report replaced the state that held the id in flight with one without it.
  EXPECT_FALSE(state.contains("sending"));
  // Read as raw text, because parsing would hide differences in spacing.
  std::ifstream in(file_of(c));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, services::compact(state)) << "compact with sorted keys";
  // The lock file stays in the folder after `note` has released the lock.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "usage-test.lock"));
}

// The steps share one state file and build on each other, so their order matters: each expected
// list follows from the days and hosts counted before it.
TEST_F(Usage, MarksOverDaysWeeksMonthsAndHosts) {
  struct Step {
    int y, m, d;
    Host host;
    json marks, all;
    const char* why;
  } steps[] = {
      {2025, 12, 13, Host::resolve, {"install", "month", "day"}, {"install", "month", "week", "day"}, "first use (a Saturday)"},
      {2025, 12, 13, Host::premiere, {"install", "month", "day"}, json::array(), "another host the same day"},
      {2025, 12, 14, Host::resolve, {"day"}, {"day"}, "Sunday: same week and month"},
      {2025, 12, 15, Host::resolve, {"day"}, {"week", "day"}, "Monday starts a week"},
      {2026, 1, 2, Host::resolve, {"month", "day"}, {"month", "week", "day"}, "a new month"},
  };
  TestServer server(json{{"default", {{"status", 200}, {"body", "{}"}}}});
  size_t expected = 0;
  for (const Step& s : steps) {
    const int64_t now = noon_ms(s.y, s.m, s.d);
    EXPECT_TRUE(note(config(server, now), s.host, services::day_of(now))) << s.why;
    const auto sent = reports(server);
    // Each step must add exactly one report, including the second host on a day that is already
    // counted for the first.
    ASSERT_EQ(sent.size(), ++expected) << s.why;
    EXPECT_EQ(sent.back()["marks"], s.marks) << s.why;
    EXPECT_EQ(sent.back()["all"], s.all) << s.why;
  }
  const int64_t now = noon_ms(2026, 1, 2);
  // The same day and host as the last step: `note` finds no "day" mark and returns true before it
  // makes an id or sends anything.
  EXPECT_TRUE(note(config(server, now), Host::resolve, services::day_of(now))) << "already counted";
  EXPECT_EQ(reports(server).size(), expected) << "a counted day sends nothing";
}

TEST_F(Usage, VersionMarks) {
  struct Row {
    const char* stored;
    const char* running;
    bool update;
    const char* kept;
    const char* why;
  } rows[] = {
      {"1.2.3", "1.3.0", true, "1.3.0", "a newer running version"},
      {"2.0.0", "1.9.9", false, "2.0.0", "an older running version keeps the stored one"},
      {"garbage", "1.3.0", false, "1.3.0", "an invalid stored text is replaced"},
      {"1.3.0", "1.3.0", false, "1.3.0", "the same version"},
  };
  TestServer server(json{{"default", {{"status", 200}, {"body", "{}"}}}});
  for (const Row& r : rows) {
    // The stored record lies one day before the counted one. December 10 and 11, 2025 share a week
    // and a month, so "day" and possibly "update" are the only marks expected in `all`.
    const int64_t day0 = services::day_of(noon_ms(2025, 12, 10));
    auto c = config(server, noon_ms(2025, 12, 11), r.running);
    // Removes what the previous row wrote. The new file has no `editors`, so the host looks new
    // and a report goes out in each row.
    std::filesystem::remove(file_of(c));
    ASSERT_TRUE(write(c, json{{"all", {{"day", day0}, {"week", services::week_of(day0)},
                                       {"month", services::month_of(day0)}, {"version", r.stored}}}}));
    EXPECT_TRUE(note(c, Host::resolve, day0 + 1));
    const auto sent = reports(server);
    ASSERT_FALSE(sent.empty());
    const json& all = sent.back()["all"];
    // Searches for the one mark instead of comparing the list, since "day" is in it for all rows.
    EXPECT_EQ(std::find(all.begin(), all.end(), "update") != all.end(), r.update) << r.why;
    EXPECT_EQ(read(c)["all"]["version"], r.kept) << r.why;
  }
}

TEST_F(Usage, RetriesKeepTheIdAndFourHundredGivesUp) {
  // The three answers are used up in order, one for each call of `note` below.
  TestServer server(json{{"answers",
                          {answer("/analytics/plugin", 503, ""), answer("/analytics/plugin", 500, ""),
                           answer("/analytics/plugin", 200, "{}")}}});
  const int64_t now = noon_ms(2025, 12, 10);
  const auto c = config(server, now);
  const int64_t day = services::day_of(now);
  EXPECT_FALSE(note(c, Host::resolve, day)) << "503: try again later";
  // The id is in the file although the report failed, because `note` writes it before sending.
  const json sending = read(c)["sending"];
  EXPECT_EQ(sending["day"], day);
  EXPECT_EQ(sending["host"], "resolve");
  EXPECT_FALSE(note(c, Host::resolve, day)) << "500: try again later";
  EXPECT_TRUE(note(c, Host::resolve, day));
  const auto sent = reports(server);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["id"], sending["id"]);
  EXPECT_EQ(sent[1]["id"], sending["id"]) << "a repeated delivery keeps its id";
  EXPECT_EQ(sent[2]["id"], sending["id"]);
  // Only the 200 answer clears the id; after the 503 and the 500 it had to stay for the next
  // attempt.
  EXPECT_FALSE(read(c).contains("sending"));

  TestServer refusing(json{{"default", {{"status", 400}, {"body", ""}}}});
  // A separate folder, since in the first one the day is already counted and nothing would be
  // sent.
  services::testing::TempDir other;
  auto c2 = services::testing::config_for(refusing.url(), other.path(), now);
  EXPECT_TRUE(note(c2, Host::resolve, day)) << "400: given up for today";
  const json kept = read(c2)["sending"];
  EXPECT_TRUE(kept.is_object()) << "sending stays until an accepted report";
  // One day in milliseconds. The stored `sending` now names the day before, so its id no longer
  // fits and `note` makes a new one.
  c2.fixed_now_ms = now + 86400000;
  EXPECT_TRUE(note(c2, Host::resolve, day + 1));
  const auto refused = refusing.requests();
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_NE(json::parse(refused[0].body)["id"], json::parse(refused[1].body)["id"]) << "the next day gets a new id";
}

TEST_F(Usage, NoAnswerIsTriedAgain) {
  const int64_t now = noon_ms(2025, 12, 10);
  // Nothing listens on this port, so there is no HTTP status at all, which `note` treats like a
  // server error and not like a refusal.
  auto c = services::testing::config_for("http://127.0.0.1:" + std::to_string(services::testing::closed_port()),
                                         dir.path(), now);
  EXPECT_FALSE(note(c, Host::resolve, services::day_of(now)));
  // The answer would be a 200, but it comes after 1500 ms while the client waits only 300 ms.
  TestServer slow(json{{"answers", {{{"path", "/"}, {"status", 200}, {"delay_ms", 1500}}}}});
  c.service_url = slow.url();
  c.timeout_ms = 300;
  EXPECT_FALSE(note(c, Host::resolve, services::day_of(now))) << "a time-out is no answer";
}

TEST_F(Usage, DamagedStateFile) {
  TestServer server(json{{"default", {{"status", 200}, {"body", "{}"}}}});
  const int64_t now = noon_ms(2025, 12, 10);
  const auto c = config(server, now);
  // `note` has not run yet and an `ofstream` does not create folders, so the folder must be made
  // before the first damaged file is written.
  std::filesystem::create_directories(dir.path());
  // Three kinds of damage: an object cut off in the middle, valid JSON that is not an object, and
  // bytes that are not JSON.
  for (const char* damage : {"{\"editors\": {\"resolve\": ", "[1,2,3]", "\x01\x02garbage"}) {
    std::ofstream(file_of(c), std::ios::trunc) << damage;
    EXPECT_TRUE(note(c, Host::resolve, services::day_of(now))) << damage;
    const auto sent = reports(server);
    ASSERT_FALSE(sent.empty());
    // The loop stays on the same day, yet "install" comes back each time: a damaged file counts as
    // no state, so what was counted before is lost.
    EXPECT_EQ(sent.back()["marks"], json({"install", "month", "day"})) << damage;
    EXPECT_TRUE(read(c).is_object()) << "rewritten whole: " << damage;
  }
}

TEST_F(Usage, UnknownMembersAreKept) {
  TestServer server(json{{"default", {{"status", 200}, {"body", "{}"}}}});
  const int64_t now = noon_ms(2025, 12, 10);
  const auto c = config(server, now);
  // Neither member belongs to the daily count. Both must survive, because `note` changes a copy of
  // the stored state instead of building a new one.
  ASSERT_TRUE(write(c, json{{"later", {{"x", 1}}}, {"failed", {{"day", 1}, {"codes", json::array()}}}}));
  EXPECT_TRUE(note(c, Host::resolve, services::day_of(now)));
  EXPECT_EQ(read(c)["later"], json({{"x", 1}}));
  EXPECT_TRUE(read(c).contains("failed"));
}

TEST_F(Usage, TwoProcessesCountOnce) {
  // The delay keeps the first process inside its send while the second waits for the lock. If the
  // lock were released before sending, both would report.
  TestServer server(json{{"default", {{"status", 200}, {"body", "{}"}, {"delay_ms", 300}}}});
  const int64_t now = noon_ms(2025, 12, 10);
  const auto c = config(server, now);
  const int64_t day = services::day_of(now);
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    // `_exit` skips destructors and exit handlers, so the child does not clean up the folder and
    // server it shares with the parent. The exit code carries the result of `note`.
    if (child == 0) _exit(note(c, Host::resolve, day) ? 0 : 1);
  }
  for (pid_t child : children) {
    int status = -1;
    waitpid(child, &status, 0);
    // Both must succeed: `note` returns true for the process that counted the day and for the one
    // that found it counted.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(reports(server).size(), 1u) << "the second process finds the day counted";
}

// Threads need a case of their own, because some file locks, such as POSIX record locks, belong to
// the whole process and would not hold back a second thread.
TEST_F(Usage, TwoThreadsCountOnce) {
  TestServer server(json{{"default", {{"status", 200}, {"body", "{}"}, {"delay_ms", 200}}}});
  const int64_t now = noon_ms(2025, 12, 10);
  const auto c = config(server, now);
  bool a = false, b = false;
  std::thread ta([&] { a = note(c, Host::premiere, services::day_of(now)); });
  std::thread tb([&] { b = note(c, Host::premiere, services::day_of(now)); });
  ta.join();
  tb.join();
  // The results are read only after both joins, so the two threads have finished writing them.
  EXPECT_TRUE(a && b);
  EXPECT_EQ(reports(server).size(), 1u);
}

TEST_F(Usage, ReportIds) {
  for (int i = 0; i < 20; ++i) {
    const std::string id = new_report_id();
    ASSERT_EQ(id.size(), 24u);
    for (char ch : id)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_') << id;
  }
  // Two ids of 144 random bits practically never match, so equal ones would mean the random source
  // is not being used.
  EXPECT_NE(new_report_id(), new_report_id());
}

// Reports settling without end, so that only the time limit in `advance` can let the day through.
class SettlingAccess : public services::AccountAccess {
 public:
  Result<services::AccessAnswer> get(const std::string&) override {
    return make_error(ErrorKind::io, "unused");
  }
  std::string web_app_address() const override { return {}; }
  bool settling() const override { return true; }
};

TEST_F(Usage, DrawnFramesStartOneDailyThread) {
  TestServer server(json{{"default", {{"status", 200}, {"body", "{}"}}}});
  const int64_t first = noon_ms(2025, 12, 10);
  auto c = config(server, first);
  c.access = std::make_shared<SettlingAccess>();
  // `drew` returns at once while the started flag is unset, so this frame leaves no trace in the
  // counters.
  drew();
  EXPECT_EQ(counters().drew.load(), -1) << "nothing before the start call";
  start_services(c);
  drew();
  const int64_t day = services::day_of(first);
  EXPECT_EQ(counters().drew.load(), day);
  EXPECT_EQ(counters().drew_at.load(), first);
  EXPECT_EQ(counters().next.load(), first + 1000) << "settling: checked again a second later";
  EXPECT_EQ(counters().counted.load(), -1);
  // Calls `advance` with chosen times instead of moving the clock; the counters alone decide what
  // happens.
  advance(first + 500);
  EXPECT_EQ(counters().next.load(), first + 1000) << "earlier than the next check: nothing";
  // 29999 ms after the first frame is still within the limit, so the next check moves to 29999 +
  // 1000 = 30999 ms.
  advance(first + 29999);
  EXPECT_EQ(counters().counted.load(), -1) << "still within 30 seconds";
  EXPECT_EQ(counters().next.load(), first + 30999);
  // The settling limit has passed, but `next` stands at 30999 ms and ends the call before the
  // limit is looked at.
  advance(first + 30000);
  EXPECT_EQ(counters().counted.load(), -1) << "less than a second after the last check";
  advance(first + 30999);
  EXPECT_EQ(counters().counted.load(), day) << "past 30 seconds the day counts while still settling";
  // `counted` already equals the day, so this call must not start a second thread.
  advance(first + 40000);
  server.wait_for(1);
  // Gives an unwanted second report time to arrive; without the pause the count could be checked
  // too early to notice it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(reports(server).size(), 1u) << "one daily thread per day";
}

TEST_F(Usage, AFailedAttemptWaitsTenMinutes) {
  TestServer server(json{{"answers", {answer("/analytics/plugin", 503, "")}},
                         {"default", {{"status", 200}, {"body", "{}"}}}});
  const int64_t first = noon_ms(2025, 12, 10);
  start_services(config(server, first));
  drew();
  server.wait_for(1);
  // The detached thread cannot be joined, and the server sees the request before the thread has
  // handled the answer. The loop polls for up to 100 times 20 ms, about two seconds.
  for (int i = 0; i < 100 && counters().counted.load() != -1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(counters().counted.load(), -1);
  EXPECT_EQ(counters().next.load(), first + 600000);
  // One millisecond before the retry is due nothing may start.
  advance(first + 599999);
  EXPECT_EQ(counters().counted.load(), -1);
  advance(first + 600000);
  // Can be checked without waiting, because `advance` claims the day before it starts the thread.
  EXPECT_EQ(counters().counted.load(), services::day_of(first));
  const auto got = server.wait_for(2);
  // Counts only the usage reports, since other requests of the daily step may be among those
  // received.
  size_t analytics = 0;
  for (const auto& r : got) analytics += r.path == "/analytics/plugin";
  EXPECT_EQ(analytics, 2u);
}

}  // namespace
}  // namespace qv::usage

namespace qv::usage {
namespace {

TEST(StateLock, UnavailableLockGivesFalseAndDropsReports) {
  services::testing::no_proxies();
  TestServer server(json{{"default", {{"status", 200}, {"body", "{}"}}}});
  services::testing::TempDir dir;
  // The temporary stream closes at the end of the statement, so the file exists before it is used
  // as a parent folder below.
  std::ofstream(dir.path() / "plain-file") << "x";
  const int64_t now = noon_ms(2025, 12, 10);
  // The state folder would lie beneath a plain file, so creating it fails whatever rights the test
  // runs with.
  auto c = services::testing::config_for(server.url(), dir.path() / "plain-file" / "state", now);
  EXPECT_EQ(hold(c), nullptr) << "the folder cannot be made";
  EXPECT_FALSE(note(c, Host::resolve, services::day_of(now))) << "tried again later";
  // The failure report needs the lock as well; without it the report is dropped instead of sent.
  failed(c, Host::resolve, "plugin_render", "ENGINE", "render", json::object());
  EXPECT_TRUE(server.requests().empty()) << "nothing is sent without the lock";
}

}  // namespace
}  // namespace qv::usage
