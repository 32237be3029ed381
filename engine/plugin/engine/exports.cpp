// The exported engine functions: argument checks, the call guard and the
// hand-over to the engine object. No exception leaves these functions.
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "plugin/engine/engine.h"
#include "plugin/engine/quorvel_engine.h"
#include "plugin/io/frame.h"

// Turns C calls into requests for the qv::Engine that the handle owns. Calls that set or render
// run inside guarded, which maps results and exceptions to 0 or -1 and stores the failure text for
// qv_engine_last_error. The float entry points meet in render_float and the Metal ones in
// render_metal, so each kind has its checks in one place. The getters read the engine directly and
// leave the stored error alone. A handle comes from qv_engine_new and goes back through
// qv_engine_free.
struct QvEngine {
  std::unique_ptr<qv::Engine> engine;
};

namespace {

using qv::Engine;

// Invalid UTF-8 becomes U+FFFD before use.
std::string utf8_text(const char* s) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t n = std::strlen(s);
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    // The lead byte gives the length: 0xC3 starts two bytes, 0xE2 three, 0xF0 four. A stray
    // continuation byte such as 0x80 gets 0 and is treated as bad.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    // A sequence cut off by the end of the text is refused here, before the loop below looks at
    // its continuation bytes.
    bool good = len > 0 && i + len <= n;
    for (size_t k = 1; good && k < len; ++k) good = (p[i + k] & 0xc0) == 0x80;
    if (good && len > 1) {
      // The mask drops the length bits of the lead byte, and each continuation byte adds six bits.
      // E2 82 AC gives 2, then 130, then 8364, which is U+20AC.
      uint32_t cp = len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3f);
      // Refuses forms longer than needed, surrogates and values above U+10FFFF. C0 80 decodes to
      // 0, which is below 0x80, so it does not pass as a hidden NUL.
      good = (len == 2 && cp >= 0x80) || (len == 3 && cp >= 0x800 && (cp < 0xd800 || cp > 0xdfff)) ||
             (len == 4 && cp >= 0x10000 && cp <= 0x10ffff);
    }
    if (!good) {
      // These three bytes are U+FFFD in UTF-8. Only one input byte is skipped, so a good character
      // right after a bad byte survives: C3 28 becomes U+FFFD and "(".
      out += "\xef\xbf\xbd";
      ++i;
      continue;
    }
    out.append(s + i, len);
    i += len;
  }
  return out;
}

// Runs `body` for a call of operation `op`: faults become "internal error:
// <message>", failures go through Engine::fail.
template <class F>
int32_t guarded(QvEngine* handle, const char* op, F&& body) {
  // With no engine there is nowhere to store a text, so only the -1 tells the caller.
  if (!handle || !handle->engine) return -1;
  Engine& engine = *handle->engine;
  // Declared outside the try block so that every handler can fill it and a single place below
  // reports it.
  std::string failure;
  try {
    qv::Result<void> r = body(engine);
    if (r.ok()) {
      // Runs only after a successful render, not after "set". It is inside the try block, so an
      // exception from it also ends as a failure.
      if (std::strcmp(op, "render") == 0) engine.rendered();
      return 0;
    }
    failure = r.message();
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to come first to give this text.
    failure = "internal error: out of memory";
  } catch (const std::exception& e) {
    // An exception with an empty message gets the general text, so the error never ends at the
    // colon.
    failure = e.what()[0] ? std::string("internal error: ") + e.what() : "internal error: the engine stopped";
  } catch (...) {
    failure = "internal error: the engine stopped";
  }
  // Storing the text can itself throw, for instance when memory is short. The call then still
  // returns -1, but the text may not have been kept.
  try {
    return engine.fail(op, failure);
  } catch (...) {
    return -1;
  }
}

// Lets a check refuse and return in one statement, with the same error kind for each bad argument.
qv::Result<void> fail_with(std::string text) { return qv::make_error(qv::ErrorKind::invalid, std::move(text)); }

