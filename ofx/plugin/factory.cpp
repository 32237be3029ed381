// The bundle's three plug-ins and their plug-in level description.
#include <atomic>
#include <memory>

#include "glue/main_queue.h"
#include "plugin/build.h"
#include "plugin/engine/quorvel_engine.h"
#include "plugin/pages.h"
#include "plugin/quorvel.h"
#include "support/plugin.h"

namespace qvofx {
namespace {

// This build renders on host memory only; a Metal path would set this.
constexpr bool kRendersMetal = false;

// Plug-ins of the bundle the host has loaded; the GPU goes with the last.
std::atomic<int> g_loaded{0};

// Ties one Build to the host's life cycle for a plug-in: describing it, creating instances and
// counting loads. The Build is held by reference and shared with each instance created here, so it
// must outlive them all. `loaded_` belongs to one plug-in, while g_loaded counts over the whole
// bundle.
class QuorvelFactory : public PluginFactory {
 public:
  explicit QuorvelFactory(Build& build) : PluginFactory(build.id(), 1, 0), build_(build) {}

  void load() override {
    // The exchange lets a repeated load count once.
    if (!loaded_.exchange(true)) g_loaded.fetch_add(1);
  }
  void unload() override {
    // An unload without a load leaves the count alone. fetch_sub returns the count before the
    // subtraction: with two plug-ins loaded, the first unload sees 2 and keeps the GPU, the second
    // sees 1 and releases it.
    if (loaded_.exchange(false) && g_loaded.fetch_sub(1) == 1) qv_gpu_release();
  }

  void describe(const Suites& suites, const Props& effect) override {
    const std::string& label = build_.texts().label;
    effect.set(kOfxPropLabel, label);
    effect.set(kOfxPropShortLabel, label);
    effect.set(kOfxPropLongLabel, label);
    effect.set(kOfxImageEffectPluginPropGrouping, "Quorvel");
    effect.set(kOfxPropPluginDescription, build_.texts().description);
    // Index 1 of the icon property names the PNG; index 0 is for an SVG.
    effect.try_set(kOfxPropIcon, id() + ".png", 1);
    effect.set(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextFilter, 0);
    effect.set(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextGeneral, 1);
    // Float is the one depth offered, in line with renderable(), which accepts only 32-bit float
    // RGBA.
    effect.set(kOfxImageEffectPropSupportedPixelDepths, kOfxBitDepthFloat, 0);
    effect.set(kOfxImageEffectPluginPropSingleInstance, 0);
    effect.set(kOfxImageEffectPluginPropHostFrameThreading, 0);
    effect.set(kOfxImageEffectPropSupportsMultiResolution, 0);
    effect.set(kOfxImageEffectPropSupportsTiles, 0);
    // OpenFX requires this before a plug-in may fetch frames at times other than the one being
    // rendered.
    effect.set(kOfxImageEffectPropTemporalClipAccess, 1);
    // The host may render different instances at the same time, but one instance only once at a
    // time. Anything instances share, such as the Build, must therefore stand concurrent use.
    effect.set(kOfxImageEffectPluginRenderThreadSafety, kOfxImageEffectRenderInstanceSafe);
    Props host(&suites, suites.host);
    if (host.valid()) {
      // Metal is declared only by a build that renders on Metal buffers.
      if (host.text_or(kOfxImageEffectPropMetalRenderSupported, "false") == "true") {
        if (!kRendersMetal) {
          build_.log().write("describe: host supports Metal render; this build renders on host memory");
        } else if (effect.try_set(kOfxImageEffectPropMetalRenderSupported, "true")) {
          build_.log().write("describe: host supports Metal render, enabled");
        } else {
          build_.log().write("describe: host supports Metal render but refused the plug-in's Metal property");
        }
      }
      // A host that lacks the property reads as None and is treated like one without colour
      // management.
      std::string style = host.text_or(kOfxImageEffectPropColourManagementStyle, kOfxImageEffectColourManagementNone);
      if (style != kOfxImageEffectColourManagementNone) {
        if (effect.try_set(kOfxImageEffectPropColourManagementStyle, kOfxImageEffectColourManagementBasic) &&
            effect.try_set(kOfxImageEffectPropColourManagementAvailableConfigs, "ofx-native-v1.5_aces-v1.3_ocio-v2.3")) {
          build_.log().write("describe: host supports OpenFX 1.5 colour management, enabled Basic");
        } else {
          build_.log().write("describe: host supports OpenFX 1.5 colour management but refused the plug-in's style");
        }
      }
    }
    effect.set(kOfxImageEffectPluginPropOverlayInteractV1, reinterpret_cast<void*>(overlay_entry()));
  }

  void describe_in_context(const Suites& suites, OfxImageEffectHandle descriptor, const std::string&) override {
    describe_page(build_, suites, descriptor);
  }

  EffectInstance* create_instance(const Suites& suites, OfxImageEffectHandle handle, const std::string&) override {
    return new Quorvel(build_, suites, handle);
  }

  // The message goes in as an argument and never as the format, so a percent sign in it prints as
  // it is.
  void failed(const char* action, const std::string& what) override {
    build_.log().write("%s failed: %s", action, what.c_str());
  }

 private:
  Build& build_;
  std::atomic<bool> loaded_{false};
};

}  // namespace

// The factory is built on the first call and the same object is returned ever after, which the
// load bookkeeping in `loaded_` depends on.
PluginFactory* qvLayersFactory() {
  static QuorvelFactory f(layers_build());
  return &f;
}

PluginFactory* qvSparkFieldFactory() {
  static QuorvelFactory f(spark_field_build());
  return &f;
}

PluginFactory* qvSingleFactory() {
  static QuorvelFactory f(single_build());
  return &f;
}

void plugin_factories(std::vector<PluginFactory*>& list) {
  list.push_back(qvLayersFactory());
  list.push_back(qvSparkFieldFactory());
  list.push_back(qvSingleFactory());
}

void on_action(const char* action) {
  // The thread that brings the load action is adopted as the main thread. This must come before
  // the check below, or the load action itself would not pump. Actions on other threads skip the
  // pump.
  if (std::string(action) == kOfxActionLoad) adopt_main_thread();
  if (on_main_thread()) QvPumpMain();
}

}  // namespace qvofx
