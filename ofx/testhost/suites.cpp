// The suites the test host hands to the plug-in.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "testhost/host.h"

namespace qvhost {
namespace {

// Handles are plain addresses of the host's own objects, and these two casts go between them
// without any check. A handle is good only while its PropertySet stays where it is.
PropertySet* P(OfxPropertySetHandle h) { return reinterpret_cast<PropertySet*>(h); }
OfxPropertySetHandle H(PropertySet* p) { return reinterpret_cast<OfxPropertySetHandle>(p); }

// Stores one element. `field` picks the list inside Prop that belongs to `type`, so the two must
// agree. The first set of a name creates the property and fixes its type; later sets with another
// type are refused.
template <typename T>
OfxStatus set_value(OfxPropertySetHandle h, const char* name, int index, Prop::Type type, const T& value,
                    std::vector<T> Prop::*field) {
  if (!h || !name || index < 0) return kOfxStatErrBadHandle;
  auto& props = P(h)->props;
  auto it = props.find(name);
  if (it == props.end()) {
    // A closed set takes no new names, though the values of names it already has can still be
    // changed. This is how a host that refuses undeclared properties is played.
    if (P(h)->closed) return kOfxStatErrUnknown;
    Prop p;
    p.type = type;
    it = props.emplace(name, p).first;
  } else if (it->second.type != type) {
    return kOfxStatErrValue;
  }
  auto& list = it->second.*field;
  // Grows the list to reach the index and never shortens it. Setting index 2 on an empty list
  // gives three elements, with 0 and 1 at their default values.
  if (static_cast<size_t>(index) >= list.size()) list.resize(static_cast<size_t>(index) + 1);
  list[static_cast<size_t>(index)] = value;
  return kOfxStatOK;
}

// Reads one element without converting: an int property read as a double gives kOfxStatErrValue.
// An unknown name, a wrong type and a bad index each have their own status, and *out is written
// only on success.
template <typename T>
OfxStatus get_value(OfxPropertySetHandle h, const char* name, int index, Prop::Type type, T* out,
                    std::vector<T> Prop::*field) {
  if (!h || !name || !out) return kOfxStatErrBadHandle;
  auto& props = P(h)->props;
  auto it = props.find(name);
  if (it == props.end()) return kOfxStatErrUnknown;
  if (it->second.type != type) return kOfxStatErrValue;
  auto& list = it->second.*field;
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return kOfxStatErrBadIndex;
  *out = list[static_cast<size_t>(index)];
  return kOfxStatOK;
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v) {
  return set_value(h, n, i, Prop::kPointer, v, &Prop::pointers);
}
OfxStatus propSetString(OfxPropertySetHandle h, const char* n, int i, const char* v) {
  // Null is stored as an empty string. The text is copied into a std::string, so the caller's
  // buffer need not outlive the call.
  return set_value(h, n, i, Prop::kString, std::string(v ? v : ""), &Prop::strings);
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* n, int i, double v) {
  return set_value(h, n, i, Prop::kDouble, v, &Prop::doubles);
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* n, int i, int v) {
  return set_value(h, n, i, Prop::kInt, v, &Prop::ints);
}
// The N setters write element by element and stop at the first failure, leaving the earlier
// elements written. Two values set on a property of five replace the first two and leave three. A
// count of 0 touches nothing, not even to create the property.
OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* n, int count, void* const* v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propSetPointer(h, n, i, v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* n, int count, const char* const* v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propSetString(h, n, i, v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* n, int count, const double* v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propSetDouble(h, n, i, v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* n, int count, const int* v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propSetInt(h, n, i, v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v) {
  return get_value(h, n, i, Prop::kPointer, v, &Prop::pointers);
}
// Does not go through get_value because the list holds std::string while the caller wants a char
// pointer. The pointer leads into the stored string, so it holds only until that property is set
// again, reset or destroyed.
OfxStatus propGetString(OfxPropertySetHandle h, const char* n, int i, char** v) {
  if (!h || !n || !v) return kOfxStatErrBadHandle;
  auto& props = P(h)->props;
  auto it = props.find(n);
  if (it == props.end()) return kOfxStatErrUnknown;
  if (it->second.type != Prop::kString) return kOfxStatErrValue;
  if (i < 0 || static_cast<size_t>(i) >= it->second.strings.size()) return kOfxStatErrBadIndex;
  *v = it->second.strings[static_cast<size_t>(i)].data();
  return kOfxStatOK;
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v) {
  return get_value(h, n, i, Prop::kDouble, v, &Prop::doubles);
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* n, int i, int* v) {
  return get_value(h, n, i, Prop::kInt, v, &Prop::ints);
}
// The N getters need `count` elements to be there. Asking for 4 of a property that has 3 fills the
// first three and then returns kOfxStatErrBadIndex.
OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* n, int count, void** v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propGetPointer(h, n, i, &v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* n, int count, char** v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propGetString(h, n, i, &v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* n, int count, double* v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propGetDouble(h, n, i, &v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* n, int count, int* v) {
  for (int i = 0; i < count; ++i) {
    if (OfxStatus s = propGetInt(h, n, i, &v[i])) return s;
  }
  return kOfxStatOK;
}
OfxStatus propReset(OfxPropertySetHandle h, const char* n) {
  if (!h || !n) return kOfxStatErrBadHandle;
  auto it = P(h)->props.find(n);
  if (it == P(h)->props.end()) return kOfxStatErrUnknown;
  // The type is carried over because a new Prop would lose it. The name stays in the set with no
  // values, so a closed set still accepts it and later sets must still match the type.
  Prop::Type t = it->second.type;
  it->second = Prop();
  it->second.type = t;
  return kOfxStatOK;
}
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* n, int* count) {
  if (!h || !n || !count) return kOfxStatErrBadHandle;
  auto it = P(h)->props.find(n);
  // A name that is not there is an error, unlike a property that exists with no values, whose
  // dimension is 0.
  if (it == P(h)->props.end()) return kOfxStatErrUnknown;
  *count = it->second.dimension();
  return kOfxStatOK;
}

// Filled by position, so the order has to be that of the suite's struct in the OpenFX headers.
const OfxPropertySuiteV1 kPropertySuite = {
    propSetPointer,  propSetString,  propSetDouble,  propSetInt,    propSetPointerN,  propSetStringN,
    propSetDoubleN,  propSetIntN,    propGetPointer, propGetString, propGetDouble,    propGetInt,
    propGetPointerN, propGetStringN, propGetDoubleN, propGetIntN,   propReset,        propGetDimension};

// Image effect suite.
Effect* E(OfxImageEffectHandle h) { return reinterpret_cast<Effect*>(h); }

// Serves descriptors and instances alike, as both are an Effect. The handle points at a member, so
// it lasts as long as the effect does.
OfxStatus getPropertySet(OfxImageEffectHandle h, OfxPropertySetHandle* out) {
  if (!h || !out) return kOfxStatErrBadHandle;
  *out = H(&E(h)->props);
  return kOfxStatOK;
}
OfxStatus getParamSet(OfxImageEffectHandle h, OfxParamSetHandle* out) {
  if (!h || !out) return kOfxStatErrBadHandle;
  *out = reinterpret_cast<OfxParamSetHandle>(&E(h)->params);
  return kOfxStatOK;
}
OfxStatus clipDefine(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* out) {
  if (!h || !name || !out) return kOfxStatErrBadHandle;
  Effect* e = E(h);
  // Clips are defined while describing; an instance takes no new ones.
  if (e->instance) return kOfxStatErrUnsupported;
  // The index creates an empty slot for a new name. Defining the same name twice therefore gives
  // back the properties of the first clip, with the values set so far.
  auto& slot = e->clips[name];
  if (!slot) {
    slot = std::make_unique<Clip>();
    slot->host = e->host;
    slot->name = name;
    slot->props.set_string(kOfxPropType, kOfxTypeClip);
    slot->props.set_string(kOfxPropName, name);
  }
  *out = H(&slot->props);
  return kOfxStatOK;
}
OfxStatus clipGetHandle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip, OfxPropertySetHandle* out) {
  if (!h || !name || !clip) return kOfxStatErrBadHandle;
  auto it = E(h)->clips.find(name);
  if (it == E(h)->clips.end()) return kOfxStatErrUnknown;
  *clip = reinterpret_cast<OfxImageClipHandle>(it->second.get());
  // The property handle is optional here; only the clip handle must have somewhere to go.
  if (out) *out = H(&it->second->props);
  return kOfxStatOK;
}
OfxStatus clipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* out) {
  if (!clip || !out) return kOfxStatErrBadHandle;
  *out = H(&reinterpret_cast<Clip*>(clip)->props);
  return kOfxStatOK;
}
OfxStatus clipGetImage(OfxImageClipHandle clip, OfxTime time, const OfxRectD*, OfxPropertySetHandle* out) {
  if (!clip || !out) return kOfxStatErrBadHandle;
  Clip* c = reinterpret_cast<Clip*>(clip);
  Image* img = nullptr;
  // Two passes, both from the newest picture back. The first wants the exact time; the second
  // falls back on a picture whose time is -1e300, which serves at any time. With pictures at
  // -1e300 and 5, time 5 gives the second and time 6 the first.
  for (auto it = c->images.rbegin(); it != c->images.rend() && !img; ++it) {
    if ((*it)->time == time) img = it->get();
  }
  for (auto it = c->images.rbegin(); it != c->images.rend() && !img; ++it) {
    if ((*it)->time == -1e300) img = it->get();
  }
  if (!img) return kOfxStatFailed;
  // Written at every fetch, because a picture that serves at any time has to carry the time it was
  // asked for.
  img->props.set_double(kOfxPropTime, time);
  *out = H(&img->props);
  return kOfxStatOK;
}
// Nothing is given up here: the clip keeps its pictures and may hand the same one out again.
OfxStatus clipReleaseImage(OfxPropertySetHandle image) { return image ? kOfxStatOK : kOfxStatErrBadHandle; }
OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle clip, OfxTime, OfxRectD* bounds) {
  if (!clip || !bounds) return kOfxStatErrBadHandle;
  Clip* c = reinterpret_cast<Clip*>(clip);
  // Checked first because back() needs at least one picture. The region is the bounds of the
  // latest picture, whatever time was asked for.
  if (c->images.empty()) return kOfxStatFailed;
  const OfxRectI& b = c->images.back()->bounds;
  *bounds = {static_cast<double>(b.x1), static_cast<double>(b.y1), static_cast<double>(b.x2),
             static_cast<double>(b.y2)};
  return kOfxStatOK;
}
// Zero tells the plug-in to carry on, so no render is cut short by this host.
int effectAbort(OfxImageEffectHandle) { return 0; }
OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t bytes, OfxImageMemoryHandle* out) {
  if (!out) return kOfxStatErrBadHandle;
  // Zeroed memory. A request for 0 bytes becomes 1, since calloc may answer 0 with null and that
  // would be taken for a lack of memory. The handle is the block's own address, which is why
  // locking hands it straight back and unlocking has nothing to do.
  void* p = std::calloc(1, bytes ? bytes : 1);
  if (!p) return kOfxStatErrMemory;
  *out = reinterpret_cast<OfxImageMemoryHandle>(p);
  return kOfxStatOK;
}
OfxStatus imageMemoryFree(OfxImageMemoryHandle m) {
  // Freeing null is harmless, so no check is needed.
  std::free(m);
  return kOfxStatOK;
}
OfxStatus imageMemoryLock(OfxImageMemoryHandle m, void** out) {
  if (!m || !out) return kOfxStatErrBadHandle;
  *out = m;
  return kOfxStatOK;
}
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle m) { return m ? kOfxStatOK : kOfxStatErrBadHandle; }

const OfxImageEffectSuiteV1 kImageEffectSuite = {getPropertySet,   getParamSet,      clipDefine,
                                                 clipGetHandle,    clipGetPropertySet, clipGetImage,
                                                 clipReleaseImage, clipGetRegionOfDefinition, effectAbort,
                                                 imageMemoryAlloc, imageMemoryFree,  imageMemoryLock,
                                                 imageMemoryUnlock};

// Parameter suite.
ParamSet* S(OfxParamSetHandle h) { return reinterpret_cast<ParamSet*>(h); }
Param* PA(OfxParamHandle h) { return reinterpret_cast<Param*>(h); }
// Gate for the calls that count, find or delete keys. It reads the host's live options, so one
// parameter may gain or lose the feature between calls.
bool keyframes(OfxParamHandle h) { return PA(h)->host->options().keyframes; }
// The status a failing value call answers with, or OK.
OfxStatus failing(OfxParamHandle h, const char* call) {
  // Looked up at every call, so a test can set and clear failures while an instance lives. In this
  // suite only paramGetValue and paramGetValueAtTime ask, under exactly those names.
  const auto& calls = PA(h)->host->options().failing_calls;
  auto it = calls.find(call);
  return it == calls.end() ? kOfxStatOK : it->second;
}

OfxStatus paramDefine(OfxParamSetHandle h, const char* type, const char* name, OfxPropertySetHandle* out) {
  if (!h || !type || !name) return kOfxStatErrBadHandle;
  ParamSet* s = S(h);
  // A set with an owner takes no new parameters; like clips, they are defined on descriptors only.
  if (s->owner) return kOfxStatErrUnsupported;
  // A repeated name is an error here, whereas clipDefine returns the clip it already has.
  if (s->find(name)) return kOfxStatErrExists;
  auto p = std::make_unique<Param>();
  p->host = s->host;
  p->name = name;
  p->type = type;
  p->props.set_string(kOfxPropType, kOfxTypeParameter);
  p->props.set_string(kOfxPropName, name);
  p->props.set_string(kOfxParamPropType, type);
  // The name stands in until the plug-in sets a label. This and the values below exist from the
  // start, so reading one that the plug-in left alone does not fail as unknown.
  p->props.set_string(kOfxPropLabel, name);
  p->props.set_int(kOfxParamPropSecret, 0);
  p->props.set_string(kOfxParamPropHint, "");
  p->props.set_string(kOfxParamPropParent, "");
  // Kinds that can hold keys unless the plug-in says otherwise; the rest, strings among them,
  // start as not animating.
  bool animates = std::strcmp(type, kOfxParamTypeDouble) == 0 || std::strcmp(type, kOfxParamTypeInteger) == 0 ||
                  std::strcmp(type, kOfxParamTypeRGB) == 0 || std::strcmp(type, kOfxParamTypeBoolean) == 0 ||
                  std::strcmp(type, kOfxParamTypeChoice) == 0;
  p->props.set_int(kOfxParamPropAnimates, animates ? 1 : 0);
  p->props.set_int(kOfxParamPropPersistant, 1);
  if (std::strcmp(type, kOfxParamTypeChoice) == 0) {
    // Creates the option list empty but typed, so a choice with no options yet has a dimension of
    // 0 instead of being unknown.
    p->props.props[kOfxParamPropChoiceOption].type = Prop::kString;
  }
  if (std::strcmp(type, kOfxParamTypePage) == 0) p->props.props[kOfxParamPropPageChild].type = Prop::kString;
  if (out) *out = H(&p->props);
  // The plain pointer goes into the index before the move, which leaves `p` null. It stays good
  // because the object itself is not moved, only its unique_ptr.
  s->by_name[name] = p.get();
  s->list.push_back(std::move(p));
  return kOfxStatOK;
}
OfxStatus paramGetHandle(OfxParamSetHandle h, const char* name, OfxParamHandle* param, OfxPropertySetHandle* out) {
  if (!h || !name || !param) return kOfxStatErrBadHandle;
  Param* p = S(h)->find(name);
  if (!p) return kOfxStatErrUnknown;
  *param = reinterpret_cast<OfxParamHandle>(p);
  if (out) *out = H(&p->props);
  return kOfxStatOK;
}
OfxStatus paramSetGetPropertySet(OfxParamSetHandle h, OfxPropertySetHandle* out) {
  if (!h || !out) return kOfxStatErrBadHandle;
  *out = H(&S(h)->props);
  return kOfxStatOK;
}
OfxStatus paramGetPropertySet(OfxParamHandle h, OfxPropertySetHandle* out) {
  if (!h || !out) return kOfxStatErrBadHandle;
  *out = H(&PA(h)->props);
  return kOfxStatOK;
}

OfxStatus read_value(Param* p, const Rgb& v, va_list args) {
  // Writes through the pointers the caller passed after the named arguments. Their number and type
  // follow the parameter's kind: one double, three doubles, a char pointer or an int. A mismatch
  // cannot be detected here. Integer kinds cut the stored double, so 2.9 reads as 2; strings
  // ignore `v` and give a pointer into the parameter's own text.
  const std::string& t = p->type;
  if (t == kOfxParamTypeDouble) {
    *va_arg(args, double*) = v[0];
  } else if (t == kOfxParamTypeRGB) {
    *va_arg(args, double*) = v[0];
    *va_arg(args, double*) = v[1];
    *va_arg(args, double*) = v[2];
  } else if (t == kOfxParamTypeString) {
    *va_arg(args, char**) = p->text.data();
  } else if (p->integer_like()) {
    *va_arg(args, int*) = static_cast<int>(v[0]);
  } else {
    // Kinds without a value, such as a page, end here with no argument touched.
    return kOfxStatErrUnsupported;
  }
  return kOfxStatOK;
}

OfxStatus paramGetValue(OfxParamHandle h, ...) {
  if (!h) return kOfxStatErrBadHandle;
  // Asked before any argument is read, so an imposed failure leaves the caller's variables as they
  // were.
  if (OfxStatus f = failing(h, "paramGetValue")) return f;
  Param* p = PA(h);
  va_list args;
  va_start(args, h);
  // Without a time argument the value is the one at the host's current time, so keys count here as
  // well.
  OfxStatus s = read_value(p, p->at(p->host->time()), args);
  va_end(args);
  return s;
}
OfxStatus paramGetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  if (!h) return kOfxStatErrBadHandle;
  if (OfxStatus f = failing(h, "paramGetValueAtTime")) return f;
  Param* p = PA(h);
  va_list args;
  va_start(args, time);
  OfxStatus s = read_value(p, p->at(time), args);
  va_end(args);
  return s;
}
// Answered as unsupported for every parameter, with no argument read.
OfxStatus paramGetDerivative(OfxParamHandle h, OfxTime, ...) { return h ? kOfxStatErrUnsupported : kOfxStatErrBadHandle; }
OfxStatus paramGetIntegral(OfxParamHandle h, OfxTime, OfxTime, ...) {
  return h ? kOfxStatErrUnsupported : kOfxStatErrBadHandle;
}

