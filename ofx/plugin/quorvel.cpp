// The instance's life: registration, restoring what a saved project holds,
// the accessors many operations share, and leaving on destruction.
#include "plugin/quorvel.h"

#include <cmath>
#include <cstdarg>
#include <vector>

#include "plugin/engine/quorvel_engine.h"
#include "plugin/jobs/quorvel_jobs.h"
#include "plugin/overlay.h"
#include "plugin/writes.h"

namespace qvofx {
namespace {

long long ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

Quorvel::Quorvel(Build& build, const Suites& suites, OfxImageEffectHandle handle)
    : EffectInstance(suites, handle), build_(build), id_(next_instance_id()) {
  // Minus one marks an entry as not set yet. Zero cannot serve because it is a valid index.
  labelled_effect.fill(-1);
  base_look_index.fill(-1);
  defaults_key.fill(-1);
  shown_effect.fill(-1);
  shown_move_sigs_.fill(-1);
  shown_reaction_sigs_.fill(-1);
  // NaN compares unequal to everything, itself included, so no real range can equal these starting
  // entries.
  const double nan = std::nan("");
  sweep_ranges_.fill({nan, nan, nan, nan});
  created_ = std::chrono::steady_clock::now();
  build_.registry().add(id_, this);
  // The entry must not outlive a constructor that fails from here on.
  struct Unregister {
    Quorvel* q;
    bool armed = true;
    // C++ does not run ~Quorvel when the constructor throws, so without this guard a failure
    // further down would leave the registry pointing at a dead object.
    ~Unregister() {
      if (armed) q->build_.registry().remove(q->id_);
    }
  } unregister{this};

  Props source = clip_props(kOfxImageEffectSimpleSourceClipName);
  clip_props(kOfxImageEffectOutputClipName);
  if (source.valid()) {
    std::string space = source.text_or(kOfxImageClipPropColourspace, "");
    if (!space.empty()) log_line("source clip colourspace: %s", space.c_str());
  }
  // Stays true across every parameter write below and is cleared only after the last refresh.
  busy = true;
  try {
    if (fetch("browsing").boolean()) {
      fetch("preview").set_number(-1);
      fetch("browsing").set_number(0);
      log_line("opened while browsing: browse mode turned off");
    }
  } catch (...) {
    log_line("could not turn browse mode off on open");
  }
  const auto t0 = std::chrono::steady_clock::now();
  restore_layers();
  try {
    int ascii = build_.effect_index("ascii");
    // Runs after restore_layers and only for a layer with no recorded "fx", so a saved layer keeps
    // its own values. The menu must already stand on the effect.
    if (ascii >= 0 && !ids_of(1).has("fx") && effect_of(1, now()) == ascii) apply_effect(1, ascii);
  } catch (const std::exception& e) {
    log_line("could not start on the Default look: %s", e.what());
  }
  refresh_all();
  try {
    refresh_song(false);
  } catch (const std::exception& e) {
    log_line("could not show the song: %s", e.what());
  }
  busy = false;
  constructing = false;
  // Construction has succeeded, so removing the entry is now the destructor's task.
  unregister.armed = false;
  log_line("instance ready: %d layers, %d effects, %d shared controls a layer, showing them took %lld ms",
           build_.layers(), build_.effect_count(), static_cast<int>(build_.tables().slotCount), ms_since(t0));
}

Quorvel::~Quorvel() {
  // Leaving the registry comes first, so a lookup by number no longer finds the instance while the
  // rest is torn down.
  build_.registry().remove(id_);
  cancel_song_run();
  // The listener is identified by the instance number packed into a pointer, not by an address, so
  // it must never be dereferenced.
  if (voice_run_ > 0) qv_voice_leave(voice_run_, reinterpret_cast<void*>(static_cast<uintptr_t>(id_)));
  std::lock_guard<std::mutex> lock(engine_lock_);
  if (engine_) qv_engine_free(engine_);
}

// Matches each layer's menus to the keys in its ids text. Each layer has its own try, so one that
// cannot be read does not stop the others.
void Quorvel::restore_layers() {
  for (int n = 1; n <= build_.layers(); ++n) {
    try {
      Ids ids = ids_of(n);
      if (!ids.has("fx")) continue;
      const std::string key = ids.get("fx");
      int s = build_.effect_index(key);
      if (s < 0) {
        log_line("layer %d holds %s, which this plugin does not have", n, key.c_str());
        continue;
      }
      // The menu stores a position, the ids text a key, and the key wins. If the key is now at
      // index 7, the menu is set to 8, because entry 0 means no effect.
      if (effect_of(n, now()) != s) {
        log_line("layer %d: the effect list changed since this was saved; %s found again", n, key.c_str());
        fetch(L(n, "fx")).set_number(s + 1);
      }
      relabel_layer(n, s);
      const qvspec::Effect& fx = build_.effect(s);
      // The entry after the last look stands for custom: with 3 looks, entries 0 to 2 are looks
      // and 3 is custom. An unknown look id ends up there too.
      int entry = static_cast<int>(fx.lookCount);
      if (ids.get("custom") != "1") {
        const std::string look = ids.get("look");
        for (uint64_t l = 0; l < fx.lookCount; ++l) {
          if (look == fx.looks[l].id) entry = static_cast<int>(l);
        }
      }
      set_number_if(fetch(L(n, "look")), entry);
      for (uint64_t i = 0; i < fx.controlCount; ++i) {
        const qvspec::Control& c = fx.controls[i];
        const std::string sel = std::string("sel.") + c.key;
        if (c.kind != qvspec::kChoice || !ids.has(sel)) continue;
        Param p = slot_param(n, fx.slot[i]);
        // A choice with keyframes is left alone, so its animation is not overwritten by one saved
        // value.
        if (p.key_count() > 0) continue;
        const std::string value = ids.get(sel);
        for (uint64_t o = 0; o < c.optionCount; ++o) {
          if (value == c.options[o].value && p.integer() != static_cast<int>(o)) p.set_number(static_cast<double>(o));
        }
      }
    } catch (const std::exception& e) {
      log_line("layer %d: could not read what it holds: %s", n, e.what());
    }
  }
}

void Quorvel::log_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // Measures first, then formats from the second list, since a va_list cannot be reused once
  // vsnprintf has consumed it. A failed or empty result logs an empty line.
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  build_.log().write("%s", text.data());
}

// The lock covers only the lookup; reads and writes through the returned Param happen after its
// release.
Param Quorvel::fetch(const std::string& name) const {
  std::lock_guard<std::mutex> lock(param_lock_);
  return params().fetch(name);
}

int Quorvel::layer_count() const {
  int v = fetch("layerCount").integer();
  return std::min(std::max(v, 1), build_.layers());
}

int Quorvel::effect_of(int n, double time) const {
  int v = fetch(L(n, "fx")).integer_at(time);
  // Menu entry 1 is effect 0. Entry 0 or one past the list gives -1, which callers must check
  // before indexing.
  return v >= 1 && v <= build_.effect_count() ? v - 1 : -1;
}

std::pair<bool, double> Quorvel::clip_rate() {
  // Rejects zero, negative and non-finite rates, so callers can divide by the result.
  auto usable = [](double r) { return std::isfinite(r) && r > 0; };
  try {
    Props source = clip_props(kOfxImageEffectSimpleSourceClipName);
    if (source.valid()) {
      double r = source.number(kOfxImageEffectPropFrameRate);
      if (usable(r)) return {true, r};
    }
  } catch (const HostError&) {
  }
  try {
    double r = effect_props().number(kOfxImageEffectPropFrameRate);
    if (usable(r)) return {true, r};
  } catch (const HostError&) {
  }
  // The atomic exchange keeps this to one line per instance, even when several threads get here
  // together.
  if (!no_rate_logged_.exchange(true)) log_line("the host gives no frame rate: moving effects assume 24 fps");
  return {false, 24.0};
}

double Quorvel::seconds_at(double time, double* first_out, double* rate_out) {
  double first = 0;
  try {
    Props source = clip_props(kOfxImageEffectSimpleSourceClipName);
    if (source.valid()) first = source.number(kOfxImageEffectPropFrameRange, 0);
  } catch (const HostError&) {
    first = 0;
  }
  double rate = clip_rate().second;
  if (first_out) *first_out = first;
  if (rate_out) *rate_out = rate;
  // With a first frame of 100 at 24 fps, time 148 gives 2 seconds; times before the first frame
  // give negative seconds.
  return (time - first) / rate;
}

double Quorvel::starts_at() const {
  double v = fetch("songAt").number();
  return std::isfinite(v) ? v : 0;
}

bool Quorvel::clip_first_at(double* seconds) {
  double start = 0, end = 0;
  // Without a usable timeline range, `seconds` is left unwritten, so callers must test the result
  // first.
  if (!timeline_bounds(&start, &end) || !(end > start)) return false;
  double first = 0;
  try {
    Props source = clip_props(kOfxImageEffectSimpleSourceClipName);
    if (source.valid()) first = source.number(kOfxImageEffectPropFrameRange, 0);
  } catch (const HostError&) {
  }
  double s = (start - first) / clip_rate().second;
  *seconds = s;
  return std::isfinite(s);
}

OverlayInteract* Quorvel::make_overlay(OfxInteractHandle interact) { return new SongOverlay(*this, interact); }

}  // namespace qvofx
