// The brand generator's readers of choice, colour and face parameters and
// its resolved number set `P2`, read the way the studio's script reads
// them. Pure; any thread.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/params/params.h"

namespace qv::fx::brand_generator2 {

// Math.max / Math.min of two numbers: NaN when either is NaN.
double js_max(double a, double b);
double js_min(double a, double b);
// Math.round: halves toward +infinity; NaN and infinities unchanged.
double js_round(double v);
// Values not above 1 become 1; NaN stays NaN.
double at_least_1(double v);
// ECMAScript ToUint32: NaN and infinities 0, else truncated modulo 2^32.
uint32_t to_uint32(double v);

// ToString of a value, "undefined" when there is none.
std::string text_or_undefined(const nlohmann::json* value);

// The index of the value's text among `names`; NaN for the names every
// script object inherits ("toString", "__proto__", ...); else the fallback.
double lookup(const nlohmann::json* value, std::initializer_list<std::string_view> names, double fallback);

// A colour "#rgb" or "#rrggbb" (hash signs anywhere dropped, white space
// around trimmed) as display red, green, blue in 0..1; an invalid colour
// gives the fallback's colour, and an invalid fallback black.
std::array<double, 3> hex_rgb(const nlohmann::json* value, std::string_view fallback);

// The font family of a face parameter: an embedded face's slug or an own
// face ("own-" and 64 hex digits) as it is, anything else as a quoted family
// followed by ", ui-monospace, monospace".
std::string brand2_family(const nlohmann::json* value);

// The resolved numbers of one step, each clamped to its bounds (NaN kept).
struct P2 {
  double threshold, softness, maxMarks, spacing, seed, readArea, settle, markSize, variety, sizeByDetail, stroke,
      leadMarks, labelSize, neighbours, reach, linkFollow, linkWeight, linkBend, margin, gridColumns, chainCount,
      chainAngle, chainRadius, chainStep, chainDotSize, pictureGamma, accentTint, overlayOpacity, typeSize,
      typeTracking, pictureStrength, pictureContrast, pictureBrightness, emissiveGain, animCycles, animStrength;

  // ToString of the value ("" for none or null), upper-cased when "caps" is
  // truthy in `values`.
  static std::string case_of(const params::Get& values, const nlohmann::json* value);
  static std::string case_of_str(const params::Get& values, std::string_view text);
};

// Each number from `values`, its default from `defaults` when not finite.
P2 brand2_params(const params::Get& values, const params::Get& defaults);

}  // namespace qv::fx::brand_generator2
