/*
 * Drives DesignerCore through page messages and checks what comes back: scripts sent to the page,
 * the final result, reported failures and the jobs started. A Rig supplies the fake page, picker,
 * modal, links and jobs, and the tests change its fields to script the next answer. Audio tests
 * advance time by calling the modal's tick by hand, while render tests wait for the renders and
 * then pump the modal before they read the frames. The last tests draw on a real engine, and two
 * of them hold back program builds to make timing cases repeatable.
 */
#include "designer/designer_core.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "designer/effect_rows.h"
#include "designer/fake_page.h"
#include "designer/stack_text.h"
#include "plugin/engine/shared_gpu.h"

namespace qvdesigner {
namespace {

using nlohmann::json;
using testing::PageCall;
using testing::Rig;

// A request with `count` float frames of w x h, 0.5 s apart.
DesignerOpenRequest request_with(uint32_t w, uint32_t h, int count, float value = 0.5f) {
  DesignerOpenRequest r;
  r.host_name = "Host";
  // The tests below lean on these defaults: 25 frames a second, four layers, and a start at 10
  // seconds.
  r.layers = 4;
  r.stack_json = R"({"steps":[],"doc":{"loopSeconds":6,"transfer":0}})";
  r.time_seconds = 10;
  r.fps = 25;
  r.preview_width = w;
  r.preview_height = h;
  // Each frame counts for half a second, so three frames span 1.5 although the last one starts at
  // 1.0.
  r.clip_span_seconds = 0.5 * count;
  for (int i = 0; i < count; ++i) {
    PreviewFrame f;
    f.offset_seconds = 0.5 * i;
    f.time_seconds = 10 + 0.5 * i;
    // One value fills all four channels, alpha included; the vector holds w * h * 4 floats.
    f.rgba32f.assign(static_cast<size_t>(w) * h * 4, value);
    r.frames.push_back(std::move(f));
  }
  return r;
}

// Sends one message to a fresh core and checks every visible effect, so a row also proves what the
// message must not do.
TEST(DesignerCore, MessageTable) {
  struct Row {
    json body;
    std::string page_call;  // the page function called, or ""
    bool finished, accepted;
    std::string stack;
    size_t links;
    // Pairs of failure code and the place that reported it.
    std::vector<std::pair<std::string, std::string>> failures;
    const char* why;
  };
  const Row rows[] = {
      {json::array({1}), "", false, false, "", 0, {}, "a body that is not an object"},
      {{{"type", 3}}, "", false, false, "", 0, {}, "a type that is not a string"},
      {{{"type", "dance"}}, "", false, false, "", 0, {}, "an unknown type"},
      {{{"type", "ready"}}, "__qvInit", false, false, "", 0, {}, "ready sends the init payload"},
      {{{"type", "apply"}, {"stackJson", "{\"steps\":[]}"}}, "", true, true, "{\"steps\":[]}", 0, {}, "apply"},
      {{{"type", "apply"}, {"stackJson", json::object()}}, "", false, false, "", 0, {}, "apply without a string"},
      {{{"type", "apply"}, {"stackJson", "{\"n\":\"\xC3\xA9\"}"}}, "", true, true, "{\"n\":\"\xC3\xA9\"}", 0, {},
       "non-ASCII stacks come back byte for byte"},
      {{{"type", "cancel"}}, "", true, false, "", 0, {}, "cancel"},
      {{{"type", "openUrl"}, {"url", "https://studio.quorvel.com/x"}}, "", false, false, "", 1, {}, "allowed link"},
      {{{"type", "openUrl"}, {"url", "http://studio.quorvel.com/x"}}, "", false, false, "", 0, {}, "refused link"},
      {{{"type", "failed"}, {"code", "WEBGL_LOST"}}, "", false, false, "", 0, {{"WEBGL_LOST", "page"}},
       "the page's failure is reported"},
      {{{"type", "failed"}, {"code", 4}}, "", false, false, "", 0, {}, "a code that is not a string"},
      {{{"type", "render"}, {"stackJson", json::object()}}, "", false, false, "", 0, {}, "render needs a string"},
      {{{"type", "analyzeAudio"}, {"path", "/any/file.wav"}}, "__qvAudioState", false, false, "", 0, {},
       "a song the user did not pick is refused, and the page is told"},
      {{{"type", "separateVoice"}, {"path", "/any/file.wav"}}, "__qvAudioState", false, false, "", 0, {},
       "so is its voice separation"},
  };
  for (const Row& r : rows) {
    // A new rig and core for each row, because apply and cancel close the core for good.
    Rig rig;
    DesignerCore core(request_with(8, 8, 1), rig.platform());
    core.on_message(r.body);
    const std::vector<PageCall> calls = rig.page.calls();
    if (r.page_call.empty()) {
      EXPECT_TRUE(calls.empty()) << r.why;
    } else {
      // Stops the test here on a mismatch, since the next line reads calls[0].
      ASSERT_EQ(calls.size(), 1u) << r.why;
      EXPECT_EQ(calls[0].function, r.page_call) << r.why;
    }
    EXPECT_EQ(core.closed(), r.finished) << r.why;
    EXPECT_EQ(rig.modal.stopped, r.finished) << r.why;
    EXPECT_EQ(core.result().accepted, r.accepted) << r.why;
    EXPECT_EQ(core.result().stack_json, r.stack) << r.why;
    EXPECT_TRUE(core.result().error.empty()) << r.why;
    EXPECT_EQ(rig.links.opened.size(), r.links) << r.why;
    EXPECT_EQ(rig.failures, r.failures) << r.why;
    // Holds for the two audio rows as well: their path is neither bound nor picked, so it is
    // refused before a job exists.
    EXPECT_TRUE(rig.jobs.songs.empty() && rig.jobs.voices.empty()) << r.why;
  }
}

// The first finishing message settles the result. Later closes and messages leave it alone, and
// run_modal on a finished core still returns it.
TEST(DesignerCore, FinishCountsOnce) {
  Rig rig;
  DesignerCore core(request_with(8, 8, 1), rig.platform());
  // The text "A" is no JSON, which shows that apply hands the stack back without parsing it.
  core.on_message({{"type", "apply"}, {"stackJson", "A"}});
  core.window_closed();
  core.on_message({{"type", "ready"}});
  EXPECT_TRUE(core.result().accepted) << "the close after apply is ignored";
  EXPECT_EQ(core.result().stack_json, "A");
  EXPECT_TRUE(rig.page.scripts.empty()) << "nothing reaches the page once finished";
  const DesignerOpenResult run = core.run_modal();
  EXPECT_TRUE(run.accepted);
}

// Covers the fallbacks for frame rate, frames and span when the request holds unusable values.
TEST(DesignerCore, InitPayload) {
  struct Row {
    DesignerOpenRequest request;
    double fps;
    bool sample;
    int frames;
    double span;
    const char* why;
  };
  // An otherwise default request, so it has neither frames nor a preview size.
  DesignerOpenRequest no_frames;
  no_frames.fps = 0;
  DesignerOpenRequest negative = request_with(16, 16, 3);
  negative.fps = -5;
  DesignerOpenRequest infinite = request_with(16, 16, 1);
  infinite.fps = INFINITY;
  // A span of 4 is given on purpose: with a single frame the payload must still say 0.
  infinite.clip_span_seconds = 4;
  DesignerOpenRequest small_first = request_with(16, 16, 3);
  // A 16 x 16 frame needs 1024 floats, so 10 are too few.
  small_first.frames[0].rgba32f.resize(10);
  DesignerOpenRequest small_later = request_with(16, 16, 3);
  // Dropping the last frame lowers the count to 2, but the span stays at the 1.5 seconds of the
  // request.
  small_later.frames[2].rgba32f.resize(10);
  DesignerOpenRequest zero_size = request_with(16, 16, 2);
  zero_size.preview_width = 0;
  // Not const, because the loop moves each request out of its row.
  Row rows[] = {
      {std::move(no_frames), 24, true, 1, 0, "no frames: the sample picture and fps 24"},
      {std::move(negative), 24, false, 3, 1.5, "a negative rate"},
      {std::move(infinite), 24, false, 1, 0, "one frame has no span"},
      {std::move(small_first), 25, false, 1, 0, "a first frame too small takes no frame at all"},
      {std::move(small_later), 25, false, 2, 1.5, "later frames too small are dropped"},
      {std::move(zero_size), 25, false, 1, 0, "a zero preview size gets the sample picture"},
  };
  for (Row& r : rows) {
    Rig rig;
    // Read before the request is moved into the core, after which its frames can no longer be
    // relied on.
    const bool had_frames = !r.request.frames.empty();
    DesignerCore core(std::move(r.request), rig.platform());
    core.on_message({{"type", "ready"}});
    core.on_message({{"type", "ready"}});
    ASSERT_EQ(rig.page.scripts.size(), 2u) << r.why;
    EXPECT_EQ(rig.page.scripts[0], rig.page.scripts[1]) << "every ready gets the same payload";
    const json p = rig.page.calls()[0].value;
    ASSERT_TRUE(p.is_object()) << r.why;
    EXPECT_DOUBLE_EQ(p["fps"].get<double>(), r.fps) << r.why;
    // True only in the row without frames; rows that fall back to the sample picture because of
    // bad frames or a zero size expect false.
    EXPECT_EQ(p["samplePreview"].get<bool>(), r.sample) << r.why;
    EXPECT_EQ(p["clipFrameCount"].get<int>(), r.frames) << r.why;
    EXPECT_DOUBLE_EQ(p["clipSpanSeconds"].get<double>(), r.span) << r.why;
    // A source width of 1280 marks the sample picture, whose payload must then give 1280 for the
    // width and 960 for the preview.
    if (!had_frames || core.source_width() == 1280) {
      EXPECT_EQ(p["width"].get<int>(), 1280) << r.why;
      EXPECT_EQ(p["previewWidth"].get<int>(), 960) << r.why;
    }
    EXPECT_EQ(p["qualityDims"]["hd"], json::array({core.tiers()[kHd].w, core.tiers()[kHd].h})) << r.why;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(p["sourceDataUrl"].get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u) << r.why;
    EXPECT_TRUE(p["effects"].is_array()) << "the page gets the effect list";
    EXPECT_EQ(p["effects"].size(), kEffectCount);
    EXPECT_EQ(p["blendModes"].size(), kBlendModeCount);
  }
}

// One bad byte or number in the request must not spoil the whole payload: each field falls back by
// itself and the text still parses as JSON.
TEST(DesignerCore, InitPayloadTexts) {
  Rig rig;
  DesignerOpenRequest r = request_with(8, 8, 1);
  r.host_name = "bad \xFF name";
  r.stack_json = "{\"x\":\"\xC0\"}";
  r.time_seconds = NAN;
  DesignerCore core(std::move(r), rig.platform());
  const json p = json::parse(core.init_payload());
  EXPECT_EQ(p["hostName"], "After Effects");
  EXPECT_EQ(p["stackJson"], "{}");
  EXPECT_EQ(p["time"], 0);
  EXPECT_EQ(p["resolveLayers"], 4);
}

// Sizes follow the chosen screen, between a cap on large screens and the space left on small ones.
TEST(DesignerCore, PanelPlacement) {
  testing::FakeScreen screen;
  PanelPlace none = place_panel(screen);
  // 1238.4 x 774 is 86 percent of 1440 x 900.
  EXPECT_DOUBLE_EQ(none.frame.w, 1238.4) << "1440 x 900 without screens";
  EXPECT_DOUBLE_EQ(none.frame.h, 774);
  screen.frames = {{0, 0, 800, 600}, {800, 0, 2560, 1440}};
  screen.mouse = 1;
  PanelPlace big = place_panel(screen);
  // 86 percent of 2560 x 1440 would be 2201.6 x 1238.4, so both caps apply here.
  EXPECT_DOUBLE_EQ(big.frame.w, 1400) << "at most 1400 wide";
  EXPECT_DOUBLE_EQ(big.frame.h, 900);
  EXPECT_DOUBLE_EQ(big.frame.x, 800 + (2560 - 1400) / 2.0) << "centred on the mouse's screen";
  // With no screen under the mouse, the main screen is taken instead.
  screen.mouse = -1;
  screen.main = 0;
  PanelPlace small = place_panel(screen);
  // 86 percent of 800 x 600 would be 688 x 516, yet the panel gets 776 x 576, which is also its
  // minimum size.
  EXPECT_DOUBLE_EQ(small.frame.w, 776) << "the screen less 24";
  EXPECT_DOUBLE_EQ(small.frame.h, 576);
  EXPECT_DOUBLE_EQ(small.min_w, 776);
  EXPECT_DOUBLE_EQ(small.min_h, 576);
}

TEST(DesignerCore, PageFiles) {
  Rig rig;
  DesignerCore core(request_with(8, 8, 1), rig.platform());
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qv_designer_page_test";
  // Does not fail if an earlier run left the folder behind.
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "index.html") << "<html></html>";
  // An index.html is enough for the folder to count as found.
  EXPECT_TRUE(core.page_source(dir.string()).found);
  EXPECT_TRUE(rig.failures.empty());
  // A missing folder still yields a page to show, with the message inline, besides the reported
  // failure.
  const PageSource missing = core.page_source((dir / "nope").string());
  EXPECT_FALSE(missing.found);
  EXPECT_NE(missing.inline_html.find("Quorvel Designer assets missing"), std::string::npos);
  EXPECT_EQ(rig.failures, (std::vector<std::pair<std::string, std::string>>{{"FILES_MISSING", "open"}}));
  core.page_load_failed();
  core.page_stopped();
  // The list adds up over the test: the missing files come first, then the two calls above.
  EXPECT_EQ(rig.failures.size(), 3u);
  EXPECT_EQ(rig.failures[1].first, "PAGE_LOAD");
  EXPECT_EQ(rig.failures[2], (std::pair<std::string, std::string>{"PAGE_STOPPED", "page"}));
  std::filesystem::remove_all(dir);
}

// The audio side, against scripted jobs.
class DesignerAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    DesignerOpenRequest r = request_with(8, 8, 1);
    // This path is accepted without a pick; the tests that need another song go through the
    // picker.
    r.song_path = "/songs/bound.wav";
    core = std::make_unique<DesignerCore>(std::move(r), rig.platform());
  }
  // Reads the audio states afresh from the scripts recorded so far, in sending order, so clearing
  // the scripts also resets this list.
  std::vector<json> states() {
    std::vector<json> out;
    for (const PageCall& c : rig.page.calls_of("__qvAudioState")) out.push_back(c.value);
    return out;
  }
  // Declared before core, so it is destroyed after it and the fakes outlive the core that uses
  // them.
  Rig rig;
  std::unique_ptr<DesignerCore> core;
};

