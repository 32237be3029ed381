// Error values of the model port: `WeightError` for reading and loading the
// weight file, `DemucsError` for every model operation. Returned, never
// thrown; the run shows their text behind its own prefix.
#pragma once

#include <string>
#include <utility>

namespace qvvoice {

struct WeightError {
  enum class Kind { safetensors, missing_key, no_tensors, shape_mismatch, unsupported_dtype };
  Kind kind = Kind::safetensors;
  std::string text;

  std::string message() const {
    switch (kind) {
      case Kind::safetensors: return "safetensors error: " + text;
      case Kind::missing_key: return "missing tensor key: " + text;
      case Kind::no_tensors: return "no tensors found for signature: " + text;
      case Kind::shape_mismatch: return "shape mismatch: " + text;
      case Kind::unsupported_dtype: return "unsupported dtype: " + text;
    }
    return text;
  }
};

struct DemucsError {
  enum class Kind { weight, dsp, tensor_op, internal, cancelled };
  Kind kind = Kind::internal;
  std::string text;  // for `weight`, the WeightError's message

  static DemucsError from(const WeightError& e) { return {Kind::weight, e.message()}; }

  std::string message() const {
    switch (kind) {
      case Kind::weight: return "weight error: " + text;
      case Kind::dsp: return "DSP error: " + text;
      case Kind::tensor_op: return "tensor error: " + text;
      case Kind::internal: return "internal error: " + text;
      case Kind::cancelled: return "operation cancelled";
    }
    return text;
  }
};

// A value or an error of type E, for the model port's operations.
template <class T, class E>
class Outcome {
 public:
  Outcome(T value) : value_(std::move(value)), ok_(true) {}
  Outcome(E error) : error_(std::move(error)) {}
  bool ok() const { return ok_; }
  T& value() { return value_; }
  const T& value() const { return value_; }
  const E& error() const { return error_; }

 private:
  T value_{};
  E error_{};
  bool ok_ = false;
};

}  // namespace qvvoice
