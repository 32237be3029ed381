// Reading one step value the way the mosaic effects do: a script number with
// the effect's own fallback for missing or non-finite values, optionally
// clamped, and a colour text decoded to linear light with a fallback colour
// text decoded the same way. Pure functions; any thread; nothing fails.
#pragma once

#include <array>
#include <cmath>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/params/params.h"

namespace qv::reading {

// `v` when it is finite, else `fallback`.
inline double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// js::number of the value; `fallback` when that is not finite.
double number_or(const nlohmann::json* value, double fallback);
double number_or(const params::Get& params, params::Key key, double fallback);

// number_or, then clamped to lo..hi.
double clamped_or(const params::Get& params, params::Key key, double lo, double hi, double fallback);

// clamped_or to 0..1.
double unit_or(const params::Get& params, params::Key key, double fallback);

// number_or with 1 for a missing value; a gamma of 0 also reads 1.
double gamma_or(const params::Get& params, params::Key key);

// The colour text as linear RGB; an unreadable value takes `fallback_hex`,
// itself a colour text (an unreadable fallback gives black).
std::array<double, 3> colour_or(const nlohmann::json* value, std::string_view fallback_hex);

// The value is the JSON text `text`.
bool is_text(const nlohmann::json* value, std::string_view text);

// Only the JSON value true.
bool is_true(const nlohmann::json* value);

// Only the JSON value false.
bool is_false(const nlohmann::json* value);

// The code of a "colorMode" value: "original" 1, "multi" 2, any other value
// (or none) 0.
double colour_mode(const nlohmann::json* value);

// 1 when the value is script-truthy, else 0 (a switch packed as a number).
double flag(const params::Get& params, params::Key key);

}  // namespace qv::reading
