/*
 * Runs the saved-looks refresh against a local test server and checks what the exported functions
 * report afterwards. A typical test scripts the server's answers, stores a configuration that
 * points at it, starts a refresh, polls until it is no longer busy, and then reads state, names
 * and layers. The list and the configuration are process-wide, so the fixture forgets the list
 * before each test, and the tests that loop over rows forget it again for each row. A fake
 * conversion takes the place of the real one, so the expected layers can be read straight off the
 * items' JSON.
 */
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "plugin/services/account_access.h"
#include "plugin/services/looks_list.h"
#include "plugin/services/services_api.h"
#include "plugin/services/test_server.h"

namespace qv::looks {
namespace {

using nlohmann::json;
using services::testing::answer;
using services::testing::TestServer;

// Stand-in conversion: one layer per text of the state's "fx".
Conversion fake_conversion() {
  Conversion c;
  c.layers_from_state = [](const json& state) {
    LayersAndNotes out;
    // A state without an "fx" array gives no layers, and so does an empty array. The tests use the
    // latter for items that the list must leave out.
    if (state.contains("fx") && state["fx"].is_array())
      for (const auto& id : state["fx"]) out.layers.push_back(Layer{id.get<std::string>(), "house", {}, {}, true});
    if (state.contains("note")) out.notes.push_back(state["note"].get<std::string>());
    return out;
  };
  // One line per layer, then one per note, each closed by a newline. ExportedCopies derives its
  // buffer sizes from exactly this form.
  c.layers_text = [](const std::vector<Layer>& layers, const std::vector<std::string>& notes) {
    std::string text;
    for (const auto& l : layers) text += "L\t" + l.id + "\n";
    for (const auto& n : notes) text += "N\t" + n + "\n";
    return text;
  };
  return c;
}

// `updated` is a JSON value rather than an integer so that a test can pass 1.5. The braces make
// the default `fx` an array with one text, so an item has one layer unless the test says
// otherwise.
json item(const std::string& name, json updated, json fx = json{"ascii"}) {
  return {{"name", name}, {"updatedAt", updated}, {"state", {{"fx", fx}}}};
}

// `next` is a JSON value so that a test can send "9" or 2.5 as nextSince. Starting from
// json::array() keeps the items of an empty page as [], where a default-constructed value would be
// written as null.
std::string page(const std::vector<json>& items, bool more, json next) {
  json list = json::array();
  for (const auto& i : items) list.push_back(i);
  return json{{"items", list}, {"hasMore", more}, {"nextSince", next}}.dump();
}

class Looks : public ::testing::Test {
 protected:
  void SetUp() override {
    services::testing::no_proxies();
    set_conversion(fake_conversion());
    forget();
  }
  // The token lives in the environment of the whole process. Left behind, it would sign in
  // SignedOutAndNoConfig and take precedence over the file in AccountFileIsUsedOnlyWhenPrivate.
  void TearDown() override { unsetenv("QUORVEL_ACCOUNT_TOKEN"); }

