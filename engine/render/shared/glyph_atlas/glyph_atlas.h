// Glyph atlases: the picture of glyph tiles an effect draws characters from,
// its byte format, and the measured ink coverage of each glyph.
//
// Byte format (shared with the picture writer): one line of compact JSON (an
// object, keys sorted), one newline byte (the first in the buffer), then
// exactly width x height x 4 bytes of RGBA8 pixels, rows from the top.
//
// A GlyphAtlas is owned by the effect that keeps it; one thread at a time.
// Reading fails with a text and leaves no texture behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "render/gpu/gpu.h"

namespace qv {

// Mean ink coverage per glyph, each in [0, 1]: six overlapping regions per
// glyph, glyph after glyph, and the whole tile.
struct GlyphShapes {
  std::vector<float> regions;
  std::vector<float> whole;

  // {"regions": [...], "whole": [...]}, each value in its shortest f32 form.
  nlohmann::json to_json() const;
  // Nothing unless both keys are arrays of numbers only (empty allowed).
  static std::optional<GlyphShapes> from_json(const nlohmann::json& value);

  friend bool operator==(const GlyphShapes&, const GlyphShapes&) = default;
};

// The parts of atlas bytes, checked: the head object and the body, whose
// length is width x height x 4.
struct AtlasBytes {
  nlohmann::json head;
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const std::byte> body;  // into the bytes read
};

// Fails with "atlas: no head", "atlas head: <reader's text>", "atlas width",
// "atlas height", "atlas: <n> bytes for <w>x<h>" (a size whose byte count
// does not fit in 64 bits never matches), or "atlas: empty (<w>x<h>)".
Result<AtlasBytes> split_atlas_bytes(std::span<const std::byte> bytes);

struct GlyphAtlas {
  std::vector<std::string> glyphs;  // tile i at column i mod cols, row i div cols
  std::string font_family;
  std::string layout;
  std::optional<GlyphShapes> shapes;
  Target texture;  // rgba8unorm, width x height, "qvstudio.glyphAtlas"
  double weight = 400;
  uint32_t cols = 1;
  uint32_t rows = 1;
  uint32_t tile_size = 64;

  // Reads atlas bytes and uploads the body. Fails as split_atlas_bytes does,
  // with the upload's failure, or as from_texture does.
  static Result<GlyphAtlas> from_bytes(Gpu& gpu, std::span<const std::byte> bytes);
  // The record of an uploaded atlas and its head. Fails with "atlas glyphs"
  // when "glyphs" is not an array (the texture is released). Unreadable
  // "shapes" leave the atlas without shapes.
  static Result<GlyphAtlas> from_texture(Target texture, const nlohmann::json& head);
};

// An atlas's tile grid as the effects' blocks carry it: columns, rows and
// how many glyphs it holds.
struct AtlasGrid {
  double cols = 1;
  double rows = 1;
  double count = 1;
};

inline AtlasGrid grid_of(const GlyphAtlas& atlas) {
  return {static_cast<double>(atlas.cols), static_cast<double>(atlas.rows), static_cast<double>(atlas.glyphs.size())};
}

// Measures each glyph's tile in RGBA8 atlas pixels: tile side
// round(width / max(cols, 1)); a pixel's coverage is its largest byte / 255,
// 0 when it lies past the bytes given. Tiles of 0 pixels measure 0; 0
// columns count as 1.
GlyphShapes measure_glyph_shapes(std::span<const std::byte> pixels, uint32_t width, uint32_t cols, size_t count);

}  // namespace qv
