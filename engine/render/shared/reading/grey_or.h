// A colour value read into a block's vec4: linear light with the caller's
// alpha, or a grey when the value is not a colour text. Pure; any thread.
#pragma once

#include <array>
#include <optional>

#include "render/js/js.h"
#include "render/params/params.h"
#include "render/uniform/block.h"

namespace qv::reading {

// The colour text of `key` as linear RGB with `alpha`; an unreadable value
// is the grey (fallback, fallback, fallback).
inline blocks::V4 linear_or_grey(const params::Get& params, params::Key key, double fallback, double alpha) {
  const std::optional<std::array<double, 3>> c = js::hex_to_linear(params.at(key));
  if (!c) return {fallback, fallback, fallback, alpha};
  return {(*c)[0], (*c)[1], (*c)[2], alpha};
}

}  // namespace qv::reading
