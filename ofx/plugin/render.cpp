// The render action on host memory: fetch the pictures, rebuild the stack,
// hand it to the instance's engine and render straight on the host's
// pixels when their layout allows, through packed copies otherwise. This
// build has no Metal path: a render whose images are Metal buffers fails
// without touching them.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "glue/probes.h"
#include "plugin/engine/quorvel_engine.h"
#include "plugin/frames.h"
#include "plugin/quorvel.h"
#include "plugin/services/services_api.h"

namespace qvofx {
namespace {

// A monotonic clock: changes to the system time do not disturb it, but its values only make sense
// as differences.
long long steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One picture the host lent for this action; given back on destruction.
class ClipImage {
 public:
  // A null clip or a refused fetch leaves the handle null. valid() then returns false and the
  // destructor gives nothing back, so callers can pass null on purpose for an unconnected clip.
  ClipImage(const Suites& s, OfxImageClipHandle clip, double time) : s_(s) {
    if (!clip || s_.effect->clipGetImage(clip, time, nullptr, &handle_) != kOfxStatOK) handle_ = nullptr;
    if (!handle_) return;
    Props p(&s_, handle_);
    view_.data = p.pointer(kOfxImagePropData);
    view_.bounds = {p.integer(kOfxImagePropBounds, 0), p.integer(kOfxImagePropBounds, 1),
                    p.integer(kOfxImagePropBounds, 2), p.integer(kOfxImagePropBounds, 3)};
    view_.row_bytes = p.integer(kOfxImagePropRowBytes);
    // A host may hand another layout than the one declared; it is named here.
    set_layout(view_, p.text_or(kOfxImageEffectPropPixelDepth, kOfxBitDepthFloat),
               p.text_or(kOfxImageEffectPropComponents, kOfxImageComponentRGBA));
  }
  ~ClipImage() {
    if (handle_) s_.effect->clipReleaseImage(handle_);
  }
  // A copy would release the same host picture twice.
  ClipImage(const ClipImage&) = delete;
  ClipImage& operator=(const ClipImage&) = delete;

  bool valid() const { return handle_ != nullptr; }
  const FrameView& view() const { return view_; }