// Also shows that a picked path becomes usable and that replacing a running analysis neither
// stacks jobs nor timers.
TEST_F(DesignerAudio, PickedSongsAreAnalysedWithTheMoveLengthAsRelease) {
  rig.picker.answer = "/music/my song.wav";
  core->on_message({{"type", "pickAudio"}});
  EXPECT_EQ(rig.picker.title, "Choose Audio File for Quorvel");
  const auto picked = rig.page.calls_of("__qvAudioPicked");
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].value, (json{{"path", "/music/my song.wav"}, {"name", "my song.wav"}}));
  struct Row {
    json move;
    std::string settings;
  };
  // The move length is clamped to 50 through 600. Null stands for a message without the field,
  // which ends at the lower limit.
  const Row rows[] = {{0, R"({"release":50})"}, {5000, R"({"release":600})"}, {240, R"({"release":240})"},
                      {nullptr, R"({"release":50})"}};
  for (const Row& r : rows) {
    json body = {{"type", "analyzeAudio"}, {"path", "/music/my song.wav"}};
    if (!r.move.is_null()) body["moveLengthMs"] = r.move;
    core->on_message(body);
    // Guards the lookup below, which would otherwise read an entry for -1.
    ASSERT_GE(core->song_job(), 1);
    EXPECT_EQ(rig.jobs.songs[core->song_job()].settings, r.settings) << r.move;
  }
  EXPECT_EQ(rig.jobs.songs.size(), 4u);
  for (int id = 1; id <= 3; ++id) EXPECT_TRUE(rig.jobs.songs[id].left) << "each new analysis leaves the one before";
  // Four analyses share one timer, as it was still running at each restart.
  EXPECT_EQ(rig.modal.timers_started, 1);
  EXPECT_DOUBLE_EQ(rig.modal.timer_seconds, 0.15);
}

