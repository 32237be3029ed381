/*
 * Runs a modal preview window whose page messages enter through on_message on the main thread and
 * whose finished frames leave as scripts through eval_js. A render request goes through
 * render_preview, which keeps the newest request per tier, to render_block on the queue's thread,
 * which draws with the engine, encodes JPEG data URLs and posts the answer to the modal loop.
 * finish_building repeats a render that came out incomplete. closed_ and queued_renders_ are
 * atomic because both threads use them. cleanup sets closed_ first, so renders still queued return
 * early, and then frees the engine on the queue's thread.
 */
#include "designer/designer_core.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "designer/effect_rows.h"
#include "designer/jpeg_url.h"
#include "designer/links.h"
#include "designer/stack_text.h"
#include "plugin/engine/quorvel_engine.h"
#include "plugin/services/services_api.h"

namespace qvdesigner {
namespace {

using nlohmann::json;

constexpr const char* kMissingPage =
    "<html><body style='background:#191816;color:#f3f2f0;font-family:-apple-system;padding:32px'><h3>Quorvel "
    "Designer assets missing</h3><p>Reinstall Quorvel.plugin so Contents/Resources/designer/index.html is "
    "present.</p></body></html>";

// Walks the string one character at a time; an empty string passes. init_payload uses it to
// replace a bad host name or stack as a whole, where dump would put replacement characters inside
// it.
bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte announces, and 4 marks an invalid lead.
    // For example 0xE2 gives 2, while a stray 0x80 matches no pattern and gives 4.
    const size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    // With n = 2 at i = 5 the character ends at index 7, so a string of 7 bytes is cut short and
    // rejected before the loop below reads past it.
    if (n == 4 || i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += n + 1;
  }
  return true;
}

// JSON has no NaN or infinity and nlohmann writes them as null, so doubles bound for the page are
// given a finite fallback.
double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// The replace handler matters because the default one throws on invalid UTF-8; here bad bytes
// become U+FFFD and the page still gets its message.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// thread_ is the last member declared, so the mutex, condition variable and deque already exist
// when loop starts using them.
SerialQueue::SerialQueue() : thread_([this] { loop(); }) {}

// Tasks still queued are run before the join returns, because loop leaves only once the deque is
// empty.
SerialQueue::~SerialQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SerialQueue::async(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

// The task and the locals are captured by reference, which holds because this call does not return
// before the task has run. Calling it from a task of the same queue would wait forever for itself.
void SerialQueue::sync(const std::function<void()>& task) {
  std::mutex done_mutex;
  std::condition_variable done_cv;
  bool done = false;
  async([&] {
    task();
    // Notifying while the lock is held keeps the waiting caller from returning, and so destroying
    // done_cv on its stack, before notify_all has finished.
    std::lock_guard<std::mutex> lock(done_mutex);
    done = true;
    done_cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(done_mutex);
  done_cv.wait(lock, [&] { return done; });
}

void SerialQueue::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
      // An empty deque at this point means quit_ woke the thread; with tasks left, quitting waits
      // until they are done.
      if (tasks_.empty()) return;
      // The task is moved out and run with the mutex released, so a running task can itself call
      // async, as render_block and finish_building do.
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A failed render sends nothing; the queue goes on.
    }
  }
}

PanelPlace place_panel(const Screen& screen) {
  const std::vector<ScreenRect> frames = screen.visible_frames();
  ScreenRect v{0, 0, 1440, 900};
  const int mouse = screen.mouse_screen(), main = screen.main_screen();
  if (mouse >= 0 && static_cast<size_t>(mouse) < frames.size()) {
    v = frames[mouse];
  } else if (main >= 0 && static_cast<size_t>(main) < frames.size()) {
    v = frames[main];
  } else if (!frames.empty()) {
    v = frames[0];
  }
  // The floors of 640 and 480 win on tiny screens: a 600 x 400 screen gets a 640 x 480 panel that
  // starts at x = -20 relative to it.
  const double largest_w = std::max(v.w - 24, 640.0), largest_h = std::max(v.h - 24, 480.0);
  // On 1440 x 900 the size is 1238.4 x 774, placed at 100.8, 63. On 800 x 600 the 1040 x 650
  // minimum would not fit, so the screen less 24 decides and gives 776 x 576.
  const double w = std::min({std::max(0.86 * v.w, 1040.0), 1400.0, largest_w});
  const double h = std::min({std::max(0.86 * v.h, 650.0), 900.0, largest_h});
  PanelPlace place;
  place.frame = {v.x + (v.w - w) / 2, v.y + (v.h - h) / 2, w, h};
  // The minimum is capped by the same limit as the size, so it cannot exceed the panel: 776 x 576
  // on an 800 x 600 screen.
  place.min_w = std::min(largest_w, 980.0);
  place.min_h = std::min(largest_h, 600.0);
  return place;
}

// jobs_ is initialised from platform_, not from the parameter, which has been moved from by then;
// this relies on platform_ being declared before jobs_.
DesignerCore::DesignerCore(DesignerOpenRequest request, DesignerPlatform platform)
    : req_(std::move(request)),
      platform_(std::move(platform)),
      jobs_(platform_.jobs ? *platform_.jobs : exported_jobs()) {
  engine_ = platform_.make_engine ? platform_.make_engine() : qv_engine_new();
  const uint32_t w = req_.preview_width, h = req_.preview_height;
  sample_ = req_.frames.empty();
  // The first frame decides whether the captured ones are used at all. Later frames that do not
  // fit the preview size are dropped one by one.
  if (w != 0 && h != 0 && !req_.frames.empty() && frame_usable(req_.frames[0], w, h)) {
    preview_w_ = w;
    preview_h_ = h;
    for (PreviewFrame& f : req_.frames) {
      if (frame_usable(f, w, h)) frames_.push_back(std::move(f));
    }
    // A span has meaning only across several frames, so a single remaining frame gets 0.
    clip_span_ = frames_.size() > 1 && req_.clip_span_seconds > 0 ? req_.clip_span_seconds : 0;
  }
  req_.frames.clear();
  // From here on frames_ holds at least one frame, which makes index 0 valid for the code below
  // and for the renders.
  if (frames_.empty()) {
    PreviewFrame sample;
    build_fallback_preview_frame(preview_w_, preview_h_, sample.rgba8);
    frames_.push_back(std::move(sample));
    clip_span_ = 0;
  }
  source_w_ = req_.source_width != 0 ? req_.source_width : preview_w_;
  source_h_ = req_.source_height != 0 ? req_.source_height : preview_h_;
  tiers_ = size_tiers(preview_w_, preview_h_, source_w_, frames_.size());
  last_transfer_ = summarize_stack(req_.stack_json).transfer;
  const DesignerInput source = input_for_tier(kStandard, 0);
  const uint8_t* bytes = source.rgba8;
  // A float frame has no 8-bit bytes, and a non-zero transfer needs a conversion for display;
  // otherwise the frame's own bytes are encoded directly.
  if (!bytes || last_transfer_ != 0) {
    DesignerRenderer::display_bytes(source, last_transfer_, renderer_.before());
    bytes = renderer_.before().data();
  }
  source_data_url_ = rgba8_to_jpeg_data_url(bytes, tiers_[kStandard].w, tiers_[kStandard].h, 0.9f);
  // Seeds the cache so that the first render does not encode this image again. The page receives
  // it with the init payload, which is why last_sent_before_tier_ and last_sent_before_idx_ start
  // at the standard tier and frame 0.
  if (!source_data_url_.empty()) tiers_[kStandard].before_jpeg_cache[0] = source_data_url_;
}

// Scripts posted to the main thread may outlive the core; they hold their own reference to the
// flag cleared here and check it first. queue_ is the last member, so its thread is joined while
// the other members still exist.
DesignerCore::~DesignerCore() {
  *alive_ = false;
  cleanup();
}

// Without a modal loop this cleans up at once and returns a result that is not accepted.
DesignerOpenResult DesignerCore::run_modal() {
  if (platform_.modal) platform_.modal->run();
  cleanup();
  return result_;
}

void DesignerCore::finish(bool accepted, const std::string* stack) {
  // The exchange lets a single caller through, so closing the window after an apply cannot
  // overwrite the accepted result.
  if (closed_.exchange(true)) return;
  result_.accepted = accepted;
  if (accepted && stack) result_.stack_json = *stack;
  if (platform_.modal) platform_.modal->stop();
}

void DesignerCore::cleanup() {
  // Set before the queue is drained, so that waiting renders return at their first check instead
  // of drawing.
  closed_ = true;
  if (cleaned_up_) return;
  cleaned_up_ = true;
  if (timer_on_ && platform_.modal) platform_.modal->stop_timer();
  timer_on_ = false;
  if (song_job_ >= 0) {
    jobs_.song_analyze_leave(song_job_);
    song_job_ = -1;
  }
  if (voice_job_ >= 0) {
    jobs_.voice_stop(voice_job_);
    jobs_.voice_leave(voice_job_);
    voice_job_ = -1;
  }
  // Freeing on the render thread puts it after any render in progress, so the engine is not
  // released while in use; the null pointer then stops later tasks.
  queue_.sync([this] {
    if (engine_) qv_engine_free(engine_);
    engine_ = nullptr;
  });
}

void DesignerCore::report(const std::string& code, const std::string& context) {
  if (platform_.failed) {
    platform_.failed(code, context);
  } else {
    qv_usage_failed("plugin_designer", code.c_str(), context.c_str());
  }
}

PageSource DesignerCore::page_source(const std::string& designer_folder) {
  PageSource source;
  std::error_code error;
  const std::filesystem::path folder(designer_folder);
  const std::filesystem::path page = folder / "index.html";
  // The error_code overloads turn file system errors into a false answer rather than an exception,
  // so an unreadable folder ends in the inline page.
  if (!designer_folder.empty() && std::filesystem::is_directory(folder, error) &&
      std::filesystem::is_regular_file(page, error)) {
    source.found = true;
    source.page_path = page.string();
    source.folder = folder.string();
    return source;
  }
  report("FILES_MISSING", "open");
  source.inline_html = kMissingPage;
  return source;
}

void DesignerCore::page_load_failed() { report("PAGE_LOAD", "open"); }

void DesignerCore::page_stopped() {
  if (!closed_) report("PAGE_STOPPED", "page");
}

void DesignerCore::eval_js(const std::string& script) {
  // The closed_ test also drops answers that were posted before the window finished but run
  // afterwards.
  if (!closed_ && platform_.page && !script.empty()) platform_.page->run_script(script);
}

std::string DesignerCore::init_payload() const {
  const QualityTier& standard = tiers_[kStandard];
  json p = json::object();
  p["hostName"] = valid_utf8(req_.host_name) ? req_.host_name : "After Effects";
  p["width"] = source_w_;
  p["height"] = source_h_;
  p["previewWidth"] = standard.w;
  p["previewHeight"] = standard.h;
  p["qualityDims"] = {{"fast", {tiers_[kFast].w, tiers_[kFast].h}},
                      {"standard", {standard.w, standard.h}},
                      {"hd", {tiers_[kHd].w, tiers_[kHd].h}}};
  p["resolveLayers"] = req_.layers;
  p["resolveSingle"] = req_.single;
  p["samplePreview"] = sample_;
  p["fps"] = req_.fps > 0 && std::isfinite(req_.fps) ? req_.fps : 24.0;
  p["time"] = finite_or(req_.time_seconds, 0);
  p["lastRenderedFrame"] = req_.last_rendered_frame;
  p["clipFrameCount"] = frames_.size();
  p["clipSpanSeconds"] = finite_or(clip_span_, 0);
  p["stackJson"] = valid_utf8(req_.stack_json) ? req_.stack_json : "{}";
  p["sourceDataUrl"] = source_data_url_;
  std::string text = dump(p);
  // The effect list the page edits from ("effects", "blendModes", "appears",
  // "mixDefault"), already JSON: its members join the payload's.
  const std::string_view effects = kPageEffects;
  // Splices two JSON objects as text by dropping the outer braces of the second: {"a":1} and
  // {"b":2} become {"a":1,"b":2}. An empty {} is skipped, since it would leave a trailing comma.
  if (effects.size() > 2) text.insert(text.size() - 1, "," + std::string(effects.substr(1, effects.size() - 2)));
  return text;
}

void DesignerCore::on_message(const json& body) {
  if (!body.is_object()) return;
  const auto type_it = body.find("type");
  if (type_it == body.end() || !type_it->is_string()) return;
  const std::string type = type_it->get<std::string>();
  // A field that is missing or of another type reads as null here and as 0 in number_field, so a
  // malformed message cannot throw from a conversion.
  auto string_field = [&](const char* key) -> const json* {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? &*it : nullptr;
  };
  auto number_field = [&](const char* key) -> double {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_number()) return 0;
    const double v = it->get<double>();
    return std::isfinite(v) ? v : 0;
  };
  // Clamps before casting, because converting an out-of-range double to int32_t is undefined: 3e9
  // gives INT32_MAX and -1.9 gives -1. NaN does not get here, as number_field turns it into 0.
  auto integer = [](double v) -> int32_t {
    const double t = std::trunc(v);
    return t < -2147483648.0 ? INT32_MIN : t > 2147483647.0 ? INT32_MAX : static_cast<int32_t>(t);
  };
  if (type == "ready") {
    // The && test makes the call a no-op while the page has not defined the function.
    eval_js("window.__qvInit && window.__qvInit(" + init_payload() + ");");
  } else if (type == "render") {
    const json* stack = string_field("stackJson");
    if (!stack) return;
    const json* quality = string_field("quality");
    render_preview(integer(number_field("seq")), number_field("time"),
                   quality ? tier_of(quality->get<std::string>()) : kStandard, stack->get<std::string>());
  } else if (type == "apply") {
    const json* stack = string_field("stackJson");
    // An apply without a stack is ignored and the window stays open.
    if (!stack) return;
    const std::string text = stack->get<std::string>();
    finish(true, &text);
  } else if (type == "cancel") {
    finish(false, nullptr);
  } else if (type == "openUrl") {
    const json* url = string_field("url");
    if (url && link_allowed(url->get<std::string>()) && platform_.links) platform_.links->open(url->get<std::string>());
  } else if (type == "failed") {
    const json* code = string_field("code");
    if (code) report(code->get<std::string>(), "page");
  } else if (type == "pickAudio") {
    pick_audio_file();
  } else if (type == "analyzeAudio") {
    const json* path = string_field("path");
    if (path) start_analyze_audio(path->get<std::string>(), integer(number_field("moveLengthMs")));
  } else if (type == "separateVoice") {
    const json* path = string_field("path");
    if (path) start_separate_voice(path->get<std::string>());
  }
}