 private:
  const Suites& s_;
  OfxPropertySetHandle handle_ = nullptr;
  FrameView view_;
};

}  // namespace

// Gathers what fetch_source needs to turn an engine frame number into a host picture. `first` is
// the clip time of frame 0, so with first = 100 the engine's frame 5 is fetched at time 105. The
// engine gets a pointer to this context, so it must outlive the render call.
Quorvel::FetchContext Quorvel::fetch_context(double first, const OfxRectI& window, bool bottom_first) const {
  FetchContext c;
  c.instance = const_cast<Quorvel*>(this);
  clip_props(kOfxImageEffectSimpleSourceClipName, &c.source);
  c.first = first;
  c.window = window;
  c.bottom_first = bottom_first;
  return c;
}

// Called back by the engine for other frames of the clip. Returns 0 when the rows were copied, 1
// when the host has no picture at that time, 2 when layout, bounds or size do not fit the window,
// 3 for a missing destination, too short rows or absent pixels, and 4 for an exception, which must
// not travel into the engine.
int32_t Quorvel::fetch_source(void* user, int64_t frame, float* destination, size_t row_bytes, uint32_t width,
                              uint32_t height) {
  try {
    auto* c = static_cast<FetchContext*>(user);
    ClipImage image(c->instance->suites(), c->source, c->first + static_cast<double>(frame));
    if (!image.valid()) return 1;
    const OfxRectI& w = c->window;
    // A picture without pixels fails below, at its first row.
    const bool layout = !image.view().data || renderable(image.view());
    if (!layout || !contains(image.view().bounds, w) ||
        static_cast<int64_t>(width) != w.x2 - w.x1 ||
        static_cast<int64_t>(height) != w.y2 - w.y1) {
      return 2;
    }
    if (!destination || row_bytes < kPixelBytes * width) return 3;
    for (uint32_t r = 0; r < height; ++r) {
      // For a window with y from 10 to 14, bottom first reads rows 10, 11, 12, 13 and top first
      // reads 13, 12, 11, 10. y2 itself lies outside the window.
      const int y = c->bottom_first ? w.y1 + static_cast<int>(r) : w.y2 - 1 - static_cast<int>(r);
      const float* in = pixel_at(image.view(), w.x1, y);
      if (!in) return 3;
      std::memcpy(reinterpret_cast<unsigned char*>(destination) + r * row_bytes, in, kPixelBytes * width);
    }
    return 0;
  } catch (...) {
    return 4;
  }
}

bool Quorvel::writing_file(const Props& args) const {
  // A host that does not set the property counts as interactive here, and the probe for a picture
  // being written then decides.
  if (args.integer_or(kOfxImageEffectPropInteractiveRenderStatus, 1) == 0) return true;
  char what[256];
  return QvWritingPicture(what, sizeof what) > 0;
}

OfxStatus Quorvel::render(const Props& args) {
  last_render_ms_.store(steady_ms());
  const double time = args.number(kOfxPropTime);
  // Moved along as the action proceeds, so that host_failed can log which step a host error
  // interrupted.
  const char* stage = "fetching the pictures";
  try {
    if (args.integer_or(kOfxImageEffectPropMetalEnabled, 0) != 0) {
      log_line("metal render at %.0f failed: %s", time, "this build renders on host memory only");
      return kOfxStatFailed;
    }
    const double scale = args.number(kOfxImageEffectPropRenderScale, 0);
    const OfxRectI window{args.integer(kOfxImageEffectPropRenderWindow, 0),
                          args.integer(kOfxImageEffectPropRenderWindow, 1),
                          args.integer(kOfxImageEffectPropRenderWindow, 2),
                          args.integer(kOfxImageEffectPropRenderWindow, 3)};
    OfxImageClipHandle out_clip = nullptr, source_clip = nullptr;
    clip_props(kOfxImageEffectOutputClipName, &out_clip);
    Props source_props = clip_props(kOfxImageEffectSimpleSourceClipName, &source_clip);
    const bool connected = source_props.valid() && source_props.integer_or(kOfxImageClipPropConnected, 1) != 0;
    ClipImage output(suites(), out_clip, time);
    // Without an output picture there is nowhere to write, so the action ends as done.
    if (!output.valid()) return kOfxStatOK;
    ClipImage source(suites(), connected ? source_clip : nullptr, time);
    if (!source.valid()) {
      pass_rows(nullptr, &output.view(), window);
      return kOfxStatOK;
    }
    if (!renderable(source.view()) || !renderable(output.view())) {
      unrenderable(time, source.view(), output.view());
      pass_rows(&source.view(), &output.view(), window);
      return kOfxStatOK;
    }
    stage = "reading the picture bounds";
    // The source must cover the whole window, as pixels are read from every position in it. A
    // source spanning x 0 to 1900 under a window of 0 to 1920 is not used at all.
    if (!contains(source.view().bounds, window)) {
      pass_rows(nullptr, &output.view(), window);
      return kOfxStatOK;
    }

    stage = "reading the clip's timing";
    double first = 0, rate = 24;
    // Also fills `first`, the clip time of frame 0 that the fetch context needs, and the frame
    // rate handed to the engine.
    const double seconds = seconds_at(time, &first, &rate);
    stage = "reading the layers";
    bool any_enabled = false;
    std::string song_missing;
    const std::string stack = stack_at(time, scale, any_enabled, &song_missing, -1, true);
    note_render_context(args, render_seen(args));
    stage = "checking the song";
    // Stored ahead of the early return for a stack with no enabled layer, because begin_sequence
    // relies on this flag to decide whether to look for the song file.
    render_song_missing_.store(!song_missing.empty());
    if (!any_enabled) {
      pass_rows(&source.view(), &output.view(), window);
      return kOfxStatOK;
    }
    const int width = window.x2 - window.x1, height = window.y2 - window.y1;
    if (width <= 0 || height <= 0) return kOfxStatOK;
    int transfer = fetch("footage").integer_at(time);
    // Only 0, 1 and 2 are passed on; any other choice falls back to 0.
    if (transfer >= 3 || transfer < 0) transfer = 0;

    stage = "rendering";
    const auto t0 = std::chrono::steady_clock::now();
    const FrameView& in = source.view();
    const FrameView& out = output.view();
    float* in_at = pixel_at(in, window.x1, window.y1);
    float* out_at = pixel_at(out, window.x1, window.y1);
    const long row = static_cast<long>(kPixelBytes) * width;
    // The engine may work on the host's memory only if both pictures have pixels at the window's
    // corner, the output covers the window and each row step holds a full row. A padded row is
    // fine, while a negative row step fails the comparison and goes through the packed copies.
    const bool direct = in_at && out_at && in.row_bytes >= row && out.row_bytes >= row && contains(out.bounds, window);
    std::vector<float> packed_in, packed_out;
    if (!direct) {
      packed_in.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
      packed_out.resize(packed_in.size());
      rows_to_buffer(in, window, packed_in.data());
    }
    // `direct` doubles as the row order. The direct pointers start at y1, the bottom row, so
    // fetched frames must come bottom first too; the packed path fetches top first. The 1 or 0
    // passed after `transfer` below follows the same choice, and the two must stay in step.
    FetchContext context = fetch_context(first, window, direct);

    std::string failure, note;
    {
      // One lock spans setting the stack, rendering and reading the result text. Renders of this
      // instance share one engine, so a second thread could otherwise swap the stack or replace
      // the error in between.
      std::lock_guard<std::mutex> lock(engine_lock_);
      failure = prepare_engine(stack, time, scale);
      if (failure.empty()) {
        const int32_t r =
            direct ? qv_engine_render_clip_rgba32f(engine_, in_at, static_cast<size_t>(in.row_bytes), out_at,
                                                   static_cast<size_t>(out.row_bytes), static_cast<uint32_t>(width),
                                                   static_cast<uint32_t>(height), transfer, 1, &Quorvel::fetch_source,
                                                   &context, seconds, rate)
                   : qv_engine_render_clip_rgba32f(engine_, packed_in.data(), static_cast<size_t>(row),
                                                   packed_out.data(), static_cast<size_t>(row),
                                                   static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                                   transfer, 0, &Quorvel::fetch_source, &context, seconds, rate);
        // Copied into a string while the lock is held, since the next render may change the
        // engine's text.
        if (r != 0) failure = qv_engine_last_error(engine_);
        else note = qv_engine_last_warning(engine_);
      }
    }
    if (!note.empty()) log_line("render at %.0f: %s", time, note.c_str());
    if (!failure.empty()) return render_failed(args, time, failure, source.view(), output.view(), window);
    // Copied back only after success; on failure render_failed has already decided what the output
    // gets.
    if (!direct) buffer_to_rows(packed_out.data(), out, window);
    // The exchange lets exactly one render through, even when several finish together.
    if (first_frame_.exchange(false)) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      const double since =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - created_).count();
      log_line("first frame: %d layers, %dx%d, %.1f ms rendering, %.1f ms since creation", layer_count(), width,
               height, ms, since);
    }
    return kOfxStatOK;
  } catch (const HostError& e) {
    // Logged here, where the time and stage are known, then rethrown for the caller to turn into a
    // status.
    host_failed(time, e, stage);
    throw;
  }
}