// Follows one analysis from progress to result, with NaN planted in the duration and the lanes.
TEST_F(DesignerAudio, PollsBecomeAudioStates) {
  core->on_message({{"type", "analyzeAudio"}, {"path", "/songs/bound.wav"}, {"moveLengthMs", 200}});
  const int32_t id = core->song_job();
  ASSERT_GE(id, 1) << "the bound song may be analysed";
  // 0.25 is exact in float and in double, so the state can be compared for equality below.
  rig.jobs.songs[id].progress = 0.25f;
  rig.modal.tick();
  rig.jobs.songs[id].state = 1;
  rig.jobs.duration = NAN;
  rig.jobs.lane_poison = NAN;
  rig.modal.tick();
  const std::vector<json> s = states();
  // One state for each tick; starting the analysis sends none by itself.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], (json{{"status", "analyzing"}, {"progress", 0.25}}));
  ASSERT_TRUE(s[1].is_object()) << "one non-finite number does not turn the state into null";
  EXPECT_EQ(s[1]["status"], "ready");
  EXPECT_EQ(s[1]["duration"], 0) << "a non-finite duration falls back to 0";
  EXPECT_EQ(s[1]["kicks"], 12);
  EXPECT_EQ(s[1]["snares"], 7);
  EXPECT_DOUBLE_EQ(s[1]["voiceShare"].get<double>(), 0.25);
  ASSERT_EQ(s[1]["lanes"].size(), 4u) << "kick, snare, voice and bass; not the full mix";
  EXPECT_EQ(s[1]["lanes"][0].size(), 96u);
  EXPECT_EQ(s[1]["lanes"][0][3], 0) << "a non-finite lane value falls back to 0";
  EXPECT_EQ(s[1]["analysisPath"], "/cache//songs/bound.wav.json");
  EXPECT_TRUE(rig.jobs.songs[id].left);
  EXPECT_EQ(core->song_job(), -1);
  // The stopped timer leaves no callback in the fake modal.
  EXPECT_FALSE(rig.modal.tick) << "the timer stops once nothing is followed";
}

