// Small readers that glyph, print and line effects share: the character ramp
// a glyph grid maps tones onto, ink and background colours in linear RGBA, a
// colour-mode code, number clamps, a choice among names, and the scale
// between a look's design width and the output.
//
// Optional values follow the engine's convention (render/params/params.h): a
// null pointer is nothing, distinct from a JSON null. Pure functions; any
// thread; none fails.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/params/params.h"
#include "render/uniform/block.h"

namespace qv::glyphs {

using LinearRgba = std::array<double, 4>;

inline constexpr std::string_view ramp_blocks = " \u2591\u2592\u2593\u2588";
inline constexpr std::string_view ramp_minimal = " .:-=+*#%@";
inline constexpr std::string_view ramp_standard =
    " .'`^\",:;Il!i><~+_-?][}{1)(|\\/tfjrxnuvczXYUJCLQ0OZmwqpdbkhao*#MW&8%B@$";
inline constexpr std::string_view ramp_detailed = " .,:;irsXA253hMHGS#9B&@";

// `text` without the leading and trailing white space JavaScript's trim
// removes (a view into `text`).
std::string_view trim_js_space(std::string_view text);

// `text` split into Unicode characters (UTF-8 sequences, in order); a byte
// that starts no valid sequence is one character.
std::vector<std::string> characters(std::string_view text);

// "customRamp" trimmed when it is a text with more than white space, else the
// "rampPreset" ramp ("blocks", "minimal", "standard", "detailed"), else the
// detailed ramp. Characters run from the lightest mark to the darkest.
std::string resolve_ramp(const params::Get& params);

// A list of at least 3 elements as linear components (non-numbers 0, alpha
// the fourth when it is a finite number, else 1; not clamped); otherwise a
// hex colour text decoded from sRGB with alpha 1; otherwise "#0A0A0A".
LinearRgba normalize_background(const nlohmann::json* value);

// normalize_background of the value, or of `fallback` when it is nothing or
// null. A value that is there but unreadable gives "#0A0A0A", not the
// fallback.
LinearRgba ink_color_or(const nlohmann::json* value, std::string_view fallback);

// ink_color_or of the key's value as a block colour of opacity `alpha`.
blocks::V4 ink_or(const params::Get& params, params::Key key, std::string_view fallback, double alpha);

// "original" 1, "multi" 2, "tint" 3, anything else 0.
double color_mode_code(std::string_view mode);

// A finite JSON number clamped to [lo, hi]; anything else min(hi, lo). A NaN
// lo gives hi.
double clamp(const nlohmann::json* value, double lo, double hi);
// A finite JSON number clamped to [0, 1]; anything else 0.
double clamp01(const nlohmann::json* value);

// The value when it is a text equal to one of `allowed`, else `fallback`.
std::string pick_one(const nlohmann::json* value, std::initializer_list<std::string_view> allowed,
                     std::string_view fallback);

// Output pixels per document pixel of the look: max(output width, 1) /
// "lookFrameWidth" when that is positive and finite, else 1.
double canvas_pixel_scale(const params::Get& params, double output_width);

}  // namespace qv::glyphs
