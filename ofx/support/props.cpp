/*
 * Calls the host's property and parameter suites and turns failed statuses into HostError through
 * check and check_prop. Props reads and writes one property set; ParamSet finds parameters by name
 * and hands out Param objects, which ask for their type once, when built. That type then decides
 * whether a number crosses to the host as double or int, since the value calls are variadic and
 * the compiler cannot catch a mismatch. The _or readers, try_set and exists report failure by
 * their result instead of throwing.
 */
#include "support/props.h"

#include <cmath>

namespace qvofx {

HostError::HostError(OfxStatus status, const std::string& what, HostFault fault, std::string subject)
    : std::runtime_error(what), status_(status), fault_(fault), subject_(std::move(subject)) {}

namespace {
std::string failed_text(const char* call, const std::string& name, OfxStatus status) {
  return std::string(call) + " of '" + name + "' failed (status " + std::to_string(status) + ")";
}
}  // namespace

void check(OfxStatus status, const char* call, const std::string& name) {
  if (status == kOfxStatOK) return;
  // For a missing feature the subject is the call, not `name`, so a handler learns which facility
  // is absent; other failures here leave the subject empty.
  if (status == kOfxStatErrMissingHostFeature) {
    throw HostError(status, failed_text(call, name, status), HostFault::kLacks, call);
  }
  throw HostError(status, failed_text(call, name, status));
}

void check_prop(OfxStatus status, const char* call, const char* name) {
  // Only an unknown property gets kProperty, with the property's name as subject; a missing
  // feature still goes through check and becomes kLacks.
  if (status == kOfxStatErrUnknown) {
    throw HostError(status, failed_text(call, name, status), HostFault::kProperty, name);
  }
  check(status, call, name);
}

void lacks(const std::string& facility) {
  throw HostError(kOfxStatErrMissingHostFeature, "the host gives no " + facility, HostFault::kLacks, facility);
}

std::string Props::text(const char* name, int index) const {
  char* value = nullptr;
  check_prop(suites_->prop->propGetString(handle_, name, index, &value), "propGetString", name);
  // The characters belong to the host, so the caller gets a copy; a null string reads as empty
  // rather than failing.
  return value ? std::string(value) : std::string();
}

int Props::integer(const char* name, int index) const {
  int value = 0;
  check_prop(suites_->prop->propGetInt(handle_, name, index, &value), "propGetInt", name);
  return value;
}

double Props::number(const char* name, int index) const {
  double value = 0;
  check_prop(suites_->prop->propGetDouble(handle_, name, index, &value), "propGetDouble", name);
  return value;
}

void* Props::pointer(const char* name, int index) const {
  void* value = nullptr;
  check_prop(suites_->prop->propGetPointer(handle_, name, index, &value), "propGetPointer", name);
  return value;
}

int Props::dimension(const char* name) const {
  int count = 0;
  check_prop(suites_->prop->propGetDimension(handle_, name, &count), "propGetDimension", name);
  return count;
}

std::string Props::text_or(const char* name, const std::string& fallback, int index) const {
  char* value = nullptr;
  // The handle is tested first because default Props have a null suites_ too. Unlike in text(), a
  // null string from the host gives the fallback.
  if (!handle_ || suites_->prop->propGetString(handle_, name, index, &value) != kOfxStatOK || !value) {
    return fallback;
  }
  return value;
}

int Props::integer_or(const char* name, int fallback, int index) const {
  int value = 0;
  if (!handle_ || suites_->prop->propGetInt(handle_, name, index, &value) != kOfxStatOK) return fallback;
  return value;
}

void* Props::pointer_or(const char* name, void* fallback, int index) const {
  void* value = nullptr;
  if (!handle_ || suites_->prop->propGetPointer(handle_, name, index, &value) != kOfxStatOK) return fallback;
  return value;
}

bool Props::try_set(const char* name, const std::string& value, int index) const {
  return handle_ && suites_->prop->propSetString(handle_, name, index, value.c_str()) == kOfxStatOK;
}

void Props::set(const char* name, const std::string& value, int index) const { set(name, value.c_str(), index); }

void Props::set(const char* name, const char* value, int index) const {
  check_prop(suites_->prop->propSetString(handle_, name, index, value), "propSetString", name);
}

void Props::set(const char* name, int value, int index) const {
  check_prop(suites_->prop->propSetInt(handle_, name, index, value), "propSetInt", name);
}

void Props::set(const char* name, double value, int index) const {
  check_prop(suites_->prop->propSetDouble(handle_, name, index, value), "propSetDouble", name);
}

void Props::set(const char* name, void* value, int index) const {
  check_prop(suites_->prop->propSetPointer(handle_, name, index, value), "propSetPointer", name);
}

void Props::reset(const char* name) const { check_prop(suites_->prop->propReset(handle_, name), "propReset", name); }

Param::Param(const Suites* suites, OfxParamHandle handle, OfxPropertySetHandle props, std::string name)
    : suites_(suites), handle_(handle), props_(props), name_(std::move(name)) {
  // Throws when the type cannot be read, so a Param built this way knows its kind. A default-made
  // one has no suites and must not be used for host calls.
  type_ = Props(suites_, props_).text(kOfxParamPropType);
}

bool Param::is_double() const { return type_ == kOfxParamTypeDouble; }

// number() and integer() call each other, but cannot loop: each reads its own kind directly and
// hands over only the other.
double Param::number() const {
  if (is_double()) {
    double v = 0;
    check(suites_->param->paramGetValue(handle_, &v), "paramGetValue", name_);
    return v;
  }
  return integer();
}

double Param::number_at(double time) const {
  if (is_double()) {
    double v = 0;
    check(suites_->param->paramGetValueAtTime(handle_, time, &v), "paramGetValueAtTime", name_);
    return v;
  }
  return integer_at(time);
}

int Param::integer() const {
  // Cuts toward zero, so 2.7 gives 2 and -2.7 gives -2, while set_number() rounds down. The value
  // must fit an int.
  if (is_double()) return static_cast<int>(number());
  int v = 0;
  check(suites_->param->paramGetValue(handle_, &v), "paramGetValue", name_);
  return v;
}

int Param::integer_at(double time) const {
  if (is_double()) return static_cast<int>(number_at(time));
  int v = 0;
  check(suites_->param->paramGetValueAtTime(handle_, time, &v), "paramGetValueAtTime", name_);
  return v;
}

// For string parameters only: the host is given the address of a char*, which would be the wrong
// type for another kind.
std::string Param::text() const {
  char* v = nullptr;
  check(suites_->param->paramGetValue(handle_, &v), "paramGetValue", name_);
  return v ? std::string(v) : std::string();
}

Rgb Param::rgb() const {
  Rgb v{};
  // The host fills the three components in one call, so the parameter must be one that holds
  // exactly three doubles.
  check(suites_->param->paramGetValue(handle_, &v[0], &v[1], &v[2]), "paramGetValue", name_);
  return v;
}

Rgb Param::rgb_at(double time) const {
  Rgb v{};
  check(suites_->param->paramGetValueAtTime(handle_, time, &v[0], &v[1], &v[2]), "paramGetValueAtTime", name_);
  return v;
}

void Param::set_number(double value) const {
  if (is_double()) {
    check(suites_->param->paramSetValue(handle_, value), "paramSetValue", name_);
  } else {
    // floor() rounds down below zero too: 2.7 stores 2 and -0.5 stores -1, where a plain cast
    // would store 0. The int cast is needed because the variadic call would otherwise pass a
    // double.
    check(suites_->param->paramSetValue(handle_, static_cast<int>(std::floor(value))), "paramSetValue", name_);
  }
}

void Param::set_number_at(double time, double value) const {
  if (is_double()) {
    check(suites_->param->paramSetValueAtTime(handle_, time, value), "paramSetValueAtTime", name_);
  } else {
    check(suites_->param->paramSetValueAtTime(handle_, time, static_cast<int>(std::floor(value))),
          "paramSetValueAtTime", name_);
  }
}

void Param::set_text(const std::string& value) const {
  check(suites_->param->paramSetValue(handle_, value.c_str()), "paramSetValue", name_);
}

void Param::set_rgb(const Rgb& v) const {
  check(suites_->param->paramSetValue(handle_, v[0], v[1], v[2]), "paramSetValue", name_);
}

void Param::set_rgb_at(double time, const Rgb& v) const {
  check(suites_->param->paramSetValueAtTime(handle_, time, v[0], v[1], v[2]), "paramSetValueAtTime", name_);
}

unsigned Param::key_count() const {
  unsigned n = 0;
  const OfxStatus status = suites_->param->paramGetNumKeys(handle_, &n);
  // A host without keyframes answers that it lacks the feature: no keys.
  if (status == kOfxStatErrMissingHostFeature || status == kOfxStatErrUnsupported) return 0;
  check(status, "paramGetNumKeys", name_);
  return n;
}

// Indices run from 0 to key_count() - 1: with 3 keys, 0, 1 and 2.
double Param::key_time(unsigned index) const {
  double t = 0;
  check(suites_->param->paramGetKeyTime(handle_, index, &t), "paramGetKeyTime", name_);
  return t;
}

// Unlike key_count(), this throws when the host answers that it lacks keyframes.
void Param::delete_all_keys() const {
  check(suites_->param->paramDeleteAllKeys(handle_), "paramDeleteAllKeys", name_);
}

Props ParamSet::define(const char* type, const std::string& name) const {
  OfxPropertySetHandle props = nullptr;
  check(suites_->param->paramDefine(handle_, type, name.c_str(), &props), "paramDefine", name);
  return Props(suites_, props);
}

// Asks the host for the handle and the type each time, so code that reads a parameter repeatedly
// can keep the Param.
Param ParamSet::fetch(const std::string& name) const {
  OfxParamHandle param = nullptr;
  OfxPropertySetHandle props = nullptr;
  check(suites_->param->paramGetHandle(handle_, name.c_str(), &param, &props), "paramGetHandle", name);
  return Param(suites_, param, props, name);
}

bool ParamSet::exists(const std::string& name) const {
  OfxParamHandle param = nullptr;
  OfxPropertySetHandle props = nullptr;
  // Any failure counts as absent, not just an unknown name.
  return suites_->param->paramGetHandle(handle_, name.c_str(), &param, &props) == kOfxStatOK;
}

// Each successful begin needs its edit_end(). The setters called in between can throw, so a caller
// has to reach edit_end() on that path too.
void ParamSet::edit_begin(const std::string& label) const {
  check(suites_->param->paramEditBegin(handle_, label.c_str()), "paramEditBegin", label);
}

void ParamSet::edit_end() const { check(suites_->param->paramEditEnd(handle_), "paramEditEnd", "edit"); }

}  // namespace qvofx