// The engine's own text is passed on when there is one, and a fixed text for the failed step
// otherwise.
TEST_F(DesignerAudio, FailuresReachThePage) {
  struct Row {
    bool cache_ok, start_ok;
    std::string error;
    json expect;
    const char* why;
  };
  const Row rows[] = {
      {false, true, "", {{"status", "error"}, {"error", "Could not prepare audio cache"}}, "no cache path"},
      {false, true, "disk full", {{"status", "error"}, {"error", "disk full"}}, "the engine's text"},
      {true, false, "cannot read song", {{"status", "error"}, {"error", "cannot read song"}},
       "a start that returns no job"},
      {true, false, "", {{"status", "error"}, {"error", "Audio analysis failed"}}, "a start without text"},
  };
  for (const Row& r : rows) {
    // The rows share one core, so the scripts of the row before must go for the count of one to
    // hold.
    rig.page.scripts.clear();
    rig.jobs.cache_ok = r.cache_ok;
    rig.jobs.start_ok = r.start_ok;
    rig.jobs.error = r.error;
    core->on_message({{"type", "analyzeAudio"}, {"path", "/songs/bound.wav"}});
    ASSERT_EQ(states().size(), 1u) << r.why;
    EXPECT_EQ(states()[0], r.expect) << r.why;
    EXPECT_EQ(core->song_job(), -1) << r.why;
  }
  rig.page.scripts.clear();
  rig.jobs.error = "no helper";
  // Starts still fail here, because start_ok keeps the false of the last row.
  core->on_message({{"type", "separateVoice"}, {"path", "/songs/bound.wav"}});
  ASSERT_EQ(states().size(), 1u);
  EXPECT_EQ(states()[0], (json{{"voiceStatus", "error"}, {"error", "no helper"}})) << "not \"running\"";
}

