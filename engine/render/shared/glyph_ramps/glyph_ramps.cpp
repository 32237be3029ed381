/*
 * Turns loosely typed JSON step values into the plain strings, colours and numbers that glyph
 * effects need. One UTF-8 decoder serves both the trimming and the splitting into characters, so
 * the two agree on where a character ends. Colours funnel from ink_or through ink_color_or into
 * normalize_background, which picks between a component list, a hex text and a fixed near-black.
 * Unusable input ends in a default instead of an error, and no state is kept between calls.
 */
#include "render/shared/glyph_ramps/glyph_ramps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/js/js.h"

namespace qv::glyphs {

namespace {

constexpr params::Key look_frame_width{"lookFrameWidth", 2};
constexpr params::Key custom_ramp{"customRamp", 31};
constexpr params::Key ramp_preset{"rampPreset", 32};

// The white space JavaScript's trim removes.
bool js_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
         c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000 || c == 0xfeff;
}

// Decodes one UTF-8 sequence at `at`; gives its length (1 for a bad byte).
size_t decode(std::string_view s, size_t at, uint32_t& c) {
  unsigned char b = static_cast<unsigned char>(s[at]);
  // The high bits of the lead byte give the length: 0xe2 >> 4 is 14, so three bytes. A
  // continuation byte or 0xff matches no pattern and counts as one. The bytes that follow are not
  // checked to be continuation bytes.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  // A sequence cut off by the end of the text shrinks to one byte, which keeps the loop below
  // inside the view.
  if (at + n > s.size()) n = 1;
  // The mask drops the length bits. For e2 96 91 it leaves 2, and the loop then builds 0x96 and
  // 0x2591.
  c = n == 1 ? b : b & (0x7f >> n);
  for (size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3f);
  return n;
}

std::string_view trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    uint32_t c = 0;
    size_t n = decode(s, begin, c);
    if (!js_space(c)) break;
    begin += n;
  }
  // The end is found by a second forward pass, because sequences decode from their lead byte.
  // Inner white space moves end but not last_kept, so it survives when a later character follows.
  // An all-blank text gives an empty view.
  size_t end = begin;
  size_t last_kept = begin;
  while (end < s.size()) {
    uint32_t c = 0;
    size_t n = decode(s, end, c);
    end += n;
    if (!js_space(c)) last_kept = end;
  }
  return s.substr(begin, last_kept - begin);
}

LinearRgba from_hex(const nlohmann::json* value) {
  auto rgb = js::hex_to_linear(value);
  if (!rgb) return {};
  return {(*rgb)[0], (*rgb)[1], (*rgb)[2], 1};
}

bool finite_number(const nlohmann::json* value) {
  return value && value->is_number() && std::isfinite(value->get<double>());
}

}  // namespace

std::string_view trim_js_space(std::string_view text) { return trim(text); }

std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    uint32_t c = 0;
    const size_t n = decode(text, at, c);
    out.emplace_back(text.substr(at, n));
    at += n;
  }
  return out;
}

std::string resolve_ramp(const params::Get& params) {
  const nlohmann::json* custom = params.at(custom_ramp);
  if (custom && custom->is_string()) {
    std::string_view t = trim(custom->get_ref<const std::string&>());
    if (!t.empty()) return std::string(t);
  }
  const nlohmann::json* preset = params.at(ramp_preset);
  if (preset && preset->is_string()) {
    const auto& name = preset->get_ref<const std::string&>();
    if (name == "blocks") return std::string(ramp_blocks);
    if (name == "minimal") return std::string(ramp_minimal);
    if (name == "standard") return std::string(ramp_standard);
    if (name == "detailed") return std::string(ramp_detailed);
  }
  return std::string(ramp_detailed);
}

LinearRgba normalize_background(const nlohmann::json* value) {
  if (value && value->is_array() && value->size() >= 3) {
    const auto& a = *value;
    auto lane = [&](size_t i) { return finite_number(&a[i]) ? a[i].get<double>() : 0.0; };
    double alpha = a.size() > 3 && finite_number(&a[3]) ? a[3].get<double>() : 1.0;
    return {lane(0), lane(1), lane(2), alpha};
  }
  // Tested before from_hex, which gives all zeros, alpha included, for a text it can't read; that
  // result would be transparent instead of near-black.
  if (js::hex_to_linear(value)) return from_hex(value);
  const nlohmann::json near_black = "#0A0A0A";
  return from_hex(&near_black);
}

blocks::V4 ink_or(const params::Get& params, params::Key key, std::string_view fallback, double alpha) {
  // The colour's own alpha is dropped: a list's fourth element has no effect here.
  const LinearRgba c = ink_color_or(params.at(key), fallback);
  return {c[0], c[1], c[2], alpha};
}

LinearRgba ink_color_or(const nlohmann::json* value, std::string_view fallback) {
  if (!value || value->is_null()) {
    const nlohmann::json text = std::string(fallback);
    return normalize_background(&text);
  }
  return normalize_background(value);
}

double color_mode_code(std::string_view mode) {
  if (mode == "original") return 1;
  if (mode == "multi") return 2;
  if (mode == "tint") return 3;
  return 0;
}

double clamp(const nlohmann::json* value, double lo, double hi) {
  if (std::isnan(lo)) return hi;
  // The upper bound is applied last, so hi wins when lo exceeds it: a value of 5 with lo 10 and hi
  // 3 gives 3.
  if (finite_number(value)) return std::min(hi, std::max(lo, value->get<double>()));
  return std::min(hi, lo);
}

double clamp01(const nlohmann::json* value) {
  if (!finite_number(value)) return 0;
  return std::clamp(value->get<double>(), 0.0, 1.0);
}

std::string pick_one(const nlohmann::json* value, std::initializer_list<std::string_view> allowed,
                     std::string_view fallback) {
  if (value && value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    for (std::string_view name : allowed)
      if (name == text) return text;
  }
  return std::string(fallback);
}

double canvas_pixel_scale(const params::Get& params, double output_width) {
  double w = js::number(params.at(look_frame_width));
  // With an output 1920 wide and a frame width of 480 the scale is 4. The test for a positive
  // width also keeps zero out of the division.
  if (std::isfinite(w) && w > 0) return std::max(output_width, 1.0) / w;
  return 1;
}

}  // namespace qv::glyphs