// Stands in for a host function when there is none (fps 0, no callback).
struct FetchAdapter {
  // The callback and user pointer belong to the host and are passed along unchanged. Width and
  // height are kept because the callback needs them and the engine asks only by frame number.
  qv_clip_fetch fetch = nullptr;
  void* user = nullptr;
  uint32_t width = 0, height = 0;

  qv::Result<void> operator()(uint64_t frame, std::span<float> destination) const {
    if (!fetch) return fail_with("no fetch");
    // From 2^63 on, the cast to int64_t below would turn the frame number negative.
    if (frame >= (uint64_t{1} << 63)) return fail_with("a frame past the clip");
    // Tells the host that rows are packed without padding: 1920 pixels make 30720 bytes a row.
    int32_t code = fetch(user, static_cast<int64_t>(frame), destination.data(), size_t{width} * 16, width, height);
    if (code != 0) return fail_with("the host gave no picture (" + std::to_string(code) + ")");
    return {};
  }
};

// Shared by the three float entry points. It validates the frame, builds the request, copies the
// input if the buffers overlap and attaches the clip callback if there is a usable one.
int32_t render_float(QvEngine* handle, const float* input, size_t row_bytes_in, float* output, size_t row_bytes_out,
                     uint32_t width, uint32_t height, int32_t transfer, int32_t flip, uint32_t channel_order,
                     qv_clip_fetch fetch, void* user, double seconds, double fps, bool clip) {
  return guarded(handle, "render", [&](Engine& engine) -> qv::Result<void> {
    // Comes before the spans are made, because their lengths are taken from the validated frame.
    auto frame = qv::validate_float_frame(input, row_bytes_in, output, row_bytes_out, width, height, transfer, flip);
    if (!frame.ok()) return frame.error();
    if (channel_order >= 3) return fail_with("unknown channel order " + std::to_string(channel_order));
    qv::FloatRequest request;
    request.frame = *frame;
    request.input = {input, static_cast<size_t>(frame->in_len)};
    request.output = {output, static_cast<size_t>(frame->out_len)};
    request.width = width;
    request.height = height;
    request.channel_order = channel_order;
    request.seconds = seconds;
    // Declared outside the if because the request's input then points into it and it must live
    // until the render returns.
    std::vector<float> copy;
    // The host may pass one buffer as both input and output. Reading from a copy keeps the input
    // whole while the output is written.
    if (frame->overlap) {
      copy.assign(request.input.begin(), request.input.end());
      request.input = copy;
    }
    // A missing callback or an fps of 0, below 0, infinite or NaN is not an error: the request
    // keeps its defaults and the frame renders without access to other frames.
    if (clip && fetch && std::isfinite(fps) && fps > 0) {
      request.fps = fps;
      request.fetch = FetchAdapter{fetch, user, width, height};
    }
    return engine.render_rgba32f_fmt(request);
  });
}

}  // namespace

