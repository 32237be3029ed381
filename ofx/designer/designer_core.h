// The Designer window's logic, free of any platform: a modal window showing
// the Designer page, its messages with the page, preview renders on the
// window's own engine, the page's song and voice jobs, and the result handed
// back to the plug-in.
//
// A platform (gtk_window.cpp on Linux) supplies the page bridge, the modal
// run with its main-thread queue and timer, the file picker, the link opener
// and the screens; tests supply scripted stand-ins. Everything but preview
// rendering runs on the main thread (the thread that runs the modal loop);
// renders run in order on the core's own render thread, and their answers
// are posted back to the main thread. Once finished (`closed`), nothing more
// reaches the page.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "designer/job_calls.h"
#include "designer/preview.h"

struct QvEngine;

namespace qvdesigner {

// What a plug-in hands to the Designer. The page receives `host_name`,
// `layers` (as "resolveLayers"; non-zero also enables the previous-frame
// render), `single`, the stack and `last_rendered_frame` unchanged.
struct DesignerOpenRequest {
  std::string host_name;
  int32_t layers = 0;
  bool single = false;
  std::string stack_json;
  double time_seconds = 0;  // of the first captured frame, from the clip start
  bool last_rendered_frame = false;
  double fps = 24;
  uint32_t source_width = 0, source_height = 0;  // 0: the preview size
  uint32_t preview_width = 0, preview_height = 0;
  double clip_span_seconds = 0;
  std::vector<PreviewFrame> frames;  // in time order
  std::string song_path;             // the caller's bound song, which the page may analyse
};

struct DesignerOpenResult {
  bool accepted = false;
  std::string stack_json;  // the applied stack; empty unless accepted
  std::string error;
};

// Runs scripts in the page.
class PageBridge {
 public:
  virtual ~PageBridge() = default;
  virtual void run_script(const std::string& script) = 0;
};

// The modal loop of the main thread.
class ModalRun {
 public:
  virtual ~ModalRun() = default;
  // Shows the window and runs until `stop`.
  virtual void run() = 0;
  virtual void stop() = 0;
  // Queues `task` on the main thread; any thread.
  virtual void post(std::function<void()> task) = 0;
  // A repeating main-thread timer that also fires during the modal run; one
  // at a time.
  virtual void start_timer(double seconds, std::function<void()> tick) = 0;
  virtual void stop_timer() = 0;
};

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // One audio or movie file; nothing when the user cancels.
  virtual std::optional<std::string> pick_audio(const std::string& title) = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual void open(const std::string& url) = 0;
};

struct ScreenRect {
  double x = 0, y = 0, w = 0, h = 0;
};

class Screen {
 public:
  virtual ~Screen() = default;
  // The visible frames of the screens, in order.
  virtual std::vector<ScreenRect> visible_frames() const = 0;
  // The screen under the mouse and the main screen; -1 for none.
  virtual int mouse_screen() const = 0;
  virtual int main_screen() const = 0;
};

struct PanelPlace {
  ScreenRect frame;
  double min_w = 0, min_h = 0;
};

// Where the window goes: centred on the screen under the mouse (else the
// main, else the first; 1440 x 900 with none), 86% of it within
// 1040 x 650 .. 1400 x 900 and the screen less 24.
PanelPlace place_panel(const Screen& screen);

struct DesignerPlatform {
  PageBridge* page = nullptr;
  ModalRun* modal = nullptr;
  FilePicker* picker = nullptr;
  UrlOpener* links = nullptr;
  Screen* screen = nullptr;
  JobCalls* jobs = nullptr;  // null: the engine library's exported jobs
  // Reports a host-side failure (area "plugin_designer"); null: the engine
  // library's usage report.
  std::function<void(const std::string& code, const std::string& context)> failed;
  // Makes the window's engine; null: qv_engine_new. A null engine only
  // disables previews.
  std::function<QvEngine*()> make_engine;
};

// What the web view loads: the page file with read access to its folder
// only, or (when the files are missing) `inline_html`.
struct PageSource {
  bool found = false;
  std::string page_path;
  std::string folder;
  std::string inline_html;
};

inline constexpr const char* kWindowTitle = "Quorvel Designer";

// One-at-a-time worker for the preview renders.
class SerialQueue {
 public:
  SerialQueue();
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;
  void async(std::function<void()> task);
  // Runs `task` after everything queued before it, and waits for it.
  void sync(const std::function<void()>& task);

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  std::thread thread_;
};

class DesignerCore {
 public:
  DesignerCore(DesignerOpenRequest request, DesignerPlatform platform);
  ~DesignerCore();
  DesignerCore(const DesignerCore&) = delete;
  DesignerCore& operator=(const DesignerCore&) = delete;