// Each request is answered under its own key, status or voiceStatus, so the page can tell which
// wait has ended.
TEST_F(DesignerAudio, RefusedSongsEndInAnErrorState) {
  const std::string why =
      "Only the song bound to the effect or a file chosen with Choose Audio File can be used here.";
  core->on_message({{"type", "analyzeAudio"}, {"path", "/music/elsewhere.wav"}, {"moveLengthMs", 200}});
  core->on_message({{"type", "separateVoice"}, {"path", "/music/elsewhere.wav"}});
  EXPECT_EQ(states(), (std::vector<json>{{{"status", "error"}, {"error", why}}, {{"voiceStatus", "error"}, {"error", why}}}))
      << "the page stops waiting";
  EXPECT_TRUE(rig.jobs.songs.empty() && rig.jobs.voices.empty()) << "nothing is started";
  EXPECT_EQ(rig.modal.timers_started, 0);
}

// Walks through analysis, separation and the second analysis that the finished separation starts
// by itself.
TEST_F(DesignerAudio, VoiceRunsReanalyseWithTheKeptVoice) {
  // The 300 given here must come back in the second analysis, though the separation message does
  // not carry it.
  core->on_message({{"type", "analyzeAudio"}, {"path", "/songs/bound.wav"}, {"moveLengthMs", 300}});
  rig.jobs.songs[core->song_job()].state = 1;
  rig.modal.tick();
  core->on_message({{"type", "separateVoice"}, {"path", "/songs/bound.wav"}});
  const int32_t run = core->voice_job();
  ASSERT_GE(run, 1);
  rig.jobs.voices[run].state = 1;
  rig.modal.tick();
  rig.jobs.voices[run].state = 3;
  rig.modal.tick();
  // Counted before the final tick, so that exactly one new state can be asserted after it.
  size_t before = states().size();
  EXPECT_EQ(states()[before - 1], (json{{"voiceStatus", "running"}})) << "downloading and separating send nothing";
  rig.jobs.voices[run].state = 4;
  rig.jobs.voices[run].record = "/voices/v1.json";
  rig.modal.tick();
  const std::vector<json> s = states();
  // Just the voice state: the song is polled before the voice, so the new analysis reports nothing
  // until the next tick.
  ASSERT_EQ(s.size(), before + 1);
  EXPECT_EQ(s.back(), (json{{"voiceStatus", "ready"}, {"voiceShare", 0.375}})) << "the kept record's share";
  ASSERT_GE(core->song_job(), 1) << "the song is analysed again";
  // The record appears as an escaped string inside the settings, quotes and all.
  EXPECT_EQ(rig.jobs.songs[core->song_job()].settings,
            R"({"release":300,"voice":"{\"id\":\"v1\",\"share\":0.375}"})")
      << "with the kept voice, so the separated stems reach the page";
  EXPECT_TRUE(rig.jobs.voices[run].left);
}

