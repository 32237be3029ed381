// Assets a step's host picture was drawn without: the engine's note after a
// good render and the failure report a loopback web service receives, once
// per engine and asset, never with a local folder in it.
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

// Asks for one host picture whose request carries the step's "font", so a
// new font asks again.
class PictureProbe : public qv::Node {
 public:
  static std::unique_ptr<qv::Node> make(qv::Gpu&) { return std::make_unique<PictureProbe>(); }
  std::string_view id() const override { return "pictureProbe"; }
  // "font" stands first in names, the same 0 that host_requests passes in its Key.
  std::optional<qv::params::KeyList> keys() const override {
    static constexpr std::string_view names[] = {"font", "__pixelScale"};
    return qv::params::KeyList(names);
  }
  std::span<const std::string_view> host_kinds() const override {
    // Static because the returned span only points at the array and outlives this call.
    static constexpr std::string_view kinds[] = {"pictureProbe.picture"};
    return kinds;
  }
  // Both sizes are ignored, so the font alone tells one request from the next; a step without a
  // font sends null.
  std::vector<json> host_requests(const qv::params::Get& params, qv::Size, qv::Size) const override {
    const json* font = params.at(qv::params::Key{"font", 0});
    return {json{{"kind", "pictureProbe.picture"}, {"font", font ? *font : json()}}};
  }
  // The picture's pixels are dropped and apply_typed draws nothing: these tests look only at what
  // the engine makes of the picture's head.
  void use_host_picture(size_t, qv::HostPicture) override {}
  qv::Result<void> apply_typed(qv::Gpu&, qv::Frame&, const qv::Target&, const qv::Target&, double,
                               const qv::params::Params&, const qv::StepClock&) override {
    return {};
  }
};

constexpr qv::RegistryEntry probe_table[] = {{"pictureProbe", &PictureProbe::make}};

class MissingAssets : public ::testing::Test {
 protected:
  // The usage state is cleared before the engine exists, and the probe's registry is in place
  // before any test sets a stack that names it.
  void SetUp() override {
    qv::test::use_temp_home("engine_missing_assets", false);
    qv::services::testing::no_proxies();
    qv::usage::reset_for_tests();
    auto made = Engine::create();
    ASSERT_TRUE(made.ok()) << made.message();
    engine = std::move(*made);
    engine->use_registry(probe_table);
    qv::PictureService pictures;
    // The picture's head lists whatever the test puts in `missing`.
    pictures.host = [this](const json&) -> qv::Result<std::string> {
      json inner = {{"missing", missing}};
      if (!note.empty()) inner["note"] = note;
      json head = {{"width", 1}, {"height", 1}, {"head", inner}};
      // The answer is one line of JSON, a newline and then the pixels: 1 x 1 x 4 channels = 4
      // bytes.
      return head.dump() + "\n" + std::string(4, '\x7f');
    };
    engine->set_pictures(pictures);
  }
  // Keeps one test's services and sent reports from reaching the next.
  void TearDown() override { qv::usage::reset_for_tests(); }

