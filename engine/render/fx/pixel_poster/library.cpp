/*
 * Turns pattern names and list-valued parameters into the numbers the poster draws with. Library
 * text is parsed once into key and row pairs, a parameter is split or read into names, and each
 * name is looked up among the built-in marks, then the library, then the step's own tiles. A tile
 * found in either of the last two has its eight rows coerced to bytes and copied into a slot.
 * Unknown names and malformed lines drop out silently, and an empty result falls back to the first
 * six marks.
 */
#include "render/fx/pixel_poster/library.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"

namespace qv::fx::pixel_poster {

extern const std::string_view library_text;

namespace {

// The position in this array is the id that reaches the shader block, and the model's mark switch
// uses the same numbers, so reordering or inserting a name changes what existing ids draw.
constexpr std::array<std::string_view, 11> builtin_names{"dots",  "diagonal", "horizontal", "checker",
                                                         "weave", "halftone", "zigzag",     "plus",
                                                         "rings", "truchet",  "solid"};

// Unicode White_Space.
bool white(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The code point at the start of `s` and its length in bytes; a broken
// sequence reads as one byte that is not white space.
std::pair<char32_t, size_t> decode(std::string_view s) {
  // Reads s[0] without a check, so callers must pass a non-empty view; each loop below tests for
  // that first.
  const auto b = static_cast<unsigned char>(s[0]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || n > s.size()) return {0xfffd, 1};
  // The mask strips the length bits of the lead byte. For C2 A0, n is 2, C2 & 1F is 2, and (2 <<
  // 6) | 20 gives A0 hex, the no-break space.
  char32_t c = n == 1 ? b : b & (0x7f >> n);
  for (size_t i = 1; i < n; ++i) {
    const auto k = static_cast<unsigned char>(s[i]);
    if ((k >> 6) != 2) return {0xfffd, 1};
    c = (c << 6) | (k & 0x3f);
  }
  return {c, n};
}

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    const auto [c, n] = decode(s);
    if (!white(c)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Steps back over continuation bytes to find where the last code point starts. The decoded
    // length must then reach exactly to the end, or the tail is broken text and stays.
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) >> 6) == 2) --start;
    const auto [c, n] = decode(s.substr(start));
    if (start + n != s.size() || !white(c)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::array<double, 8> tile_rows(const nlohmann::json& rows) {
  std::array<double, 8> out{};
  if (!rows.is_array()) return out;
  for (size_t i = 0; i < 8; ++i) {
    // A tile with fewer than eight rows passes null for the missing ones, and these come out as 0.
    // Rows past the eighth are ignored.
    const double v = js::number(i < rows.size() ? &rows[i] : nullptr);
    // NaN is caught before the clamp, which would let it through. Halves round up: 12.5 becomes
    // 13, 300 becomes 255 and -4 becomes 0.
    out[i] = std::isnan(v) ? 0 : std::clamp(std::floor(v + 0.5), 0.0, 255.0);
  }
  return out;
}

const nlohmann::json* custom_rows(const nlohmann::json* custom, const std::string& name) {
  // A shared null value that lets the caller tell a tile without rows, which still takes a slot
  // and draws blank, from a key that was not found, which returns nullptr.
  static const nlohmann::json none;
  if (!custom || !custom->is_array()) return nullptr;
  for (const nlohmann::json& item : *custom) {
    if (!item.is_object()) continue;
    const auto key = item.find("key");
    if (key == item.end() || !key->is_string() || key->get_ref<const std::string&>() != name) continue;
    const auto rows = item.find("rows");
    return rows == item.end() ? &none : &*rows;
  }
  return nullptr;
}

}  // namespace

std::vector<std::pair<std::string, nlohmann::json>> parse_library(std::string_view text) {
  std::vector<std::pair<std::string, nlohmann::json>> out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.size() < 6 || line.substr(0, 6) != R"({"key")") continue;
    while (!line.empty() && line.back() == ',') line.remove_suffix(1);
    // With exceptions off, a line that does not parse yields a discarded value, tested next.
    nlohmann::json item = nlohmann::json::parse(line, nullptr, false);
    if (item.is_discarded() || !item.is_object()) continue;
    const auto key = item.find("key");
    if (key == item.end() || !key->is_string()) continue;
    const auto rows = item.find("rows");
    out.emplace_back(key->get<std::string>(), rows == item.end() ? nlohmann::json() : *rows);
  }
  return out;
}

