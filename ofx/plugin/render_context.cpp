// The render-context log line: one line each time an instance renders in a
// context it has not rendered in just before (quality, thumbnail, live
// overlay, thread, priority, scale, what the host process is writing), so
// the log shows how the host drives its renders.
#include <cctype>
#include <chrono>
#include <cstdio>

#include "glue/probes.h"
#include "glue/render_thread.h"
#include "plugin/quorvel.h"

namespace qvofx {
namespace {

constexpr int32_t kContextLines = 400;
constexpr size_t kContextThreads = 64;
constexpr long long kOverlayLiveMs = 2000;

long long steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Numbered threads of one pool ("render-3", "render 12") share a key.
std::string pool_name(std::string name) {
  while (!name.empty()) {
    const unsigned char c = static_cast<unsigned char>(name.back());
    if (!std::isdigit(c) && c != ' ' && c != '\t' && c != '-' && c != '_') break;
    name.pop_back();
  }
  return name;
}

}  // namespace

Quorvel::RenderSeen Quorvel::render_seen(const Props& args) const {
  RenderSeen seen;
  seen.draft = args.integer_or(kOfxImageEffectPropRenderQualityDraft, 0) != 0;
  seen.thumbnail = clip_props(kOfxImageEffectSimpleSourceClipName).integer_or(kOfxImageClipPropThumbnail, 0) != 0 ||
                   clip_props(kOfxImageEffectOutputClipName).integer_or(kOfxImageClipPropThumbnail, 0) != 0;
  const long long now = steady_ms(), drew = last_overlay_draw_ms_.load();
  seen.overlay_live = now < interactive_until_ms_.load() || (drew > 0 && now - drew < kOverlayLiveMs);
  return seen;
}

void Quorvel::note_render_context(const Props& args, const RenderSeen& seen) {
  const double time = args.number(kOfxPropTime);
  const uint32_t thread = thread_number();
  char probe[512] = {};
  if (QvRenderProbe(probe, sizeof probe) <= 0) probe[0] = '\0';
  const std::string name = thread_name();
  const std::string priority = thread_priority();
  char scale[32];
  std::snprintf(scale, sizeof scale, "%.2f", args.number(kOfxImageEffectPropRenderScale, 0));

  std::string quality = seen.draft ? "draft" : "best quality";
  quality += seen.thumbnail ? ", a thumbnail" : ", not a thumbnail";
  quality += seen.overlay_live ? ", overlay live" : ", no live overlay";
  const std::string key =
      quality + " | " + pool_name(name) + " | " + priority + " | " + scale + " | " + probe;

  std::lock_guard<std::mutex> lock(context_lock_);
  ++context_.renders;
  bool fresh = false;
  if (context_.threads.size() < kContextThreads) fresh = context_.threads.insert(thread).second;
  if (key == context_.key && !fresh) return;
  if (context_.lines >= kContextLines) return;
  log_line("render context at %.0f after %d renders: %s, scale %s, thread %u '%s'%s, priority %s; %s", time,
           context_.renders, quality.c_str(), scale, thread, name.c_str(), fresh ? " (its first render)" : "",
           priority.c_str(), probe[0] ? probe : "no probe on this system");
  context_.key = key;
  context_.renders = 0;
  ++context_.lines;
}

}  // namespace qvofx
