// The Designer button: capture frames around the playhead, open the
// Designer with the current stack and, when the user applies a look, spread
// the returned stack over the layers in one undo step.
#include "plugin/designer_bridge.h"

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include "designer/designer_window.h"
#include "glue/browser.h"
#include "plugin/edit_reader.h"
#include "plugin/quorvel.h"

namespace qvofx {
namespace {

// The stand-in user of QvDesignerAnswer and what the last opening captured.
struct StandIn {
  // Guards all the fields, since the extern "C" functions below may be called from another thread
  // than open_designer.
  std::mutex mutex;
  // Unset shows the window, an empty string counts as a cancel, and other text is taken as the
  // returned stack. An opening copies it and leaves it in place.
  std::optional<std::string> answer;
  std::optional<std::string> script;
  int32_t frames = 0, width = 0, height = 0;
  double clip_span = 0;
};

StandIn& stand_in() {
  static StandIn s;
  return s;
}

class BrowserLinks final : public qvdesigner::UrlOpener {
 public:
  void open(const std::string& url) override { QvOpenUrl(url.c_str()); }
};

// The bundle's "Contents/Resources/designer", found from this code's file.
// The folder of this code's file (the bundle's executable folder).
std::filesystem::path binary_folder() {
  // Looking up an address inside this code yields the plug-in's own library, not the host's
  // executable. An empty path is returned on failure.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&binary_folder), &info) == 0 || !info.dli_fname) return {};
  return std::filesystem::path(info.dli_fname).parent_path();
}

// The bundle's "Contents/Resources/designer".
std::string designer_folder() { return (binary_folder().parent_path() / "Resources" / "designer").string(); }

using OpenWindow = void (*)(qvdesigner::DesignerOpenRequest*, qvdesigner::DesignerWindowOptions*,
                            qvdesigner::DesignerOpenResult*);

// Loads the window module beside the plug-in (kept loaded for good) and
// runs the window.
void open_window(qvdesigner::DesignerOpenRequest& request, qvdesigner::DesignerWindowOptions& options,
                 qvdesigner::DesignerOpenResult& result) {
  const std::string module = (binary_folder() / "libquorvel_designer.so").string();
  // RTLD_NOW makes unresolved symbols fail here, where the error can be reported, and not later in
  // the open window. RTLD_LOCAL keeps the module's symbols out of the lookups of other libraries
  // in the host.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  // The lookup goes by name and the cast is unchecked, so the exported function must keep exactly
  // the signature of OpenWindow.
  auto open = handle ? reinterpret_cast<OpenWindow>(dlsym(handle, "QvDesignerOpenWindow")) : nullptr;
  if (!open) {
    // dlerror clears the message it returns, so it is read once and kept. It covers a failed
    // dlopen as well as a failed dlsym.
    const char* why = dlerror();
    result.error = std::string("The Designer window could not open: ") + (why ? why : "its module is missing") + ".";
    return;
  }
  open(&request, &options, &result);
}

// Reads a leading number and ignores what follows it: "12px" gives 12, while "abc", "inf" and
// "nan" give the fallback.
double number_from(const std::string& text, double fallback) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end != text.c_str() && std::isfinite(v) ? v : fallback;
}

}  // namespace

