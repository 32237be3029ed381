// The pixel poster's pattern vocabulary: eleven built-in marks (ids 0 to 10)
// and 8 x 8 one-bit tiles (ids 100 + slot, twelve slots), from the embedded
// library of 366 named tiles or the step's "customPatterns".
//
// The library is parsed once per process on first use (callers arriving
// meanwhile wait) and read-only afterwards; everything else is pure. Nothing
// here fails.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::fx::pixel_poster {

inline constexpr size_t tile_slots = 12;

// The library's (key, rows) pairs in text order; rows is null when a tile
// line has none.
const std::vector<std::pair<std::string, nlohmann::json>>& library();

// Parses library text: one tile per line beginning {"key"; other lines and
// lines that do not parse are skipped.
std::vector<std::pair<std::string, nlohmann::json>> parse_library(std::string_view text);

// The id of a built-in mark name ("dots" 0 ... "solid" 10).
std::optional<int> builtin_id(std::string_view name);

inline const std::vector<std::string> default_patterns{"dots", "diagonal", "horizontal", "checker", "weave", "halftone"};

struct Resolved {
  std::vector<double> ids;          // 1 to 12, in name order, each once
  std::array<double, 96> rows{};    // slot-major, 8 rows per slot
  size_t tiles = 0;                 // slots in use
};

// `custom` is the step's "customPatterns" (null when absent).
Resolved resolve_patterns(const std::vector<std::string>& names, const nlohmann::json* custom);

// A list parameter: a non-blank text split at commas and white space, a
// non-empty array (texts, other elements absent), else the defaults.
std::vector<std::optional<std::string>> list_of(const nlohmann::json* value, const std::vector<std::string>& defaults);

// The non-empty pieces of `text` between commas and Unicode white space.
std::vector<std::string> split_list(std::string_view text);

}  // namespace qv::fx::pixel_poster
