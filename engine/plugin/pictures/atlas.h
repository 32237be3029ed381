// Glyph atlases: every glyph an effect needs, white on transparent black, one
// square tile each in a grid (glyph i at column i mod cols, row i div cols).
//
// Atlas bytes: one compact JSON head line with exactly the keys "cols",
// "fontFamily", "glyphs", "height", "layout", "rows", "tileSize", "weight",
// "width" (in that order), a line feed, then width x height x 4 RGBA8 bytes,
// not premultiplied, top row first.
//
// Pure functions of their request; each call draws on its own canvas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "plugin/canvas/canvas.h"

namespace qv::pictures {

// Atlases larger than this on a side, or in pixel bytes, are refused with
// "no canvas surface" before any surface is made.
inline constexpr uint64_t kMaxAtlasSide = static_cast<uint64_t>(canvas::Canvas::kMaxSide);
inline constexpr uint64_t kMaxAtlasBytes = canvas::Canvas::kMaxBytes;

struct AtlasRequest {
  std::vector<std::string> glyphs;  // one per tile; an entry may hold several characters
  std::string font_family;
  std::optional<std::vector<double>> font_sizes;  // px per glyph; 0 is the layout's size
  std::string layout;                             // "fit", "stretch" or "center"
  double tile_size = 128;                         // whole, at least 8
  uint64_t cols = 1;
  uint64_t rows = 1;
  double weight = 400;  // whole, 100..900

  // Never fails: a missing or unusable key takes its default.
  static AtlasRequest from_json(const nlohmann::json& request);
};

struct AtlasImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4, straight RGBA8
};

struct AtlasSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The atlas size in pixels (cols x tile, rows x tile) when it is within the
// side and byte limits, else "no canvas surface". Checked: nothing wraps.
Result<AtlasSize> atlas_size(const AtlasRequest& request);

// Atlas bytes for a request, or a failure text ("no canvas surface").
Result<std::string> atlas(const nlohmann::json& request);

// {"cols", "count", "rows"} for host pictures that hold atlases.
nlohmann::json atlas_head(const AtlasRequest& request);

// Draws the glyphs into an RGBA8 image.
Result<AtlasImage> rasterize(const AtlasRequest& request);

// Draws braille (U+2800..U+28FF) and block sextants (U+F1B00..U+F1B3F) as
// shapes in the tile at (x, y) and answers true; false for any other first
// character, an empty glyph, or one starting with ASCII.
bool draw_cell_glyph(canvas::Canvas& canvas, std::string_view glyph, double x, double y, double tile);

// The Unicode scalar values of UTF-8 text, one text each; a byte that starts
// no valid sequence is an entry of its own.
std::vector<std::string> split_scalars(std::string_view text);

}  // namespace qv::pictures
