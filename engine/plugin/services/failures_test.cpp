/*
 * Exercises failure reporting from the text-to-code table up to the JSON that reaches a local test
 * server. The plain tests check pure functions by table; the fixture tests send real requests with
 * the clock fixed at noon, so that the day under test cannot change midway. Tests that call
 * failed() run on the test's own thread and depend on the state file alone. Those that use the
 * entry points also pass the per-process told set and a detached thread, so they must wait for
 * requests and cannot rely on their order.
 */
#include <thread>

#include <gtest/gtest.h>

#include "plugin/services/failures.h"
#include "plugin/services/fault_hook.h"
#include "plugin/services/services_api.h"
#include "plugin/services/state_file.h"
#include "plugin/services/test_server.h"
#include "plugin/services/usage.h"

namespace qv::usage {
namespace {

using nlohmann::json;
using services::testing::answer;
using services::testing::noon_ms;
using services::testing::TestServer;

// Each row pins a fragment, its case rule or its place in the table. "GPU said OutOfMemory" is
// lowered before the search and matches, while "No adapter" is searched for as it stands and falls
// to ENGINE. The "internal error" rows expect PANIC, which holds only while this thread has no
// recorded fault.
TEST(CodeOf, EngineFailureTexts) {
  struct Row {
    const char* text;
    const char* code;
    const char* why;
  } rows[] = {
      {"no adapter found", "NO_GPU", "row 1"},
      {"No adapter", "ENGINE", "row 1 is case-sensitive"},
      {"no device was given", "GPU_REFUSED", "row 2"},
      {"GPU said OutOfMemory", "GPU_MEMORY", "any case"},
      {"GPU device lost in readback", "GPU_LOST", "row 4 comes before row 12"},
      {"the Device Is Lost", "GPU_LOST", "any case"},
      {"the frame exceeds GPU storage", "FRAME_TOO_LARGE", "row 5"},
      {"the clip's frame 3: the host gave no picture (-2)", "HOST_FRAME", "row 6"},
      {"the clip's frame 9: a frame past the clip", "HOST_FRAME", "row 6"},
      {"null input pointer", "HOST_BUFFER", "row 7"},
      {"input buffer is smaller than the frame", "HOST_BUFFER", "row 7"},
      {"foo is not a plugin effect", "EFFECT_UNKNOWN", "row 8"},
      {"unknown channel order 7", "EFFECT_UNKNOWN", "row 8"},
      {"the song's analysis /a.json cannot be read: gone", "SOUND_FILE", "row 9"},
      {"the sound x", "SOUND_FILE", "row 9 with its space"},
      {"the soundtrack", "ENGINE", "no space after 'the sound'"},
      {"a reaction wrote nothing", "SOUND_MOVE", "row 10"},
      {"the stack is not an array", "STACK_UNREADABLE", "row 11"},
      {"upload map failed", "GPU_COPY", "row 12"},
      {"the SHADER failed", "GPU_REFUSED_DRAW", "row 13 in any case"},
      {"Validation error", "GPU_REFUSED_DRAW", "row 13"},
      {"something else", "ENGINE", "no row"},
      {"internal error", "PANIC", "the bare words are 14 bytes, longer than 13"},
      {"internal error: the engine stopped", "PANIC", "no recorded fault"},
  };
  // `why` is printed on a mismatch, so a failing row names the rule it covers.
  for (const Row& r : rows) {
    EXPECT_EQ(code_of(r.text), r.code) << r.text << ": " << r.why;
  }
}

// The last three rows guard the exact comparison: "GPU_REFUSED_DRAW" merely begins like a known
// code, and "gpu_lost" is a reason word in the wrong case for a code, so both give "other".
TEST(CodeOf, Reasons) {
  struct Row {
    const char* code;
    const char* reason;
  } rows[] = {
      {"NO_GPU", "gpu_unavailable"},   {"GPU_START", "gpu_unavailable"}, {"GPU_REFUSED", "gpu_unavailable"},
      {"GPU_LOST", "gpu_lost"},        {"GPU_MEMORY", "memory"},         {"SAVE_FAILED", "storage"},
      {"EFFECT_UNKNOWN", "unsupported"}, {"FRAME_TOO_LARGE", "unsupported"}, {"SERVER_DOWN", "network"},
      {"GPU_REFUSED_DRAW", "other"},   {"PANIC_USAGE_1", "other"},       {"gpu_lost", "other"},
  };
  for (const Row& r : rows) EXPECT_EQ(reason_of(r.code), r.reason) << r.code;
}

// Googletest builds a new fixture object for each test, so each has its own TempDir, and a told
// list that one test writes to its state file does not silence the next.
class Failures : public ::testing::Test {
 protected:
  // The tests share one fixed date, and the told set lives as long as the process, so the reset
  // has to come before each test.
  void SetUp() override {
    services::testing::no_proxies();
    reset_for_tests();
  }
  // The path filter runs after the wait, so the result can hold fewer than `n` entries when other
  // requests arrive too. Callers therefore check the size before they index into it.
  std::vector<json> alerts(const TestServer& server, size_t n) {
    std::vector<json> out;
    for (const auto& r : server.wait_for(n))
      if (r.path == "/alerts") out.push_back(json::parse(r.body));
    return out;
  }
  services::testing::TempDir dir;
};

// Calls failed() directly, which bypasses first_today; the second call can be stopped only by the
// list that the first one wrote to the state file.
TEST_F(Failures, ReportBodyAndTheDailyToldList) {
  TestServer server(json{{"default", {{"status", 201}, {"body", ""}}}});
  const int64_t now = noon_ms(2025, 12, 10);
  const auto c = services::testing::config_for(server.url(), dir.path(), now);
  // "gpu" is passed at the top level here and expected under "ctx" in the body, while "effect" and
  // "effects" stay where they are.
  failed(c, Host::resolve, "plugin_render", "GPU_LOST", "render",
         json{{"gpu", {{"vendor", "apple"}}}, {"effect", nullptr}, {"effects", {"ascii", "dither"}}});
  failed(c, Host::resolve, "plugin_render", "GPU_LOST", "render", json::object());
  const auto sent = alerts(server, 1);
  ASSERT_EQ(sent.size(), 1u) << "told once a day";
  EXPECT_EQ(sent[0], json({{"v", 3},
                           {"op", "plugin_render"},
                           {"code", "GPU_LOST"},
                           {"stage", "render"},
                           {"reason", "gpu_lost"},
                           {"ctx", {{"gpu", {{"vendor", "apple"}}}}},
                           {"effect", nullptr},
                           {"effects", {"ascii", "dither"}}}));
  const int64_t day = services::day_of(now);
  EXPECT_EQ(read(c)["failed"], json({{"day", day}, {"codes", {"plugin_render:GPU_LOST"}}}));

  auto next_day = c;
  // 86400000 ms is 24 * 60 * 60 * 1000, one day, so noon becomes the next noon and day_of rises by
  // one. The stored day no longer matches, and the same tag is sent again.
  next_day.fixed_now_ms = now + 86400000;
  failed(next_day, Host::resolve, "plugin_render", "GPU_LOST", "render", json::object());
  EXPECT_EQ(alerts(server, 2).size(), 2u) << "a new day tells again";
  EXPECT_EQ(read(c)["failed"], json({{"day", day + 1}, {"codes", {"plugin_render:GPU_LOST"}}}))
      << "the old day's list is replaced";
}

// Three calls with one tag make two requests. The 503 is not recorded, so the second call sends
// again; it gets the default 404, which is below 500 and is recorded; the third call finds the tag
// and stays silent.
TEST_F(Failures, ServerErrorsLeaveTheTagUntold) {
  TestServer server(json{{"answers", {answer("/alerts", 503, "")}}, {"default", {{"status", 404}, {"body", ""}}}});
  const auto c = services::testing::config_for(server.url(), dir.path(), noon_ms(2025, 12, 10));
  failed(c, Host::resolve, "plugin_sound", "SONG_STOPPED", "analyse", json::object());
  EXPECT_FALSE(read(c).contains("failed")) << "503: not recorded";
  failed(c, Host::resolve, "plugin_sound", "SONG_STOPPED", "analyse", json::object());
  EXPECT_EQ(read(c)["failed"]["codes"], json({"plugin_sound:SONG_STOPPED"})) << "404 is below 500";
  failed(c, Host::resolve, "plugin_sound", "SONG_STOPPED", "analyse", json::object());
  EXPECT_EQ(server.requests().size(), 2u);
}

// One call through each of three entry points, with arguments that would be reported if the
// services had started.
TEST_F(Failures, NothingBeforeTheStartCall) {
  TestServer server(json{{"default", {{"status", 200}, {"body", ""}}}});
  engine_failed("render", "device lost", true, "Apple M2", {"ascii"});
  qv_usage_failed("plugin_render", "HOST_LACKS", "host");
  sound_failed("SONG_STOPPED", "analyse");
  // A report would come from a detached thread that nothing can join, so the check has to give it
  // time to arrive before it looks for silence.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(server.requests().empty());
}

// Four calls give three reports, since the first two share the tag plugin_render:GPU_LOST. The
// others cover the two remaining areas that engine_failed can choose.
TEST_F(Failures, EngineFailures) {
  TestServer server(json{{"default", {{"status", 200}, {"body", ""}}}});
  start_services(services::testing::config_for(server.url(), dir.path(), noon_ms(2025, 12, 10)));
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back("fx" + std::to_string(i));
  // The text alone would give SOUND_FILE; `lost` must win, which also keeps the area at
  // plugin_render. Ten ids go in, so that the cut to eight shows: the last one sent is "fx7".
  engine_failed("render", "the song's analysis x is not JSON: y", true, "AMD Radeon Pro 5500M", ten);
  engine_failed("render", "device lost", true, "Apple M2", {"ascii"});  // same tag the same day
  engine_failed("set", "the song's analysis x is not JSON: y", false, "Apple M2", {"ascii"});
  engine_failed("gpu", "no adapter", false, "", {});
  const auto sent = alerts(server, 3);
  ASSERT_EQ(sent.size(), 3u);
  // Each report has its own thread, so arrival order is open; keying by area and code makes the
  // checks independent of it.
  std::map<std::string, json> by_code;
  for (const auto& s : sent) by_code[s["op"].get<std::string>() + ":" + s["code"].get<std::string>()] = s;
  const json& lost = by_code["plugin_render:GPU_LOST"];
  EXPECT_EQ(lost["ctx"], json({{"gpu", {{"vendor", "amd"}}}})) << "lost wins over the text";
  // Null because the list holds eight ids rather than exactly one.
  EXPECT_EQ(lost["effect"], nullptr);
  EXPECT_EQ(lost["effects"].size(), 8u);
  EXPECT_EQ(lost["effects"][7], "fx7");
  EXPECT_EQ(by_code["plugin_sound:SOUND_FILE"]["effect"], "ascii") << "one enabled step";
  EXPECT_EQ(by_code["plugin_sound:SOUND_FILE"]["stage"], "set");
  EXPECT_EQ(by_code["plugin_start:NO_GPU"]["effects"], json::array());
  EXPECT_EQ(by_code["plugin_start:NO_GPU"]["ctx"]["gpu"]["vendor"], "other");
}

// Both separators count on every platform: in "mixed/dir\bird.gif" the backslash comes last, so
// "bird.gif" remains. In "/home/me/" the last separator is the final character, which leaves an
// empty name. The lone byte e9 is not valid UTF-8 and becomes U+FFFD, the bytes ef bf bd.
TEST(AssetReportName, NoFoldersLeaveTheMachine) {
  const std::string font = "own-" + std::string(64, 'a');
  struct Row {
    std::string name;
    std::string sent;
    const char* why;
  } rows[] = {
      {font, font, "a font asset is its name"},
      {std::string(64, 'F'), std::string(64, 'F'), "an image asset id"},
      {"/home/me/Pictures/cat.png", "cat.png", "a path keeps only its file name"},
      {"C:\\Users\\me\\dog.jpg", "dog.jpg", "backslash folders too"},
      {"mixed/dir\\bird.gif", "bird.gif", "the last separator of either kind"},
      {"/home/me/", "", "a folder alone gives nothing"},
      {"caf\xe9.png", "caf\xef\xbf\xbd.png", "invalid UTF-8 is replaced"},
  };
  for (const Row& r : rows) EXPECT_EQ(asset_report_name(r.name), r.sent) << r.why;
}

// The order of the calls is the test. The first two must claim nothing, or the third would be
// silenced; the third claims the tag, and the fourth is dropped although its effect differs,
// because a tag holds only area and code.
TEST_F(Failures, MissingAssetsAreToldOnceADayWithoutPaths) {
  TestServer server(json{{"default", {{"status", 200}, {"body", ""}}}});
  const std::string font = "own-" + std::string(64, 'b');
  asset_missing("glyphStudio", {font});  // before the start call: nothing
  start_services(services::testing::config_for(server.url(), dir.path(), noon_ms(2025, 12, 10)));
  asset_missing("glyphStudio", {"", "/"});  // no usable name: nothing, and the day's report is not used up
  asset_missing("glyphStudio", {font, "/Users/me/Pictures/cat.png"});
  asset_missing("contourMap", {"own-" + std::string(64, 'c')});  // same area and code the same day
  const auto sent = alerts(server, 1);
  // alerts() can return as soon as the first request is in; the pause gives a wrongly sent second
  // one time to show up in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(server.requests().size(), 1u);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], json({{"v", 3},
                           {"op", "plugin_render"},
                           {"code", "ASSET_MISSING"},
                           {"stage", "render"},
                           {"reason", "other"},
                           {"ctx", json::object()},
                           {"effect", "glyphStudio"},
                           {"effects", {"glyphStudio"}},
                           {"missing", {font, "cat.png"}}}));
  // Searches the raw body, so a folder name would be found in whichever member it slipped into.
  EXPECT_EQ(server.requests()[0].body.find("/Users"), std::string::npos);
}