// After a cancel, run_modal must let go of both jobs and the timer without sending the page
// anything more.
TEST_F(DesignerAudio, ClosingLeavesEverything) {
  core->on_message({{"type", "analyzeAudio"}, {"path", "/songs/bound.wav"}});
  core->on_message({{"type", "separateVoice"}, {"path", "/songs/bound.wav"}});
  // Saved now, because the core forgets its ids when it lets the jobs go.
  const int32_t song = core->song_job(), voice = core->voice_job();
  core->on_message({{"type", "cancel"}});
  const size_t sent = rig.page.scripts.size();
  core->run_modal();
  EXPECT_TRUE(rig.jobs.songs[song].left);
  EXPECT_TRUE(rig.jobs.voices[voice].stopped);
  EXPECT_TRUE(rig.jobs.voices[voice].left);
  EXPECT_FALSE(rig.modal.tick);
  // Calls the poll directly, as a late timer tick would; the closed check makes it return at once.
  core->poll_audio_jobs();
  EXPECT_EQ(rig.page.scripts.size(), sent) << "no message reaches the page afterwards";
  // Runs after run_modal has already let the jobs go, so the clean-up must bear being repeated.
  core->cleanup();
  EXPECT_EQ(core->song_job(), -1);
}

// Renders on the window's own engine (the software GPU: tiny frames).
TEST(DesignerCore, RendersAnswerWithFramesAndBeforePictures) {
  const EffectRow* effect = nullptr;
  for (size_t i = 0; i < kEffectCount && !effect; ++i) {
    if (std::string(kEffects[i].key) == "threshold") effect = &kEffects[i];
  }
  ASSERT_NE(effect, nullptr);
  Rig rig;
  DesignerOpenRequest r = request_with(32, 18, 2, 0.4f);
  DesignerCore core(std::move(r), rig.platform(true));
  std::string stack = default_stack_json("threshold", "house");
  // Each request waits for the one before (a render not started yet gives
  // way to a newer one of its tier).
  auto render = [&](int seq, const char* quality, const std::string& s) {
    // The frames lie at 10.0 and 10.5 seconds, so 10.6 asks for the second one, index 1.
    core.on_message({{"type", "render"}, {"seq", seq}, {"time", 10.6}, {"quality", quality}, {"stackJson", s}});
    core.wait_for_renders();
  };
  render(1, "standard", stack);
  render(2, "standard", stack);
  render(3, "fast", stack);
  render(4, "standard", stack);
  std::string hdr = stack;
  // The 12 characters are the key with its quotes, the colon and the digit. If the text were not
  // found, replace would throw.
  hdr.replace(hdr.find("\"transfer\":0"), 12, "\"transfer\":2");
  render(5, "standard", hdr);
  core.on_message({{"type", "render"}, {"stackJson", "not a stack"}});
  core.wait_for_renders();
  // Finished frames wait for the main thread; the page has none of them until this pump.
  EXPECT_EQ(rig.modal.pump(), 6);
  const auto frames = rig.page.calls_of("__qvFrame");
  ASSERT_EQ(frames.size(), 6u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(frames[i].value["seq"], i + 1) << "in arrival order";
    EXPECT_EQ(frames[i].value["dataUrl"].get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u)
        << "seq " << i + 1 << ": " << frames[i].value["dataUrl"].get<std::string>().size();
    EXPECT_GE(frames[i].value["ms"].get<double>(), 0);
  }
  // The untouched picture is sent when it differs from what the page last got: by tier in renders
  // 3 and 4, by transfer mode in render 5. Render 2 repeats render 1 and gets an empty string.
  EXPECT_NE(frames[0].value["beforeDataUrl"], "") << "frame 1 at the standard tier was not sent yet";
  EXPECT_EQ(frames[1].value["beforeDataUrl"], "") << "the page already has it";
  EXPECT_NE(frames[2].value["beforeDataUrl"], "") << "another tier";
  EXPECT_NE(frames[3].value["beforeDataUrl"], "") << "switching back sends it again";
  EXPECT_NE(frames[4].value["beforeDataUrl"], "") << "a new transfer mode makes it again";
  EXPECT_EQ(frames[5].value["seq"], 0) << "a render without seq or time";
  EXPECT_EQ(frames[5].value["dataUrl"], "") << "a stack the engine refuses";
  // Even a refused stack gets an answer, with the render size filled in, so the page is not left
  // waiting.
  EXPECT_EQ(frames[5].value["renderW"], 32);
  EXPECT_EQ(frames[5].value["renderH"], 18);
  core.on_message({{"type", "apply"}, {"stackJson", stack}});
  render(7, "standard", stack);
  core.wait_for_renders();
  EXPECT_EQ(rig.modal.pump(), 0) << "nothing is rendered once finished";
}

