// The glyph studio's two host pictures, drawn on the CPU from one request:
// "glyphStudio.tiles" (every glyph of the chosen run as a 128 x 128 coverage
// tile, the tiles stacked as an r8unorm array with 8 mip levels) and
// "glyphStudio.boxes" (one rgba8 texel per tile: its ink box x0, y0, x1, y1).
//
// Pure functions of the request; nothing is kept between calls (the picture
// cache is the service's). Unknown or invalid request values fall back to
// defaults; the only failure is a canvas that cannot be made ("no canvas
// surface"). May run on several threads at once; throws only on allocation
// failure, which the service catches.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "plugin/canvas/canvas.h"

namespace qv::glyph_studio {

inline constexpr int kTile = 128;
inline constexpr size_t kTileBytes = size_t{kTile} * kTile;
inline constexpr int kMips = 8;
inline constexpr size_t kMaxMain = 160;
inline constexpr size_t kMaxAccents = 24;
inline constexpr size_t kMaxCustomGlyphs = 64;

using Tile = std::vector<uint8_t>;  // kTileBytes, row-major, top row first

// A user-drawn cell glyph: n x n cells ("b", "o", "r" or "."), each with a
// melt level "0".."3".
struct Drawn {
  std::string cells;
  std::string liquid;
  int n = 8;
};

namespace item {
struct Char {
  std::string text;
};
struct Pattern {
  std::string name;
};
struct Sprite {
  int index = 0;
};
struct DrawnGlyph {
  std::shared_ptr<const Drawn> drawn;
};
struct File {
  std::string asset_id;  // 64 hexadecimal digits; the system never supplies the picture
};
}  // namespace item

using Item = std::variant<item::Char, item::Pattern, item::Sprite, item::DrawnGlyph, item::File>;

// The resolved font of one atlas.
struct Spec {
  std::string family;
  double weight = 400;
  double size_factor = 0.66;
};

// The canvas text glyphs are drawn on, with its metrics cache; made on the
// first text item of one atlas call.
class TextRaster {
 public:
  static Result<TextRaster> create();
  Result<Tile> draw(std::string_view text, const Spec& spec);

 private:
  explicit TextRaster(canvas::Canvas canvas) : canvas_(std::move(canvas)) {}
  struct Metrics {
    std::string key;
    double font_size, cap_height;
  };
  canvas::Canvas canvas_;
  std::vector<Metrics> metrics_;
};

struct StudioAtlas {
  std::array<std::vector<uint8_t>, kMips> levels;  // level k: every tile at (128 >> k)^2, tile after tile
  std::vector<uint8_t> boxes;                       // 4 bytes a tile, tile order
  size_t count = 0;                                 // all tiles
  size_t main_count = 0;
  size_t accent_count = 0;
  // Assets the request names that this system cannot supply, drawn as the
  // fallbacks say and listed here: an "own-" font by its family name, a user
  // image glyph by its asset id.
  std::vector<std::string> missing;
};

// The two picture kinds, for the host picture service.
Result<std::string> tiles(const nlohmann::json& request);
Result<std::string> boxes(const nlohmann::json& request);

Result<StudioAtlas> atlas(const nlohmann::json& params);

// The items of a request in list order (before tone sort) and its accents.
struct ItemList {
  std::vector<Item> main;
  std::vector<Item> accents;
  bool tone_order = true;
};
ItemList items_of(const nlohmann::json& params);
Spec resolve_font(const nlohmann::json& params);

Result<Tile> item_tile(const Item& item, const Spec& spec, std::optional<TextRaster>& raster);

std::vector<std::string> split_glyphs(std::string_view text);
bool blank(std::string_view text);

// Coverage of the integer pixel (column x, row y) in 0..1.
using Coverage = std::function<double(int x, int y)>;
Coverage rect(double x, double y, double w, double h);
Coverage stroke_rect(double x0, double y0, double x1, double y1, double width_px);
Coverage poly(std::vector<std::array<double, 2>> points);
Coverage poly_stroke(std::vector<std::array<double, 2>> points, double width_px);
Coverage union_of(std::vector<Coverage> parts);
Coverage dither(int level);
Coverage disc(double radius_px);
Coverage circle(double radius_px, double width_px);

// The coverage function of one of the 47 shaped characters, or nothing.
std::optional<Coverage> shaped(std::string_view text);
// Coverage to a byte: 0 below 0, else round(min(f, 1) * 255).
uint8_t coverage_byte(double f);

Tile pattern_tile(std::string_view name);
Tile sprite_tile(int index);
Tile drawn_tile(const Drawn& drawn);

// JavaScript's toFixed(1) for a font size.
double to_fixed1(double v);

// The pattern and sprite names, in table order.
extern const std::array<std::string_view, 14> kPatterns;
extern const std::array<std::string_view, 10> kSprites;

// Ink box bytes of one tile and the next mip level of a run of tiles.
std::array<uint8_t, 4> ink_box(const uint8_t* tile);
std::vector<uint8_t> halve(const std::vector<uint8_t>& level, size_t tiles, int edge);

}  // namespace qv::glyph_studio