  // Signs in through the environment and replaces the stored configuration, so a test can call it
  // again to move to another server. The short time-out bounds the row of Failures whose server
  // hangs. Tests that need the environment token absent build their configuration by hand instead.
  void use(const TestServer& server, int64_t timeout_ms = 2000) {
    setenv("QUORVEL_ACCOUNT_TOKEN", "tok-abc", 1);
    services::AccessSettings a;
    a.service_url = server.url();
    a.version = "1.4.2";
    a.timeout_ms = timeout_ms;
    auto c = services::testing::config_for(server.url(), dir.path(), 0);
    c.access = services::make_account_access(a);
    services::store(c);
  }
  // Starts a refresh and waits for its end.
  void refresh_and_wait() {
    // While a refresh is already running this call does nothing, and the loop then waits for the
    // running one. BusyWhileReadingAndOneRefreshAtATime relies on that.
    qv_looks_refresh();
    // Generous: a loaded machine answers loopback requests slowly.
    for (int i = 0; i < 6000 && qv_looks_busy() == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(qv_looks_busy(), 0) << "the refresh ended within a minute";
  }
  // The number is the count of looks, or -1 while no read has succeeded since the list was last
  // forgotten. The text is empty when there is nothing to tell the user.
  std::pair<int32_t, std::string> state() {
    char buf[512];
    const int32_t n = qv_looks_state(buf, sizeof buf);
    return {n, buf};
  }
  std::string name(int32_t i) {
    char buf[256];
    return qv_looks_name(i, buf, sizeof buf) == 0 ? std::string(buf) : "(none)";
  }
  services::testing::TempDir dir;
};

// Each nextSince becomes the `since` of the next request: 0, then 7, then 12. The answers' paths
// end in "&" to close the number, so that an answer for since=1 would not also fit since=12.
TEST_F(Looks, PagesUntilTheServiceHasNoMore) {
  TestServer server(json{{"answers",
                          {answer("/presets?since=0&", 200, page({item("One", 5)}, true, 7)),
                           answer("/presets?since=7&", 200, page({item("Two", 9)}, true, 12)),
                           answer("/presets?since=12&", 200, page({item("Three", 1)}, false, 20))}}});
  use(server);
  EXPECT_EQ(state(), std::make_pair(-1, std::string())) << "before any refresh";
  refresh_and_wait();
  const auto got = server.requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].path, "/presets?since=0&limit=200");
  EXPECT_EQ(got[1].path, "/presets?since=7&limit=200");
  EXPECT_EQ(got[2].path, "/presets?since=12&limit=200");
  EXPECT_EQ(got[0].headers.at("authorization"), "Bearer tok-abc");
  EXPECT_EQ(state(), std::make_pair(3, std::string()));
  // The order follows updatedAt (9, 5, 1) across all pages, not the order in which the pages
  // arrived.
  EXPECT_EQ(name(0), "Two") << "newest first";
  EXPECT_EQ(name(1), "One");
  EXPECT_EQ(name(2), "Three");
}

TEST_F(Looks, PagingStops) {
  // Each first page claims that more follows, except the garbage one, so the count of requests
  // shows what ended the paging. In the first row since=0 yields 5 and since=5 yields 5 again, so
  // a third request is never sent although hasMore is true.
  struct Row {
    json answers;
    size_t requests;
    const char* why;
  } rows[] = {
      {{answer("/presets", 200, page({item("A", 1)}, true, 5)), answer("/presets", 200, page({item("B", 1)}, true, 5))},
       2, "a nextSince that does not grow ends the paging"},
      {{answer("/presets", 200, page({item("A", 1)}, true, "9"))}, 1, "a nextSince that is not an integer"},
      {{answer("/presets", 200, page({item("A", 1)}, true, 2.5))}, 1, "a floating nextSince"},
      {{answer("/presets", 200, "not json at all")}, 1, "a garbage body ends the paging with no items"},
  };
  for (const Row& r : rows) {
    forget();
    // The default answer is a valid, empty last page. A request too many is therefore answered
    // normally and shows up in the count alone.
    TestServer server(json{{"answers", r.answers}, {"default", {{"status", 200}, {"body", page({}, false, 0)}}}});
    use(server);
    refresh_and_wait();
    EXPECT_EQ(server.requests().size(), r.requests) << r.why;
  }
}

TEST_F(Looks, AtMostFiftyRequests) {
  // Sixty pages are on offer, each with a growing nextSince and hasMore set, so that only
  // max_requests can end the paging. Requests since=0 to since=49 are sent, one look each, which
  // gives the 50 looks expected below.
  json answers = json::array();
  for (int i = 0; i < 60; ++i)
    answers.push_back(answer("/presets?since=" + std::to_string(i) + "&", 200,
                             page({item("L" + std::to_string(i), i)}, true, i + 1)));
  TestServer server(json{{"answers", answers}});
  use(server);
  refresh_and_wait();
  EXPECT_EQ(server.requests().size(), 50u);
  EXPECT_EQ(state().first, 50) << "the items so far are kept";
}

TEST_F(Looks, Failures) {
  // `text` is what the user sees after the failure. In the row with control characters, dropping
  // the newline, the escape and the tab leaves the 15 characters "Badnews[2Jtoday", so 185
  // exclamation marks fill the message up to its cap of 200.
  struct Row {
    json answer;
    std::string text;
    const char* why;
  } rows[] = {
      {answer("/presets", 401, R"({"error":{"message":"expired"}})"), "Sign in again to see your looks.", "401"},
      {answer("/presets", 500, R"({"error":{"message":"Down for maintenance"}})"), "Down for maintenance",
       "the service's own message"},
      {answer("/presets", 503, R"({"error":{"message":""}})"), "", "an empty message is still a string"},
      {answer("/presets", 500, R"({"error":{"message":7}})"), unreadable_text, "not a string"},
      {answer("/presets", 502, "<html>"), unreadable_text, "not JSON"},
      {answer("/presets", 403, R"({"error":"nope"})"), unreadable_text, "error is not an object"},
      {answer("/presets", 500, json{{"error", {{"message", "Bad\nnews\x1b[2J\ttoday" + std::string(1000, '!')}}}}.dump()),
       "Badnews[2Jtoday" + std::string(200 - 15, '!'), "controls dropped, length capped"},
      {{{"path", "/presets"}, {"hang", true}}, services::unreachable_text, "no answer"},
  };
  for (const Row& r : rows) {
    forget();
    // A good read comes first, so that the list holds one look for the failure to endanger.
    // Afterwards the count must still be 1 while the text has changed to the row's.
    TestServer first(json{{"answers", {answer("/presets", 200, page({item("Kept", 1)}, false, 0))}}});
    use(first);
    refresh_and_wait();
    ASSERT_EQ(state().first, 1);
    TestServer server(json{{"answers", {r.answer}}});
    use(server);
    refresh_and_wait();
    EXPECT_EQ(state(), std::make_pair(1, r.text)) << r.why << ": a failure keeps the looks";
  }
}

TEST_F(Looks, SignedOutAndNoConfig) {
  TestServer server(json{{"default", {{"status", 200}, {"body", page({}, false, 0)}}}});
  // Built without `use`, so neither the environment nor `account_file` supplies a token. The
  // refresh then ends with the signed-out text, and the count stays -1 because nothing was read.
  services::AccessSettings a;
  a.service_url = server.url();
  auto c = services::testing::config_for(server.url(), dir.path(), 0);
  c.access = services::make_account_access(a);
  services::store(c);
  refresh_and_wait();
  EXPECT_EQ(state(), std::make_pair(-1, std::string(services::signed_out_text)));
  EXPECT_TRUE(server.requests().empty()) << "nothing is sent without a token";
}

TEST_F(Looks, ItemsToLooks) {
  // Ten items give seven looks. Dropped are the one with a deletedAt number, the one whose state
  // is not an object and the one without layers; a null deletedAt counts as not deleted. The high
  // updatedAt of the dropped items would put them at the front if they were kept.
  const std::vector<json> items = {
      item("   ", 3),
      item(std::string(100, 'x'), 3),
      {{"name", "deleted"}, {"updatedAt", 99}, {"deletedAt", 5}, {"state", {{"fx", {"a"}}}}},
      {{"name", "no state"}, {"updatedAt", 99}, {"state", "x"}},
      item("floating", 1.5),
      item("empty", 50, json::array()),
      item("\xC3\xA9t\xC3\xA9  ", 3),
      {{"updatedAt", 3}, {"state", {{"fx", {"a"}}}}},
      item("new\tline\n", 4),
      {{"name", "null deleted"}, {"updatedAt", -1}, {"deletedAt", nullptr}, {"state", {{"fx", {"a"}}}}},
  };
  // Called directly, without a server. The four items with updatedAt 3 must keep their input
  // order, after "newline" with 4 and before "floating", which sorts as 0, and "null deleted" with
  // -1.
  const auto saved = saved_from(items);
  std::vector<std::string> names;
  for (const auto& s : saved) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"newline", "Untitled", std::string(80, 'x'), "\xC3\xA9t\xC3\xA9",
                                             "Untitled", "floating", "null deleted"}))
      << "sorted newest first, stable; blank and missing names are Untitled; 1.5 sorts as 0";
}