// Works in three stages: fill the request from the parameters and the clip, get an answer from the
// preset one or the window, then check and apply it. A cancel or an error leaves before the last
// stage, so the layers stay as they were.
void Quorvel::open_designer(double time) {
  qvdesigner::DesignerOpenRequest request;
  request.host_name = "DaVinci Resolve";
  request.layers = build_.layers();
  request.single = build_.layers() == 1;
  double first = 0, rate = 24;
  const double seconds = seconds_at(time, &first, &rate);
  request.fps = rate;
  request.time_seconds = std::isfinite(seconds) ? seconds : 0;
  const int transfer = std::clamp(fetch("footage").integer_at(time), 0, 2);
  bool any_enabled = false;
  request.stack_json = stack_at(time, 1, any_enabled, nullptr, transfer, false);
  request.song_path = fetch("songPath").text();

  OfxImageClipHandle clip = nullptr;
  Props source = clip_props(kOfxImageEffectSimpleSourceClipName, &clip);
  if (source.valid() && clip && source.integer_or(kOfxImageClipPropConnected, 1) != 0) {
    // The time limit applies from the second frame on. The frame at the playhead is tried however
    // long it takes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    const double stride = preview_stride(rate, request.stack_json);
    bool temporal = false;
    double last = 0;
    try {
      // Without temporal access the host does not have to deliver other times, so just the
      // playhead frame is captured.
      temporal = effect_props().integer_or(kOfxImageEffectPropTemporalClipAccess, 0) != 0;
      last = source.number(kOfxImageEffectPropFrameRange, 1);
    } catch (const HostError&) {
      // With an unknown range the end is put at the playhead, which stops the loop after the first
      // frame.
      last = time;
    }
    for (int i = 0; i < 16; ++i) {
      const double ti = time + i * stride;
      // The last test caps the pixel data at 201326592 bytes, with 16 bytes a pixel. At 1600 x 900
      // a frame takes 23040000 bytes, so eight fit and the ninth ends the loop. The preview size
      // is known by then, as the first frame sets it.
      if (i >= 1 && (!temporal || ti > last || std::chrono::steady_clock::now() > deadline ||
                     static_cast<double>(request.preview_width) * request.preview_height * 16 * (i + 1) >
                         201326592.0)) {
        break;
      }
      OfxPropertySetHandle image = nullptr;
      try {
        if (suites().effect->clipGetImage(clip, ti, nullptr, &image) != kOfxStatOK || !image) break;
        Props p(&suites(), image);
        const bool floats = p.text_or(kOfxImageEffectPropPixelDepth, "") == kOfxBitDepthFloat &&
                            p.text_or(kOfxImageEffectPropComponents, "") == kOfxImageComponentRGBA;
        // The bounds exclude x2 and y2, so the differences below are the width and height.
        const int x1 = p.integer(kOfxImagePropBounds, 0), y1 = p.integer(kOfxImagePropBounds, 1);
        const int x2 = p.integer(kOfxImagePropBounds, 2), y2 = p.integer(kOfxImagePropBounds, 3);
        double scale = 1;
        try {
          scale = p.number(kOfxImageEffectPropRenderScale, 0);
        } catch (const HostError&) {
          scale = 1;
        }
        const double offset = (ti - time) / rate;
        // The format test comes first, so the data of an image that is not float RGBA is not even
        // fetched. Such an image ends the capture.
        const bool added = floats && append_frame(request, p.pointer(kOfxImagePropData), p.integer(kOfxImagePropRowBytes),
                                                  x2 - x1, y2 - y1, scale,
                                                  request.time_seconds + offset, offset);
        suites().effect->clipReleaseImage(image);
        // Clearing the handle keeps the catch block from releasing the image a second time if
        // something below throws.
        image = nullptr;
        if (!added) break;
        // The span runs one stride past the last frame, so that this frame also gets its share of
        // time. Four frames two apart at 24 fps give 6/24 + 2/24, about 0.33 seconds.
        if (i >= 1) request.clip_span_seconds = offset + stride / rate;
      } catch (...) {
        if (image) suites().effect->clipReleaseImage(image);
        break;
      }
    }
  }
  log_line("Designer: captured %zu frame(s) at %u x %u", request.frames.size(), request.preview_width,
           request.preview_height);
  std::optional<std::string> answer, script;
  {
    StandIn& s = stand_in();
    // Held just for these copies, so the extern "C" functions do not have to wait while the window
    // is open.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.frames = static_cast<int32_t>(request.frames.size());
    s.width = static_cast<int32_t>(request.preview_width);
    s.height = static_cast<int32_t>(request.preview_height);
    s.clip_span = request.clip_span_seconds;
    answer = s.answer;
    script = s.script;
  }
  qvdesigner::DesignerOpenResult result;
  if (answer) {
    result.accepted = !answer->empty();
    result.stack_json = *answer;
  } else {
    // The options keep a pointer to this object, so it has to outlive the open_window call.
    BrowserLinks links;
    qvdesigner::DesignerWindowOptions options;
    options.designer_folder = designer_folder();
    options.links = &links;
    if (script) options.driver_script = *script;
    open_window(request, options, result);
  }
  if (!result.error.empty()) {
    // The text goes in as an argument to "%s", so a percent sign in it is not read as a format.
    if (suites().message) suites().message->message(handle(), kOfxMessageError, "", "%s", result.error.c_str());
    return;
  }
  if (!result.accepted) return;
  Edit edit;
  std::string reason;
  // apply_edit runs only on a stack that was read in full. Where the reader gives no reason, or
  // the apply step refuses, the general text below is shown.
  if (!read_edit(result.stack_json, build_.layers(), edit, &reason) || !apply_edit(edit, time)) {
    const std::string text = reason.empty() ? "Quorvel could not apply this stack. Check that every layer uses an "
                                              "effect, blend and look this plug-in offers."
                                            : "Quorvel could not apply this stack: " + reason + ".";
    if (suites().message) suites().message->message(handle(), kOfxMessageError, "", "%s", text.c_str());
  }
}