// Returns a view with one pointer set, 8-bit or float, into memory the core owns. Scaled float
// frames share one buffer, so a float view from a smaller tier is valid only until the next such
// call.
DesignerInput DesignerCore::input_for_tier(int tier, size_t index) {
  QualityTier& t = tiers_[tier];
  PreviewFrame& f = frames_[index];
  const size_t need = static_cast<size_t>(t.w) * t.h * 4;
  if (t.w == preview_w_ && t.h == preview_h_) {
    if (!f.rgba32f.empty()) return {t.w, t.h, nullptr, f.rgba32f.data()};
    return {t.w, t.h, f.rgba8.data(), nullptr};
  }
  if (!f.rgba32f.empty()) {
    scaled_float_.resize(need);
    downscale_rgba(f.rgba32f.data(), preview_w_, preview_h_, scaled_float_.data(), t.w, t.h);
    return {t.w, t.h, nullptr, scaled_float_.data()};
  }
  std::vector<uint8_t>& scaled = t.scaled_frames[index];
  // A matching size means this frame was already scaled for this tier; 8-bit results are kept per
  // tier and frame, unlike the float ones.
  if (scaled.size() != need) {
    scaled.resize(need);
    downscale_rgba(f.rgba8.data(), preview_w_, preview_h_, scaled.data(), t.w, t.h);
  }
  return {t.w, t.h, scaled.data(), nullptr};
}

