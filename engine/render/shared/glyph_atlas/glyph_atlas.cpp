/*
 * Turns atlas bytes into a glyph atlas and measures how much ink each glyph tile holds. Bytes are
 * first split into a JSON head and a pixel body whose sizes must agree, then the body is uploaded,
 * and last the head's remaining keys are read into the record. Width, height and the glyph list
 * are required, while the other keys fall back to defaults. Measuring works on raw pixels without
 * a GPU, and its result travels in the head as the "shapes" object.
 */
#include "render/shared/glyph_atlas/glyph_atlas.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/json_read.h"
#include "render/host/host.h"

namespace qv {

namespace {

// Answers null both for a missing key and for a head that is not an object, so callers treat the
// two alike.
const nlohmann::json* member(const nlohmann::json& head, const char* key) {
  if (!head.is_object()) return nullptr;
  auto it = head.find(key);
  return it == head.end() ? nullptr : &*it;
}

// An unsigned integer that fits 32 bits; fractional forms ("2.0") are not.
std::optional<uint32_t> u32_of(const nlohmann::json* v) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  // Parsed non-negative integers are stored as unsigned, but a head built in code from an int
  // holds a signed value, so both forms must pass; the sign is tested before the value is read as
  // unsigned.
  if (v->is_number_unsigned() ? false : v->get<int64_t>() < 0) return std::nullopt;
  uint64_t n = v->get<uint64_t>();
  if (n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(n);
}

std::string text_or_empty(const nlohmann::json* v) { return v && v->is_string() ? v->get<std::string>() : ""; }

// The double whose shortest form is the f32's shortest form.
double shortest(float v) {
  // Widening 0.1f directly would print as 0.10000000149011612; going through the text "0.1" gives
  // a double that prints as 0.1 and still converts back to the same f32.
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  *end = '\0';
  return std::strtod(buf, nullptr);
}

std::optional<std::vector<float>> numbers_of(const nlohmann::json& value, const char* key) {
  const nlohmann::json* list = member(value, key);
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<float> out;
  out.reserve(list->size());
  for (const auto& e : *list) {
    // One element that is not a number rejects the whole list, since dropping it would shift the
    // values after it to other glyphs.
    if (!e.is_number()) return std::nullopt;
    out.push_back(static_cast<float>(e.get<double>()));
  }
  return out;
}

}  // namespace

nlohmann::json GlyphShapes::to_json() const {
  auto list = [](const std::vector<float>& values) {
    nlohmann::json a = nlohmann::json::array();
    for (float v : values) a.push_back(shortest(v));
    return a;
  };
  return {{"regions", list(regions)}, {"whole", list(whole)}};
}

std::optional<GlyphShapes> GlyphShapes::from_json(const nlohmann::json& value) {
  auto regions = numbers_of(value, "regions");
  if (!regions) return std::nullopt;
  auto whole = numbers_of(value, "whole");
  if (!whole) return std::nullopt;
  return GlyphShapes{std::move(*regions), std::move(*whole)};
}

Result<AtlasBytes> split_atlas_bytes(std::span<const std::byte> bytes) {
  // The first newline ends the head: compact JSON escapes newlines inside strings, while the pixel
  // bytes after it may well contain 0x0a.
  auto newline = std::find(bytes.begin(), bytes.end(), std::byte{0x0a});
  if (newline == bytes.end()) return make_error(ErrorKind::invalid, "atlas: no head");
  const char* head_text = reinterpret_cast<const char*>(bytes.data());
  size_t head_length = static_cast<size_t>(newline - bytes.begin());

  AtlasBytes out;
  auto head = read_json(std::string_view(head_text, head_length));
  if (!head.ok()) return make_error(head.error().kind, "atlas head: " + head.message());
  out.head = std::move(*head);
  auto width = u32_of(member(out.head, "width"));
  if (!width) return make_error(ErrorKind::invalid, "atlas width");
  auto height = u32_of(member(out.head, "height"));
  if (!height) return make_error(ErrorKind::invalid, "atlas height");

  out.width = *width;
  out.height = *height;
  // A view, not a copy: `bytes` must outlive the result. With nothing after the newline the body
  // is empty.
  out.body = bytes.subspan(head_length + 1);
  // The product is computed with an overflow check, so a huge size cannot wrap round to a small
  // count that happens to match the body.
  std::optional<uint64_t> want = host::checked_bytes(out.width, out.height, 1, 4);
  if (!want || *want != out.body.size())
    return make_error(ErrorKind::invalid, "atlas: " + std::to_string(out.body.size()) + " bytes for " +
                                              std::to_string(out.width) + "x" + std::to_string(out.height));
  // Reached only when the byte count matched, so a 0 x 3 atlas with an empty body is reported as
  // empty, while one with 5 stray bytes is reported as a size mismatch.
  if (out.width == 0 || out.height == 0)
    return make_error(ErrorKind::invalid,
                      "atlas: empty (" + std::to_string(out.width) + "x" + std::to_string(out.height) + ")");
  return out;
}

Result<GlyphAtlas> GlyphAtlas::from_bytes(Gpu& gpu, std::span<const std::byte> bytes) {
  auto split = split_atlas_bytes(bytes);
  if (!split.ok()) return split.error();
  auto texture = gpu.upload(Size{split->width, split->height}, WGPUTextureFormat_RGBA8Unorm, split->body,
                            "qvstudio.glyphAtlas");
  if (!texture.ok()) return texture.error();
  // The body has been checked and uploaded by now; a head without a glyph list still fails here,
  // and the new texture goes with it.
  return from_texture(std::move(*texture), split->head);
}

Result<GlyphAtlas> GlyphAtlas::from_texture(Target texture, const nlohmann::json& head) {
  const nlohmann::json* glyphs = member(head, "glyphs");
  if (!glyphs || !glyphs->is_array()) return make_error(ErrorKind::invalid, "atlas glyphs");

  GlyphAtlas atlas;
  atlas.glyphs.reserve(glyphs->size());
  // An entry that is not text becomes an empty string instead of being skipped, because a glyph's
  // index is also its tile number.
  for (const auto& g : *glyphs) atlas.glyphs.push_back(g.is_string() ? g.get<std::string>() : "");
  atlas.cols = u32_of(member(head, "cols")).value_or(1);
  atlas.rows = u32_of(member(head, "rows")).value_or(1);
  atlas.tile_size = u32_of(member(head, "tileSize")).value_or(64);
  atlas.font_family = text_or_empty(member(head, "fontFamily"));
  atlas.layout = text_or_empty(member(head, "layout"));
  const nlohmann::json* weight = member(head, "weight");
  atlas.weight = weight && weight->is_number() ? weight->get<double>() : 400;
  if (const nlohmann::json* shapes = member(head, "shapes")) atlas.shapes = GlyphShapes::from_json(*shapes);
  atlas.texture = std::move(texture);
  return atlas;
}

// Averages coverage over each whole tile and over six overlapping parts of it, giving 6 x `count`
// region values and `count` whole values in glyph order.
GlyphShapes measure_glyph_shapes(std::span<const std::byte> pixels, uint32_t width, uint32_t cols, size_t count) {
  struct Region {
    int x0, x1, y0, y1;
  };
  // Tap ranges on a grid 5 taps wide and 7 high, both ends included: 0 to 2 and 2 to 4 share tap
  // column 2, and the three row ranges share rows 2 and 4.
  static constexpr Region regions[6] = {{0, 2, 0, 2}, {2, 4, 0, 2}, {0, 2, 2, 4},
                                        {2, 4, 2, 4}, {0, 2, 4, 6}, {2, 4, 4, 6}};
  const uint64_t columns = std::max<uint32_t>(cols, 1);
  const double tile = std::round(static_cast<double>(width) / static_cast<double>(columns));
  const uint64_t t = static_cast<uint64_t>(tile);

  auto coverage = [&](uint64_t x, uint64_t y) -> double {
    uint64_t at = 4 * (x + static_cast<uint64_t>(width) * y);
    // Tiles below the last row, as when `count` exceeds the tiles present, read as no ink.
    if (at + 4 > pixels.size()) return 0;
    auto b = [&](uint64_t i) { return std::to_integer<unsigned>(pixels[at + i]); };
    return std::max({b(0), b(1), b(2), b(3)}) / 255.0;
  };
  // Pixel bound of a tap edge: the pixels whose centres lie inside.
  auto bound = [&](double taps, double of) {
    // Pixel x has its centre at x + 0.5, so the first one inside an edge is ceil(edge - 0.5). For
    // a 10-pixel tile, tap 3 of 5 lies at 6.0 and gives 6; tap 3 of 7 lies at 4.29 and gives 4.
    return static_cast<int64_t>(std::clamp(std::ceil(taps / of * tile - 0.5), 0.0, tile));
  };

  GlyphShapes shapes;
  shapes.regions.reserve(6 * count);
  shapes.whole.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t left = (i % columns) * t;
    const uint64_t top = (i / columns) * t;
    double sum = 0;
    for (uint64_t y = 0; y < t; ++y)
      for (uint64_t x = 0; x < t; ++x) sum += coverage(left + x, top + y);
    // The floor of 1 makes a tile of 0 pixels measure 0 / 1 instead of 0 / 0.
    shapes.whole.push_back(static_cast<float>(sum / std::max(tile * tile, 1.0)));

    for (const Region& r : regions) {
      // The + 1 turns the inclusive last tap into an exclusive edge. For a 10-pixel tile the first
      // region spans columns 0 to 5 and rows 0 to 3, an area of 24.
      int64_t c0 = bound(r.x0, 5), c1 = bound(r.x1 + 1, 5);
      int64_t r0 = bound(r.y0, 7), r1 = bound(r.y1 + 1, 7);
      double area = (c1 - c0 < 0 || r1 - r0 < 0) ? 0 : static_cast<double>((c1 - c0) * (r1 - r0));
      double s = 0;
      for (int64_t y = r0; y < r1; ++y)
        for (int64_t x = c0; x < c1; ++x)
          s += coverage(left + static_cast<uint64_t>(x), top + static_cast<uint64_t>(y));
      shapes.regions.push_back(static_cast<float>(s / std::max(area, 1.0)));
    }
  }
  return shapes;
}

}  // namespace qv
