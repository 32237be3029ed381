// Result<T>: a value, or an error with a kind and an English sentence.
// Messages say what failed with the values in parentheses; callers add
// context on the way up with `context`.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace qv {

enum class ErrorKind {
  invalid,   // bad input from a caller
  not_found, // a named thing does not exist
  io,        // file or network failure
  gpu,       // the GPU library reported a failure
  internal,  // a broken invariant of our own
};

struct Error {
  ErrorKind kind = ErrorKind::internal;
  std::string message;

  // Prefixes nothing: appends "while ..." context after the message.
  Error context(const std::string& what) const& { return {kind, message + " (while " + what + ")"}; }
};

inline Error make_error(ErrorKind kind, std::string message) { return {kind, std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(v_); }
  const std::string& message() const { return error().message; }

 private:
  std::variant<T, Error> v_;
};

struct Unit {};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : err_(std::move(error)), failed_(true) {}

  static Result success() { return {}; }
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return err_; }
  const std::string& message() const { return err_.message; }

 private:
  Error err_;
  bool failed_ = false;
};

}  // namespace qv

// Returns the error of a failed Result from the enclosing function.
#define QV_TRY(expr)                              \
  do {                                            \
    auto qv_try_result_ = (expr);                 \
    if (!qv_try_result_.ok()) return qv_try_result_.error(); \
  } while (0)
