// Scripted stand-ins for the Designer core's platform: a page that records
// the scripts it is sent, a modal run whose main-thread queue and timer the
// test pumps by hand, and song and voice jobs whose states the test sets.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "designer/designer_core.h"

namespace qvdesigner::testing {

// One call into the page: its function and the JSON object it was passed.
struct PageCall {
  // Name taken from the matching form in parse_call, or "?" when the script fits none.
  std::string function;  // "__qvInit", "__qvFrame", "__qvAudioPicked", "__qvAudioState"
  nlohmann::json value;
};

// Recognises a script by its literal prefix and parses what lies between that and the closing ");"
// as JSON. `window.__qvInit && window.__qvInit({"a":1});` gives "__qvInit" with {"a":1}. The
// prefixes must match the core's script text to the character, spaces included.
inline PageCall parse_call(const std::string& script) {
  static const std::pair<const char*, const char*> kForms[] = {
      {"window.__qvInit && window.__qvInit(", "__qvInit"},
      {"window.__qvAudioState && window.__qvAudioState(", "__qvAudioState"},
      {"(function(f){ window.__qvFrame && window.__qvFrame(f.seq, f.dataUrl, f.ms, f.beforeDataUrl, f.renderW, "
       "f.renderH, f.building); })(",
       "__qvFrame"},
      {"(function(p){ window.__qvAudioPicked && window.__qvAudioPicked(p.path, p.name); })(", "__qvAudioPicked"},
  };
  for (const auto& [prefix, name] : kForms) {
    const std::string p = prefix;
    // The length test comes first so that the substr length below cannot wrap under zero when a
    // script is barely longer than its prefix.
    if (script.rfind(p, 0) == 0 && script.size() >= p.size() + 2 && script.compare(script.size() - 2, 2, ");") == 0) {
      // Parsing without exceptions turns malformed JSON into a discarded value, which the test can
      // look for.
      return {name, nlohmann::json::parse(script.substr(p.size(), script.size() - p.size() - 2), nullptr, false)};
    }
  }
  // An unknown script keeps its place in the list, so calls() stays index for index with
  // `scripts`.
  return {"?", nullptr};
}

// Keeps raw script text and parses it afresh on every query, so a test may clear or edit `scripts`
// between steps.
class FakePage final : public PageBridge {
 public:
  void run_script(const std::string& script) override { scripts.push_back(script); }
  std::vector<PageCall> calls() const {
    std::vector<PageCall> out;
    for (const std::string& s : scripts) out.push_back(parse_call(s));
    return out;
  }
  std::vector<PageCall> calls_of(const std::string& function) const {
    std::vector<PageCall> out;
    for (const PageCall& c : calls()) {
      if (c.function == function) out.push_back(c);
    }
    return out;
  }
  std::vector<std::string> scripts;
};

// run() returns at once instead of blocking, so the test itself drives what a main loop would:
// pump() for posted tasks, tick() for the timer.
class FakeModal final : public ModalRun {
 public:
  void run() override { ran = true; }
  void stop() override { stopped = true; }
  // Locked because tasks may be posted from worker threads; the mutex guards `posted` and nothing
  // else here.
  void post(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mutex);
    posted.push_back(std::move(task));
  }
  void start_timer(double seconds, std::function<void()> t) override {
    timer_seconds = seconds;
    tick = std::move(t);
    ++timers_started;
  }
  // An empty `tick` shows that the timer is off; calling it then would throw
  // std::bad_function_call.
  void stop_timer() override { tick = nullptr; }
  // Runs what was posted to the main thread.
  int pump() {
    // Tasks are swapped out under the lock and run without it, so a task may post again without
    // deadlocking. What it posts waits for the next call: a task that posts one more makes this
    // pump return 1 and the next one 1 as well.
    std::deque<std::function<void()>> now;
    {
      std::lock_guard<std::mutex> lock(mutex);
      now.swap(posted);
    }
    for (auto& t : now) t();
    return static_cast<int>(now.size());
  }
  std::mutex mutex;
  std::deque<std::function<void()>> posted;
  std::function<void()> tick;
  double timer_seconds = 0;
  int timers_started = 0;
  bool ran = false, stopped = false;
};

class FakePicker final : public FilePicker {
 public:
  // With `answer` left unset this behaves like a cancelled dialog.
  std::optional<std::string> pick_audio(const std::string& t) override {
    title = t;
    return answer;
  }
  std::optional<std::string> answer;
  std::string title;
};

class FakeLinks final : public UrlOpener {
 public:
  void open(const std::string& url) override { opened.push_back(url); }
  std::vector<std::string> opened;
};

class FakeScreen final : public Screen {
 public:
  std::vector<ScreenRect> visible_frames() const override { return frames; }
  int mouse_screen() const override { return mouse; }
  int main_screen() const override { return main; }
  std::vector<ScreenRect> frames;
  // -1 stands for "not known", as in the GTK screens.
  int mouse = -1, main = -1;
};

