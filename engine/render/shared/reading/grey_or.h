// A colour value read into a block's vec4: linear light with the caller's
// alpha, or a fallback (a grey, or a colour text) when the value is not a
// colour text. Pure; any thread.
#pragma once

#include <array>
#include <string_view>

#include "render/js/js.h"
#include "render/params/params.h"
#include "render/shared/reading/reading.h"
#include "render/uniform/block.h"

namespace qv::reading {

// The colour text of `key` as linear RGB; an unreadable value is the grey
// (fallback, fallback, fallback).
inline std::array<double, 3> rgb_or_grey(const params::Get& params, params::Key key, double fallback) {
  return js::hex_to_linear(params.at(key)).value_or(std::array<double, 3>{fallback, fallback, fallback});
}

// rgb_or_grey with `alpha`.
inline blocks::V4 linear_or_grey(const params::Get& params, params::Key key, double fallback, double alpha) {
  const std::array<double, 3> c = rgb_or_grey(params, key, fallback);
  return {c[0], c[1], c[2], alpha};
}

// colour_or of `key` with `alpha`.
inline blocks::V4 linear_or_hex(const params::Get& params, params::Key key, std::string_view fallback_hex,
                                double alpha) {
  const std::array<double, 3> c = colour_or(params.at(key), fallback_hex);
  return {c[0], c[1], c[2], alpha};
}

}  // namespace qv::reading