// Reads the value arguments for the parameter's kind.
bool take_value(Param* p, va_list args, Rgb* v, std::string* text) {
  // The counterpart of read_value, with values where that has pointers. Only the part that belongs
  // to the kind is written, so the caller's starting `v` and `text` survive for the rest. Ints are
  // kept as doubles and a null string becomes empty.
  const std::string& t = p->type;
  if (t == kOfxParamTypeDouble) {
    (*v)[0] = va_arg(args, double);
  } else if (t == kOfxParamTypeRGB) {
    (*v)[0] = va_arg(args, double);
    (*v)[1] = va_arg(args, double);
    (*v)[2] = va_arg(args, double);
  } else if (t == kOfxParamTypeString) {
    const char* s = va_arg(args, const char*);
    *text = s ? s : "";
  } else if (p->integer_like()) {
    (*v)[0] = va_arg(args, int);
  } else {
    return false;
  }
  return true;
}

OfxStatus paramSetValue(OfxParamHandle h, ...) {
  if (!h) return kOfxStatErrBadHandle;
  Param* p = PA(h);
  // Both start from the current state, because take_value fills just one of them: setting a string
  // must leave the number alone, and the other way round.
  Rgb v = p->value;
  std::string text = p->text;
  va_list args;
  va_start(args, h);
  bool ok = take_value(p, args, &v, &text);
  va_end(args);
  // Refused before touched(), so a parameter without a value neither changes nor is reported as
  // changed.
  if (!ok) return kOfxStatErrUnsupported;
  // Called while the old value is still in place, before anything below is written.
  p->host->touched(p);
  // Once a parameter has keys, a plain set becomes a key at the current time. With keys at 0 and
  // 10 and the host at 5, it adds a third at 5 and leaves `value` alone.
  if (!p->keys.empty()) {
    p->keys[p->host->time()] = v;
  } else {
    p->value = v;
  }
  p->text = text;
  return kOfxStatOK;
}
OfxStatus paramSetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  if (!h) return kOfxStatErrBadHandle;
  Param* p = PA(h);
  Rgb v = p->value;
  std::string text = p->text;
  va_list args;
  va_start(args, time);
  bool ok = take_value(p, args, &v, &text);
  va_end(args);
  if (!ok) return kOfxStatErrUnsupported;
  p->host->touched(p);
  // A kind that animates gets a key even if it had none before, which makes later plain sets add
  // keys too. For the others the time is ignored and the value simply replaced.
  if (p->animates()) {
    p->keys[time] = v;
  } else {
    p->value = v;
    p->text = text;
  }
  return kOfxStatOK;
}
OfxStatus paramGetNumKeys(OfxParamHandle h, unsigned int* n) {
  if (!h || !n) return kOfxStatErrBadHandle;
  if (!keyframes(h)) return kOfxStatErrMissingHostFeature;
  *n = static_cast<unsigned>(PA(h)->keys.size());
  return kOfxStatOK;
}
// Counts in the order of the key container, which is by time; `nth` starts at 0 and must be below
// the number from paramGetNumKeys.
OfxStatus paramGetKeyTime(OfxParamHandle h, unsigned int nth, OfxTime* time) {
  if (!h || !time) return kOfxStatErrBadHandle;
  if (!keyframes(h)) return kOfxStatErrMissingHostFeature;
  Param* p = PA(h);
  if (nth >= p->keys.size()) return kOfxStatErrBadIndex;
  auto it = p->keys.begin();
  std::advance(it, nth);
  *time = it->first;
  return kOfxStatOK;
}
OfxStatus paramGetKeyIndex(OfxParamHandle h, OfxTime time, int direction, int* index) {
  if (!h || !index) return kOfxStatErrBadHandle;
  if (!keyframes(h)) return kOfxStatErrMissingHostFeature;
  Param* p = PA(h);
  int i = 0;
  // With keys at 0, 10 and 20 and time 10, direction 0 finds index 1, a negative one 0 and a
  // positive one 2. Going backwards, each earlier key overwrites the last, so the nearest wins;
  // going forwards, `found < 0` keeps the first. This works only because the keys run in rising
  // time.
  int found = -1;
  for (const auto& [t, v] : p->keys) {
    if ((direction == 0 && t == time) || (direction < 0 && t < time) || (direction > 0 && t > time && found < 0)) {
      found = i;
    }
    ++i;
  }
  // No key in that direction: *index is left unwritten.
  if (found < 0) return kOfxStatFailed;
  *index = found;
  return kOfxStatOK;
}
OfxStatus paramDeleteKey(OfxParamHandle h, OfxTime time) {
  if (!h) return kOfxStatErrBadHandle;
  if (!keyframes(h)) return kOfxStatErrMissingHostFeature;
  Param* p = PA(h);
  auto it = p->keys.find(time);
  if (it == p->keys.end()) return kOfxStatErrBadIndex;
  p->host->touched(p);
  // When the last key goes, its value becomes the plain value, so the parameter does not jump back
  // to what it held before it had keys. It has to be copied before the erase, which invalidates
  // `it`.
  if (p->keys.size() == 1) p->value = it->second;
  p->keys.erase(it);
  return kOfxStatOK;
}
OfxStatus paramDeleteAllKeys(OfxParamHandle h) {
  if (!h) return kOfxStatErrBadHandle;
  if (!keyframes(h)) return kOfxStatErrMissingHostFeature;
  Param* p = PA(h);
  // Nothing to delete counts as success and is not reported as a change.
  if (p->keys.empty()) return kOfxStatOK;
  p->host->touched(p);
  // Must come before the clear, since at() needs the keys to work out the value at the current
  // time. The parameter then stays at what it showed at that moment.
  p->value = p->at(p->host->time());
  p->keys.clear();
  return kOfxStatOK;
}
OfxStatus paramCopy(OfxParamHandle to, OfxParamHandle from, OfxTime, const OfxRangeD*) {
  if (!to || !from) return kOfxStatErrBadHandle;
  // Only the target changes, so only the target is reported, and before it is overwritten.
  PA(to)->host->touched(PA(to));
  PA(to)->value = PA(from)->value;
  PA(to)->text = PA(from)->text;
  PA(to)->keys = PA(from)->keys;
  return kOfxStatOK;
}
OfxStatus paramEditBegin(OfxParamSetHandle h, const char* name) {
  if (!h) return kOfxStatErrBadHandle;
  // The host decides the status, which lets a test make begins fail. A null name becomes an empty
  // label.
  return S(h)->host->edit_begin(name ? name : "");
}
OfxStatus paramEditEnd(OfxParamSetHandle h) {
  if (!h) return kOfxStatErrBadHandle;
  return S(h)->host->edit_end();
}