// A new shared GPU (no program of an earlier test built on it) whose builds
// of programs labelled `prefix` wait until released.
std::shared_ptr<qv::Gpu> fresh_gpu_holding(const std::string& prefix) {
  // Forcing the loss of the current device makes the next shared_gpu call build a new one, where
  // no program is ready yet. The expected error output is captured and dropped.
  if (auto old = qv::shared_gpu(); old.ok()) {
    ::testing::internal::CaptureStderr();
    wgpuDeviceForceLoss((*old)->gpu->device(), WGPUDeviceLostReason_Unknown, wgpu_text("forced by a test"));
    // Lets the loss callback run before a new GPU is asked for.
    wgpuInstanceProcessEvents((*old)->gpu->instance());
    (void)::testing::internal::GetCapturedStderr();
  }
  auto shared = qv::shared_gpu();
  // Callers must check for null before they use the GPU.
  if (!shared.ok()) return nullptr;
  (*shared)->gpu->pipeline_builds()->hold(prefix);
  return (*shared)->gpu;
}

// A preview drawn while a layer's programs are still building says so, and
// the whole preview follows unasked once they are built; a newer render
// takes over from an older one still waiting.
TEST(DesignerCore, APreviewStillBuildingIsFollowedByTheWholeOne) {
  // The hold stays until release is called below, so the first two renders surely find the
  // programs unbuilt.
  std::shared_ptr<qv::Gpu> gpu = fresh_gpu_holding("qvstudio.fx.threshold");
  ASSERT_TRUE(gpu);
  Rig rig;
  DesignerOpenRequest r = request_with(32, 18, 1);
  // Bytes replace the floats, because a float frame would wait for the programs instead of being
  // drawn without them.
  r.frames[0].rgba32f.clear();
  r.frames[0].rgba8.resize(32 * 18 * 4);
  // Every fourth byte is an opaque alpha. The others step by 7 and wrap at 256, as in 0, 7, 14,
  // 255, 28, so the picture is not flat.
  for (size_t i = 0; i < r.frames[0].rgba8.size(); ++i) r.frames[0].rgba8[i] = uint8_t(i % 4 == 3 ? 255 : i * 7);
  DesignerCore core(std::move(r), rig.platform(true));
  const std::string stack = default_stack_json("threshold", "house");
  for (int seq : {1, 2}) {
    core.on_message({{"type", "render"}, {"seq", seq}, {"time", 10.0}, {"quality", "standard"}, {"stackJson", stack}});
    core.wait_for_renders();
  }
  rig.modal.pump();
  auto frames = rig.page.calls_of("__qvFrame");
  ASSERT_EQ(frames.size(), 2u);
  for (const PageCall& f : frames) {
    EXPECT_EQ(f.value["building"], true) << "seq " << f.value["seq"];
    EXPECT_NE(f.value["dataUrl"], "") << "the picture without the layer is still shown";
  }

  gpu->pipeline_builds()->release();
  // Build time varies by machine, so the loop ends on the third frame and the limit only stops a
  // hang.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (frames.size() < 3 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    core.wait_for_renders();
    // Needed in each round, since the follow-up frame reaches the page only through the pump.
    rig.modal.pump();
    frames = rig.page.calls_of("__qvFrame");
  }
  ASSERT_EQ(frames.size(), 3u) << "the whole preview came unasked";
  EXPECT_EQ(frames[2].value["seq"], 2) << "for the newest render only";
  EXPECT_EQ(frames[2].value["building"], false);
  EXPECT_NE(frames[2].value["dataUrl"], frames[1].value["dataUrl"]) << "now with the layer";
  // Leaves time for a stray repeat to show up before the count is checked again.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  core.wait_for_renders();
  rig.modal.pump();
  EXPECT_EQ(rig.page.calls_of("__qvFrame").size(), 3u) << "nothing more once whole";
  core.cleanup();
}