void DesignerCore::render_preview(int32_t seq, double time, int tier, std::string stack) {
  if (closed_) return;
  // The tier indexes pending_ and tiers_, so an unknown value falls back to standard.
  if (tier < kFast || tier > kHd) tier = kStandard;
  // The count runs across tiers, so a newer request at one tier also ends the rebuilding of a
  // preview at another.
  const uint64_t ticket = ++queued_renders_;
  bool queued = false;
  {
    std::lock_guard lock(pending_mutex_);
    // Checked under the same lock as the store and the task's swap. If the slot was full, a queued
    // task will take the new content: requests 1, 2 and 3 arriving before it starts cost one
    // render, of request 3.
    queued = pending_[tier].has_value();
    pending_[tier] = PendingRender{seq, time, std::move(stack), ticket};
  }
  if (queued) return;
  queue_.async([this, tier] {
    std::optional<PendingRender> next;
    {
      std::lock_guard lock(pending_mutex_);
      // Emptying the slot makes the next request queue a task of its own while this one renders.
      next.swap(pending_[tier]);
    }
    if (next) render_block(next->seq, next->time, tier, next->stack, next->ticket);
  });
}

void DesignerCore::wait_for_renders() {
  queue_.sync([] {});
}

namespace {

// How long a preview waits for its programs before it stays incomplete, and
// the slice it waits at a time.
constexpr std::chrono::minutes kBuildLimit{10};
constexpr uint32_t kBuildSliceMs = 100;

}  // namespace