const OfxParameterSuiteV1 kParameterSuite = {
    paramDefine,      paramGetHandle,      paramSetGetPropertySet, paramGetPropertySet, paramGetValue,
    paramGetValueAtTime, paramGetDerivative, paramGetIntegral,     paramSetValue,       paramSetValueAtTime,
    paramGetNumKeys,  paramGetKeyTime,     paramGetKeyIndex,       paramDeleteKey,      paramDeleteAllKeys,
    paramCopy,        paramEditBegin,      paramEditEnd};

// Message suite: the handle is an effect.
OfxStatus message(void* handle, const char* type, const char* id, const char* format, ...) {
  if (!handle) return kOfxStatErrBadHandle;
  // Starts as zeros, so a null format records an empty text. vsnprintf cuts longer messages at
  // 4095 characters and ends them with a null.
  char text[4096] = {0};
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  // Only records the message for the tests to read back, and never waits for an answer.
  static_cast<Effect*>(handle)->host->record_message({type ? type : "", id ? id : "", text});
  return kOfxStatOK;
}
const OfxMessageSuiteV1 kMessageSuite = {message};

// Interact and draw suites.
Overlay* O(OfxInteractHandle h) { return reinterpret_cast<Overlay*>(h); }
OfxStatus interactSwapBuffers(OfxInteractHandle h) {
  if (!h) return kOfxStatErrBadHandle;
  // Swaps and redraws leave a line among the recorded draw calls; no drawing follows from them
  // here.
  O(h)->host->record_draw("swap");
  return kOfxStatOK;
}
OfxStatus interactRedraw(OfxInteractHandle h) {
  if (!h) return kOfxStatErrBadHandle;
  O(h)->host->record_draw("redraw");
  return kOfxStatOK;
}
OfxStatus interactGetPropertySet(OfxInteractHandle h, OfxPropertySetHandle* out) {
  if (!h || !out) return kOfxStatErrBadHandle;
  *out = H(&O(h)->props);
  return kOfxStatOK;
}
const OfxInteractSuiteV1 kInteractSuite = {interactSwapBuffers, interactRedraw, interactGetPropertySet};