// Works in two passes. The first checks every step against this build's tables and writes nothing,
// so a false return leaves the layers untouched; the second writes inside one edit block. A new
// check belongs in the first pass.
bool Quorvel::apply_edit(const Edit& edit, double time) {
  const qvspec::Tables& tables = build_.tables();
  auto blend_index = [&](const std::string& key) {
    for (size_t b = 0; b < tables.blendCount; ++b) {
      if (key == tables.blend[b].key) return static_cast<int>(b);
    }
    return -1;
  };
  auto appears_index = [&](const std::string& key) {
    for (size_t a = 0; a < tables.appearsCount; ++a) {
      if (key == tables.appears[a].key) return static_cast<int>(a);
    }
    return -1;
  };
  auto look_index = [&](int e, const std::string& key) {
    const qvspec::Effect& fx = build_.effect(e);
    for (uint64_t l = 0; l < fx.lookCount; ++l) {
      if (key == fx.looks[l].id) return static_cast<int>(l);
    }
    // An unknown look gives lookCount, not -1, so the check below compares against the count.
    return static_cast<int>(fx.lookCount);
  };
  // A step's value must be in this list and in the build's table as well; being in just one of
  // them refuses the stack.
  static constexpr const char* kAppears[] = {"all", "edges", "shadows", "midtones", "highlights"};
  const int count = layer_count();
  std::set<int> kept;
  for (const EditLayer& l : edit.layers) {
    const int e = build_.effect_index(l.id);
    if (e < 0 || blend_index(l.blend) < 0) return false;
    bool appears_ok = false;
    for (const char* a : kAppears) appears_ok = appears_ok || l.appears == a;
    if (!appears_ok || appears_index(l.appears) < 0) return false;
    const qvspec::Effect& fx = build_.effect(e);
    if (fx.lookCount == 0 || look_index(e, l.look) >= static_cast<int>(fx.lookCount)) return false;
    if (l.layer != 0) {
      if (l.layer > count || effect_of(l.layer, time) < 0) return false;
      // These numbers refer to the layers as they stand before any write, so they are collected
      // before the removals.
      kept.insert(l.layer);
    }
  }

  EditBlock block(this, "Apply Quorvel Designer");
  // Goes from the highest layer down, so that a removal which moves later layers up in the order
  // cannot renumber one still to be checked against kept.
  for (int n = count; n >= 1; --n) {
    if (effect_of(n, time) >= 0 && !kept.count(n)) remove_layer(n);
  }
  int slot = 0;
  for (const EditLayer& l : edit.layers) {
    ++slot;
    // A step for an existing layer passes over empty ones to reach its own: with layer 1 empty and
    // layer 2 kept, slot goes from 1 to 2. This relies on read_edit demanding rising layer
    // numbers.
    if (l.layer != 0) {
      while (slot <= layer_count() && effect_of(slot, time) < 0) ++slot;
    }
    if (slot > build_.layers()) break;
    if (slot > layer_count()) fetch("layerCount").set_number(slot);
    const int e = build_.effect_index(l.id);
    const qvspec::Effect& fx = build_.effect(e);
    const int old_effect = effect_of(slot, time);
    if (old_effect != e) {
      // The menu value is one above the effect index, so effect 2 is stored as 3.
      fetch(L(slot, "fx")).set_number(e + 1);
      apply_effect(slot, e);
      rebind_reactions(slot, old_effect, e);
    }
    int look = look_index(e, l.look);
    if (look != base_look(slot, e)) {
      {
        std::lock_guard<std::mutex> lock(state_lock);
        base_look_index[slot] = look;
      }
      set_defaults(slot, e, look);
    }
    const qvspec::Look& base = fx.looks[look];
    bool custom = false;
    for (uint64_t i = 0; i < fx.controlCount; ++i) {
      const qvspec::Control& c = fx.controls[i];
      // Controls whose key starts with an underscore keep their value and do not make the look
      // custom.
      if (c.key[0] == '_') continue;
      // Starts from the look's own value, which stands when the step leaves the control out or
      // gives text that does not fit its kind.
      double value = base.values[i];
      std::string text = base.texts && base.texts[i] ? base.texts[i] : "";
      const auto it = l.values.find(c.key);
      if (it != l.values.end()) {
        const std::string& t = it->second;
        switch (c.kind) {
          case qvspec::kNumber:
            value = std::clamp(number_from(t, value), c.min, c.max);
            break;
          case qvspec::kChoice:
            for (uint64_t o = 0; o < c.optionCount; ++o) {
              if (t == c.options[o].value) value = static_cast<double>(o);
            }
            break;
          case qvspec::kCheck:
            value = t == "1" || t == "true" ? 1 : 0;
            break;
          case qvspec::kColour:
            if (t.size() == 7 && t[0] == '#' &&
                t.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
              // Packs the colour into one number: "#ff8000" becomes 16744448, with red in the top
              // byte.
              value = static_cast<double>(std::strtol(t.c_str() + 1, nullptr, 16));
            }
            break;
          default:
            text = t;
            break;
        }
      }
      const char* base_text = base.texts && base.texts[i] ? base.texts[i] : "";
      // The tolerance grows with the value, 0.0005 at 500 and 0.000001 at 1 or below, so tiny
      // rounding differences do not turn a look into a custom one.
      if (c.kind == qvspec::kText ? text != base_text
                                  : std::fabs(value - base.values[i]) > 1e-6 * std::max(1.0, std::fabs(value))) {
        custom = true;
      }
      // Skipping controls that already hold the value keeps animated ones from gaining a needless
      // key.
      if (holds(slot, e, static_cast<int>(i), text.c_str(), value, 1e-6)) continue;
      Param p = slot_param(slot, fx.slot[i]);
      // An animated parameter gets its value at this time, which keeps the rest of its animation;
      // others are set as a whole.
      if (c.kind != qvspec::kText && p.key_count() > 0) {
        if (c.kind == qvspec::kColour) {
          const long v = static_cast<long>(value);
          p.set_rgb_at(time, {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0});
        } else {
          p.set_number_at(time, value);
        }
      } else {
        put_value(slot, e, static_cast<int>(i), value, text.c_str());
      }
    }
    const int entry = custom ? static_cast<int>(fx.lookCount) : look;
    if (fetch(L(slot, "look")).integer() != entry) fetch(L(slot, "look")).set_number(entry);
    show_cards(slot, e);
    // Writes a mix control the same way, and only when it differs. The margin absorbs rounding
    // from the step from 0..1 to percent.
    auto put_mix = [&](const std::string& name, double value) {
      Param p = fetch(L(slot, name));
      if (std::fabs(p.number_at(time) - value) < 1e-5) return;
      if (p.key_count() > 0) {
        p.set_number_at(time, value);
      } else {
        p.set_number(value);
      }
    };
    put_mix("on", l.enabled ? 1 : 0);
    put_mix("strength", l.opacity);
    put_mix("softness", l.softness);
    put_mix("blend", blend_index(l.blend));
    put_mix("appears", appears_index(l.appears));
    write_ids(slot);
  }
  // These two belong to the whole stack. They are written while the edit block is still open, so
  // one undo takes them back too.
  Param loop = fetch("loop");
  if (std::fabs(loop.number() - edit.loop_seconds) > 1e-9) loop.set_number(edit.loop_seconds);
  Param footage = fetch("footage");
  if (footage.integer() != edit.transfer) footage.set_number(edit.transfer);
  refresh_all();
  return true;
}

}  // namespace qvofx

extern "C" void QvDesignerAnswer(const char* stack) {
  // Copying the text can throw, and an exception must not pass through a C interface to the
  // caller.
  try {
    qvofx::StandIn& s = qvofx::stand_in();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (stack) {
      s.answer = std::string(stack);
    } else {
      s.answer.reset();
    }
  } catch (...) {
  }
}

extern "C" void QvDesignerScript(const char* script) {
  try {
    qvofx::StandIn& s = qvofx::stand_in();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (script) {
      s.script = std::string(script);
    } else {
      s.script.reset();
    }
  } catch (...) {
  }
}

extern "C" void QvDesignerLastCapture(int32_t* frames, int32_t* width, int32_t* height, double* clip_span) {
  try {
    qvofx::StandIn& s = qvofx::stand_in();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Each pointer may be null when the caller does not need that figure.
    if (frames) *frames = s.frames;
    if (width) *width = s.width;
    if (height) *height = s.height;
    if (clip_span) *clip_span = s.clip_span;
  } catch (...) {
  }
}
