// The dithered text effect's letter pictures, drawn for its letters engine:
//   "dithertext.info"   per-glyph letter share (row 0) and overstrike levels
//                       (row 1), 64 glyphs a band of two texel rows;
//   "dithertext.screen" a rank screen per glyph for the "screen" tone;
//   "dithertext.mask"   a headline or hidden word filling the frame;
//   "dithertext.noise"  the 64 x 64 blue-noise rank tile.
// Every picture is rgba8unorm; a 16-bit value is red (high byte) and green
// (low byte). Each letter is drawn into a 128 x 128 tile of its own atlas.
//
// Pure functions of their request; any thread; nothing throws. Malformed
// request values fall back; only a canvas that cannot be made fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace qv::pictures::dithertext {

inline constexpr uint32_t tile_side = 128;
inline constexpr uint32_t info_width = 64;
inline constexpr uint32_t noise_side = 64;
inline constexpr double strike_opacity = 0.83;

// The part of a letter's tile that counts as its cell.
struct Region {
  uint32_t x = 0, y = 0, w = tile_side, h = tile_side;
  friend bool operator==(const Region&, const Region&) = default;
};

struct LetterData {
  uint32_t info_width = dithertext::info_width;
  uint32_t info_height = 2;
  std::vector<uint8_t> info;  // info_width x info_height x 4
  std::optional<std::vector<uint8_t>> screen;
  uint32_t screen_width = 0, screen_height = 0;
  uint64_t screen_n = 1;  // w x h of the region with a screen, else 1
  Region region;
};

// The blue-noise tile, row by row: every rank 0 .. 4095 once.
const std::array<uint16_t, 4096>& noise_ranks();

// The cell region of a request's "shape" and "tone".
Region region_of(const nlohmann::json& request);

// The glyphs of the request's "atlas", measured; the screen only when asked.
Result<LetterData> letter_data(const nlohmann::json& request, bool want_screen);

// {"region": [x, y, w, h], "screenN": N}.
nlohmann::json letter_head(const LetterData& data);

// Squared Euclidean distance transform of a 128 x 128 grid (row by row);
// values past the first 16,384 are copied unchanged. Fewer values than that
// come back unchanged.
std::vector<double> edt(const std::vector<double>& values);

// Picture bytes of each kind.
Result<std::string> info(const nlohmann::json& request);
Result<std::string> screen(const nlohmann::json& request);
Result<std::string> mask(const nlohmann::json& request);
Result<std::string> noise(const nlohmann::json& request);

// The line mask's canvas size for an output of width x height.
std::pair<uint32_t, uint32_t> mask_size(double width, double height);

}  // namespace qv::pictures::dithertext