TEST_F(Looks, NoUsableLook) {
  TestServer server(json{{"answers", {answer("/presets", 200, page({item("empty", 1, json::array())}, false, 0))}}});
  use(server);
  refresh_and_wait();
  // A successful read without a usable look gives 0, not the -1 of a list that was never read.
  EXPECT_EQ(state(), std::make_pair(0, std::string(none_text)));
}

TEST_F(Looks, BusyWhileReadingAndOneRefreshAtATime) {
  // The delay keeps the refresh running while the checks up to the wait are made.
  TestServer server(json{{"answers", {{{"path", "/presets"}, {"status", 200}, {"delay_ms", 400},
                                       {"body", page({item("A", 1)}, false, 0)}}}}});
  use(server);
  // The counter is process-wide and not reset between tests, so only differences from this value
  // mean anything.
  const uint64_t changes = services::change_count();
  qv_looks_refresh();
  EXPECT_EQ(qv_looks_busy(), 1);
  EXPECT_EQ(services::change_count(), changes + 1);
  qv_looks_refresh();
  EXPECT_EQ(services::change_count(), changes + 1) << "a second refresh does nothing";
  EXPECT_EQ(state(), std::make_pair(-1, std::string(reading_text)));
  // The refresh call inside is ignored because the first one still runs, hence the single request
  // counted at the end.
  refresh_and_wait();
  EXPECT_EQ(qv_looks_busy(), 0);
  EXPECT_EQ(state(), std::make_pair(1, std::string()));
  EXPECT_EQ(services::change_count(), changes + 2) << "the end is notified";
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Looks, ForgetDropsARunningRefresh) {
  TestServer server(json{{"answers", {{{"path", "/presets"}, {"status", 200}, {"delay_ms", 300},
                                       {"body", page({item("A", 1)}, false, 0)}}}}});
  use(server);
  qv_looks_refresh();
  // Ends the busy state at once, although the request is still waiting for its answer.
  forget();
  EXPECT_EQ(qv_looks_busy(), 0);
  // Twice the server's delay, so the late answer has time to arrive and a wrongly stored outcome
  // would be visible.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(state(), std::make_pair(-1, std::string())) << "the stale outcome is dropped";
}