// The draw context is the TestHost itself, so every draw call ends in its record and no pixels are
// made.
TestHost* D(OfxDrawContextHandle h) { return reinterpret_cast<TestHost*>(h); }
OfxStatus getColour(OfxDrawContextHandle h, OfxStandardColour c, OfxRGBAColourF* out) {
  if (!h || !out) return kOfxStatErrBadHandle;
  *out = {1, 1, 1, 1};
  D(h)->record_draw("getColour " + std::to_string(static_cast<int>(c)));
  return kOfxStatOK;
}
OfxStatus setColour(OfxDrawContextHandle h, const OfxRGBAColourF* c) {
  if (!h || !c) return kOfxStatErrBadHandle;
  char text[96];
  // %g drops trailing zeros, so half-transparent white is recorded as "setColour 1 1 1 0.5".
  std::snprintf(text, sizeof text, "setColour %g %g %g %g", c->r, c->g, c->b, c->a);
  D(h)->record_draw(text);
  return kOfxStatOK;
}
OfxStatus setLineWidth(OfxDrawContextHandle h, float w) {
  if (!h) return kOfxStatErrBadHandle;
  // std::to_string gives six decimals, unlike the %g used for colours and points: a width of 2
  // reads "setLineWidth 2.000000".
  D(h)->record_draw("setLineWidth " + std::to_string(w));
  return kOfxStatOK;
}
OfxStatus setLineStipple(OfxDrawContextHandle h, OfxDrawLineStipplePattern p) {
  if (!h) return kOfxStatErrBadHandle;
  D(h)->record_draw("setLineStipple " + std::to_string(static_cast<int>(p)));
  return kOfxStatOK;
}
OfxStatus draw(OfxDrawContextHandle h, OfxDrawPrimitive prim, const OfxPointD* points, int count) {
  // Null points are accepted when there are none to read.
  if (!h || (count > 0 && !points)) return kOfxStatErrBadHandle;
  // One line for each call: the primitive's number and then its points, so two points with
  // primitive 1 could read "draw 1 0,0 8,8".
  std::string call = "draw " + std::to_string(static_cast<int>(prim));
  for (int i = 0; i < count; ++i) {
    char xy[64];
    std::snprintf(xy, sizeof xy, " %g,%g", points[i].x, points[i].y);
    call += xy;
  }
  D(h)->record_draw(call);
  return kOfxStatOK;
}
OfxStatus drawText(OfxDrawContextHandle h, const char* text, const OfxPointD* pos, int alignment) {
  if (!h || !text || !pos) return kOfxStatErrBadHandle;
  char head[96];
  std::snprintf(head, sizeof head, "drawText %g,%g %d ", pos->x, pos->y, alignment);
  // The text is joined on outside the fixed buffer, so its length has no limit; only the position
  // and alignment go through snprintf.
  D(h)->record_draw(head + std::string(text));
  return kOfxStatOK;
}
const OfxDrawSuiteV1 kDrawSuite = {getColour, setColour, setLineWidth, setLineStipple, draw, drawText};

