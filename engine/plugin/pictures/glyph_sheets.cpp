/*
 * Draws sheets of characters on a canvas and packs the pixels, with a small JSON head, into
 * host-picture bytes. The picture routines share one path: read the request leniently, make a
 * canvas, set colour and font, draw glyph by glyph, read the pixels back, note a missing font in
 * the head, then pack. The face measurement uses its canvas just for text widths and sends its
 * numbers in the head beside one blank pixel. The font must be set before text is measured, and
 * the head must be complete before it is packed. A canvas failure ends the routine early with that
 * error.
 */
#include "plugin/pictures/glyph_sheets.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include "plugin/canvas/canvas.h"
#include "plugin/fonts/font_spec.h"
#include "plugin/outline/outline_font.h"
#include "plugin/pictures/atlas.h"
#include "plugin/pictures/pictures.h"

namespace qv::pictures {
namespace {

using nlohmann::json;

constexpr const char* kTraceFamily = "\"Space Mono\", \"JetBrains Mono\", monospace";
constexpr const char* kContourFamily = "\"JetBrains Mono\", \"Space Mono\", ui-monospace, monospace";
constexpr const char* kWordFamily = "'JetBrains Mono', 'Geeza Pro', 'Noto Sans Arabic', 'Segoe UI', sans-serif";

// Returns null both for a request that is not an object and for an absent key, so callers test one
// pointer. A key holding JSON null still gives a pointer. The pointer aims into `request` and is
// good only while that value lives unchanged.
const json* member(const json& request, const char* key) {
  if (!request.is_object()) return nullptr;
  auto it = request.find(key);
  return it == request.end() ? nullptr : &*it;
}

// A family that is absent, not a text or empty gives the fallback. This is stricter than
// contour_atlas_request, which passes on whatever is not null.
std::string family_or(const json& request, const char* fallback) {
  const json* f = member(request, "fontFamily");
  if (f && f->is_string() && !f->get_ref<const std::string&>().empty()) return f->get<std::string>();
  return fallback;
}

// Empty strings are kept, because an element's place in the list decides its box. Anything but an
// array adds nothing.
void append_texts(const json* list, std::vector<std::string>& out) {
  if (!list || !list->is_array()) return;
  for (const json& g : *list) out.push_back(g.is_string() ? g.get<std::string>() : compact(g));
}

// The length is passed explicitly because transparent pixels are zero bytes, which would otherwise
// end the text.
std::string pixel_text(const std::vector<uint8_t>& pixels) {
  return std::string(reinterpret_cast<const char*>(pixels.data()), pixels.size());
}

// Ascent share of the em box for `size`, from the metrics of "M".
double ascent_for(const canvas::TextMetrics& m, double size) {
  // The ascent is scaled so that ascent and descent together fill `size`: 30 and 10 at size 32
  // give 30 * 32 / 40 = 24. Metrics that are not finite, or whose sum is not positive, give 0.78 *
  // 32 = 24.96 instead.
  const double a = m.font_ascent, d = m.font_descent;
  if (std::isfinite(a) && std::isfinite(d) && a + d > 0) return a * size / (a + d);
  return 0.78 * size;
}

}  // namespace

json contour_atlas_request(const json& request) {
  json glyphs = json::array();
  for (std::string_view g : kContourGlyphs) glyphs.push_back(std::string(g));
  const json* f = member(request, "fontFamily");
  // The value goes on unchecked, so a number such as 12 is left for AtlasRequest::from_json to
  // settle, not replaced by this sheet's default.
  return {{"fontFamily", f && !f->is_null() ? *f : json(kContourFamily)},
          {"glyphs", std::move(glyphs)},
          {"layout", "center"},
          {"tileSize", kContourTile},
          {"weight", 400}};
}

WordSheet word_sheet(const json& request) {
  WordSheet s;
  append_texts(member(request, "words"), s.glyphs);
  // Must be taken before the letters are appended: from here on, an index below `words` means a
  // word.
  s.words = s.glyphs.size();
  append_texts(member(request, "letters"), s.glyphs);
  s.font_family = family_or(request, kWordFamily);
  // Only the grid is used from this layout: 8 glyphs give 3 x 3. The drawing multiplies it by the
  // 192 x 112 box, not by the square tile named here.
  const AtlasRequest layout = AtlasRequest::from_json(
      {{"fontFamily", s.font_family}, {"glyphs", s.glyphs}, {"layout", "center"}, {"tileSize", 112}, {"weight", 700}});
  s.cols = layout.cols;
  s.rows = layout.rows;
  return s;
}

// Outline slugs and user font names are returned bare; any other name is quoted and given a
// monospace fallback. An absent face becomes the text "undefined", while a null one becomes
// "null".
std::string face_family(const json& request) {
  const json* f = member(request, "face");
  const std::string face = !f ? "undefined" : f->is_string() ? f->get<std::string>() : compact(*f);
  if (outlines::is_slug(face) || is_own_font(face)) return face;
  return "\"" + face + "\", ui-monospace, monospace";
}

Result<std::string> trace_atlas(const json& request) {
  return guarded("traceAtlas", [&]() -> Result<std::string> {
    const uint32_t width = kTraceCellWidth * 16, height = kTraceCellHeight * 2;
    auto made = canvas::Canvas::create(width, height);
    if (!made.ok()) return made.error();
    canvas::Canvas& cv = *made;
    cv.fill_color = canvas::css_color("#000000");
    // Painted before the glyphs, so the whole sheet is opaque and the characters show in the
    // colour channels, not in alpha.
    cv.fill_rect(0, 0, width, height);
    cv.fill_color = canvas::css_color("#ffffff");
    cv.set_canvas_font("700", family_or(request, kTraceFamily), 42);
    cv.text_align = 2;
    cv.text_baseline = 3;
    for (int row = 0; row < 2; ++row) {
      const std::string_view ramp = kTraceRamps[row];
      for (size_t i = 0; i < ramp.size(); ++i) {
        // Cell 1 gives x = 72, the middle of its 48 pixels. The two y values are 64 apart, so both
        // ramps sit at the same height in their rows, 0.52 of the cell.
        const double x = 48.0 * static_cast<double>(i) + 24, y = row == 0 ? 33.28 : 97.28;
        // One byte is one character here because the ramps are plain ASCII. The width limit is
        // 44.16 pixels.
        QV_TRY(cv.fill_words_max(ramp.substr(i, 1), x, y, 48 * 0.92));
      }
    }
    auto pixels = cv.get_image_data();
    if (!pixels.ok()) return pixels.error();
    json head = {{"cols", 16}, {"rows", 2}, {"tileHeight", kTraceCellHeight}, {"tileWidth", kTraceCellWidth}};
    note_missing_font(head, family_or(request, kTraceFamily));
    return host_part("traceAtlas", width, height, "rgba8unorm", head, pixel_text(*pixels));
  });
}

Result<std::string> contour_atlas(const json& request) {
  return guarded("contour.atlas", [&]() -> Result<std::string> {
    const AtlasRequest atlas = AtlasRequest::from_json(contour_atlas_request(request));
    const double tile = atlas.tile_size;
    const double width = static_cast<double>(atlas.cols) * tile, height = static_cast<double>(atlas.rows) * tile;
    auto made = canvas::Canvas::create_sized(width, height);
    if (!made.ok()) return made.error();
    canvas::Canvas& cv = *made;
    cv.clear_rect(0, 0, width, height);
    cv.fill_color = canvas::css_color("#ffffff");
    const double size = 0.5 * tile;
    cv.set_canvas_font("", atlas.font_family, size);
    cv.text_align = 2;
    cv.text_baseline = 0;
    // One offset from "M" serves the whole sheet, so the marks keep their heights relative to each
    // other.
    auto m = cv.measure_words("M");
    if (!m.ok()) return m.error();
    // With an ascent of 24 at size 32 the offset is 8: an em box reaching 24 above that point and
    // 8 below it is centred on the tile.
    const double offset = ascent_for(*m, size) - 0.5 * size;
    for (size_t i = 0; i < atlas.glyphs.size(); ++i) {
      const double x = static_cast<double>(i % atlas.cols) * tile + 0.5 * tile;
      const double y = static_cast<double>(i / atlas.cols) * tile + 0.5 * tile + offset;
      QV_TRY(cv.fill_words_max(atlas.glyphs[i], x, y, std::nullopt));
    }
    auto pixels = cv.get_image_data();
    if (!pixels.ok()) return pixels.error();
    json head = atlas_head(atlas);
    note_missing_font(head, atlas.font_family);
    return host_part("contour.atlas", static_cast<uint32_t>(width), static_cast<uint32_t>(height), "rgba8unorm", head,
                     pixel_text(*pixels));
  });
}

Result<std::string> word_mosaic_atlas(const json& request) {
  return guarded("wordMosaic.atlas", [&]() -> Result<std::string> {
    const WordSheet sheet = word_sheet(request);
    // Sizes in floating point: the canvas refuses what is too large before
    // anything becomes an integer.
    const double width = static_cast<double>(sheet.cols) * kWordBoxWidth;
    const double height = static_cast<double>(sheet.rows) * kWordBoxHeight;
    auto made = canvas::Canvas::create_sized(width, height);
    if (!made.ok()) return made.error();
    canvas::Canvas& cv = *made;
    cv.clear_rect(0, 0, width, height);
    cv.fill_color = canvas::css_color("#ffffff");
    cv.direction = 1;
    cv.text_align = 2;
    cv.text_baseline = 3;
    for (size_t i = 0; i < sheet.glyphs.size(); ++i) {
      const std::string& glyph = sheet.glyphs[i];
      // With 3 columns, glyph 4 falls in column 1, row 1, so its centre is 288, 168.
      const double cx = static_cast<double>(i % sheet.cols) * kWordBoxWidth + kWordBoxWidth / 2.0;
      const double cy = static_cast<double>(i / sheet.cols) * kWordBoxHeight + kWordBoxHeight / 2.0;
      const bool word = i < sheet.words;
      const double size = word ? 0.66 * kWordBoxHeight : 0.74 * kWordBoxHeight;
      const double limit = word ? 0.9 * kWordBoxWidth : 0.8 * kWordBoxWidth;
      // Set again for each glyph, because the one before may have left a reduced size behind.
      cv.set_canvas_font("700", sheet.font_family, size);
      auto m = cv.measure_words(glyph);
      if (!m.ok()) return m.error();
      const double w = m->width == 0 ? 1 : m->width;
      // A word 345.6 wide against its limit of 172.8 is drawn at half size, 36.96. Very long text
      // stops at 8 pixels and may spill into neighbouring boxes, since the fill below gets no
      // width limit.
      if (limit < w) cv.set_canvas_font("700", sheet.font_family, std::max(limit / w * size, 8.0));
      QV_TRY(cv.fill_words_max(glyph, cx, cy, std::nullopt));
    }
    auto pixels = cv.get_image_data();
    if (!pixels.ok()) return pixels.error();
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    json head = {{"cols", sheet.cols},
                 {"count", static_cast<uint64_t>(sheet.glyphs.size())},
                 {"height", h},
                 {"rows", sheet.rows},
                 {"width", w}};
    note_missing_font(head, sheet.font_family);
    return host_part("wordMosaic.atlas", w, h, "rgba8unorm", head, pixel_text(*pixels));
  });
}

Result<std::string> face_advances(const json& request) {
  return guarded("faceAdvances", [&]() -> Result<std::string> {
    auto made = canvas::Canvas::create(8, 8);
    if (!made.ok()) return made.error();
    canvas::Canvas& cv = *made;
    const std::string family = face_family(request);
    // Measured at 100 pixels and divided by 100 below, so a width of 60 becomes 0.6 em.
    cv.set_canvas_font("400", family, 100);
    json advances = json::array();
    const json* chars = member(request, "chars");
    if (chars && chars->is_string()) {
      // Each scalar value is measured alone, so no kerning between neighbours enters the widths.
      // If `chars` is not a text, the list stays empty.
      for (const std::string& c : split_scalars(chars->get_ref<const std::string&>())) {
        auto m = cv.measure_words(c);
        if (!m.ok()) return m.error();
        advances.push_back(m->width / 100);
      }
    }
    json head = {{"advances", std::move(advances)}};
    note_missing_font(head, family);
    // Four zero bytes are the single transparent pixel that the 1 x 1 size calls for.
    return host_part("faceAdvances", 1, 1, "rgba8unorm", head, std::string(4, '\0'));
  });
}

}  // namespace qv::pictures