TEST_F(Looks, ExportedCopies) {
  TestServer server(json{{"answers", {answer("/presets", 200,
                                              page({{{"name", "Two layers"}, {"updatedAt", 1},
                                                     {"state", {{"fx", {"ascii", "dither"}}, {"note", "n"}}}}},
                                                   false, 0))}}});
  use(server);
  refresh_and_wait();
  // These are 21 bytes, so a capacity of 21 is refused for want of room for the NUL and 22 is
  // enough. Layer texts are never cut, unlike names, where a capacity of 4 gives "Two". The result
  // counts the two layers and not the note.
  const std::string text = "L\tascii\nL\tdither\nN\tn\n";
  char buf[64];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(qv_looks_layers(0, buf, text.size()), -1) << "one byte too small";
  EXPECT_EQ(buf[0], 'x') << "left untouched";
  EXPECT_EQ(qv_looks_layers(0, buf, text.size() + 1), 2);
  EXPECT_EQ(std::string(buf), text);
  EXPECT_EQ(qv_looks_layers(0, nullptr, 100), 2);
  EXPECT_EQ(qv_looks_layers(-1, buf, sizeof buf), -1);
  EXPECT_EQ(qv_looks_layers(1, buf, sizeof buf), -1);
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(qv_looks_name(0, buf, 1), 0);
  EXPECT_EQ(buf[0], '\0') << "cap 1 writes only the NUL";
  EXPECT_EQ(buf[1], 'x');
  EXPECT_EQ(qv_looks_name(0, buf, 4), 0);
  EXPECT_STREQ(buf, "Two");
  EXPECT_EQ(qv_looks_name(1, buf, sizeof buf), -1);
  EXPECT_EQ(qv_looks_name(-1, buf, sizeof buf), -1);
  EXPECT_EQ(qv_looks_state(nullptr, 0), 1);
}

TEST_F(Looks, AccountFileIsUsedOnlyWhenPrivate) {
  TestServer server(json{{"default", {{"status", 200}, {"body", page({}, false, 0)}}}});
  const auto file = dir.path() / "account";
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // refresh reads it.
  std::ofstream(file) << "tok-from-file\n";
  // The same file is tried with both modes against one server. Only the pass with 0600 may send a
  // request, so one request in total proves the refusal of 0644.
  for (mode_t mode : {mode_t{0644}, mode_t{0600}}) {
    chmod(file.c_str(), mode);
    services::AccessSettings a;
    a.service_url = server.url();
    a.account_file = file.string();
    auto c = services::testing::config_for(server.url(), dir.path(), 0);
    c.access = services::make_account_access(a);
    services::store(c);
    forget();
    refresh_and_wait();
  }
  const auto got = server.requests();
  ASSERT_EQ(got.size(), 1u) << "the readable-by-all file is refused";
  EXPECT_EQ(got[0].headers.at("authorization"), "Bearer tok-from-file");
}

}  // namespace
}  // namespace qv::looks