extern "C" {

// There is no handle yet to carry an error, so failures are reported through the engine's static
// function and the caller gets null.
QvEngine* qv_engine_new(void) {
  try {
    auto engine = Engine::create();
    if (!engine.ok()) {
      Engine::report_new_failure(engine.message());
      return nullptr;
    }
    return new QvEngine{std::move(engine).value()};
  } catch (...) {
    // Reporting may throw as well, and an exception must not cross into C code.
    try {
      Engine::report_new_failure("internal error");
    } catch (...) {
    }
    return nullptr;
  }
}

// Deleting null does nothing, so hosts may pass the result of a failed qv_engine_new. Texts
// obtained from this engine must not be read afterwards.
void qv_engine_free(QvEngine* engine) {
  try {
    delete engine;
  } catch (...) {
  }
}

void qv_gpu_release(void) {
  try {
    qv::release_shared_gpu();
  } catch (...) {
  }
}

// The pointer leads into a string the engine holds, so a caller that wants to keep the text should
// copy it before the next call that may fail. Without an engine it is a fixed text, not null.
const char* qv_engine_last_error(const QvEngine* engine) {
  if (!engine || !engine->engine) return "no engine";
  return engine->engine->last_error().c_str();
}

// Without an engine this gives an empty string, so a caller can treat it as having no warning to
// show.
const char* qv_engine_last_warning(const QvEngine* engine) {
  if (!engine || !engine->engine) return "";
  return engine->engine->last_warning().c_str();
}

int32_t qv_engine_left_out(const QvEngine* engine) {
  if (!engine || !engine->engine) return 0;
  const size_t n = engine->engine->left_out().size();
  // Caps the count at INT32_MAX, as a plain cast could turn a larger one negative.
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// Gives 0 when ready, 1 when the time ran out or waiting threw, and -1 without an engine. It does
// not go through guarded, so it stores no error text itself.
int32_t qv_engine_wait_ready(QvEngine* engine, uint32_t timeout_ms) {
  if (!engine || !engine->engine) return -1;
  try {
    return engine->engine->wait_ready(std::chrono::milliseconds(timeout_ms)) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

// Uses the operation name "set", so a successful switch does not count as a render.
int32_t qv_engine_slot(QvEngine* engine, const char* name) {
  return guarded(engine, "set", [&](Engine& e) -> qv::Result<void> {
    // Must come before utf8_text, which calls strlen and cannot take null.
    if (!name) return fail_with("null slot name pointer");
    e.use_slot(utf8_text(name));
    return {};
  });
}

// Text is repaired to valid UTF-8 first, so a bad byte inside a string reaches the reader as
// U+FFFD instead of broken input.
int32_t qv_engine_set(QvEngine* engine, const char* json) {
  return guarded(engine, "set", [&](Engine& e) -> qv::Result<void> {
    if (!json) return fail_with("null json pointer");
    return e.set_slot_json(utf8_text(json));
  });
}

// The plain form: channel order 0 and no access to other frames of the clip.
int32_t qv_engine_render_rgba32f(QvEngine* engine, const float* input, size_t row_bytes_in, float* output,
                                 size_t row_bytes_out, uint32_t width, uint32_t height, int32_t transfer, int32_t flip,
                                 double seconds) {
  return render_float(engine, input, row_bytes_in, output, row_bytes_out, width, height, transfer, flip, 0, nullptr,
                      nullptr, seconds, 0, false);
}

int32_t qv_engine_render_rgba32f_fmt(QvEngine* engine, const float* input, size_t row_bytes_in, float* output,
                                     size_t row_bytes_out, uint32_t width, uint32_t height, int32_t transfer,
                                     int32_t flip, uint32_t channel_order, double seconds) {
  return render_float(engine, input, row_bytes_in, output, row_bytes_out, width, height, transfer, flip,
                      channel_order, nullptr, nullptr, seconds, 0, false);
}

// The only entry point that passes clip as true, which render_float requires before it uses the
// callback. The channel order is fixed at 0.
int32_t qv_engine_render_clip_rgba32f(QvEngine* engine, const float* input, size_t row_bytes_in, float* output,
                                      size_t row_bytes_out, uint32_t width, uint32_t height, int32_t transfer,
                                      int32_t flip, qv_clip_fetch fetch, void* user, double seconds, double fps) {
  return render_float(engine, input, row_bytes_in, output, row_bytes_out, width, height, transfer, flip, 0, fetch,
                      user, seconds, fps, true);
}

static int32_t render_metal(QvEngine* engine, void* queue, void* source, size_t source_offset,
                            size_t source_row_bytes, void* destination, size_t destination_offset,
                            size_t destination_row_bytes, uint32_t width, uint32_t height, uint32_t transfer,
                            int32_t flip, uint32_t channel_order, int32_t half, double seconds) {
  return guarded(engine, "render", [&](Engine& e) -> qv::Result<void> {
    // The mode is unsigned here, so a host's -1 arrives as 4294967295 and is refused too. The
    // pointers are left to render_metal_fmt, so a bad mode is reported ahead of a null queue.
    if (transfer >= 3) return fail_with("unknown transfer mode " + std::to_string(transfer));
    if (channel_order >= 3) return fail_with("unknown channel order " + std::to_string(channel_order));
    qv::MetalRequest request;
    request.queue = queue;
    request.source = source;
    request.source_offset = source_offset;
    request.source_row_bytes = source_row_bytes;
    request.destination = destination;
    request.destination_offset = destination_offset;
    request.destination_row_bytes = destination_row_bytes;
    request.width = width;
    request.height = height;
    request.transfer = transfer;
    // Only the value 1 means bottom row first; any other flip value is taken as top first.
    request.bottom_first = flip == 1;
    request.channel_order = channel_order;
    request.half = half != 0;
    request.seconds = seconds;
    return e.render_metal_fmt(request);
  });
}

// The form without a format: channel order 0 and half turned off.
int32_t qv_engine_render_metal(QvEngine* engine, void* queue, void* source, size_t source_offset,
                               size_t source_row_bytes, void* destination, size_t destination_offset,
                               size_t destination_row_bytes, uint32_t width, uint32_t height, uint32_t transfer,
                               int32_t flip, double seconds) {
  return render_metal(engine, queue, source, source_offset, source_row_bytes, destination, destination_offset,
                      destination_row_bytes, width, height, transfer, flip, 0, 0, seconds);
}

int32_t qv_engine_render_metal_fmt(QvEngine* engine, void* queue, void* source, size_t source_offset,
                                   size_t source_row_bytes, void* destination, size_t destination_offset,
                                   size_t destination_row_bytes, uint32_t width, uint32_t height, uint32_t transfer,
                                   int32_t flip, uint32_t channel_order, int32_t half, double seconds) {
  return render_metal(engine, queue, source, source_offset, source_row_bytes, destination, destination_offset,
                      destination_row_bytes, width, height, transfer, flip, channel_order, half, seconds);
}

int32_t qv_engine_render_rgba8(QvEngine* engine, const uint8_t* input, uint8_t* output, uint32_t width,
                               uint32_t height, double seconds) {
  return guarded(engine, "render", [&](Engine& e) -> qv::Result<void> {
    if (!input || !output) return fail_with("null RGBA8 input or output pointer");
    if (width == 0 || height == 0) return fail_with("frame width and height must be non-zero");
    // Widening before the multiplication keeps the product exact, since two 32-bit factors always
    // fit in 64 bits.
    uint64_t count = uint64_t{width} * height;
    // The count is multiplied by 4 below. 2^62 - 1 pixels give 2^64 - 4 bytes, which still fits,
    // while 2^62 would wrap to 0.
    if (count > (uint64_t{1} << 62) - 1) return fail_with("RGBA8 frame size overflows");
    auto result = e.render({input, static_cast<size_t>(count * 4)}, qv::Size{width, height}, seconds);
    if (!result.ok()) return result.error();
    // Checked before the copy, which would otherwise read past the end of the result.
    if (result->size() < count * 4) return fail_with("rendered RGBA8 output shorter than expected");
    // The output is written only once the whole render has succeeded, so a failed call leaves it
    // as it was and input and output may be the same buffer.
    std::memcpy(output, result->data(), static_cast<size_t>(count * 4));
    return {};
  });
}

// Each output pointer may be null and is then skipped. Without an engine none is written, so
// callers should set their variables first.
void qv_engine_walked(const QvEngine* engine, uint64_t* steps, uint64_t* fetched, int32_t* restarted) {
  if (!engine || !engine->engine) return;
  const Engine& e = *engine->engine;
  if (steps) *steps = e.walked_steps();
  if (fetched) *fetched = e.fetched_frames();
  if (restarted) *restarted = e.restarted() ? 1 : 0;
}

}  // extern "C"