// Song jobs and voice runs whose states the test sets by id.
class FakeJobs final : public JobCalls {
 public:
  struct Song {
    std::string song, settings, analysis;
    int32_t state = 0;
    float progress = 0;
    // A job that was left stays in the map for the test to inspect, but its state call answers -1
    // as for an unknown id.
    bool left = false;
  };
  struct Voice {
    std::string song;
    int32_t state = 0;
    std::string record;
    bool stopped = false, left = false;
  };
  // Returns the length without the terminating zero, or -1 if path and zero do not fit. Song "a"
  // gives "/cache/a.json", 13 characters, so capacity must be at least 14.
  int32_t song_cache_path(const char* song, const char* settings, char* buffer, int32_t capacity) override {
    if (!cache_ok) return -1;
    const std::string path = std::string("/cache/") + song + ".json";
    last_settings = settings;
    if (static_cast<int32_t>(path.size()) >= capacity) return -1;
    std::copy(path.begin(), path.end(), buffer);
    buffer[path.size()] = '\0';
    return static_cast<int32_t>(path.size());
  }
  int32_t song_analyze_start(const char* song, const char* settings, const char* analysis) override {
    if (!start_ok) return -1;
    // Songs and voices draw ids from the same counter, so an id never names both. The state starts
    // at 0 until the test changes it.
    songs[next_id] = {song, settings, analysis};
    return next_id++;
  }
  int32_t song_analyze_state(int32_t id, float* progress, char* text, int32_t capacity) override {
    auto it = songs.find(id);
    if (it == songs.end() || it->second.left) return -1;
    *progress = it->second.progress;
    // The analysis is handed out in state 1 alone; other states write an empty text.
    const std::string t = it->second.state == 1 ? it->second.analysis : "";
    std::snprintf(text, static_cast<size_t>(capacity), "%s", t.c_str());
    return it->second.state;
  }
  void song_analyze_leave(int32_t id) override {
    // The count check keeps operator[] from creating a job for an unknown id.
    if (songs.count(id)) songs[id].left = true;
  }
  std::string song_error() override { return error; }
  double song_duration(const char*) override { return duration; }
  double song_voice_share(const char*) override { return share; }
  int32_t song_counts(const char*, int32_t* k, int32_t* s) override {
    *k = 12;
    *s = 7;
    return 0;
  }
  int32_t song_lanes(const char*, int32_t columns, float* lanes, double, double) override {
    // Fills five lanes of `columns` values, a ramp repeated per lane: 4 columns give 0, 0.25, 0.5,
    // 0.75. Index 3 is then overwritten, so a test can plant an odd value there through
    // lane_poison.
    for (int32_t i = 0; i < columns * 5; ++i) lanes[i] = static_cast<float>(i % columns) / columns;
    lanes[3] = lane_poison;
    return 0;
  }
  int32_t voice_start(const char* song) override {
    if (!start_ok) return -1;
    voices[next_id] = {song};
    return next_id++;
  }
  int32_t voice_state(int32_t id, double* first, double* second, char* text, int32_t capacity) override {
    auto it = voices.find(id);
    if (it == voices.end() || it->second.left) return -1;
    *first = 3;
    *second = 4;
    // Unlike a song's analysis, the record is written whatever the state.
    std::snprintf(text, static_cast<size_t>(capacity), "%s", it->second.record.c_str());
    return it->second.state;
  }
  void voice_stop(int32_t id) override {
    // Stopping just sets the flag; the test must change `state` itself to show the run ending.
    if (voices.count(id)) voices[id].stopped = true;
  }
  void voice_leave(int32_t id) override {
    if (voices.count(id)) voices[id].left = true;
  }
  std::string voice_error() override { return error; }
  int32_t voice_kept(const char*, char* buffer, int32_t capacity, double* s) override {
    *s = kept_share;
    // The full length is returned even when the text does not fit, and the buffer is then left
    // untouched, so the caller can tell how much room it needs.
    if (static_cast<int32_t>(kept.size()) < capacity) {
      std::copy(kept.begin(), kept.end(), buffer);
      buffer[kept.size()] = '\0';
    }
    return static_cast<int32_t>(kept.size());
  }

  std::map<int32_t, Song> songs;
  std::map<int32_t, Voice> voices;
  int32_t next_id = 1;
  bool cache_ok = true, start_ok = true;
  std::string error, last_settings;
  double duration = 30, share = 0.25, kept_share = 0.375;
  float lane_poison = 0.5f;
  // Repeats the number in kept_share, but nothing ties the two: setting one leaves the other as it
  // was.
  std::string kept = R"({"id":"v1","share":0.375})";
};

// A core wired to all the stand-ins; previews only with `engine`.
struct Rig {
  FakePage page;
  FakeModal modal;
  FakePicker picker;
  FakeLinks links;
  FakeScreen screen;
  FakeJobs jobs;
  std::vector<std::pair<std::string, std::string>> failures;

  // The platform points into this Rig and its failure callback captures `this`, so the Rig must
  // outlive whatever uses the platform.
  DesignerPlatform platform(bool engine = false) {
    DesignerPlatform p;
    p.page = &page;
    p.modal = &modal;
    p.picker = &picker;
    p.links = &links;
    p.screen = &screen;
    p.jobs = &jobs;
    p.failed = [this](const std::string& code, const std::string& context) { failures.emplace_back(code, context); };
    // A factory that returns null stands in for the engine; with `engine` true, make_engine keeps
    // its default.
    if (!engine) p.make_engine = [] { return static_cast<QvEngine*>(nullptr); };
    return p;
  }
};

}  // namespace qvdesigner::testing