void DesignerCore::finish_building(int32_t seq, double time, int tier, std::string page_stack, uint64_t ticket,
                                   std::chrono::steady_clock::time_point since) {
  // A render queued later has raised the counter, say to 8 against this ticket's 7, and supersedes
  // this one.
  if (closed_ || !engine_ || queued_renders_.load() != ticket) return;
  if (qv_engine_wait_ready(engine_, kBuildSliceMs) != 0) {
    if (std::chrono::steady_clock::now() - since >= kBuildLimit) return;
    // Goes to the tail of the queue, so renders that arrived during the wait run first and their
    // tickets end this retry. since is carried along unchanged, which lets the limit span all the
    // slices.
    queue_.async([this, seq, time, tier, stack = std::move(page_stack), ticket, since]() mutable {
      finish_building(seq, time, tier, std::move(stack), ticket, since);
    });
    return;
  }
  render_block(seq, time, tier, page_stack, ticket);
}

void DesignerCore::render_block(int32_t seq, double time, int tier, const std::string& page_stack, uint64_t ticket) {
  if (closed_ || !engine_ || frames_.empty()) return;
  const auto start = std::chrono::steady_clock::now();
  QualityTier& t = tiers_[tier];
  // The scaled stack stays local; a retry is handed page_stack, so the scale is injected once per
  // render.
  const std::string stack = inject_render_scale(page_stack, t.render_scale);
  const size_t index = frame_for_time(frames_, clip_span_, time, req_.time_seconds);
  const int transfer = summarize_stack(stack).transfer;
  if (transfer != last_transfer_) {
    // The cached before images were encoded for the old transfer, so they are dropped at all
    // tiers. Index -1 matches no frame and forces a fresh one to be sent.
    for (QualityTier& each : tiers_) std::fill(each.before_jpeg_cache.begin(), each.before_jpeg_cache.end(), "");
    last_transfer_ = transfer;
    last_sent_before_idx_ = -1;
  }
  // With a still, the requested time goes to the engine, so time-dependent steps can move; with
  // several frames, the chosen frame's own time is used.
  const double engine_time = frames_.size() == 1 ? time : frames_[index].time_seconds;
  const double previous_time = index > 0 ? frames_[index - 1].time_seconds : engine_time;
  const bool set = qv_engine_set(engine_, stack.c_str()) == 0;
  bool skip = !set;
  if (set && req_.layers != 0 && history_.needs_previous(stack, engine_time, previous_time)) {
    const DesignerInput previous = input_for_tier(tier, index - 1);
    // This output is overwritten by the main render below; the pass is made for the engine's sake.
    // If it fails, the main render is skipped too.
    if (renderer_.render(engine_, previous, previous_time, transfer, out_rgba_) != 0) skip = true;
  }
  // Fetched after the previous frame has been rendered, since both may use scaled_float_. It is
  // needed even when rendering is skipped, for the before image.
  const DesignerInput input = input_for_tier(tier, index);
  std::string url;
  bool building = false;
  // On failure url stays empty, but the answer is still posted with its seq.
  if (!skip && renderer_.render(engine_, input, engine_time, transfer, out_rgba_) == 0) {
    url = rgba8_to_jpeg_data_url(out_rgba_.data(), t.w, t.h, t.jpeg_q);
    building = qv_engine_left_out(engine_) > 0;
  }
  std::string before;
  // The before image is sent only when the tier or frame differs from the last one sent; otherwise
  // the field is an empty string.
  if (tier != last_sent_before_tier_ || static_cast<long long>(index) != last_sent_before_idx_) {
    std::string& cached = t.before_jpeg_cache[index];
    if (cached.empty()) {
      const uint8_t* bytes = input.rgba8;
      if (!bytes || transfer != 0) {
        DesignerRenderer::display_bytes(input, transfer, renderer_.before());
        bytes = renderer_.before().data();
      }
      cached = rgba8_to_jpeg_data_url(bytes, t.w, t.h, std::min(t.jpeg_q, 0.95f));
    }
    before = cached;
    last_sent_before_tier_ = tier;
    last_sent_before_idx_ = static_cast<long long>(index);
  }
  const double ms =
      finite_or(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), 0);
  json frame = {{"seq", seq},        {"dataUrl", url}, {"ms", ms},          {"beforeDataUrl", before},
                {"renderW", t.w},    {"renderH", t.h}, {"building", building}};
  std::string script =
      "(function(f){ window.__qvFrame && window.__qvFrame(f.seq, f.dataUrl, f.ms, f.beforeDataUrl, f.renderW, "
      "f.renderH, f.building); })(" +
      dump(frame) + ");";
  if (building) {
    // since is the start of this render, so the waiting limit counts from the draw that came out
    // incomplete.
    queue_.async([this, seq, time, tier, stack = page_stack, ticket, since = start]() mutable {
      finish_building(seq, time, tier, std::move(stack), ticket, since);
    });
  }
  if (!platform_.modal) return;
  // The task holds its own reference to the flag, which can therefore be read after the core is
  // gone; this must be tested before eval_js touches a member.
  platform_.modal->post([alive = alive_, this, script = std::move(script)] {
    if (*alive) eval_js(script);
  });
}

}  // namespace qvdesigner