void Quorvel::host_failed(double time, const HostError& e, const char* stage) {
  // A missing property or feature is also counted through qv_usage_failed; a host call that merely
  // failed is only logged.
  switch (e.fault()) {
    case HostFault::kProperty:
      qv_usage_failed("plugin_render", "HOST_PROPERTY", "host");
      log_line("render at %.0f: the host has no %s (while %s)", time, e.subject().c_str(), stage);
      break;
    case HostFault::kLacks:
      qv_usage_failed("plugin_render", "HOST_LACKS", "host");
      log_line("render at %.0f: the host lacks %s (while %s)", time, e.subject().c_str(), stage);
      break;
    case HostFault::kCall:
      log_line("render at %.0f: host call failed with %d (while %s)", time, static_cast<int>(e.status()), stage);
      break;
  }
}

void Quorvel::unrenderable(double time, const FrameView& source, const FrameView& output) {
  // One line per instance is enough, as a host with such a layout would otherwise fill the log on
  // every frame.
  if (layout_logged_.exchange(true)) return;
  auto named = [](const FrameView& v) {
    return v.depth + " " + v.components + ", " + std::to_string(v.row_bytes) + " row bytes for " +
           std::to_string(v.bounds.x2 - v.bounds.x1) + " pixels";
  };
  log_line("render at %.0f: the host gave a source of %s and an output of %s; only 32-bit float RGBA is rendered, "
           "the source passes through where its layout matches the output's",
           time, named(source).c_str(), named(output).c_str());
}

// Runs with the engine lock held.
std::string Quorvel::prepare_engine(const std::string& stack, double time, double scale) {
  // The engine is created by the first render that needs it and kept. If creation fails the
  // pointer stays null, so the next render tries again. An empty return means ready; other text is
  // the reason for failure.
  if (!engine_) engine_ = qv_engine_new();
  if (!engine_) return "no GPU engine";
  bool ok = qv_engine_slot(engine_, "") == 0 && qv_engine_set(engine_, stack.c_str()) == 0;
  // A refused stack that carries sound gets a second chance: it is built anew and set once more,
  // and that result decides. One without sound fails at once.
  if (!ok && stack.find(",\"sound\":") != std::string::npos) {
    bool any = false;
    const std::string again = stack_at(time, scale, any, nullptr, -1, true);
    ok = qv_engine_set(engine_, again.c_str()) == 0;
  }
  return ok ? std::string() : std::string(qv_engine_last_error(engine_));
}