// Timeline suite: the handle is an effect.
OfxStatus getTime(void* instance, double* time) {
  // The handle must be that of an effect, since it is cast without a check on its kind.
  if (!instance || !time) return kOfxStatErrBadHandle;
  *time = static_cast<Effect*>(instance)->host->time();
  return kOfxStatOK;
}
OfxStatus gotoTime(void* instance, double time) {
  if (!instance) return kOfxStatErrBadHandle;
  static_cast<Effect*>(instance)->host->set_time(time);
  return kOfxStatOK;
}
OfxStatus getTimeBounds(void* instance, double* first, double* last) {
  if (!instance || !first || !last) return kOfxStatErrBadHandle;
  *first = static_cast<Effect*>(instance)->host->time_first();
  *last = static_cast<Effect*>(instance)->host->time_last();
  return kOfxStatOK;
}
const OfxTimeLineSuiteV1 kTimeLineSuite = {getTime, gotoTime, getTimeBounds};

OfxStatus memoryAlloc(void*, size_t bytes, void** out) {
  // Unlike imageMemoryAlloc the block is not zeroed. Here too 0 bytes become 1, so that null can
  // only mean a lack of memory.
  if (!out) return kOfxStatErrBadHandle;
  *out = std::malloc(bytes ? bytes : 1);
  return *out ? kOfxStatOK : kOfxStatErrMemory;
}
OfxStatus memoryFree(void* data) {
  std::free(data);
  return kOfxStatOK;
}
const OfxMemorySuiteV1 kMemorySuite = {memoryAlloc, memoryFree};

