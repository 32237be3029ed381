// Thin C++ wrappers over the host's property and parameter suites.
//
// Every wrapper call that the host answers with a failure throws `HostError`
// (status and the call that failed); the entry point in plugin.cpp turns it
// back into a status, so no exception leaves the plug-in. Handles are the
// host's and stay valid as long as the host says (descriptors for the length
// of a describe action, instances for their life).
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/ofx_api.h"

namespace qvofx {

// The suites the host gave on load; optional ones may be null.
struct Suites {
  OfxPropertySetHandle host = nullptr;
  const OfxPropertySuiteV1* prop = nullptr;
  const OfxImageEffectSuiteV1* effect = nullptr;
  const OfxParameterSuiteV1* param = nullptr;
  const OfxMessageSuiteV1* message = nullptr;
  const OfxInteractSuiteV1* interact = nullptr;
  const OfxDrawSuiteV1* draw = nullptr;
  const OfxTimeLineSuiteV1* timeline = nullptr;
  const OfxMemorySuiteV1* memory = nullptr;
  const OfxMultiThreadSuiteV1* thread = nullptr;
};

// What kind of host failure a HostError is: a property the host does not
// know, a facility (suite or feature) the host lacks, or another failed call.
enum class HostFault { kCall, kProperty, kLacks };

class HostError : public std::runtime_error {
 public:
  HostError(OfxStatus status, const std::string& what, HostFault fault = HostFault::kCall, std::string subject = {});
  OfxStatus status() const { return status_; }
  HostFault fault() const { return fault_; }
  // The property or facility the failure names (empty for other calls).
  const std::string& subject() const { return subject_; }

 private:
  OfxStatus status_;
  HostFault fault_;
  std::string subject_;
};

// Throws HostError when `status` is not kOfxStatOK.
void check(OfxStatus status, const char* call, const std::string& name);
// The same for a property call: kOfxStatErrUnknown names an unknown property.
void check_prop(OfxStatus status, const char* call, const char* name);
// Throws the "host lacks" HostError for a suite or feature the host did not give.
[[noreturn]] void lacks(const std::string& facility);

class Props {
 public:
  Props() = default;
  Props(const Suites* suites, OfxPropertySetHandle handle) : suites_(suites), handle_(handle) {}

  OfxPropertySetHandle handle() const { return handle_; }
  bool valid() const { return handle_ != nullptr; }

  std::string text(const char* name, int index = 0) const;
  int integer(const char* name, int index = 0) const;
  double number(const char* name, int index = 0) const;
  void* pointer(const char* name, int index = 0) const;
  int dimension(const char* name) const;
  // The value, or `fallback` when the host does not answer.
  std::string text_or(const char* name, const std::string& fallback, int index = 0) const;
  int integer_or(const char* name, int fallback, int index = 0) const;
  void* pointer_or(const char* name, void* fallback, int index = 0) const;
  // Sets the value; false (nothing thrown) when the host refuses it.
  bool try_set(const char* name, const std::string& value, int index = 0) const;

  void set(const char* name, const std::string& value, int index = 0) const;
  void set(const char* name, const char* value, int index = 0) const;
  void set(const char* name, int value, int index = 0) const;
  void set(const char* name, double value, int index = 0) const;
  void set(const char* name, void* value, int index = 0) const;
  void reset(const char* name) const;

 private:
  const Suites* suites_ = nullptr;
  OfxPropertySetHandle handle_ = nullptr;
};

using Rgb = std::array<double, 3>;

// One parameter of an instance; its kind decides the value form.
class Param {
 public:
  Param() = default;
  Param(const Suites* suites, OfxParamHandle handle, OfxPropertySetHandle props, std::string name);

  const std::string& name() const { return name_; }
  const std::string& type() const { return type_; }
  Props props() const { return Props(suites_, props_); }

  double number() const;  // double, integer, boolean, choice: as a double
  double number_at(double time) const;
  int integer() const;  // integer, boolean, choice
  int integer_at(double time) const;
  bool boolean() const { return integer() != 0; }
  std::string text() const;
  Rgb rgb() const;
  Rgb rgb_at(double time) const;

  void set_number(double value) const;  // by kind: double, or integer-like rounded down
  void set_number_at(double time, double value) const;
  void set_text(const std::string& value) const;
  void set_rgb(const Rgb& value) const;
  void set_rgb_at(double time, const Rgb& value) const;

  unsigned key_count() const;
  double key_time(unsigned index) const;
  void delete_all_keys() const;

 private:
  bool is_double() const;
  const Suites* suites_ = nullptr;
  OfxParamHandle handle_ = nullptr;
  OfxPropertySetHandle props_ = nullptr;
  std::string name_;
  std::string type_;
};

class ParamSet {
 public:
  ParamSet() = default;
  ParamSet(const Suites* suites, OfxParamSetHandle handle) : suites_(suites), handle_(handle) {}

  // Defines a parameter on a descriptor's set and gives its properties.
  Props define(const char* type, const std::string& name) const;
  Param fetch(const std::string& name) const;
  bool exists(const std::string& name) const;
  void edit_begin(const std::string& label) const;
  void edit_end() const;

 private:
  const Suites* suites_ = nullptr;
  OfxParamSetHandle handle_ = nullptr;
};

}  // namespace qvofx
