/*
 * Reads the font and colour texts of a canvas into plain values. parse_font cuts the text at its
 * first "px ": the last word before the cut is the size, the words before that set weight and
 * slant, and split_families takes what follows. css_color goes its own way through hex_pair and
 * gives a colour for every text, where parse_font and read_float answer with nullopt. No function
 * here keeps state, so they can be called in any order.
 */
#include "plugin/fonts/font_spec.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "plugin/outline/outline_font.h"

namespace qv::canvas {
namespace {

bool is_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Reads two bytes at `at` as one value. "+f" gives 15, since one leading plus is dropped and the
// digit left stands alone.
std::optional<unsigned> hex_pair(std::string_view rest, size_t at) {
  if (at + 2 > rest.size()) return std::nullopt;
  // A pair that cuts a multi-byte character is not a pair.
  auto boundary = [&](size_t i) {
    // UTF-8 continuation bytes have the top bits 10. The end of the text counts as a boundary, so
    // the last pair can be read.
    return i >= rest.size() || (static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80;
  };
  if (!boundary(at) || !boundary(at + 2)) return std::nullopt;
  std::string_view p = rest.substr(at, 2);
  if (p[0] == '+') p.remove_prefix(1);
  if (p.empty()) return std::nullopt;
  unsigned v = 0;
  for (char c : p) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return v;
}

}  // namespace

std::string_view trim_space(std::string_view s) {
  while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<double> read_float(std::string_view text) {
  // The length limit bounds the copy made below, which gives strtod the terminating zero that a
  // string_view lacks.
  if (text.empty() || text.size() > 64) return std::nullopt;
  std::string s(text);
  for (char c : s) {
    // strtod would skip leading white space and accept hexadecimal numbers, so both are turned
    // away first.
    if (c == 'x' || c == 'X' || is_space(static_cast<unsigned char>(c))) return std::nullopt;
  }
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // strtod stops at the first character it cannot use: "12abc" ends early and is no number.
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

float font_size_of(double v) {
  float s = static_cast<float>(v);
  // For 12.345 the product is about 1234.5, floored to 1234, which gives 12.34.
  return std::floor(s * 100.0f) / 100.0f;
}

std::string shortest_decimal(double v) {
  // Fixed notation of the largest doubles takes over 300 digits, and tiny ones need as many zeros
  // after the point.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::optional<FontSpec> parse_font(std::string_view text) {
  text = trim_space(text);
  // The space is part of the match, so "12px" alone is no font.
  size_t px = text.find("px ");
  if (px == std::string_view::npos) return std::nullopt;
  std::string_view head = text.substr(0, px);
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < head.size()) {
    while (i < head.size() && is_space(static_cast<unsigned char>(head[i]))) ++i;
    size_t j = i;
    while (j < head.size() && !is_space(static_cast<unsigned char>(head[j]))) ++j;
    if (j > i) words.push_back(head.substr(i, j - i));
    i = j;
  }
  if (words.empty()) return std::nullopt;
  auto size = read_float(words.back());
  if (!size) return std::nullopt;
  FontSpec spec;
  // Stops before the last word, which is the size. Later words win: "bold 300" ends at 300. Words
  // that match nothing, "BOLD" among them, change nothing.
  for (size_t w = 0; w + 1 < words.size(); ++w) {
    std::string_view word = words[w];
    if (word == "bold" || word == "bolder") {
      spec.weight = 700;
    } else if (word == "normal" || word == "lighter") {
    } else if (word == "italic" || word == "oblique") {
      spec.italic = true;
    } else if (auto n = read_float(word)) {
      spec.weight = static_cast<float>(*n);
    }
  }
  spec.size = font_size_of(*size);
  spec.families = split_families(text.substr(px + 3));
  return spec;
}

std::vector<std::string> split_families(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // With <= the piece after the last comma is still visited. A text ending in a comma has start
  // equal to size there, which substr allows, and the next start lies past the end.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view piece = trim_space(text.substr(start, comma - start));
    while (!piece.empty() && (piece.front() == '\'' || piece.front() == '"')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '\'' || piece.back() == '"')) piece.remove_suffix(1);
    // Drops what is empty after trimming, as in "a,,b" or a pair of quotes with nothing inside.
    if (!piece.empty()) out.emplace_back(piece);
    start = comma + 1;
  }
  return out;
}

std::array<float, 4> css_color(std::string_view text) {
  std::string_view s = trim_space(text);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  std::string rest(s);
  auto chars = outlines::characters(s);
  // Short forms double each character: "0008" becomes "00000088", so alpha is 0x88, or 136.
  if (chars.size() == 3 || chars.size() == 4) {
    rest.clear();
    for (auto c : chars) {
      rest += c;
      rest += c;
    }
  }
  // A pair that is missing or unreadable counts as 0: "12345" gives 0x12, 0x34 and 0.
  auto channel = [&](size_t at) { return static_cast<float>(hex_pair(rest, at).value_or(0)); };
  // Alpha is read only when there are exactly eight characters; with any other count the colour is
  // opaque.
  float a = outlines::characters(rest).size() == 8 ? channel(6) : 255.0f;
  return {channel(0) / 255.0f, channel(2) / 255.0f, channel(4) / 255.0f, a / 255.0f};
}

}  // namespace qv::canvas