// Each thread has its own copy. Threads not started by multiThread keep 0 and false, whatever the
// workers set in theirs.
thread_local unsigned t_index = 0;
thread_local bool t_spawned = false;
// Runs `func` on n new threads, even for n = 1, and returns only when all have ended. The number
// is not capped at what multiThreadNumCPUs reports, and 0 is raised to 1.
OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned int n, void* arg) {
  if (!func) return kOfxStatErrBadHandle;
  if (n == 0) n = 1;
  std::vector<std::thread> threads;
  OfxStatus result = kOfxStatOK;
  std::mutex m;
  for (unsigned i = 0; i < n; ++i) {
    // `i` is copied because the loop goes on changing it. The rest is taken by reference, which
    // holds because the threads are joined before these locals go away.
    threads.emplace_back([&, i] {
      t_index = i;
      t_spawned = true;
      OfxStatus s = func(i, n, arg);
      // The lock covers only the shared result, so the workers themselves run side by side. If
      // several fail, the last one to get here sets the status.
      std::lock_guard<std::mutex> lock(m);
      if (s != kOfxStatOK) result = s;
    });
  }
  // Every thread must be joined before `result` is read, and before the vector is destroyed, since
  // destroying a running std::thread ends the program.
  for (auto& t : threads) t.join();
  return result;
}
// A fixed number, so the plug-in splits its work the same way on every machine.
OfxStatus multiThreadNumCPUs(unsigned int* n) {
  if (!n) return kOfxStatErrBadHandle;
  *n = 2;
  return kOfxStatOK;
}
// The first worker and a thread that is no worker both read 0; multiThreadIsSpawnedThread tells
// them apart.
OfxStatus multiThreadIndex(unsigned int* i) {
  if (!i) return kOfxStatErrBadHandle;
  *i = t_index;
  return kOfxStatOK;
}
int multiThreadIsSpawnedThread() { return t_spawned ? 1 : 0; }
OfxStatus mutexCreate(OfxMutexHandle* m, int lock_count) {
  if (!m) return kOfxStatErrBadHandle;
  // Recursive because `lock_count` may ask for a mutex that the calling thread already holds
  // several times. With a count of 2, that thread must unlock twice before another can get in.
  auto* mutex = new std::recursive_mutex();
  for (int i = 0; i < lock_count; ++i) mutex->lock();
  *m = reinterpret_cast<OfxMutexHandle>(mutex);
  return kOfxStatOK;
}
OfxStatus mutexDestroy(const OfxMutexHandle m) {
  // Deleting null does nothing. The mutex must not be held by any thread at this point.
  delete reinterpret_cast<std::recursive_mutex*>(m);
  return kOfxStatOK;
}
OfxStatus mutexLock(const OfxMutexHandle m) {
  if (!m) return kOfxStatErrBadHandle;
  reinterpret_cast<std::recursive_mutex*>(m)->lock();
  return kOfxStatOK;
}
OfxStatus mutexUnLock(const OfxMutexHandle m) {
  if (!m) return kOfxStatErrBadHandle;
  // Has to be called by the thread that holds the lock, as the standard mutex demands.
  reinterpret_cast<std::recursive_mutex*>(m)->unlock();
  return kOfxStatOK;
}
OfxStatus mutexTryLock(const OfxMutexHandle m) {
  if (!m) return kOfxStatErrBadHandle;
  // A thread that already holds the mutex succeeds again and then owes one more unlock;
  // kOfxStatFailed means it could not be taken now.
  return reinterpret_cast<std::recursive_mutex*>(m)->try_lock() ? kOfxStatOK : kOfxStatFailed;
}
// Positional like the other tables. Lock, unlock and try-lock share one signature, so swapping
// them would still compile.
const OfxMultiThreadSuiteV1 kMultiThreadSuite = {multiThread, multiThreadNumCPUs, multiThreadIndex,
                                                 multiThreadIsSpawnedThread, mutexCreate, mutexDestroy,
                                                 mutexLock, mutexUnLock, mutexTryLock};

}  // namespace

const void* TestHost::fetch_suite(const std::string& name, int version) const {
  // Comes first and goes by name alone, so a withheld suite is missing in every version.
  if (options_.withheld.count(name)) return nullptr;
  // Only version 1 is offered. Version 2 of the message suite gets past this line, but the test
  // below wants version 1, so it falls through to null at the end like an unknown name.
  if (version != 1 && !(name == kOfxMessageSuite && version == 2)) return nullptr;
  // The tables are constants that live as long as the program, so the pointers stay good after
  // this host is gone.
  if (name == kOfxPropertySuite) return &kPropertySuite;
  if (name == kOfxImageEffectSuite) return &kImageEffectSuite;
  if (name == kOfxParameterSuite) return &kParameterSuite;
  if (name == kOfxMessageSuite && version == 1) return &kMessageSuite;
  if (name == kOfxInteractSuite) return &kInteractSuite;
  if (name == kOfxDrawSuite) return &kDrawSuite;
  if (name == kOfxTimeLineSuite) return &kTimeLineSuite;
  if (name == kOfxMemorySuite) return &kMemorySuite;
  if (name == kOfxMultiThreadSuite) return &kMultiThreadSuite;
  return nullptr;
}

}  // namespace qvhost