  // The clock is a fixed noon, so all renders of a test fall on the same reporting day.
  void start(const TestServer& server) {
    qv::usage::start_services(qv::services::testing::config_for(
        server.url(), dir.path(), qv::services::testing::noon_ms(2026, 3, 4)));
  }
  // Sets a one-step stack with this font and renders it as the guard does.
  void render(const std::string& font) {
    // The font is pasted into the JSON unescaped, so it must hold no quotes or backslashes.
    ASSERT_TRUE(engine->set_slot_json(R"({"steps": [{"id": "pictureProbe", "params": {"font": ")" + font + R"("}}]})")
                    .ok());
    // 2 x 2 pixels of 4 bytes each.
    std::vector<uint8_t> in(16, 128);
    auto drawn = engine->render(in, qv::Size{2, 2}, 0);
    ASSERT_TRUE(drawn.ok()) << drawn.message();
    // Reached only after a good render, since a failed ASSERT above leaves the helper early. The
    // tests read last_warning after this call.
    engine->rendered();
  }
  // Picks the alerts out of everything the server received, in the order of its request list; a
  // body that is not JSON throws.
  static std::vector<json> alerts(const TestServer& server) {
    std::vector<json> out;
    for (const auto& r : server.requests())
      if (r.path == "/alerts") out.push_back(json::parse(r.body));
    return out;
  }
  // Waits for the report threads: up to `n` alerts, then a little longer.
  static std::vector<json> settled_alerts(const TestServer& server, size_t n) {
    // Polls for at most 50 x 100 ms = 5 s. The extra 300 ms gives a surplus report time to arrive,
    // so a count above n is caught too.
    for (int i = 0; i < 50 && alerts(server).size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return alerts(server);
  }

  qv::services::testing::TempDir dir;
  std::unique_ptr<Engine> engine;
  json missing = json::array();
  std::string note;
};

TEST_F(MissingAssets, AreNotedAndReportedOncePerEngineAndAsset) {
  TestServer server(json{{"default", {{"status", 200}, {"body", ""}}}});
  ASSERT_TRUE(server.ok());
  start(server);
  const std::string font = "own-" + std::string(64, '9');
  // One plain name and one full path: the note keeps both as given, while the report cuts the path
  // down to cat.png.
  missing = {font, "/home/me/Pictures/cat.png"};
  struct Row {
    std::string font;
    std::string note;
    const char* why;
  } rows[] = {
      {"a", "pictureProbe drew with fallbacks for missing assets: " + font + ", /home/me/Pictures/cat.png",
       "first met: noted with the names as the picture gave them"},
      {"a", "", "the same picture is kept: nothing new"},
      {"b", "", "asked for again, the same assets: already noted"},
  };
  // The rows share one engine and build on each other, so their order matters.
  for (const Row& r : rows) {
    render(r.font);
    EXPECT_EQ(engine->last_warning(), r.note) << r.why;
  }
  auto sent = settled_alerts(server, 1);
  ASSERT_EQ(sent.size(), 1u) << "one report for repeated renders";
  EXPECT_EQ(sent[0]["op"], "plugin_render");
  EXPECT_EQ(sent[0]["code"], "ASSET_MISSING");
  EXPECT_EQ(sent[0]["stage"], "render");
  EXPECT_EQ(sent[0]["effect"], "pictureProbe");
  EXPECT_EQ(sent[0]["missing"], json({font, "cat.png"})) << "the file name only, no folders";
  // Looks through every request, not just the alerts, for the local folder.
  for (const auto& r : server.requests()) EXPECT_EQ(r.body.find("/home/me"), std::string::npos) << r.path;

  // A new asset is noted; the day's report of this code was already sent.
  missing = {"own-" + std::string(64, 'a')};
  // The new font forces a new request; with "b" again the kept picture would hide the changed
  // list.
  render("c");
  EXPECT_EQ(engine->last_warning(), "pictureProbe drew with fallbacks for missing assets: own-" + std::string(64, 'a'));
  // Asks for 2 while expecting 1, so it waits out the full 5 s for a second report.
  EXPECT_EQ(settled_alerts(server, 2).size(), 1u);
}

TEST_F(MissingAssets, APicturesNoteIsNamedOnceAndSendsNothing) {
  TestServer server(json{{"default", {{"status", 200}, {"body", ""}}}});
  ASSERT_TRUE(server.ok());
  start(server);
  note = "pictureProbe: only the first 512 words are drawn";
  render("a");
  EXPECT_EQ(engine->last_warning(), note);
  // Another font makes the host answer again, so the empty warning comes from the repeated note
  // and not from a kept picture.
  render("b");
  EXPECT_EQ(engine->last_warning(), "") << "the same note again: already named";
  note = "pictureProbe: another cut";
  missing = {"own-" + std::string(64, '1')};
  // Note and missing asset arrive in one answer and are joined by "; ", the note first.
  render("c");
  EXPECT_EQ(engine->last_warning(),
            note + "; pictureProbe drew with fallbacks for missing assets: own-" + std::string(64, '1'));
  const auto sent = settled_alerts(server, 1);
  // The two renders that carried a note alone add nothing to this count.
  ASSERT_EQ(sent.size(), 1u) << "the missing asset alone is reported";
  EXPECT_EQ(sent[0]["missing"], json({"own-" + std::string(64, '1')}));
}

TEST_F(MissingAssets, NothingMissingSendsNothing) {
  TestServer server(json{{"default", {{"status", 200}, {"body", ""}}}});
  ASSERT_TRUE(server.ok());
  start(server);
  for (const std::string font : {"a", "b"}) {
    render(font);
    EXPECT_EQ(engine->last_warning(), "") << font;
  }
  // The 7 shows that an entry which is not a string is passed over without failing the render.
  missing = {"", 7};  // no usable name
  render("c");
  EXPECT_EQ(engine->last_warning(), "");
  // Waits for one alert that must not come, so a passing run takes the full 5.3 s here.
  EXPECT_TRUE(settled_alerts(server, 1).empty());
}

}  // namespace