  // Runs the modal loop until the page applies or cancels or the window is
  // closed, cleans up and gives the result.
  DesignerOpenResult run_modal();
  // Ends the modal run; only the first call counts.
  void finish(bool accepted, const std::string* stack);
  // The user closed the window: a cancel.
  void window_closed() { finish(false, nullptr); }
  // Leaves the jobs, stops the timer and frees the engine after the queued
  // renders; idempotent.
  void cleanup();

  // A message the page posted (any JSON value; only objects with a known
  // string "type" do something).
  void on_message(const nlohmann::json& body);
  void eval_js(const std::string& script);

  PageSource page_source(const std::string& designer_folder);
  void page_load_failed();
  void page_stopped();

  // The init payload as JSON text.
  std::string init_payload() const;

  // Queues a preview render (the "render" message); it replaces a render of
  // the same tier that has not started yet.
  void render_preview(int32_t seq, double time, int tier, std::string stack);
  // Waits until every render queued so far has run (their answers are then
  // posted to the main thread). A preview still building may queue its
  // whole successor after that.
  void wait_for_renders();

  // Audio (the "pickAudio", "analyzeAudio" and "separateVoice" messages and
  // the poll timer).
  void pick_audio_file();
  void start_analyze_audio(const std::string& path, int32_t move_length_ms);
  void start_separate_voice(const std::string& path);
  void poll_audio_jobs();

  // Read-outs for tests and the platform.
  bool closed() const { return closed_.load(); }
  const DesignerOpenResult& result() const { return result_; }
  const std::vector<QualityTier>& tiers() const { return tiers_; }
  size_t frame_count() const { return frames_.size(); }
  double clip_span() const { return clip_span_; }
  uint32_t source_width() const { return source_w_; }
  uint32_t source_height() const { return source_h_; }
  int32_t song_job() const { return song_job_; }
  int32_t voice_job() const { return voice_job_; }

 private:
  DesignerInput input_for_tier(int tier, size_t index);
  // `ticket` counts the renders queued up to this one.
  void render_block(int32_t seq, double time, int tier, const std::string& page_stack, uint64_t ticket);
  // After a preview that left steps out: once their programs are built, the
  // same request is drawn again and sent, unless a newer render was queued
  // meanwhile (it draws the page's current stack). Waits in short slices so
  // that newer renders go first.
  void finish_building(int32_t seq, double time, int tier, std::string page_stack, uint64_t ticket,
                       std::chrono::steady_clock::time_point since);
  void report(const std::string& code, const std::string& context);
  void send_audio_state(const nlohmann::json& state);
  void ensure_audio_timer();
  bool song_accepted(const std::string& path) const;
  void poll_song();
  void poll_voice();

  DesignerOpenRequest req_;
  DesignerPlatform platform_;
  JobCalls& jobs_;
  DesignerOpenResult result_;
  std::atomic<bool> closed_{false};
  bool cleaned_up_ = false;
  // Cleared when the core goes, so that main-thread tasks still queued do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // Render queue state: set up by the constructor, then touched only on the
  // render thread.
  QvEngine* engine_ = nullptr;
  uint32_t preview_w_ = 0, preview_h_ = 0, source_w_ = 0, source_h_ = 0;
  double clip_span_ = 0;
  bool sample_ = false;
  std::vector<PreviewFrame> frames_;
  std::vector<QualityTier> tiers_;
  std::vector<uint8_t> out_rgba_;
  std::vector<float> scaled_float_;
  DesignerRenderer renderer_;
  PreviewHistory history_;
  int last_transfer_ = 0;
  int last_sent_before_tier_ = kStandard;
  long long last_sent_before_idx_ = 0;
  std::string source_data_url_;
  std::atomic<uint64_t> queued_renders_{0};
  // The newest render asked for at each tier and not started yet: a burst of
  // requests faster than the renders draws only its latest.
  struct PendingRender {
    int32_t seq = 0;
    double time = 0;
    std::string stack;
    uint64_t ticket = 0;
  };
  std::mutex pending_mutex_;
  std::array<std::optional<PendingRender>, 3> pending_;

  // Audio, main thread.
  int32_t song_job_ = -1;
  int32_t voice_job_ = -1;
  bool timer_on_ = false;
  std::string audio_path_;   // the last file picked in the window
  std::string voice_song_;   // the song of the followed voice run
  std::string kept_song_;    // the song `kept_voice_` belongs to
  std::string kept_voice_;   // its kept voice text, passed to its analyses
  int32_t move_length_ms_ = 200;

  SerialQueue queue_;
};

}  // namespace qvdesigner
