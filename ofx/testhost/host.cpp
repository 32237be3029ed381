/*
 * Drives a plug-in bundle through its life: open() loads it, then load(), describe() and
 * create_instance() hand it structs whose addresses serve as the OFX handles, and
 * destroy_instance() and the destructor take it down in reverse. Effect actions go through call(),
 * which also pumps the plug-in's queue; overlay actions go straight to the entry point the plug-in
 * left on its describe() descriptor. User edits, plug-in edit blocks and undo() share one open
 * undo step, the edit depth and two flags that decide who closes the step and whether writes are
 * recorded.
 */
#include "testhost/host.h"

#include <dlfcn.h>

#include <cmath>

namespace qvhost {

// Only the list that matches `type` counts; the other three stay unused.
int Prop::dimension() const {
  switch (type) {
    case kInt:
      return static_cast<int>(ints.size());
    case kDouble:
      return static_cast<int>(doubles.size());
    case kString:
      return static_cast<int>(strings.size());
    default:
      return static_cast<int>(pointers.size());
  }
}

// -1 means the property is absent, while 0 means it is declared but holds no value yet, as after
// declare_description().
int PropertySet::dim(const std::string& name) const {
  auto it = props.find(name);
  return it == props.end() ? -1 : it->second.dimension();
}

// Answers the fallback when the name is missing, holds another type or has too few values, so an
// int read of a double property gives the fallback and no conversion. The index must not be
// negative; the double, string and pointer getters work the same way.
int PropertySet::get_int(const std::string& name, int index, int fallback) const {
  auto it = props.find(name);
  if (it == props.end() || it->second.type != Prop::kInt || index >= static_cast<int>(it->second.ints.size())) {
    return fallback;
  }
  return it->second.ints[index];
}

double PropertySet::get_double(const std::string& name, int index, double fallback) const {
  auto it = props.find(name);
  if (it == props.end() || it->second.type != Prop::kDouble || index >= static_cast<int>(it->second.doubles.size())) {
    return fallback;
  }
  return it->second.doubles[index];
}

std::string PropertySet::get_string(const std::string& name, int index, const std::string& fallback) const {
  auto it = props.find(name);
  if (it == props.end() || it->second.type != Prop::kString || index >= static_cast<int>(it->second.strings.size())) {
    return fallback;
  }
  return it->second.strings[index];
}

void* PropertySet::get_pointer(const std::string& name, int index) const {
  auto it = props.find(name);
  if (it == props.end() || it->second.type != Prop::kPointer || index >= static_cast<int>(it->second.pointers.size())) {
    return nullptr;
  }
  return it->second.pointers[index];
}

// Copies the whole list. A missing name and a property of another type both come back empty.
std::vector<std::string> PropertySet::strings(const std::string& name) const {
  auto it = props.find(name);
  return it == props.end() ? std::vector<std::string>() : it->second.strings;
}

namespace {
// Shared body of the setters: finds or creates the property, then writes one value through the
// member pointer to the matching list. It does not look at `closed`, so the host's own writes also
// reach a closed set.
template <typename T>
void put(PropertySet& s, const std::string& name, Prop::Type type, std::vector<T> Prop::*field, const T& v, int i) {
  Prop& p = s.props[name];
  // A new Prop starts as kInt, so it passes through here for the other types. Changing the type of
  // an existing property throws away its old values, which keeps one type per property.
  if (p.type != type) {
    p = Prop();
    p.type = type;
  }
  auto& list = p.*field;
  // Grows the list and never shrinks it, filling gaps with zero, empty or null. Setting index 1 of
  // a new double property to 5 gives {0, 5}.
  if (static_cast<size_t>(i) >= list.size()) list.resize(static_cast<size_t>(i) + 1);
  list[static_cast<size_t>(i)] = v;
}
}  // namespace

void PropertySet::set_int(const std::string& name, int value, int index) {
  put(*this, name, Prop::kInt, &Prop::ints, value, index);
}
void PropertySet::set_double(const std::string& name, double value, int index) {
  put(*this, name, Prop::kDouble, &Prop::doubles, value, index);
}
void PropertySet::set_string(const std::string& name, const std::string& value, int index) {
  put(*this, name, Prop::kString, &Prop::strings, value, index);
}
void PropertySet::set_pointer(const std::string& name, void* value, int index) {
  put(*this, name, Prop::kPointer, &Prop::pointers, value, index);
}

bool Param::animates() const { return props.get_int(kOfxParamPropAnimates, 0) != 0; }

// Types whose values must not be blended between keys; at() holds the earlier key for them.
bool Param::integer_like() const {
  return type == kOfxParamTypeInteger || type == kOfxParamTypeBoolean || type == kOfxParamTypeChoice ||
         type == kOfxParamTypePushButton;
}

// Before the first key and after the last one the nearest key holds; between two keys the
// components are blended linearly. With keys 0 -> 10 and 10 -> 20, time 2.5 gives f = 0.25 and
// 12.5, or 10 for an integer-like parameter.
Rgb Param::at(double time) const {
  if (keys.empty()) return value;
  // lower_bound gives the first key at or after `time`. The two tests that follow must come first,
  // since std::prev of begin() and a read of end() are both invalid.
  auto after = keys.lower_bound(time);
  if (after == keys.begin()) return after->second;
  if (after == keys.end()) return std::prev(after)->second;
  // An exact hit must be answered before the integer-like case, which would otherwise return the
  // key before this one.
  if (after->first == time) return after->second;
  auto before = std::prev(after);
  if (integer_like()) return before->second;
  double f = (time - before->first) / (after->first - before->first);
  Rgb v{};
  for (int i = 0; i < 3; ++i) v[i] = before->second[i] + f * (after->second[i] - before->second[i]);
  return v;
}

// The pointer is borrowed from `list`, which owns the parameter; null when the name is unknown.
Param* ParamSet::find(const std::string& name) const {
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

namespace {

// The description properties a strict host declares on its descriptors.
void declare_description(PropertySet& d) {
  for (const char* name :
       {kOfxPropLabel, kOfxPropShortLabel, kOfxPropLongLabel, kOfxImageEffectPluginPropGrouping,
        kOfxPropPluginDescription, kOfxImageEffectPropSupportedContexts, kOfxImageEffectPropSupportedPixelDepths,
        kOfxImageEffectPluginRenderThreadSafety}) {
    // Sets the type without adding a value, so the property exists with dimension 0 and reads give
    // the fallback.
    d.props[name].type = Prop::kString;
  }
  for (const char* name :
       {kOfxImageEffectPluginPropSingleInstance, kOfxImageEffectPluginPropHostFrameThreading,
        kOfxImageEffectPropSupportsMultiResolution, kOfxImageEffectPropSupportsTiles,
        kOfxImageEffectPropTemporalClipAccess}) {
    d.props[name].type = Prop::kInt;
  }
  d.props[kOfxImageEffectPluginPropOverlayInteractV1].type = Prop::kPointer;
  // Closing changes nothing already in the set: kOfxPropType, which describe() writes before this
  // call, stays readable.
  d.closed = true;
}

// The plug-in calls this with nothing but the host handle, which is the address of host_props_.
// The "qv.host" pointer that open() stores there leads back to the TestHost; without it, or
// without a name, the answer is null.
const void* fetch_suite_of(OfxPropertySetHandle host, const char* name, int version) {
  auto* props = reinterpret_cast<PropertySet*>(host);
  auto* self = static_cast<TestHost*>(props->get_pointer("qv.host"));
  return self && name ? self->fetch_suite(name, version) : nullptr;
}

// Copies a parameter's content and leaves its identity (owner, name, type, properties) alone. The
// same function therefore takes a snapshot in touched() and writes it back in undo().
void copy_param(const Param& from, Param& to) {
  to.value = from.value;
  to.text = from.text;
  to.keys = from.keys;
}

}  // namespace

std::unique_ptr<TestHost> TestHost::open(const std::string& path, HostOptions options, std::string* error) {
  // The constructor is private, so std::make_unique cannot reach it. From here on each early
  // return destroys the host, and its destructor closes whatever was loaded.
  std::unique_ptr<TestHost> host(new TestHost());
  host->options_ = options;
  // Closed again when the host goes, as a host that unloads plug-ins does.
  // Under the leak checker it stays mapped, so that the leaks it reports in
  // the driver libraries keep their names (and their suppressions match).
  int mode = RTLD_NOW | RTLD_LOCAL;
#if defined(__SANITIZE_ADDRESS__)
  mode |= RTLD_NODELETE;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  mode |= RTLD_NODELETE;
#endif
#endif
  host->library_ = dlopen(path.c_str(), mode);
  if (!host->library_) {
    if (error) *error = std::string("cannot load ") + path + ": " + dlerror();
    return nullptr;
  }
  auto count = reinterpret_cast<OfxGetNumberOfPluginsFn>(dlsym(host->library_, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<OfxGetPluginFn>(dlsym(host->library_, "OfxGetPlugin"));
  if (!count || !get) {
    if (error) *error = path + " has no OFX entry points";
    return nullptr;
  }
  // Optional, unlike the two entry points above: a bundle without this symbol still opens, and
  // pump() then returns 0.
  host->pump_ = reinterpret_cast<int (*)()>(dlsym(host->library_, "QvPumpMain"));
  host->host_props_.set_string(kOfxPropType, kOfxTypeImageEffectHost);
  host->host_props_.set_string(kOfxPropName, "qv.testhost");
  host->host_props_.set_string(kOfxPropLabel, "Quorvel test host");
  // The back pointer and the handle below are plain addresses into this heap object. Returning the
  // unique_ptr moves ownership but not the object, so both stay valid.
  host->host_props_.set_pointer("qv.host", host.get());
  // Left absent, not set to "false", when Metal is not asked for.
  if (options.metal) host->host_props_.set_string(kOfxImageEffectPropMetalRenderSupported, "true");
  host->host_props_.set_string(kOfxImageEffectPropColourManagementStyle, options.colour_style);
  host->host_.host = reinterpret_cast<OfxPropertySetHandle>(&host->host_props_);
  host->host_.fetchSuite = fetch_suite_of;
  for (int i = 0, n = count(); i < n; ++i) {
    // The OfxPlugin structs stay with the library; plugins_ borrows them, so they must not be used
    // after dlclose.
    OfxPlugin* p = get(i);
    if (!p) {
      if (error) *error = "plug-in " + std::to_string(i) + " is missing";
      return nullptr;
    }
    host->plugins_.push_back(p);
  }
  return host;
}

// The order matters: instances go first, then the plug-ins are unloaded, then the library is
// closed, because call() and pump() both run code inside it. destroy_instance() removes the entry
// it is given, which is what ends the loop.
TestHost::~TestHost() {
  while (!instances_.empty()) destroy_instance(instances_.back().get());
  for (int i = 0; i < plugin_count(); ++i) call(i, kOfxActionUnload, nullptr, nullptr, nullptr);
  if (library_) dlclose(library_);
}

// Gives the first plug-in whose identifier ends in `suffix`, or -1. For "a.b.blur" and "blur" the
// last 8 - 4 = 4 characters are compared. An empty suffix matches the first plug-in.
int TestHost::plugin_index(const std::string& suffix) const {
  for (int i = 0; i < plugin_count(); ++i) {
    std::string id = plugins_[i]->pluginIdentifier;
    // The size test comes first because the unsigned subtraction would wrap for an identifier
    // shorter than the suffix.
    if (id.size() >= suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0) return i;
  }
  return -1;
}

int TestHost::pump() { return pump_ ? pump_() : 0; }

void* TestHost::symbol(const char* name) const { return library_ ? dlsym(library_, name) : nullptr; }

// Sends one action to a plug-in's main entry. Null `in` or `out` reaches it as a null handle, and
// the status is the plug-in's own: what the pump returns is dropped.
OfxStatus TestHost::call(int i, const char* action, const void* handle, PropertySet* in, PropertySet* out) {
  // A plug-in the bundle does not list.
  if (i < 0 || static_cast<size_t>(i) >= plugins_.size()) return kOfxStatErrBadIndex;
  OfxStatus s = plugins_[i]->mainEntry(action, handle, reinterpret_cast<OfxPropertySetHandle>(in),
                                       reinterpret_cast<OfxPropertySetHandle>(out));
  if (options_.pump) pump();
  return s;
}

OfxStatus TestHost::load(int i) {
  // The host struct must be set before the load action, since the plug-in needs it to fetch
  // suites. setHost runs ahead of the range check in call(), so `i` must be a listed index.
  plugins_[i]->setHost(&host_);
  return call(i, kOfxActionLoad, nullptr, nullptr, nullptr);
}

// Builds a fresh descriptor for the plug-in to fill in. Describing again frees the earlier one, so
// references from descriptor() do not survive it. The overlay functions later read the overlay
// entry point from here.
OfxStatus TestHost::describe(int i) {
  auto e = std::make_unique<Effect>();
  e->host = this;
  e->params.host = this;
  e->props.set_string(kOfxPropType, kOfxTypeImageEffect);
  if (options_.declared_only) declare_description(e->props);
  Effect* raw = e.get();
  // Stored before the action runs; `raw` stays valid because moving the unique_ptr does not move
  // the Effect.
  descriptors_[i] = std::move(e);
  return call(i, kOfxActionDescribe, raw, nullptr, nullptr);
}

// The descriptor filled here supplies the parameters and clips that create_instance() copies. The
// context goes both on the effect and into the action's arguments.
OfxStatus TestHost::describe_in_context(int i, const std::string& context) {
  auto e = std::make_unique<Effect>();
  e->host = this;
  e->params.host = this;
  e->props.set_string(kOfxPropType, kOfxTypeImageEffect);
  e->props.set_string(kOfxImageEffectPropContext, context);
  Effect* raw = e.get();
  context_descriptors_[{i, context}] = std::move(e);
  PropertySet in;
  in.set_string(kOfxImageEffectPropContext, context);
  return call(i, kOfxImageEffectActionDescribeInContext, raw, &in, nullptr);
}

// Builds an instance from the context descriptor: copies its parameters and clips, applies
// defaults, then saved values, and sends the create action last. On failure it returns null with
// the reason in `status`, if given.
Instance* TestHost::create_instance(int i, const std::string& context, OfxStatus* status, const Saved& saved) {
  if (!context_descriptors_.count({i, context})) {
    OfxStatus s = describe_in_context(i, context);
    if (s != kOfxStatOK) {
      if (status) *status = s;
      return nullptr;
    }
  }
  const Effect& d = *context_descriptors_.at({i, context});
  auto inst = std::make_unique<Instance>();
  inst->plugin = i;
  Effect& e = inst->effect;
  e.host = this;
  e.instance = true;
  e.params.host = this;
  e.params.owner = inst.get();
  e.props.set_string(kOfxPropType, kOfxTypeImageEffectInstance);
  e.props.set_string(kOfxImageEffectPropContext, context);
  e.props.set_pointer(kOfxPropInstanceData, nullptr);
  e.props.set_double(kOfxImageEffectPropFrameRate, options_.frame_rate);
  for (const auto& p : d.params.list) {
    // The copy brings the descriptor's properties along. It needs its own owner, because touched()
    // ignores a parameter without one and destroy_instance() finds undo entries by it.
    auto q = std::make_unique<Param>(*p);
    q->owner = inst.get();
    q->props.set_string(kOfxPropType, kOfxTypeParameterInstance);
    if (q->type == kOfxParamTypeString) {
      q->text = q->props.get_string(kOfxParamPropDefault);
    } else if (q->type == kOfxParamTypeDouble) {
      // Defaults are read by type: a missing default, or one stored under another type, gives 0.
      q->value[0] = q->props.get_double(kOfxParamPropDefault);
    } else if (q->type == kOfxParamTypeRGB) {
      for (int c = 0; c < 3; ++c) q->value[c] = q->props.get_double(kOfxParamPropDefault, c);
    } else {
      q->value[0] = q->props.get_int(kOfxParamPropDefault);
    }
    // Must come before the move below, which leaves `q` null. The map borrows what the list owns.
    e.params.by_name[q->name] = q.get();
    e.params.list.push_back(std::move(q));
  }
  for (const auto& [name, clip] : d.clips) {
    auto c = std::make_unique<Clip>();
    c->host = this;
    c->name = name;
    // Takes the properties but no images; those come later through put_image(). The frame range is
    // fixed from the bounds at this moment, so set_time_bounds() must be called earlier to show up
    // here.
    c->props = clip->props;
    c->props.set_double(kOfxImageEffectPropFrameRate, options_.frame_rate);
    c->props.set_double(kOfxImageEffectPropFrameRange, first_, 0);
    c->props.set_double(kOfxImageEffectPropFrameRange, last_, 1);
    c->props.set_int(kOfxImageClipPropConnected, 1);
    e.clips[name] = std::move(c);
  }
  for (const auto& [name, v] : saved.values) {
    // Runs after the defaults so that saved values win, and before the create action so that the
    // plug-in finds them in place. Names it does not define are skipped.
    if (Param* p = e.params.find(name)) p->value[0] = v;
  }
  for (const auto& [name, t] : saved.texts) {
    if (Param* p = e.params.find(name)) p->text = t;
  }
  Instance* raw = inst.get();
  // The list must own the instance before the action runs. It holds unique_ptrs, so `raw` survives
  // when the vector grows.
  instances_.push_back(std::move(inst));
  OfxStatus s = call(i, kOfxActionCreateInstance, &raw->effect, nullptr, nullptr);
  if (status) *status = s;
  if (s != kOfxStatOK) {
    // A failed create gets no destroy action; the instance is simply freed.
    instances_.pop_back();
    return nullptr;
  }
  return raw;
}

// Tells the plug-in about the overlay first, then the effect, while both still exist, and frees
// them afterwards. The pointer is dangling once this returns.
OfxStatus TestHost::destroy_instance(Instance* instance) {
  OfxPluginEntryPoint* overlay_entry = reinterpret_cast<OfxPluginEntryPoint*>(
      descriptors_.count(instance->plugin)
          ? descriptors_.at(instance->plugin)->props.get_pointer(kOfxImageEffectPluginPropOverlayInteractV1)
          : nullptr);
  if (instance->overlay && overlay_entry) {
    overlay_entry(kOfxActionDestroyInstance, instance->overlay.get(), nullptr, nullptr);
  }
  OfxStatus s = call(instance->plugin, kOfxActionDestroyInstance, &instance->effect, nullptr, nullptr);
  // The undo entries point at the instance's parameters: drop them while
  // those still exist.
  for (auto& step : undo_) {
    // A step left empty here stays in undo_: undo_labels() still lists it, and undoing it restores
    // nothing.
    std::erase_if(step.before, [&](const auto& p) { return p.first->owner == instance; });
  }
  for (auto it = instances_.begin(); it != instances_.end(); ++it) {
    if (it->get() == instance) {
      instances_.erase(it);
      break;
    }
  }
  return s;
}

// Needs describe() first, since the entry point is read from that descriptor: kOfxStatErrUnknown
// without one, kOfxStatErrMissingHostFeature when the plug-in set no overlay.
OfxStatus TestHost::overlay_create(Instance* instance) {
  if (!descriptors_.count(instance->plugin)) return kOfxStatErrUnknown;
  auto* entry = reinterpret_cast<OfxPluginEntryPoint*>(
      descriptors_.at(instance->plugin)->props.get_pointer(kOfxImageEffectPluginPropOverlayInteractV1));
  if (!entry) return kOfxStatErrMissingHostFeature;
  instance->overlay = std::make_unique<Overlay>();
  instance->overlay->host = this;
  instance->overlay->instance = instance;
  instance->overlay->props.set_pointer(kOfxPropEffectInstance, &instance->effect);
  instance->overlay->props.set_pointer(kOfxPropInstanceData, nullptr);
  instance->overlay->props.set_double(kOfxInteractPropPixelScale, 1, 0);
  instance->overlay->props.set_double(kOfxInteractPropPixelScale, 1, 1);
  OfxStatus s = entry(kOfxActionDescribe, instance->overlay.get(), nullptr, nullptr);
  // The create action is sent only to an overlay that described itself with kOfxStatOK.
  if (s != kOfxStatOK) return s;
  return entry(kOfxActionCreateInstance, instance->overlay.get(), nullptr, nullptr);
}

// Call after a successful overlay_create(): at() throws for an effect that was not described, and
// the entry point is used without a null test. overlay_pen() has the same precondition.
OfxStatus TestHost::overlay_draw(Instance* instance) {
  auto* entry = reinterpret_cast<OfxPluginEntryPoint*>(
      descriptors_.at(instance->plugin)->props.get_pointer(kOfxImageEffectPluginPropOverlayInteractV1));
  PropertySet in;
  in.set_pointer(kOfxPropEffectInstance, &instance->effect);
  // The draw context is this host's own address, passed as an opaque handle. With the option off
  // the property is absent, not null.
  if (options_.draw_context) in.set_pointer(kOfxInteractPropDrawContext, this);
  in.set_double(kOfxPropTime, time_);
  in.set_double(kOfxImageEffectPropRenderScale, 1, 0);
  in.set_double(kOfxImageEffectPropRenderScale, 1, 1);
  OfxStatus s = entry(kOfxInteractActionDraw, instance->overlay.get(), reinterpret_cast<OfxPropertySetHandle>(&in),
                      nullptr);
  // Overlay actions bypass call(), so the pump has to be repeated here.
  if (options_.pump) pump();
  return s;
}

OfxStatus TestHost::render(Instance* instance, const RenderArgs& a) {
  PropertySet in;
  in.set_double(kOfxPropTime, a.time);
  const int window[4] = {a.window.x1, a.window.y1, a.window.x2, a.window.y2};
  for (int i = 0; i < 4; ++i) in.set_int(kOfxImageEffectPropRenderWindow, window[i], i);
  in.set_double(kOfxImageEffectPropRenderScale, a.scale, 0);
  in.set_double(kOfxImageEffectPropRenderScale, a.scale, 1);
  in.set_int(kOfxImageEffectPropRenderQualityDraft, a.draft ? 1 : 0);
  // The render's own choice wins when it is 0 or more, otherwise the host option applies. With an
  // argument of -1 and an option of 1 the plug-in gets 1; with 0 and 1 it gets 0; with -1 for both
  // the property is left out.
  const int interactive = a.interactive >= 0 ? a.interactive : options_.interactive_status;
  if (interactive >= 0) in.set_int(kOfxImageEffectPropInteractiveRenderStatus, interactive);
  if (a.metal) in.set_int(kOfxImageEffectPropMetalEnabled, 1);
  // Must stay last, after the sets above, or a name listed in `left_out` would be put back.
  for (const std::string& name : a.left_out) in.props.erase(name);
  return call(instance->plugin, kOfxImageEffectActionRender, &instance->effect, &in, nullptr);
}

OfxStatus TestHost::overlay_pen(Instance* instance, const char* action, double x, double y) {
  auto* entry = reinterpret_cast<OfxPluginEntryPoint*>(
      descriptors_.at(instance->plugin)->props.get_pointer(kOfxImageEffectPluginPropOverlayInteractV1));
  PropertySet in;
  in.set_pointer(kOfxPropEffectInstance, &instance->effect);
  in.set_double(kOfxPropTime, time_);
  in.set_double(kOfxInteractPropPenPosition, x, 0);
  in.set_double(kOfxInteractPropPenPosition, y, 1);
  in.set_double(kOfxImageEffectPropRenderScale, 1, 0);
  in.set_double(kOfxImageEffectPropRenderScale, 1, 1);
  OfxStatus s = entry(action, instance->overlay.get(), reinterpret_cast<OfxPropertySetHandle>(&in), nullptr);
  if (options_.pump) pump();
  return s;
}

OfxStatus TestHost::begin_sequence(Instance* instance, double first, double last) {
  PropertySet in;
  in.set_double(kOfxImageEffectPropFrameRange, first, 0);
  in.set_double(kOfxImageEffectPropFrameRange, last, 1);
  in.set_double(kOfxImageEffectPropRenderScale, 1, 0);
  in.set_double(kOfxImageEffectPropRenderScale, 1, 1);
  return call(instance->plugin, kOfxImageEffectActionBeginSequenceRender, &instance->effect, &in, nullptr);
}

// Has to be called before a parameter is written, as it saves the content found at that moment.
// Nothing is saved during undo(), outside a step or for a parameter without an owner.
void TestHost::touched(Param* p) {
  if (restoring_ || !open_step_ || !p->owner) return;
  for (const auto& [q, before] : open_step_->before) {
    // The first snapshot in a step wins: a value going 1 -> 2 -> 3 within one step saves 1, and
    // undo returns to that.
    if (q == p) return;
  }
  Param copy;
  copy_param(*p, copy);
  open_step_->before.emplace_back(p, std::move(copy));
}

// Replaces a step that is still open, dropping its snapshots.
void TestHost::begin_step(const std::string& label) {
  open_step_ = std::make_unique<UndoStep>();
  open_step_->label = label;
}

void TestHost::end_step() {
  // A step in which no parameter was touched leaves no entry, so pressing a button that changes
  // nothing adds nothing to undo.
  if (open_step_ && !open_step_->before.empty()) undo_.push_back(std::move(*open_step_));
  open_step_.reset();
}

// Edit blocks nest, and only the outermost one opens or names a step. A call that fails does not
// raise the depth, so it must not be paired with edit_end().
OfxStatus TestHost::edit_begin(const std::string& label) {
  if (failed_edit_begins_ < options_.failing_edit_begins) {
    ++failed_edit_begins_;
    return kOfxStatFailed;
  }
  if (edit_depth_++ == 0) {
    if (!open_step_) {
      begin_step(label);
      open_step_->label = label;
    } else if (open_step_->label.empty()) {
      // User steps open with an empty label and take the name of the first outermost block the
      // plug-in opens while handling the change; later blocks find a label and leave it.
      open_step_->label = label;
    }
  }
  return kOfxStatOK;
}

OfxStatus TestHost::edit_end() {
  if (!options_.edit_ends) return kOfxStatFailed;
  if (edit_depth_ == 0) return kOfxStatErrValue;
  // Two begins give depth 2; the first end makes it 1 and the second 0, which closes the step.
  // During a user step it stays open for the user_ method to close, so writes after the block
  // still join it.
  if (--edit_depth_ == 0 && open_step_ && !in_user_step_) end_step();
  return kOfxStatOK;
}

// Sends the begin, changed and end actions for one parameter. If begin fails, the other two are
// not sent.
OfxStatus TestHost::changed(Instance* instance, const std::string& name, const std::string& reason) {
  PropertySet args;
  args.set_string(kOfxPropChangeReason, reason);
  OfxStatus s = call(instance->plugin, kOfxActionBeginInstanceChanged, &instance->effect, &args, nullptr);
  if (s != kOfxStatOK && s != kOfxStatReplyDefault) return s;
  args.set_string(kOfxPropType, kOfxTypeParameter);
  args.set_string(kOfxPropName, name);
  args.set_double(kOfxPropTime, time_);
  args.set_double(kOfxImageEffectPropRenderScale, 1, 0);
  args.set_double(kOfxImageEffectPropRenderScale, 1, 1);
  s = call(instance->plugin, kOfxActionInstanceChanged, &instance->effect, &args, nullptr);
  PropertySet end;
  end.set_string(kOfxPropChangeReason, reason);
  // Sent even when the action before it failed, so the plug-in gets an end for each accepted
  // begin.
  OfxStatus e = call(instance->plugin, kOfxActionEndInstanceChanged, &instance->effect, &end, nullptr);
  // A status other than kOfxStatOK from the middle action is reported first; a default reply to
  // the end action counts as success.
  return s != kOfxStatOK ? s : (e == kOfxStatReplyDefault ? kOfxStatOK : e);
}

namespace {
// Holds in_user_step_ true for a scope, so each way out clears it. It resets to false and not to
// the earlier value, so scopes must not nest.
struct UserStep {
  bool& flag;
  explicit UserStep(bool& f) : flag(f) { flag = true; }
  ~UserStep() { flag = false; }
};
}  // namespace

OfxStatus TestHost::user_set(Instance* instance, const std::string& name, double value) {
  Param* p = param(instance, name);
  if (!p) return kOfxStatErrUnknown;
  UserStep user(in_user_step_);
  begin_step("");
  // Before the write, so that undo gets the old content. The step stays open across changed() to
  // collect what the plug-in writes in reply.
  touched(p);
  if (!p->keys.empty()) {
    // An animated parameter gets its value in the key at the current time; when there is none, the
    // map adds one that starts as zeros. `value` is left alone, since at() ignores it while keys
    // exist.
    p->keys[time_][0] = value;
  } else {
    p->value[0] = value;
  }
  OfxStatus s = changed(instance, name, kOfxChangeUserEdited);
  end_step();
  return s;
}

OfxStatus TestHost::user_set_rgb(Instance* instance, const std::string& name, const Rgb& value) {
  Param* p = param(instance, name);
  if (!p) return kOfxStatErrUnknown;
  UserStep user(in_user_step_);
  begin_step("");
  touched(p);
  if (!p->keys.empty()) {
    p->keys[time_] = value;
  } else {
    p->value = value;
  }
  OfxStatus s = changed(instance, name, kOfxChangeUserEdited);
  end_step();
  return s;
}

OfxStatus TestHost::user_set_text(Instance* instance, const std::string& name, const std::string& value) {
  Param* p = param(instance, name);
  if (!p) return kOfxStatErrUnknown;
  UserStep user(in_user_step_);
  begin_step("");
  touched(p);
  // Text has no keys, so the change applies at any time.
  p->text = value;
  OfxStatus s = changed(instance, name, kOfxChangeUserEdited);
  end_step();
  return s;
}

OfxStatus TestHost::user_press(Instance* instance, const std::string& name) {
  if (!param(instance, name)) return kOfxStatErrUnknown;
  UserStep user(in_user_step_);
  // A press writes nothing itself; the step holds just what the plug-in changes in response.
  begin_step("");
  OfxStatus s = changed(instance, name, kOfxChangeUserEdited);
  end_step();
  return s;
}

// Restores the newest step and drops it, so there is no redo. False means there was nothing to
// undo.
bool TestHost::undo(Instance* instance) {
  if (undo_.empty()) return false;
  UndoStep step = std::move(undo_.back());
  undo_.pop_back();
  // Makes touched() ignore what the plug-in writes while it is being told, or the undo would
  // record itself as a new step.
  restoring_ = true;
  // Everything is restored before the first notification, so the plug-in sees the complete old
  // state. Parameters of other instances are restored too, but only `instance` is told.
  for (auto it = step.before.rbegin(); it != step.before.rend(); ++it) copy_param(it->second, *it->first);
  for (const auto& [p, before] : step.before) {
    if (p->owner == instance) changed(instance, p->name, kOfxChangePluginEdited);
  }
  restoring_ = false;
  return true;
}

// Oldest first; the last label belongs to the step undo() would take next.
std::vector<std::string> TestHost::undo_labels() const {
  std::vector<std::string> out;
  for (const auto& s : undo_) out.push_back(s.label);
  return out;
}

Param* TestHost::param(Instance* instance, const std::string& name) const { return instance->effect.params.find(name); }

double TestHost::value(Instance* instance, const std::string& name) const {
  Param* p = param(instance, name);
  // Evaluated at the host's current time, first component only for RGB. NaN marks an unknown name,
  // which 0 could not; test it with std::isnan, as NaN equals nothing.
  return p ? p->at(time_)[0] : std::nan("");
}

std::string TestHost::text(Instance* instance, const std::string& name) const {
  Param* p = param(instance, name);
  return p ? p->text : std::string();
}

bool TestHost::hidden(Instance* instance, const std::string& name) const {
  Param* p = param(instance, name);
  // An unknown name reads as not hidden, so a false answer does not prove that the parameter
  // exists.
  return p && p->props.get_int(kOfxParamPropSecret, 0) != 0;
}

std::string TestHost::label(Instance* instance, const std::string& name) const {
  Param* p = param(instance, name);
  return p ? p->props.get_string(kOfxPropLabel) : std::string();
}

// Adds a zero-filled image to the clip, next to those already there, and returns a borrowed
// pointer, or null for an unknown clip. `row_bytes` must cover the width in the chosen layout.
Image* TestHost::put_image(Instance* instance, const std::string& clip, int x1, int y1, int width, int height,
                           int row_bytes, const std::string& depth, const std::string& components) {
  auto it = instance->effect.clips.find(clip);
  if (it == instance->effect.clips.end()) return nullptr;
  auto img = std::make_unique<Image>();
  int stride = row_bytes < 0 ? -row_bytes : row_bytes;
  // Rounds a row up to whole floats so the buffer holds every row: 160 bytes take 40 floats, 161
  // take 41.
  const size_t row_floats = (static_cast<size_t>(stride) + 3) / 4;
  img->pixels.assign(row_floats * static_cast<size_t>(height), 0.0f);
  // The upper bounds are exclusive: x1 = -2 with width 8 gives x2 = 6.
  img->bounds = {x1, y1, x1 + width, y1 + height};
  img->row_bytes = row_bytes;
  // The data pointer is the first pixel of the bottom row (y1), wherever it sits in memory.
  float* base = img->pixels.data();
  // With row_bytes -160 and height 3 the base is float 80; stepping by -160 bytes reaches 40 and
  // then 0, so the top row is first in memory.
  if (row_bytes < 0) base += row_floats * static_cast<size_t>(height - 1);
  img->props.set_string(kOfxPropType, kOfxTypeImage);
  // Points into `pixels`, so that vector must not be resized afterwards.
  img->props.set_pointer(kOfxImagePropData, base);
  const int bounds[4] = {img->bounds.x1, img->bounds.y1, img->bounds.x2, img->bounds.y2};
  for (int i = 0; i < 4; ++i) img->props.set_int(kOfxImagePropBounds, bounds[i], i);
  img->props.set_int(kOfxImagePropRowBytes, row_bytes);
  img->props.set_string(kOfxImageEffectPropPixelDepth, depth);
  img->props.set_string(kOfxImageEffectPropComponents, components);
  img->props.set_double(kOfxImagePropPixelAspectRatio, 1);
  Image* raw = img.get();
  it->second->images.push_back(std::move(img));
  return raw;
}

Image* TestHost::put_image_at(Instance* instance, const std::string& clip, double time, int x1, int y1, int width,
                              int height, int row_bytes) {
  Image* img = put_image(instance, clip, x1, y1, width, height, row_bytes);
  // Replaces the default time, which marks an image that answers for any frame.
  if (img) img->time = time;
  return img;
}

}  // namespace qvhost