TEST_F(Failures, InternalFaultCodeOnTheFailingThread) {
  TestServer server(json{{"default", {{"status", 200}, {"body", ""}}}});
  start_services(services::testing::config_for(server.url(), dir.path(), noon_ms(2025, 12, 10)));
  // Goes through the installed hook and leaves PANIC_MOVES_88 in this thread's slot. engine_failed
  // must follow on the same thread, because the slot is thread-local.
  fault_at("src/moves.cpp", 88);
  engine_failed("render", "internal error: boom", false, "", {});
  const auto sent = alerts(server, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["code"], "PANIC_MOVES_88");
}

// Checks both sides of each length limit: 65 and 25 characters are refused, while the last call,
// with a code and a ctx at the limits of 64 and 24, is sent.
TEST_F(Failures, HostSideReportsAreChecked) {
  TestServer server(json{{"default", {{"status", 200}, {"body", ""}}}});
  start_services(services::testing::config_for(server.url(), dir.path(), noon_ms(2025, 12, 10)));
  struct Row {
    const char* area;
    const char* code;
    const char* ctx;
    const char* why;
  } ignored[] = {
      {"plugin_render", "HOST_LACKS", "Host", "capital letter in ctx"},
      {"plugin_render", "HOST_LACKS", "", "empty ctx"},
      {"plugin_render", "HOST_LACKS", nullptr, "null ctx"},
      {"plugin_render", "HOST_LACKS", "abcdefghijklmnopqrstuvwxy", "25-character ctx"},
      {"plugin_render", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "host", "65-character code"},
      {"plugin_render", "host_lacks", "host", "lower-case code"},
      {"plugin_other", "HOST_LACKS", "host", "area outside the list"},
      {nullptr, "HOST_LACKS", "host", "null area"},
  };
  // Run before the good calls on purpose: several rows use plugin_render and HOST_LACKS, so a
  // refused call that claimed its tag would silence the valid one below.
  for (const Row& r : ignored) qv_usage_failed(r.area, r.code, r.ctx);
  qv_usage_failed("plugin_designer", "PAGE_LOAD", "open");
  qv_usage_failed("plugin_render", "HOST_LACKS", "host");
  qv_usage_failed("plugin_render", "HOST_LACKS", "host");
  qv_usage_failed("plugin_designer", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "abcdefghijklmnopqrstuvwx");
  const auto sent = alerts(server, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Four valid calls, of which the repeated HOST_LACKS is dropped, leave three requests.
  ASSERT_EQ(server.requests().size(), 3u);
  std::set<std::string> tags;
  for (const auto& s : sent) {
    tags.insert(s["op"].get<std::string>() + ":" + s["code"].get<std::string>());
    // The third argument travels as "stage", so "ctx" stays an empty object.
    EXPECT_EQ(s["ctx"], json::object());
    EXPECT_FALSE(s.contains("effects"));
  }
  EXPECT_TRUE(tags.count("plugin_render:HOST_LACKS"));
  EXPECT_TRUE(tags.count("plugin_designer:PAGE_LOAD"));
}

// Starts the services through the C interface with a token in the environment, then searches
// request bodies, header values and the state file for it.
TEST_F(Failures, SoundJobsAndTheCredentialStaysOut) {
  TestServer server(json{{"default", {{"status", 200}, {"body", ""}}}});
  setenv("QUORVEL_ACCOUNT_TOKEN", "tok-very-secret", 1);
  QvServiceConfig c{};
  const std::string url = server.url();
  const std::string folder = dir.path().string();
  // Kept in a named string because `c` holds bare pointers; a temporary would be gone before
  // qv_services_start reads it.
  const std::string update_url = url + "/update.json";
  c.service_url = url.c_str();
  c.update_url = update_url.c_str();
  c.state_folder = folder.c_str();
  c.environment = "test";
  c.version = "1.4.2";
  c.has_fixed_now = 1;
  c.fixed_now_ms = noon_ms(2025, 12, 10);
  c.timeout_ms = 2000;
  ASSERT_EQ(qv_services_start(&c), 0);
  // The environment belongs to the whole process, so the token is removed before later tests run.
  unsetenv("QUORVEL_ACCOUNT_TOKEN");
  sound_failed("VOICE_DOWNLOAD", "voice");
  qv_usage_drew();
  // Waits for two requests, so that the search covers the usage call as well as the failure
  // report.
  const auto got = server.wait_for(2);
  ASSERT_GE(got.size(), 2u);
  for (const auto& r : got) {
    EXPECT_EQ(r.body.find("tok-very-secret"), std::string::npos);
    for (const auto& [k, v] : r.headers) EXPECT_EQ(v.find("tok-very-secret"), std::string::npos) << k;
  }
  const auto config = services::config();
  ASSERT_TRUE(config);
  EXPECT_EQ(services::compact(read(*config)).find("tok-very-secret"), std::string::npos);
}

}  // namespace
}  // namespace qv::usage
