/*
 * Turns a JSON request into a glyph atlas: one image with a tile per glyph, filled row by row,
 * returned as a JSON head, a newline and the raw pixels. `from_json` replaces unusable fields with
 * defaults, `atlas_size` then checks the grid before a canvas is made, and `rasterize` draws each
 * tile either as geometric shapes or as text. Both drawing paths share one canvas, so its font and
 * transform have to be set again wherever an earlier tile may have changed them.
 */
#include "plugin/pictures/atlas.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plugin/pictures/pictures.h"
#include "render/shared/script_text/script_text.h"

namespace qv::pictures {
namespace {

using nlohmann::json;

constexpr const char* kDefaultFamily = "JetBrains Mono, SFMono-Regular, Consolas, monospace";

// `k` is the font size as a share of the tile, and `v` the height in the tile, also as a share,
// where the middle of the em box goes. "stretch" places text from the tile's top and does not use
// `v`.
struct Layout {
  double k, v;
  uint8_t align;
};

Layout layout_of(const std::string& name) {
  if (name == "fit") return {0.8, 0.52, 2};
  if (name == "stretch") return {0.98, 0, 0};
  return {0.95, 0.5, 2};
}

std::string weight_text(double w) {
  // Whole weights are written without a decimal part, 400 as "400"; the limit keeps the cast well
  // inside the 64-bit range.
  if (w == std::floor(w) && std::fabs(w) < 1e15) return std::to_string(static_cast<int64_t>(w));
  return compact(json(w));
}

// Ascent share of the em box for `size`, from the metrics of "M".
double ascent_for(const canvas::TextMetrics& m, double size) {
  const double a = m.font_ascent, d = m.font_descent;
  // Splits the font size in the ratio of ascent to descent: ascent 9, descent 3 and size 80 give 9
  // * 80 / 12 = 60. Without usable metrics the result would be 0.78 * 80 = 62.4.
  if (std::isfinite(a) && std::isfinite(d) && a + d > 0) return a * size / (a + d);
  return 0.78 * size;
}

Error refused() { return make_error(ErrorKind::invalid, "no canvas surface"); }

}  // namespace

std::vector<std::string> split_scalars(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    size_t n;
    // The loop ends only because `n` is at least 1 for a text that is not empty; `decode_utf8` has
    // to keep to that.
    script::decode_utf8(text, &n);
    out.emplace_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

AtlasRequest AtlasRequest::from_json(const json& request) {
  AtlasRequest r;
  const json empty = json::object();
  const json& q = request.is_object() ? request : empty;
  const auto get = [&](const char* key) -> const json* {
    auto it = q.find(key);
    return it == q.end() ? nullptr : &*it;
  };

  const json* glyphs = get("glyphs");
  if (glyphs && glyphs->is_string() && !glyphs->get_ref<const std::string&>().empty()) {
    // A string is cut into one tile per scalar value, while an array element stays whole, so "ab"
    // makes two tiles and ["ab"] one. An empty array leaves no glyphs but still gets a grid of one
    // tile.
    r.glyphs = split_scalars(glyphs->get_ref<const std::string&>());
  } else if (glyphs && glyphs->is_array()) {
    for (const json& g : *glyphs) r.glyphs.push_back(g.is_string() ? g.get<std::string>() : compact(g));
  } else {
    r.glyphs = {" "};
  }

  const json* tile = get("tileSize");
  if (tile && tile->is_number()) {
    const double t = tile->get<double>();
    // Rounds halves up and then applies the minimum: 20.5 becomes 21, while 7.2 and -5 become 8.
    // Zero and non-finite sizes keep the default.
    if (std::isfinite(t) && t != 0) r.tile_size = std::max(std::floor(t + 0.5), 8.0);
  }

  const json* family = get("fontFamily");
  r.font_family = family && family->is_string() && !family->get_ref<const std::string&>().empty()
                      ? family->get<std::string>()
                      : kDefaultFamily;

  const json* weight = get("weight");
  double w = weight && weight->is_number() ? weight->get<double>() : 400;
  // NaN would pass through `clamp` unchanged and later be cast to an integer; infinities are
  // simply clamped to 100 or 900.
  if (std::isnan(w)) w = 400;
  r.weight = std::floor(std::clamp(w, 100.0, 900.0) + 0.5);

  const json* layout = get("layout");
  const std::string layout_text = layout && layout->is_string() ? layout->get<std::string>() : "";
  r.layout = layout_text == "fit" || layout_text == "stretch" ? layout_text : "center";

  const json* sizes = get("fontSizes");
  if (sizes && sizes->is_array()) {
    r.font_sizes.emplace();
    for (const json& s : *sizes) {
      const double x = s.is_number() ? s.get<double>() : 0;
      // A size that is not finite would make no font; it takes the default.
      r.font_sizes->push_back(std::isfinite(x) && x > 0 ? std::floor(x + 0.5) : 0);
    }
  }

  const double n = static_cast<double>(r.glyphs.size());
  // The grid is as near to square as whole tiles allow: 10 glyphs give 4 columns, since the root
  // is 3.16, and 3 rows, with two tiles left blank. The minimum of 1 covers an empty list and
  // keeps the division for the rows valid.
  r.cols = std::max<uint64_t>(static_cast<uint64_t>(std::ceil(std::sqrt(n))), 1);
  r.rows = std::max<uint64_t>(static_cast<uint64_t>(std::ceil(n / static_cast<double>(r.cols))), 1);
  return r;
}

Result<AtlasSize> atlas_size(const AtlasRequest& request) {
  // The tile and the grid come from user text: check every step in whole
  // numbers before anything becomes a 32-bit size.
  const double tile = request.tile_size;
  if (!std::isfinite(tile) || tile < 1 || tile > static_cast<double>(kMaxAtlasSide) || tile != std::floor(tile))
    return refused();
  const uint64_t t = static_cast<uint64_t>(tile);
  if (request.cols == 0 || request.rows == 0) return refused();
  // Dividing the limit, not multiplying the counts, means a huge grid cannot overflow before it is
  // refused.
  if (request.cols > kMaxAtlasSide / t || request.rows > kMaxAtlasSide / t) return refused();
  const uint64_t width = request.cols * t, height = request.rows * t;  // each at most kMaxAtlasSide
  // Counts four bytes per pixel, so the side limits alone do not decide whether the image fits.
  if (width * height > kMaxAtlasBytes / 4) return refused();
  return AtlasSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

// Draws Braille patterns and a range of 2-by-3 block patterns as shapes, which therefore do not
// depend on the font. Only the first scalar is looked at. True means the tile is done, even for a
// pattern with no bits set; false leaves it to the caller to draw text. Drawing resets the
// transform, since x and y are canvas positions.
bool draw_cell_glyph(canvas::Canvas& canvas, std::string_view glyph, double x, double y, double tile) {
  if (glyph.empty()) return false;
  size_t used;
  const char32_t c = script::decode_utf8(glyph, &used);
  if (c < 0x80) return false;
  if (c >= 0x2800 && c <= 0x28FF) {
    static constexpr double fx[8] = {0.3, 0.3, 0.3, 0.7, 0.7, 0.7, 0.3, 0.7};
    static constexpr double fy[8] = {0.14, 0.38, 0.62, 0.14, 0.38, 0.62, 0.86, 0.86};
    // Each bit is one dot: bits 0 to 2 run down the left column, 3 to 5 down the right, and 6 and
    // 7 form the bottom row. U+2809 has bits 0 and 3 set and draws the two top dots.
    const uint32_t bits = c - 0x2800;
    canvas.set_transform(1, 0, 0, 1, 0, 0);
    const double r = 0.105 * tile;
    for (int bit = 0; bit < 8; ++bit) {
      if (!(bits & (1u << bit))) continue;
      canvas.begin_path();
      canvas.circle(x + fx[bit] * tile, y + fy[bit] * tile, r);
      canvas.fill();
    }
    return true;
  }
  if (c >= 0xF1B00 && c <= 0xF1B3F) {
    const uint32_t bits = c - 0xF1B00;
    canvas.set_transform(1, 0, 0, 1, 0, 0);
    const double g = 0.03 * tile;
    for (int bit = 0; bit < 6; ++bit) {
      if (!(bits & (1u << bit))) continue;
      // Bits run left to right, then down: bit 5 is column 1, row 2.
      const int col = bit % 2, row = bit / 2;
      // The gap is taken off every side: with a tile of 100, a cell of 50 by 33.3 becomes a block
      // of 44 by 27.3.
      canvas.fill_rect(x + col * 0.5 * tile + g, y + row * tile / 3 + g, 0.5 * tile - 2 * g, tile / 3 - 2 * g);
    }
    return true;
  }
  return false;
}

Result<AtlasImage> rasterize(const AtlasRequest& request) {
  auto size = atlas_size(request);
  if (!size.ok()) return size.error();
  auto made = canvas::Canvas::create(size->width, size->height);
  if (!made.ok()) return made.error();
  canvas::Canvas& cv = *made;

  const Layout lay = layout_of(request.layout);
  const double tile = request.tile_size;
  cv.clear_rect(0, 0, size->width, size->height);
  cv.fill_color = {1, 1, 1, 1};
  cv.text_align = lay.align;
  const std::string wt = weight_text(request.weight);
  const double font_size = lay.k * tile;
  // The font has to be set before "M" is measured, as the baseline offset comes from its metrics
  // at this size.
  cv.set_canvas_font(wt, request.font_family, font_size);
  cv.text_baseline = 0;

  auto m = cv.measure_words("M");
  if (!m.ok()) return m.error();
  const double asc = ascent_for(*m, font_size);
  const bool stretch = request.layout == "stretch";
  // Distance from the anchor height down to the baseline. With size 95 and ascent 75 it is 75 -
  // 47.5 = 27.5, so in a "center" tile of 100 the baseline lies at 50 + 27.5 = 77.5. "stretch"
  // anchors at the tile's top and needs the full ascent.
  const double offset = stretch ? asc : asc - 0.5 * font_size;

  const uint64_t cols = request.cols;
  if (!stretch) {
    for (size_t i = 0; i < request.glyphs.size(); ++i) {
      const std::string& glyph = request.glyphs[i];
      if (glyph == " ") continue;
      // With 4 columns, glyph 6 goes to column 2, row 1.
      const double x0 = static_cast<double>(i % cols) * tile, y0 = static_cast<double>(i / cols) * tile;
      if (draw_cell_glyph(cv, glyph, x0, y0, tile)) continue;
      // The list of sizes may be shorter than the list of glyphs; the rest use the layout's size.
      const double s =
          request.font_sizes && i < request.font_sizes->size() ? (*request.font_sizes)[i] : 0;
      // Set again for each text glyph, because the one before may have used a size of its own.
      cv.set_canvas_font(wt, request.font_family, s > 0 ? s : font_size);
      double offset_i = offset;
      if (s > 0) {
        auto ms = cv.measure_words("M");
        if (!ms.ok()) return ms.error();
        offset_i = ascent_for(*ms, s) - 0.5 * s;
      }
      QV_TRY(cv.fill_words_max(glyph, x0 + 0.5 * tile, y0 + lay.v * tile + offset_i, std::nullopt));
    }
  } else {
    // Text is scaled sideways only, so that an "M" fills the tile: a width of 60 in a tile of 100
    // gives 1.667. A zero width counts as the tile's width, which avoids dividing by zero and
    // gives a scale of 1.
    const double w = m->width != 0 ? m->width : tile;
    const float sx = static_cast<float>(tile / w);
    for (size_t i = 0; i < request.glyphs.size(); ++i) {
      const std::string& glyph = request.glyphs[i];
      if (glyph == " ") continue;
      const double x0 = static_cast<double>(i % cols) * tile, y0 = static_cast<double>(i / cols) * tile;
      if (draw_cell_glyph(cv, glyph, x0, y0, tile)) continue;
      // Moves the origin to the tile's corner, so the text is drawn at x = 0. It is needed for
      // each glyph, as `draw_cell_glyph` may have reset the transform.
      cv.set_transform(sx, 0, 0, 1, x0, y0);
      QV_TRY(cv.fill_words_max(glyph, 0, offset, std::nullopt));
    }
    cv.set_transform(1, 0, 0, 1, 0, 0);
  }

  auto pixels = cv.get_image_data();
  if (!pixels.ok()) return pixels.error();
  return AtlasImage{size->width, size->height, std::move(*pixels)};
}

// Describes the grid from the request alone, without checking its size or drawing.
json atlas_head(const AtlasRequest& request) {
  return {{"cols", request.cols}, {"count", static_cast<uint64_t>(request.glyphs.size())}, {"rows", request.rows}};
}

Result<std::string> atlas(const json& request) {
  try {
    const AtlasRequest r = AtlasRequest::from_json(request);
    auto image = rasterize(r);
    if (!image.ok()) return image.error();
    json head = json::object();
    head["cols"] = r.cols;
    head["fontFamily"] = r.font_family;
    head["glyphs"] = r.glyphs;
    head["height"] = image->height;
    head["layout"] = r.layout;
    head["rows"] = r.rows;
    head["tileSize"] = static_cast<uint64_t>(r.tile_size);  // whole and within the side limit
    head["weight"] = static_cast<uint64_t>(r.weight);
    head["width"] = image->width;
    std::string out = compact(head);
    // The newline parts the head from the binary pixels; the head's width and height tell how
    // large the image is.
    out += '\n';
    out.append(reinterpret_cast<const char*>(image->pixels.data()), image->pixels.size());
    return out;
  } catch (const std::bad_alloc&) {
    // `bad_alloc` is itself a `std::exception`, so its handler has to come first to give this
    // message.
    return make_error(ErrorKind::internal, "glyph atlas: out of memory");
  } catch (const std::exception& e) {
    return make_error(ErrorKind::internal, std::string("glyph atlas: ") + e.what());
  }
}

}  // namespace qv::pictures
