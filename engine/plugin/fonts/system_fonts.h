// The system's fonts through fontconfig (our font manager). A family lookup
// answers only with a face of the asked family (compared ignoring ASCII case),
// never with fontconfig's substitute. Typefaces are made once per font file
// and face index and shared for the process. Safe on any thread.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "plugin/fonts/typeface.h"

namespace qv::canvas {

struct FontStyle {
  int weight = 400;  // 1..1000
  bool italic = false;
};

// Weight rounded to the nearest whole number, normal width.
inline FontStyle style_of(float weight, bool italic) {
  long w = std::lround(weight);
  return {static_cast<int>(w < 0 ? 0 : w > 1000 ? 1000 : w), italic};
}

// The face of that family closest to the style; null when the system lacks it.
TypefaceRef match_family_style(std::string_view family, FontStyle style);
// A face that draws c, preferring the family (may be empty) and style.
TypefaceRef match_family_style_character(std::string_view family, FontStyle style, char32_t c);
// The family of the system face that would draw c after `family`.
std::optional<std::string> fallback_family_for(std::string_view family, char32_t c);

}  // namespace qv::canvas
