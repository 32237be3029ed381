// Glyph sheets: host pictures that hold characters in a shape particular
// effects need, rather than a general glyph atlas.
//
//   "traceAtlas"        two 16-character ramps of bold characters, 48 x 64 cells,
//                       white on opaque black, 768 x 128
//   "contour.atlas"     31 marks and digits, 64-pixel tiles in a 6 x 6 grid, 384 x 384
//   "wordMosaic.atlas"  words then letters, one 192 x 112 box each, cols x rows boxes
//   "faceAdvances"      the advance widths (per em) of characters in a face, in the head
//
// A font that names a user font asset ("own-" and 64 hexadecimal digits),
// which this build never holds, draws with the monospace fallback as the
// canvas chooses it, and the picture's head adds "missing": [that name], so
// the effect and whoever reads the head learn which asset was not there.
//
// Each routine is a pure function of its request, draws on its own canvas
// and returns host-picture bytes ("rgba8unorm", one layer, one mip) or a
// failure text ("no canvas surface" for a picture the canvas refuses).
// Safe to call from several threads at once; throws nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace qv::pictures {

// The trace ramps, one per row, each character in a 48 x 64 cell.
inline constexpr std::string_view kTraceRamps[2] = {" .,:;i1tfLCG08#@", " 0123456789+-/#@"};
inline constexpr uint32_t kTraceCellWidth = 48, kTraceCellHeight = 64;

// The contour marks in tile order: tile i at column i mod 6, row i div 6.
inline constexpr std::array<std::string_view, 31> kContourGlyphs = {
    "'", "\"", "`", ",", ".", ";", "-", "/", "|", "\\", "_", "0", "\u00b7", "x", "1", "+",
    "=", "~", "#", ">", "<", "v", "^", "2", "3", "4", "5", "6", "7", "8", "9"};
inline constexpr uint32_t kContourTile = 64;

// Word mosaic boxes.
inline constexpr uint32_t kWordBoxWidth = 192, kWordBoxHeight = 112;

// The glyph-atlas request "contour.atlas" is laid out by: the request's
// "fontFamily" when present and not null, else the sheet's own default.
nlohmann::json contour_atlas_request(const nlohmann::json& request);

// The glyphs of a "wordMosaic.atlas" request: its "words" then its
// "letters" (a string unchanged, another element as its compact JSON text),
// and how many of them are words.
struct WordSheet {
  std::vector<std::string> glyphs;
  size_t words = 0;
  std::string font_family;
  uint64_t cols = 1, rows = 1;
};
WordSheet word_sheet(const nlohmann::json& request);

// The family "faceAdvances" measures in for its "face".
std::string face_family(const nlohmann::json& request);

Result<std::string> trace_atlas(const nlohmann::json& request);
Result<std::string> contour_atlas(const nlohmann::json& request);
Result<std::string> word_mosaic_atlas(const nlohmann::json& request);
Result<std::string> face_advances(const nlohmann::json& request);

}  // namespace qv::pictures
