// Glyph studio pictures: the request's glyph run, text glyphs through the
// canvas, tone order, ink boxes, the mip chain and the two picture forms.
#include "plugin/pictures/glyph_studio.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/decimal_text.h"
#include "base/white_space.h"
#include "plugin/fonts/font_spec.h"
#include "plugin/outline/outline_font.h"
#include "plugin/pictures/pictures.h"
#include "render/shared/script_text/script_text.h"

namespace qv::glyph_studio {
namespace {

using nlohmann::json;

// Turns a request's params into a list of items and one font spec, then gives each item a 128 x
// 128 coverage tile. Both public pictures run the same atlas function, which tiles the items,
// sorts the main run by tone, appends the accents, and derives boxes and mips from the finished
// level 0. A box and a layer with the same index therefore describe the same glyph. The text
// canvas is made on the first item that needs it and is then shared by the rest of that atlas
// call.
struct Face {
  std::string_view name, family;
  double weight, size_factor;
};

// size_factor is the share of the tile height that the ink of capitals should fill: 0.66 asks for
// 84.48 of 128 pixels. "mono" must stay in this table, because resolve_font falls back to it.
constexpr std::array<Face, 9> kFaces{{
    {"mono", "\"Space Mono\", ui-monospace, monospace", 400, 0.66},
    {"pixel", "\"Dadov Avezid Pixel\", ui-monospace, monospace", 400, 0.5},
    {"term", "\"Dadov Avezid Terminal\", ui-monospace, monospace", 400, 0.62},
    {"plex", "\"Dadov Avezid Plex\", ui-monospace, monospace", 400, 0.66},
    {"jet", "\"JetBrains Mono\", ui-monospace, monospace", 400, 0.66},
    {"martian", "\"Dadov Avezid Martian\", ui-monospace, monospace", 400, 0.66},
    {"doto", "\"Dadov Avezid Doto\", ui-monospace, monospace", 800, 0.66},
    {"grot", "\"Dadov Avezid Heavy\", \"Archivo\", sans-serif", 400, 0.66},
    {"serif", "\"Dadov Avezid Serif\", Georgia, serif", 400, 0.66},
}};

struct GlyphSet {
  std::string_view name, chars;
};

// The sets with no characters are listed so that their names pass the check in items_of, which
// fills them from other sources.
constexpr std::array<GlyphSet, 10> kSets{{
    {"digits", "0123456789"},
    {"metrics", "0123456789%{}[]"},
    {"ascii", ".,:;-~=+*!?/|()[]{}<>1lI7txzcvunoaeYUJCLQ0OZmwqpdbkh#MW&8%B@$"},
    {"code", "{}[]()<>/\\|=+-*^~:;%$#@!?&"},
    {"blocks", "\u2591\u2592\u2593\u2588\u2580\u2584\u258C\u2590\u2596\u2597\u2598\u259D\u259A\u259E\u2599\u259F"
               "\u25A0\u25A1\u25A3\u25AA"},
    {"shapes", "\u2022\u25CF\u25AC\u2501\u25B2\u25C6\u25A0\u25CB"},
    {"letters", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {"patterns", ""},
    {"sprites", ""},
    {"custom", ""},
}};

// The pointer borrows from params. A key whose value is null still gives a pointer, so callers
// test the type as well.
const json* member(const json& params, const char* key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

std::string text_of(const json& params, const char* key, std::string_view fallback) {
  const json* v = member(params, key);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

// Code points that attach to the cluster before them: combining marks, variation selectors, skin
// tones, tag characters and the two zero-width joiners. It covers these ranges only, not the full
// Unicode segmentation rules.
bool extends(char32_t c) {
  const auto in = [c](char32_t a, char32_t b) { return c >= a && c <= b; };
  return in(0x300, 0x36F) || in(0x64B, 0x65F) || c == 0x670 || in(0x1AB0, 0x1AFF) || in(0x1DC0, 0x1DFF) ||
         in(0x20D0, 0x20FF) || in(0xFE00, 0xFE0F) || in(0xFE20, 0xFE2F) || in(0xE0100, 0xE01EF) ||
         in(0x1F3FB, 0x1F3FF) || c == 0x200C || c == 0x200D || in(0xE0020, 0xE007F);
}

// Unicode white space plus U+FEFF. U+200B is not in the set, so it counts as visible text.
bool white(char32_t c) {
  return (c >= 0x9 && c <= 0xD) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool hex64(std::string_view s) {
  // isxdigit is undefined for negative values, hence the cast. Digits of either case pass.
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// "n" of a drawn glyph: a number, or a text that reads as a decimal number.
std::optional<double> grid_size(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return std::nullopt;
  std::string_view s = trim_white_space(v.get_ref<const std::string&>());
  std::string_view body = s;
  // The sign is removed only for the literal check; strtod reads the text with its sign, so " +16
  // " gives 16.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  if (!is_decimal_literal(body)) return std::nullopt;
  return std::strtod(std::string(s).c_str(), nullptr);
}

// An empty result makes items_of skip the entry, so one bad glyph does not affect its neighbours.
std::optional<Item> custom_glyph(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const json* kind = member(entry, "kind");
  if (!kind || !kind->is_string()) return std::nullopt;
  if (*kind == "file") {
    const json* id = member(entry, "assetId");
    if (id && id->is_string() && hex64(id->get_ref<const std::string&>()))
      return item::File{id->get<std::string>()};
    return std::nullopt;
  }
  if (*kind != "drawn") return std::nullopt;
  const json* nv = member(entry, "n");
  auto n = nv ? grid_size(*nv) : std::nullopt;
  // Comparing the double with the four sizes before any cast keeps NaN, negative and huge values
  // away from size_t, and refuses 12.5.
  if (!n || !(*n == 8 || *n == 12 || *n == 16 || *n == 24)) return std::nullopt;
  const size_t cells_n = static_cast<size_t>(*n) * static_cast<size_t>(*n);
  const json* cells = member(entry, "cells");
  if (!cells || !cells->is_string()) return std::nullopt;
  const std::string& c = cells->get_ref<const std::string&>();
  // The cell text must fit the grid exactly: 12 needs 144 characters.
  if (c.size() != cells_n ||
      !std::all_of(c.begin(), c.end(), [](char ch) { return ch == 'b' || ch == 'o' || ch == 'r' || ch == '.'; }))
    return std::nullopt;
  auto drawn = std::make_shared<Drawn>();
  drawn->n = static_cast<int>(*n);
  drawn->cells = c;
  // Melt levels are optional. A text of the wrong length or with other characters is dropped as a
  // whole and the glyph stays, with every level 0.
  drawn->liquid = std::string(cells_n, '0');
  if (const json* l = member(entry, "liquid"); l && l->is_string()) {
    const std::string& t = l->get_ref<const std::string&>();
    if (t.size() == cells_n && std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '3'; }))
      drawn->liquid = t;
  }
  return item::DrawnGlyph{std::move(drawn)};
}

std::string weight_text(double w) {
  // Whole weights print without a decimal point, 400.0 as "400". The bound keeps the cast within
  // long long and sends infinity to the JSON form.
  if (w == std::floor(w) && std::fabs(w) < 1e15) return std::to_string(static_cast<long long>(w));
  return pictures::compact(json(w));
}

// Text is tried as blank, then as a shaped character, and only then through the canvas. Shapes
// thus look the same in every font, and a run made only of them needs no canvas.
Result<Tile> tile_of(const Item& item, const Spec& spec, std::optional<TextRaster>& raster) {
  if (const auto* c = std::get_if<item::Char>(&item)) {
    if (blank(c->text)) return Tile(kTileBytes, 0);
    if (auto f = shaped(c->text)) {
      Tile tile(kTileBytes, 0);
      for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) tile[static_cast<size_t>(y) * kTile + x] = coverage_byte((*f)(x, y));
      return tile;
    }
    // The caller owns the slot, so the canvas and its metrics made here serve the later items too.
    if (!raster) {
      auto made = TextRaster::create();
      if (!made.ok()) return made.error();
      raster.emplace(std::move(*made));
    }
    return raster->draw(c->text, spec);
  }
  if (const auto* p = std::get_if<item::Pattern>(&item)) return pattern_tile(p->name);
  if (const auto* s = std::get_if<item::Sprite>(&item)) return sprite_tile(s->index);
  if (const auto* d = std::get_if<item::DrawnGlyph>(&item)) return d->drawn ? drawn_tile(*d->drawn) : Tile(kTileBytes, 0);
  // File items end up here as an empty tile; atlas reports their ids.
  return Tile(kTileBytes, 0);
}

}  // namespace

// Splits text into approximate grapheme clusters. A mark at the very start has nothing to join and
// forms its own cluster. The loop advances by the length decode_utf8 reports, which must not be
// zero.
std::vector<std::string> split_glyphs(std::string_view text) {
  std::vector<std::string> out;
  char32_t previous = 0;
  int regional = 0;
  for (size_t at = 0; at < text.size();) {
    size_t n;
    const char32_t c = script::decode_utf8(text.substr(at), &n);
    const bool indicator = c >= 0x1F1E6 && c <= 0x1F1FF;
    // Regional indicators pair up by the parity of the current run: of four in a row, the second
    // joins the first and the fourth joins the third, giving two flags. Whatever follows U+200D
    // joins as well.
    bool joins = !out.empty() && (extends(c) || previous == 0x200D || (c == 0x0A && previous == 0x0D) ||
                                  (indicator && regional % 2 == 1));
    regional = indicator ? regional + 1 : 0;
    if (joins)
      out.back().append(text.substr(at, n));
    else
      out.emplace_back(text.substr(at, n));
    previous = c;
    at += n;
  }
  return out;
}

// Empty text counts as blank.
bool blank(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t n;
    if (!white(script::decode_utf8(text.substr(at), &n))) return false;
    at += n;
  }
  return true;
}

// Rounds on the exact decimal expansion of the double with ties away from zero, where printf's
// "%.1f" would commonly take a tie to even. 0.25 gives 0.3, while 2.55, stored slightly below that
// value, gives 2.5.
double to_fixed1(double v) {
  if (!std::isfinite(v) || std::fabs(v) >= 1e21) return v;
  char digits[400];
  // At most 21 digits precede the point for values under 1e21, so with 330 decimals the text fits
  // the buffer.
  std::snprintf(digits, sizeof digits, "%.330f", std::fabs(v));
  std::string s(digits);
  const size_t point = s.find('.');
  // The tenths are kept as an integer text so that a carry can run through it: 9.96 gives "99",
  // the next digit 6 rounds up, the nines become "00", a leading 1 makes "100", and the division
  // returns 10.
  std::string whole = s.substr(0, point) + s.substr(point + 1, 1);
  if (s[point + 2] >= '5') {
    size_t i = whole.size();
    while (i > 0 && whole[i - 1] == '9') whole[--i] = '0';
    if (i == 0)
      whole.insert(whole.begin(), '1');
    else
      ++whole[i - 1];
  }
  const double r = std::strtod(whole.c_str(), nullptr) / 10;
  return v < 0 ? -r : r;
}

Result<TextRaster> TextRaster::create() {
  auto c = canvas::Canvas::create(kTile, kTile);
  if (!c.ok()) return c.error();
  return TextRaster(std::move(*c));
}

Result<Tile> TextRaster::draw(std::string_view text, const Spec& spec) {
  canvas_.set_transform(1, 0, 0, 1, 0, 0);
  canvas_.clear_rect(0, 0, kTile, kTile);
  const std::string weight = weight_text(spec.weight);
  // The key leaves out size_factor because atlas passes one Spec to every draw on a raster. A
  // raster used with two factors for the same family and weight would keep the first size.
  const std::string key = spec.family + weight;
  auto known = std::find_if(metrics_.begin(), metrics_.end(), [&](const Metrics& m) { return m.key == key; });
  if (known == metrics_.end()) {
    canvas_.set_canvas_font(weight, spec.family, 100);
    // Measures the ink at 100 pixels and scales it to the wanted height. With an ink ascent of 70,
    // size is 0.66 * 128 * 100 / 70, about 120.7, and the cap height is 84.48.
    auto m = canvas_.measure_words("H0");
    if (!m.ok()) return m.error();
    double ink = m->ink_ascent;
    if (ink == 0 || !std::isfinite(ink)) ink = 72;
    // The floor of 20 limits the size for fonts with very little ink: at factor 0.66 it never
    // exceeds 422.4.
    const double size = spec.size_factor * kTile * 100 / std::max(ink, 20.0);
    metrics_.push_back({key, size, ink * size / 100});
    // push_back may move the storage, so the iterator is taken again.
    known = metrics_.end() - 1;
  }
  canvas_.set_canvas_font(weight, spec.family, to_fixed1(known->font_size));
  canvas_.text_align = 2;
  canvas_.text_baseline = 0;
  canvas_.fill_color = canvas::css_color("#fff");
  // Half the cap height below the middle centres the capitals: 64 + 42.24 = 106.24 for a cap
  // height of 84.48.
  QV_TRY(canvas_.fill_words_max(text, 64, 64 + known->cap_height / 2, std::nullopt));
  auto rgba = canvas_.get_image_data();
  if (!rgba.ok()) return rgba.error();
  Tile tile(kTileBytes);
  // Only alpha is read, since the text is drawn on a cleared canvas. If the image is shorter than
  // expected, the remaining bytes stay 0.
  for (size_t i = 0; i < kTileBytes && i * 4 + 3 < rgba->size(); ++i) tile[i] = (*rgba)[i * 4 + 3];
  return tile;
}

Result<Tile> item_tile(const Item& item, const Spec& spec, std::optional<TextRaster>& raster) {
  return tile_of(item, spec, raster);
}

// Builds the run before any drawing. Bad values fall back or are skipped, and the main list is
// never returned empty.
ItemList items_of(const json& params) {
  ItemList list;
  std::string set = text_of(params, "glyphSet", "digits");
  if (std::none_of(kSets.begin(), kSets.end(), [&](const GlyphSet& g) { return g.name == set; })) set = "digits";

  std::vector<std::string> hidden;
  if (const json* h = member(params, "hiddenGlyphs"); h && h->is_array())
    for (const json& e : *h)
      if (e.is_string()) hidden.push_back(e.get<std::string>());
  // Only patterns and sprites are checked against the hidden keys, as "p:solid" or "s:heart".
  const auto is_hidden = [&](const std::string& key) { return std::find(hidden.begin(), hidden.end(), key) != hidden.end(); };

  const json* order = member(params, "glyphOrder");
  // An absent or null order means tone. "reading" keeps list order with repeats and blanks; any
  // other value keeps list order but still drops them.
  list.tone_order = !order || order->is_null() || (order->is_string() && *order == "tone");
  const bool reading = order && order->is_string() && *order == "reading";

  if (set == "patterns") {
    for (std::string_view name : kPatterns)
      if (!is_hidden("p:" + std::string(name))) list.main.push_back(item::Pattern{std::string(name)});
  } else if (set == "sprites") {
    for (size_t i = 0; i < kSprites.size(); ++i)
      if (!is_hidden("s:" + std::string(kSprites[i]))) list.main.push_back(item::Sprite{static_cast<int>(i)});
  } else {
    std::string chars = set == "custom" ? text_of(params, "customChars", "")
                                        : std::string(std::find_if(kSets.begin(), kSets.end(), [&](const GlyphSet& g) {
                                                        return g.name == set;
                                                      })->chars);
    std::vector<std::string> kept;
    for (std::string& cluster : split_glyphs(chars)) {
      if (cluster == "\r" || cluster == "\n") continue;
      // "AABA" yields A and B, but four tiles in reading order, where spaces also take a tile.
      if (!reading && (blank(cluster) || std::find(kept.begin(), kept.end(), cluster) != kept.end())) continue;
      // The copy must come before the move on the next line, which gives the cluster's text away.
      kept.push_back(cluster);
      list.main.push_back(item::Char{std::move(cluster)});
    }
    // Custom glyphs follow the custom characters. The limit counts the entries looked at,
    // including rejected ones.
    if (set == "custom")
      if (const json* g = member(params, "customGlyphs"); g && g->is_array())
        for (size_t i = 0; i < g->size() && i < kMaxCustomGlyphs; ++i)
          if (auto it = custom_glyph((*g)[i])) list.main.push_back(std::move(*it));
  }
  // The fallback is a shaped character, so it needs neither font nor canvas.
  if (list.main.empty()) list.main.push_back(item::Char{"\u25CF"});
  // Cuts from the end, so custom glyphs go first: 150 characters and 20 glyphs keep 10 of the
  // glyphs.
  if (list.main.size() > kMaxMain) list.main.resize(kMaxMain);

  for (std::string& cluster : split_glyphs(text_of(params, "accentChars", ""))) {
    // Blank clusters do not count towards the limit, and repeated accents are kept.
    if (list.accents.size() == kMaxAccents) break;
    if (!blank(cluster)) list.accents.push_back(item::Char{std::move(cluster)});
  }
  return list;
}

Spec resolve_font(const json& params) {
  std::string font = text_of(params, "font", "mono");
  for (const Face& f : kFaces)
    if (f.name == font) return Spec{std::string(f.family), f.weight, f.size_factor};
  // 68 is the four characters of "own-" plus 64 hexadecimal digits.
  const bool own = font.size() == 68 && font.starts_with("own-") && hex64(std::string_view(font).substr(4));
  // The empty object selects "mono", which the table above matches, so the recursion ends after
  // one step.
  if (!own && !outlines::is_slug(font)) return resolve_font(json::object());
  return Spec{font, 400, 0.66};
}

Result<StudioAtlas> atlas(const json& params) {
  ItemList list = items_of(params);
  const Spec spec = resolve_font(params);
  StudioAtlas out;
  // The font is only reported here; drawing goes on with the same family name.
  if (spec.family.starts_with("own-") && outlines::font(spec.family) == nullptr)
    out.missing.push_back(spec.family);

  std::optional<TextRaster> raster;
  std::vector<std::pair<double, Tile>> main;
  for (const Item& item : list.main) {
    if (const auto* f = std::get_if<item::File>(&item)) out.missing.push_back(f->asset_id);
    auto tile = item_tile(item, spec, raster);
    if (!tile.ok()) return tile.error();
    double sum = 0;
    for (uint8_t b : *tile) sum += b;
    // Tone is the mean coverage from 0 to 1; an upper half block fills 8192 of 16384 pixels and
    // gets 0.5.
    main.emplace_back(sum / static_cast<double>(kTileBytes) / 255, std::move(*tile));
  }
  // The sort is stable so that equal tones, such as the upper and lower half blocks, keep list
  // order and the result is repeatable.
  if (list.tone_order)
    std::stable_sort(main.begin(), main.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  out.main_count = main.size();
  out.accent_count = list.accents.size();
  out.count = out.main_count + out.accent_count;
  std::vector<uint8_t>& level0 = out.levels[0];
  level0.reserve(out.count * kTileBytes);
  for (const auto& [tone, tile] : main) level0.insert(level0.end(), tile.begin(), tile.end());
  // Accents are appended after the sort and keep the order of the request.
  for (const Item& item : list.accents) {
    auto tile = item_tile(item, spec, raster);
    if (!tile.ok()) return tile.error();
    level0.insert(level0.end(), tile->begin(), tile->end());
  }
  // Boxes are read from the sorted level 0, which ties box t to layer t.
  for (size_t t = 0; t < out.count; ++t) {
    auto box = ink_box(level0.data() + t * kTileBytes);
    out.boxes.insert(out.boxes.end(), box.begin(), box.end());
  }
  // Each level is made from the one before, so k must rise. The edge passed is the source's: 128
  // for k = 1, 2 for k = 7.
  for (int k = 1; k < kMips; ++k) out.levels[k] = halve(out.levels[k - 1], out.count, kTile >> (k - 1));
  return out;
}

namespace {

const json& params_of(const json& request) {
  static const json kNone = json::object();
  const json* p = member(request, "params");
  return p && p->is_object() ? *p : kNone;
}

}  // namespace

Result<std::string> tiles(const json& request) {
  auto a = atlas(params_of(request));
  if (!a.ok()) return a.error();
  // The array always has at least two layers. A single glyph gets one zero tile, while the inner
  // "layers" still gives the real count and the inner "count" the main tiles alone.
  const size_t layers = std::max<size_t>(a->count, 2);
  json inner = json::object();
  inner["accentCount"] = a->accent_count;
  inner["count"] = a->main_count;
  inner["layers"] = a->count;
  if (!a->missing.empty()) inner["missing"] = a->missing;
  json head = json::object();
  head["array"] = true;
  head["format"] = "r8unorm";
  head["head"] = std::move(inner);
  head["height"] = kTile;
  head["kind"] = "glyphStudio.tiles";
  head["layers"] = layers;
  head["mips"] = kMips;
  head["width"] = kTile;
  std::string out = pictures::compact(head);
  out += '\n';
  for (int k = 0; k < kMips; ++k) {
    const size_t edge = static_cast<size_t>(kTile >> k);
    out.append(reinterpret_cast<const char*>(a->levels[k].data()), a->levels[k].size());
    // The data runs level by level, so the padding belongs after the tiles of each level and not
    // once at the end.
    out.append((layers - a->count) * edge * edge, '\0');
  }
  return out;
}

Result<std::string> boxes(const json& request) {
  auto a = atlas(params_of(request));
  if (!a.ok()) return a.error();
  // The width is the real tile count, without the padding layer that tiles may add.
  return pictures::host_part("glyphStudio.boxes", static_cast<uint32_t>(a->count), 1, "rgba8unorm", json::object(),
                             std::string_view(reinterpret_cast<const char*>(a->boxes.data()), a->boxes.size()));
}

}  // namespace qv::glyph_studio