OfxStatus Quorvel::render_failed(const Props& args, double time, const std::string& text, const FrameView& source,
                                 const FrameView& output, const OfxRectI& window) {
  log_line("render at %.0f failed: %s", time, text.c_str());
  const std::string message = "Quorvel could not render this frame: " + text;
  // A failure ends in one of two ways. While a file is written, the host gets an error message and
  // a failed status for each such frame. In a viewer the source is passed through, the status is
  // OK and the warning appears once.
  if (writing_file(args)) {
    // A file being written must not get unprocessed frames without a word.
    if (suites().message) {
      suites().message->message(handle(), kOfxMessageError, "", "%s", message.c_str());
    }
    return kOfxStatFailed;
  }
  pass_rows(&source, &output, window);
  if (!pass_message_sent_.exchange(true) && suites().message) {
    suites().message->message(handle(), kOfxMessageWarning, "", "%s",
                              (message + ". The viewer shows the clip without the effect.").c_str());
  }
  return kOfxStatOK;
}

void Quorvel::begin_sequence(const Props& args) {
  // Goes on only if an earlier render found the song missing, so a normal sequence costs one
  // atomic read.
  if (!render_song_missing_.load()) return;
  const std::string path = fetch("songPath").text();
  std::error_code ec;
  // The file may have been put back since that render, so it is checked again. The error_code form
  // reports a bad path as false instead of throwing.
  if (path.empty() || std::filesystem::is_regular_file(path, ec)) return;
  char writing[256] = {};
  const int32_t r = QvWritingPicture(writing, sizeof writing);
  // A negative answer from the probe says nothing about writing, so the armed flag stays as it
  // was.
  if (r < 0) return;
  {
    // Arming gives one message per job. Probe results of 0, 3, 3, 0, 5 send it at the first 3 and
    // at the 5, because each 0 arms it again. The lock covers only the flag and is released before
    // the message, which may keep this thread for long.
    std::lock_guard<std::mutex> lock(message_lock_);
    if (r == 0) {
      deliver_armed_ = true;
      return;
    }
    if (!deliver_armed_) return;
    deliver_armed_ = false;
  }
  const std::string message =
      "Quorvel renders this job without the sound reaction: the song file is missing (" + path +
      "). Put the file back, or choose the song again in Quorvel's Song group, then render again.";
  // Used only in the log line, so a host without the frame range leaves it at 0 and the message
  // still goes out.
  double first = 0;
  try {
    first = args.number(kOfxImageEffectPropFrameRange, 0);
  } catch (const HostError&) {
  }
  log_line("Deliver at %.0f with the song missing (Resolve writes %s): sending an error message: %s", first, writing,
           message.c_str());
  const auto t0 = std::chrono::steady_clock::now();
  // Stays -1 in the log when the host has no message suite or the call throws.
  int reply = -1;
  try {
    if (suites().message) reply = suites().message->message(handle(), kOfxMessageError, "", "%s", message.c_str());
  } catch (const std::exception& e) {
    log_line("the error message failed: %s", e.what());
  }
  log_line("the error message came back after %lld ms with reply %d (0 is OK)",
           static_cast<long long>(
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count()),
           reply);
}

}  // namespace qvofx

// The frame-fetch callback as the engine calls it during a render at host
// time `time` over `window` (x1, y1, x2, y2), with the context that render
// builds; -1 for an unknown instance.
extern "C" __attribute__((visibility("default"))) int32_t QvFetchSource(OfxImageEffectHandle effect, double time,
                                                                        const int32_t* window, int32_t bottom_first,
                                                                        int64_t frame, float* destination,
                                                                        size_t row_bytes, uint32_t width,
                                                                        uint32_t height) {
  try {
    // The cast gives null for an instance that is not a Quorvel. That, a null window and an
    // exception all return -1, which fetch_source itself never does.
    auto* q = dynamic_cast<qvofx::Quorvel*>(qvofx::instance_for(effect));
    if (!q || !window) return -1;
    double first = 0;
    // Called only for `first`; the seconds it returns are not needed here.
    q->seconds_at(time, &first);
    qvofx::Quorvel::FetchContext context =
        q->fetch_context(first, {window[0], window[1], window[2], window[3]}, bottom_first != 0);
    return qvofx::Quorvel::fetch_source(&context, frame, destination, row_bytes, width, height);
  } catch (...) {
    return -1;
  }
}
