/*
 * Answers the host's plug-in entry points by routing each action string to a factory, an effect
 * instance or an overlay. A static bundle, built on first use, holds one entry per factory; the
 * host calls setHost, then the load action fills that entry's suites for later actions to use.
 * Create stores the new instance as a pointer in the effect's property set, instance_of reads it
 * back, and destroy clears and deletes it. Instances and Props refer to the suites inside the
 * bundle, so its entries must not move.
 */
#include "support/plugin.h"

#include <cstring>
#include <mutex>
#include <new>

namespace qvofx {

EffectInstance::EffectInstance(const Suites& suites, OfxImageEffectHandle handle)
    : suites_(suites), handle_(handle) {
  OfxParamSetHandle set = nullptr;
  check(suites_.effect->getParamSet(handle_, &set), "getParamSet", "instance");
  params_ = ParamSet(&suites_, set);
}

Props EffectInstance::effect_props() const {
  OfxPropertySetHandle props = nullptr;
  check(suites_.effect->getPropertySet(handle_, &props), "getPropertySet", "instance");
  return Props(&suites_, props);
}

// Returns default Props, with no suites behind them, when the lookup fails, so a caller tests
// valid() before using the throwing getters or setters. `*clip` is written on success only.
Props EffectInstance::clip_props(const char* name, OfxImageClipHandle* clip) const {
  OfxImageClipHandle c = nullptr;
  OfxPropertySetHandle props = nullptr;
  if (suites_.effect->clipGetHandle(handle_, name, &c, &props) != kOfxStatOK) return Props();
  if (clip) *clip = c;
  return Props(&suites_, props);
}

// A failed read also gives 0, so the result cannot be told apart from a real time of 0.
double EffectInstance::timeline_time() const {
  double t = 0;
  if (!suites_.timeline || suites_.timeline->getTime(handle_, &t) != kOfxStatOK) return 0;
  return t;
}

bool EffectInstance::timeline_bounds(double* first, double* last) const {
  return suites_.timeline && suites_.timeline->getTimeBounds(handle_, first, last) == kOfxStatOK;
}

PluginFactory::PluginFactory(std::string id, unsigned major, unsigned minor)
    : id_(std::move(id)), major_(major), minor_(minor) {}

std::string PluginFactory::uid() const { return id_ + std::to_string(major_) + std::to_string(minor_); }

namespace {

// Factories past this number are dropped by bundle(). Raising it also needs matching items in
// kEntries and kSetHosts, whose extra places would otherwise be null.
constexpr int kMaxPlugins = 4;

struct Entry {
  PluginFactory* factory = nullptr;
  OfxPlugin record{};
  OfxHost* host = nullptr;
  Suites suites;
};

struct Bundle {
  std::vector<PluginFactory*> factories;
  Entry entries[kMaxPlugins];
  int count = 0;
};

Bundle& bundle();

template <typename T>
const T* fetch(OfxHost* host, const char* name, int version) {
  return static_cast<const T*>(host->fetchSuite(host->host, name, version));
}

// Fills the entry's suites in place. Only prop, effect and param are required; the rest may stay
// null, so code using one must test it first. The factory's own load runs last, when the suites
// are ready.
OfxStatus load(Entry& e) {
  if (!e.host) return kOfxStatErrMissingHostFeature;
  Suites& s = e.suites;
  s.host = e.host->host;
  s.prop = fetch<OfxPropertySuiteV1>(e.host, kOfxPropertySuite, 1);
  s.effect = fetch<OfxImageEffectSuiteV1>(e.host, kOfxImageEffectSuite, 1);
  s.param = fetch<OfxParameterSuiteV1>(e.host, kOfxParameterSuite, 1);
  s.message = fetch<OfxMessageSuiteV1>(e.host, kOfxMessageSuite, 1);
  s.interact = fetch<OfxInteractSuiteV1>(e.host, kOfxInteractSuite, 1);
  s.draw = fetch<OfxDrawSuiteV1>(e.host, kOfxDrawSuite, 1);
  s.timeline = fetch<OfxTimeLineSuiteV1>(e.host, kOfxTimeLineSuite, 1);
  s.memory = fetch<OfxMemorySuiteV1>(e.host, kOfxMemorySuite, 1);
  s.thread = fetch<OfxMultiThreadSuiteV1>(e.host, kOfxMultiThreadSuite, 1);
  if (!s.prop || !s.effect || !s.param) return kOfxStatErrMissingHostFeature;
  e.factory->load();
  return kOfxStatOK;
}

// Gives null rather than throwing when the host does not answer. The pointer must have been stored
// as an EffectInstance*, because the cast back from void* makes no adjustment for a derived type.
EffectInstance* instance_of(const Suites& s, OfxImageEffectHandle handle) {
  OfxPropertySetHandle props = nullptr;
  if (s.effect->getPropertySet(handle, &props) != kOfxStatOK) return nullptr;
  void* data = nullptr;
  if (s.prop->propGetPointer(props, kOfxPropInstanceData, 0, &data) != kOfxStatOK) return nullptr;
  return static_cast<EffectInstance*>(data);
}

OfxStatus dispatch(Entry& e, const char* action, const void* handle, OfxPropertySetHandle in_args) {
  const Suites& s = e.suites;
  auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  on_action(action);
  // Load comes before the suite test because it is the action that sets the suites; the code
  // further down calls through s.prop without testing it again.
  if (std::strcmp(action, kOfxActionLoad) == 0) return load(e);
  if (!s.prop) return kOfxStatErrMissingHostFeature;
  if (std::strcmp(action, kOfxActionUnload) == 0) {
    e.factory->unload();
    return kOfxStatOK;
  }
  if (std::strcmp(action, kOfxActionDescribe) == 0) {
    OfxPropertySetHandle props = nullptr;
    check(s.effect->getPropertySet(effect, &props), "getPropertySet", "descriptor");
    e.factory->describe(s, Props(&s, props));
    return kOfxStatOK;
  }
  if (std::strcmp(action, kOfxImageEffectActionDescribeInContext) == 0) {
    e.factory->describe_in_context(s, effect, Props(&s, in_args).text(kOfxImageEffectPropContext));
    return kOfxStatOK;
  }
  if (std::strcmp(action, kOfxActionCreateInstance) == 0) {
    OfxPropertySetHandle props = nullptr;
    check(s.effect->getPropertySet(effect, &props), "getPropertySet", "instance");
    std::string context = Props(&s, props).text_or(kOfxImageEffectPropContext, "");
    EffectInstance* instance = e.factory->create_instance(s, effect, context);
    // Once stored, the instance is kept until destroy. If the host refuses the pointer, no later
    // action could find the instance, so it is deleted here.
    OfxStatus st = s.prop->propSetPointer(props, kOfxPropInstanceData, 0, instance);
    if (st != kOfxStatOK) {
      delete instance;
      return st;
    }
    return kOfxStatOK;
  }
  EffectInstance* instance = instance_of(s, effect);
  if (std::strcmp(action, kOfxActionDestroyInstance) == 0) {
    if (instance) {
      OfxPropertySetHandle props = nullptr;
      // The stored pointer is cleared before the delete, so that a lookup made during destruction
      // does not find a half-destroyed object. A failure to clear does not stop the delete.
      if (s.effect->getPropertySet(effect, &props) == kOfxStatOK) {
        s.prop->propSetPointer(props, kOfxPropInstanceData, 0, nullptr);
      }
      delete instance;
    }
    return kOfxStatOK;
  }
  if (!instance) return kOfxStatReplyDefault;
  Props args(&s, in_args);
  if (std::strcmp(action, kOfxActionInstanceChanged) == 0) {
    instance->changed(args.text(kOfxPropName), args.text_or(kOfxPropChangeReason, kOfxChangeUserEdited),
                      args.valid() ? args.number(kOfxPropTime) : 0.0);
    return kOfxStatOK;
  }
  if (std::strcmp(action, kOfxImageEffectActionRender) == 0) return instance->render(args);
  if (std::strcmp(action, kOfxImageEffectActionBeginSequenceRender) == 0) {
    instance->begin_sequence(args);
    return kOfxStatOK;
  }
  if (std::strcmp(action, kOfxActionBeginInstanceChanged) == 0) {
    instance->begin_changed(args.text_or(kOfxPropChangeReason, kOfxChangeUserEdited));
    return kOfxStatOK;
  }
  if (std::strcmp(action, kOfxActionEndInstanceChanged) == 0) {
    instance->end_changed(args.text_or(kOfxPropChangeReason, kOfxChangeUserEdited));
    return kOfxStatOK;
  }
  return kOfxStatReplyDefault;
}

// Runs an action; an exception becomes its status after `factory` (when
// given) was told of it.
template <typename F>
OfxStatus guarded(PluginFactory* factory, const char* action, F&& body) {
  // failed() is plug-in code and its std::string argument may itself need memory, so anything
  // thrown while telling is swallowed and the original status still goes back.
  auto tell = [&](const char* what) {
    try {
      if (factory) factory->failed(action, what);
    } catch (...) {
    }
  };
  try {
    return body();
  } catch (const HostError& e) {
    tell(e.what());
    // An exception never reports success: a HostError carrying kOfxStatOK goes back as
    // kOfxStatFailed.
    return e.status() == kOfxStatOK ? kOfxStatFailed : e.status();
  } catch (const std::bad_alloc&) {
    tell("out of memory");
    return kOfxStatErrMemory;
  } catch (const std::exception& e) {
    tell(e.what());
    return kOfxStatFailed;
  } catch (...) {
    tell("an unknown exception");
    return kOfxStatFailed;
  }
}

// The host passes no plug-in index to an entry point, so each place in the bundle gets its own
// instantiation with N fixed at compile time.
template <int N>
OfxStatus main_entry(const char* action, const void* handle, OfxPropertySetHandle in_args, OfxPropertySetHandle) {
  if (!action) return kOfxStatErrValue;
  Entry& e = bundle().entries[N];
  return guarded(e.factory, action, [&] { return dispatch(e, action, handle, in_args); });
}

template <int N>
void set_host(OfxHost* host) {
  bundle().entries[N].host = host;
}

// Position i must hold main_entry and set_host for N = i, because bundle() pairs both with
// entries[i]: the third factory gets N = 2.
OfxPluginEntryPoint* const kEntries[kMaxPlugins] = {main_entry<0>, main_entry<1>, main_entry<2>, main_entry<3>};
void (*const kSetHosts[kMaxPlugins])(OfxHost*) = {set_host<0>, set_host<1>, set_host<2>, set_host<3>};

// The lambda runs once, under the language's guard for static initialisation. If plugin_factories
// throws, the static stays unbuilt and the next call tries again.
Bundle& bundle() {
  static Bundle b = [] {
    Bundle made;
    plugin_factories(made.factories);
    for (PluginFactory* f : made.factories) {
      if (made.count == kMaxPlugins) break;
      Entry& e = made.entries[made.count];
      e.factory = f;
      e.record.pluginApi = kOfxImageEffectPluginApi;
      e.record.apiVersion = kOfxImageEffectPluginApiVersion;
      // Points into the factory's own string, so each factory must live as long as the bundle.
      e.record.pluginIdentifier = f->id().c_str();
      e.record.pluginVersionMajor = f->major();
      e.record.pluginVersionMinor = f->minor();
      e.record.setHost = kSetHosts[made.count];
      e.record.mainEntry = kEntries[made.count];
      ++made.count;
    }
    return made;
  }();
  return b;
}

// Overlays: the interact's effect instance owns nothing of the overlay; the
// overlay lives in the interact's instance data until its destroy action.
const Suites* any_suites() {
  // The shared overlay entry is not told which plug-in it serves, so the first entry whose load
  // found an interact suite speaks for all of them.
  Bundle& b = bundle();
  for (int i = 0; i < b.count; ++i) {
    if (b.entries[i].suites.interact) return &b.entries[i].suites;
  }
  return nullptr;
}

OfxStatus overlay_dispatch(const char* action, const void* handle, OfxPropertySetHandle in_args) {
  const Suites* s = any_suites();
  if (!s) return kOfxStatReplyDefault;
  auto interact = static_cast<OfxInteractHandle>(const_cast<void*>(handle));
  OfxPropertySetHandle props = nullptr;
  if (std::strcmp(action, kOfxActionDescribe) == 0) return kOfxStatOK;
  check(s->interact->interactGetPropertySet(interact, &props), "interactGetPropertySet", "overlay");
  Props p(s, props);
  if (std::strcmp(action, kOfxActionCreateInstance) == 0) {
    auto effect = static_cast<OfxImageEffectHandle>(p.pointer(kOfxPropEffectInstance));
    EffectInstance* instance = instance_of(*s, effect);
    // Without an instance a null overlay is stored; draw and pen actions then reply default, and
    // destroy deletes null, which does nothing.
    OverlayInteract* overlay = instance ? instance->make_overlay(interact) : nullptr;
    p.set(kOfxPropInstanceData, static_cast<void*>(overlay));
    return kOfxStatOK;
  }
  auto* overlay = static_cast<OverlayInteract*>(p.pointer(kOfxPropInstanceData));
  if (std::strcmp(action, kOfxActionDestroyInstance) == 0) {
    delete overlay;
    // The cast picks the void* overload; a bare nullptr would be ambiguous with the const char*
    // one.
    p.set(kOfxPropInstanceData, static_cast<void*>(nullptr));
    return kOfxStatOK;
  }
  if (overlay && std::strcmp(action, kOfxInteractActionDraw) == 0) {
    return overlay->draw(Props(s, in_args)) ? kOfxStatOK : kOfxStatReplyDefault;
  }
  if (overlay && std::strcmp(action, kOfxInteractActionPenMotion) == 0) {
    return overlay->pen_motion(Props(s, in_args)) ? kOfxStatOK : kOfxStatReplyDefault;
  }
  if (overlay && std::strcmp(action, kOfxInteractActionPenDown) == 0) {
    return overlay->pen_down(Props(s, in_args)) ? kOfxStatOK : kOfxStatReplyDefault;
  }
  if (overlay && std::strcmp(action, kOfxInteractActionPenUp) == 0) {
    return overlay->pen_up(Props(s, in_args)) ? kOfxStatOK : kOfxStatReplyDefault;
  }
  return kOfxStatReplyDefault;
}

OfxStatus overlay_main(const char* action, const void* handle, OfxPropertySetHandle in_args, OfxPropertySetHandle) {
  if (!action) return kOfxStatErrValue;
  Bundle& b = bundle();
  // Failures of any overlay are told to the first factory, whichever plug-in the overlay belongs
  // to.
  return guarded(b.count ? b.entries[0].factory : nullptr, action,
                 [&] { return overlay_dispatch(action, handle, in_args); });
}

}  // namespace

OfxPluginEntryPoint* overlay_entry() { return overlay_main; }

EffectInstance* instance_for(OfxImageEffectHandle handle) {
  Bundle& b = bundle();
  for (int i = 0; i < b.count; ++i) {
    const Suites& s = b.entries[i].suites;
    // Any entry with these suites will do, because the instance pointer is read from the handle's
    // own properties. The handle must be an effect of this bundle, as the stored pointer is cast
    // unchecked.
    if (s.effect && s.prop) return instance_of(s, handle);
  }
  return nullptr;
}

}  // namespace qvofx

// At most kMaxPlugins: five factories give 4. If building the bundle throws, the answer is 0, as
// no exception may cross the C boundary.
extern "C" __attribute__((visibility("default"))) int OfxGetNumberOfPlugins(void) {
  try {
    return qvofx::bundle().count;
  } catch (...) {
    return 0;
  }
}

extern "C" __attribute__((visibility("default"))) OfxPlugin* OfxGetPlugin(int nth) {
  try {
    qvofx::Bundle& b = qvofx::bundle();
    // Valid indices run from 0 to count - 1. The record stays owned by the bundle, so the host
    // must not free it.
    if (nth < 0 || nth >= b.count) return nullptr;
    return &b.entries[nth].record;
  } catch (...) {
    return nullptr;
  }
}
