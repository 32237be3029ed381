// The protocol of a scoped GPU work unit: a body runs synchronously on the
// calling thread inside the context's error scopes (validation, out of
// memory, internal; see ErrorScopes in render/gpu/gpu.h), which are then
// popped and waited for on the same thread. The deciding error's own text
// becomes the failure (ErrorKind::gpu) and the body's value is destroyed,
// so a frame that ran out of GPU memory never reports success.
//
// Error scopes belong to the calling thread, so units on several threads
// never see each other's errors. An exception leaving the body pops the
// scopes, discards what they caught and travels on.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "render/gpu/gpu.h"

namespace qv {

using UnitScopes = ErrorScopes;

// The choice between an internal and a validation capture (pure).
inline std::optional<std::string> unit_error(std::optional<std::string> internal,
                                             std::optional<std::string> validation) {
  return scope_error(std::move(internal), std::nullopt, std::move(validation));
}

namespace detail {
template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};
}  // namespace detail

// Runs `body` once under the protocol. A body returning Result<T> gives
// Result<T> (its own failure text passes through unless a GPU error replaces
// it); a body returning T gives Result<T>; a void body gives Result<void>.
template <class F>
auto run_scoped(Gpu& gpu, F&& body) {
  using R = std::invoke_result_t<F&>;
  UnitScopes scopes(gpu);
  if constexpr (std::is_void_v<R>) {
    body();
    if (auto e = scopes.close()) return Result<void>(make_error(ErrorKind::gpu, std::move(*e)));
    return Result<void>();
  } else if constexpr (detail::is_result<R>::value) {
    R value = body();
    if (auto e = scopes.close()) return R(make_error(ErrorKind::gpu, std::move(*e)));
    return value;
  } else {
    R value = body();
    if (auto e = scopes.close()) return Result<R>(make_error(ErrorKind::gpu, std::move(*e)));
    return Result<R>(std::move(value));
  }
}

}  // namespace qv