const std::vector<std::pair<std::string, nlohmann::json>>& library() {
  static const std::vector<std::pair<std::string, nlohmann::json>> lib = parse_library(library_text);
  return lib;
}

std::optional<int> builtin_id(std::string_view name) {
  for (size_t i = 0; i < builtin_names.size(); ++i)
    if (builtin_names[i] == name) return static_cast<int>(i);
  return std::nullopt;
}

Resolved resolve_patterns(const std::vector<std::string>& given, const nlohmann::json* custom) {
  const std::vector<std::string>& names = given.empty() ? default_patterns : given;
  Resolved r;
  std::vector<std::string> slots;
  for (const std::string& name : names) {
    double id = 0;
    if (const std::optional<int> b = builtin_id(name)) {
      id = *b;
    } else {
      const nlohmann::json* rows = nullptr;
      for (const auto& [key, value] : library()) {
        if (key == name) {
          rows = &value;
          break;
        }
      }
      if (!rows) rows = custom_rows(custom, name);
      if (!rows) continue;
      // A tile named twice reuses its first slot, so repeats do not use up the twelve.
      const auto at = std::find(slots.begin(), slots.end(), name);
      if (at != slots.end()) {
        id = 100 + static_cast<double>(at - slots.begin());
      } else {
        // Once the slots are full only new tiles are skipped; later built-in marks can still add
        // their ids.
        if (slots.size() >= tile_slots) continue;
        const std::array<double, 8> t = tile_rows(*rows);
        std::copy(t.begin(), t.end(), r.rows.begin() + 8 * static_cast<std::ptrdiff_t>(slots.size()));
        id = 100 + static_cast<double>(slots.size());
        slots.push_back(name);
      }
    }
    if (std::find(r.ids.begin(), r.ids.end(), id) == r.ids.end()) r.ids.push_back(id);
  }
  if (r.ids.empty()) r.ids = {0, 1, 2, 3, 4, 5};
  // Eleven marks and twelve tiles could give 23 ids, so the list is cut here. The slot count is
  // not cut with it: tiles whose ids fell off still count in r.tiles.
  if (r.ids.size() > tile_slots) r.ids.resize(tile_slots);
  r.tiles = slots.size();
  return r;
}

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  while (!text.empty()) {
    const auto [c, n] = decode(text);
    if (c == ',' || white(c)) {
      if (!piece.empty()) out.push_back(std::move(piece));
      // A moved-from string has an unspecified value, so it is cleared before the next piece.
      piece.clear();
    } else {
      piece.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

std::vector<std::optional<std::string>> list_of(const nlohmann::json* value, const std::vector<std::string>& defaults) {
  std::vector<std::optional<std::string>> out;
  // A blank text falls through to the defaults, but a text of commas alone is not blank and
  // returns an empty list.
  if (value && value->is_string() && !trim(value->get_ref<const std::string&>()).empty()) {
    for (std::string& piece : split_list(value->get_ref<const std::string&>())) out.emplace_back(std::move(piece));
    return out;
  }
  if (value && value->is_array() && !value->empty()) {
    // Elements that are not texts keep their place as nullopt, so later palette entries do not
    // shift.
    for (const nlohmann::json& e : *value)
      out.push_back(e.is_string() ? std::optional<std::string>(e.get<std::string>()) : std::nullopt);
    return out;
  }
  for (const std::string& d : defaults) out.emplace_back(d);
  return out;
}

}  // namespace qv::fx::pixel_poster
