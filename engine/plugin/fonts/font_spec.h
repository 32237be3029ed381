// CSS font texts and colours as the canvas reads them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::canvas {

struct FontSpec {
  std::vector<std::string> families;
  float weight = 400;
  float size = 10;  // pixels, floored to hundredths
  bool italic = false;
};

// "[style words] <size>px <family list>"; none without "px " or a size.
std::optional<FontSpec> parse_font(std::string_view text);
// Comma-separated names, trimmed of white space and then of quotes.
std::vector<std::string> split_families(std::string_view text);
// Hexadecimal colours only ("#rgb", "#rgba", "#rrggbb", "#rrggbbaa"); other
// texts read pair by pair, unreadable pairs as 0. Straight alpha, 0..1.
std::array<float, 4> css_color(std::string_view text);

// floor(v * 100) / 100 in f32: font sizes keep two decimals.
float font_size_of(double v);
// The shortest decimal that reads back as the same double, no exponent.
std::string shortest_decimal(double v);
// A whole text that reads as a floating-point number.
std::optional<double> read_float(std::string_view text);
std::string_view trim_space(std::string_view s);

}  // namespace qv::canvas
