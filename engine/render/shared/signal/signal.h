// Parameter reading the light and signal effects share: numbers that fall
// back on the effect's render defaults, the placement-target codes and the
// whole-cycle loop clocks. Pure functions; any thread; nothing fails.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/params/params.h"

namespace qv::signal {

// The position of a text value in `names`; `fallback` for any other text
// and for a value that is not text.
double name_code(const nlohmann::json* value, std::span<const std::string_view> names, double fallback);

// `js::number` of the value when finite, else the defaults object's member
// `key.name` when that is a JSON number, else 0.
double number_or_default(const params::Get& params, params::Key key, const nlohmann::json& defaults);

// "subject" 0, "highlights" 1, "shadows" 2, "midtones" 3, "colorful" 4,
// "edges" 5; any other value (texts like "none" included) `fallback`.
double mask_code(const nlohmann::json* value, double fallback);

// Whole cycles per loop of a rate per second: max(1, floor(rate x loop +
// 0.5)) when the rate is above 0.0001, else `idle`.
double whole_cycles(double rate, double loop_s, double idle);

// The tick of a clock of max(1, floor(rate x loop + 0.5)) ticks a loop at
// `phase` (0 to 1): floor(phase x ticks) wrapped into [0, ticks) by the
// double remainder.
double loop_tick(double rate, double loop_s, double phase);

// The angle of a clock turning at `rad_per_s`, closed over the loop:
// 2 pi x whole_cycles(rad_per_s / 2 pi, loop, 1) x phase.
double loop_angle(double rad_per_s, double loop_s, double phase);

}  // namespace qv::signal