// Requests faster than the renders: each tier draws only its newest.
TEST(DesignerCore, ABurstOfRendersDrawsTheNewest) {
  // A float frame waits for its programs, so the first render holds the queue.
  std::shared_ptr<qv::Gpu> gpu = fresh_gpu_holding("qvstudio.fx.threshold");
  ASSERT_TRUE(gpu);
  Rig rig;
  DesignerCore core(request_with(32, 18, 1), rig.platform(true));
  const std::string stack = default_stack_json("threshold", "house");
  // Odd numbers go to the fast tier and even ones to hd, so 499 and 500 are the newest of their
  // tiers.
  for (int seq = 1; seq <= 500; ++seq)
    core.on_message({{"type", "render"}, {"seq", seq}, {"time", 10.0}, {"quality", seq % 2 ? "fast" : "hd"},
                     {"stackJson", stack}});
  // Must come before the wait, which would otherwise wait on a render whose programs are held.
  gpu->pipeline_builds()->release();
  core.wait_for_renders();
  rig.modal.pump();
  const auto frames = rig.page.calls_of("__qvFrame");
  ASSERT_GE(frames.size(), 2u);
  // A render already started is not withdrawn, so each tier may add its first to its newest: two
  // or four frames, or three.
  EXPECT_LE(frames.size(), 4u) << "at most the first of each tier and the newest";
  std::set<int> seqs;
  for (const PageCall& f : frames) {
    seqs.insert(f.value["seq"].get<int>());
    EXPECT_NE(f.value["dataUrl"], "") << "seq " << f.value["seq"];
  }
  EXPECT_TRUE(seqs.count(499) && seqs.count(500)) << "the newest of each tier is drawn";
  core.cleanup();
}

}  // namespace
}  // namespace qvdesigner
