/*
 * Turns loose JSON parameters into two results: the request for a word atlas and the number block
 * of one frame. `atlas_request` splits the text once for the words and once for the letters, each
 * list with its own fallback for empty text. `pack` takes just the counts of such lists and the
 * head of the atlas picture, so the request comes before the block. Nothing is kept between calls.
 */
#include "render/fx/word_mosaic/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::word_mosaic {

namespace {

using glyphs::LinearRgba;

// The first scalar value of a UTF-8 character (one from glyphs::characters).
uint32_t scalar_of(std::string_view c) {
  // Through `unsigned char` first, since a plain `char` may be signed and a byte such as 0xd9
  // would then turn into a huge number.
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(c[i])); };
  if (c.empty()) return 0;
  if (b(0) < 0x80 || c.size() == 1) return b(0);
  // Two bytes: ن is d9 86, and (0x19 << 6) | 0x06 = 0x646. The size test above has made sure that
  // the second byte exists.
  if ((b(0) >> 5) == 6) return ((b(0) & 0x1f) << 6) | (b(1) & 0x3f);
  if ((b(0) >> 4) == 14 && c.size() >= 3) return ((b(0) & 0x0f) << 12) | ((b(1) & 0x3f) << 6) | (b(2) & 0x3f);
  if (c.size() >= 4) return ((b(0) & 0x07) << 18) | ((b(1) & 0x3f) << 12) | ((b(2) & 0x3f) << 6) | (b(3) & 0x3f);
  return b(0);
}

// The white space of JavaScript, which takes in U+FEFF but not U+0085. It needs the decoded scalar
// value, as a test of single bytes would miss U+00A0 and the others beyond ASCII.
bool script_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
         c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000 || c == 0xfeff;
}

using reading::number_or;

using reading::flag;

bool text_is(const params::Get& params, params::Key k, std::string_view want) {
  const nlohmann::json* v = params.at(k);
  return v && v->is_string() && v->get_ref<const std::string&>() == want;
}

// The w lane is independent of the colour: `pack` uses it for an opacity, the pixel scale or a
// flag.
blocks::V4 rgb_w(const LinearRgba& c, double w) { return {c[0], c[1], c[2], w}; }

// `count` is needed because the array has seven slots and shorter palettes leave the last ones
// unset; brand fills 5.
struct Table {
  std::string_view name;
  std::array<std::string_view, 7> colours;
  size_t count;
};

constexpr std::array<Table, 5> palettes{{
    {"pop", {"#ff3ea5", "#7b3ff2", "#1fc7c7", "#36c46a", "#f5f2ef", "#ff7ad1", "#2a2a2a"}, 7},
    {"desert", {"#e9d8b4", "#caa45a", "#9c6b30", "#7a3f1d", "#f3ece0", "#4a2e18", "#d98a3d"}, 7},
    {"cool", {"#0e2a45", "#1f5f8b", "#3aa0c2", "#8fd0d8", "#eaf3f4", "#13384f"}, 6},
    {"mono", {"#111111", "#3a3a3a", "#6e6e6e", "#a8a8a8", "#e6e6e6", "#f7f7f7"}, 6},
    {"brand", {"#ef282d", "#1a1a1a", "#f3ece0", "#8a1f1f", "#e7e2d6"}, 5},
}};

// The code is the name's place in the list, from subject 0 to edges 5, so reordering the names
// changes the number in the block. Anything else, a missing value too, gives -1 for no target.
double target_code(const params::Get& params) {
  const nlohmann::json* v = params.at(key("maskMode"));
  if (!v || !v->is_string()) return -1;
  static constexpr std::array<std::string_view, 6> names{"subject", "highlights", "shadows", "midtones", "colorful",
                                                         "edges"};
  for (size_t i = 0; i < names.size(); ++i)
    if (v->get_ref<const std::string&>() == names[i]) return static_cast<double>(i);
  return -1;
}

}  // namespace

std::vector<std::string> split_words(const params::Get& params) {
  const nlohmann::json* v = params.at(key("text"));
  const std::string text = v && v->is_string() ? v->get<std::string>() : std::string();
  std::vector<std::string> words;
  size_t start = 0;
  // `<=` lets one last empty piece through after a final separator, and `substr` accepts a start
  // equal to the size. The limit counts kept words, so empty pieces do not use it up.
  while (start <= text.size() && words.size() < max_words) {
    size_t end = text.find_first_of(",\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string_view piece = glyphs::trim_js_space(std::string_view(text).substr(start, end - start));
    if (!piece.empty()) words.emplace_back(piece);
    start = end + 1;
  }
  return words;
}

std::vector<std::string> words_of(const params::Get& params) {
  std::vector<std::string> words = split_words(params);
  if (words.empty()) words.emplace_back("\u0646\u0635");
  return words;
}

// Takes the split words and not those of `words_of`: the fallback word there would yield two
// letters, where empty text is to yield one.
std::vector<std::string> letters_of(const std::vector<std::string>& words) {
  std::vector<std::string> letters;
  for (const std::string& w : words) {
    for (const std::string& c : glyphs::characters(w)) {
      if (letters.size() >= max_letters) return letters;
      const uint32_t s = scalar_of(c);
      if (script_space(s) || s == ',' || s == '-' || s == '.' || s == '/' || s == '_') continue;
      if (std::find(letters.begin(), letters.end(), c) == letters.end()) letters.push_back(c);
    }
  }
  if (letters.empty()) letters.emplace_back("\u0646");
  return letters;
}

Palette palette_rows(const params::Get& params) {
  const Table* table = &palettes[0];
  const nlohmann::json* v = params.at(key("palette"));
  if (v && v->is_string())
    for (const Table& t : palettes)
      if (v->get_ref<const std::string&>() == t.name) table = &t;
  Palette p;
  p.count = std::min<size_t>(table->count, 8);
  for (size_t j = 0; j < 8; ++j) {
    // For brand, with 5 colours, j = 5, 6 and 7 all take index 4. The minimum also keeps j = 7
    // inside the seven slots of the table.
    const nlohmann::json colour = std::string(table->colours[std::min(j, table->count - 1)]);
    const LinearRgba c = glyphs::ink_color_or(&colour, "#000000");
    p.rows[j] = {c[0], c[1], c[2]};
  }
  return p;
}

nlohmann::json atlas_request(const params::Get& params) {
  const nlohmann::json* family = params.at(key("fontFamily"));
  return {{"fontFamily", family && js::truthy(family) ? *family : nlohmann::json()},
          {"kind", "wordMosaic.atlas"},
          {"letters", letters_of(split_words(params))},
          {"words", words_of(params)}};
}

blocks::WordMosaicParams pack(const params::Get& params, Size output, const AtlasHead& atlas, size_t words,
                              size_t letters, double time_s, double needs_edge) {
  const double ps = motion::pixel_scale_of(params);
  const double transparent = flag(params, key("transparent"));
  // The pixel scale raises the floor and does not multiply the size: at scale 2 a size of 1
  // becomes 8, while 20 stays 20.
  const double cell = std::max(4 * ps, number_or(params, key("cellSize"), 20));
  const double spacing = std::max(0.0, number_or(params, key("spacing"), 1));
  const Palette palette = palette_rows(params);

  blocks::WordMosaicParams b;
  b.size = {static_cast<double>(output.width), static_cast<double>(output.height), time_s,
            std::max(1.0, static_cast<double>(words))};
  b.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
            number_or(params, key("gamma"), 1), transparent};
  b.grid0 = {cell, spacing, std::max(1.0, std::floor(number_or(params, key("subjectDetail"), 1) + 0.5)),
             std::clamp(number_or(params, key("labelsOnSubject"), 0), 0.0, 1.0)};
  b.grid1 = {std::clamp(number_or(params, key("cellAspect"), 1.7), 0.2, 6.0),
             std::clamp(number_or(params, key("bigCellAmount"), 0.2), 0.0, 1.0),
             text_is(params, key("spillColorMode"), "single") ? 0.0 : 1.0,
             std::clamp(number_or(params, key("emissiveGain"), 1), 0.0, 64.0)};
  // Subject contrast comes as a fraction, 0.2 for 20, while the contrast in `tone` is passed as it
  // is. Mono overrides any saturation given.
  b.subj0 = {number_or(params, key("subjectBrightness"), 0), number_or(params, key("subjectContrast"), 0) * 100,
             text_is(params, key("colorMode"), "mono")
                 ? 0.0
                 : std::clamp(number_or(params, key("subjectSaturation"), 1), 0.0, 2.0),
             flag(params, key("subjectInvert"))};
  b.subj1 = {std::clamp(number_or(params, key("subjectStackLayers"), 5), 1.0, 15.0),
             number_or(params, key("subjectStackOffsetX"), -3), number_or(params, key("subjectStackOffsetY"), 3),
             number_or(params, key("subjectStackChance"), 0.5)};
  b.mask0 = {target_code(params), number_or(params, key("maskThreshold"), 0.18), flag(params, key("maskInvert")),
             std::max(1.0, static_cast<double>(letters))};
  // Width over height of one tile: a 768 x 336 picture with 4 columns and 3 rows gives 192 / 112,
  // about 1.71. A default head gives 1.
  const double tile_aspect = (atlas.width / atlas.cols) / (atlas.height / atlas.rows);
  b.box0 = {static_cast<double>(palette.count), tile_aspect, text_is(params, key("textColorMode"), "fixed") ? 1.0 : 0.0,
            std::clamp(number_or(params, key("boxColorInfluence"), 0), 0.0, 1.0)};
  b.atlas = {atlas.cols, atlas.rows, atlas.count, needs_edge};
  // Transparency changes just the fallback here: a readable opacity wins over the flag.
  const double opacity = std::clamp(number_or(params, key("backgroundOpacity"), transparent > 0 ? 0 : 1), 0.0, 1.0);
  b.gutter = rgb_w(glyphs::ink_color_or(params.at(key("gridColor")), "#f2ecdc"), opacity);
  b.fixedText = rgb_w(glyphs::ink_color_or(params.at(key("textColor")), "#111111"), ps);
  // Stricter than the flags: only the JSON value true counts, so 1 or a text leaves the lane at 0.
  const nlohmann::json* clear = params.at(key("__clearPaper"));
  b.spill = rgb_w(glyphs::ink_color_or(params.at(key("spillColor")), "#ef282d"),
                  clear && clear->is_boolean() && clear->get<bool>() ? 1 : 0);
  b.anim = {flag(params, key("animate")), std::clamp(number_or(params, key("animSpeed"), 1), 0.0, 8.0),
            std::clamp(number_or(params, key("animAmount"), 0.6), 0.0, 1.5), ps};
  for (size_t j = 0; j < 8; ++j) b.palette[j] = {palette.rows[j][0], palette.rows[j][1], palette.rows[j][2], 1};
  const nlohmann::json* profile = params.at(key("lookProfile"));
  // Cell and spacing repeat the lanes of `grid0`, with their floors already applied.
  b.profile = {profile && profile->is_number() && profile->get<double>() == 1 ? 1.0 : 0.0, 1, cell, spacing};
  b.loops = {2, 4, 0, 0};
  return b;
}

}  // namespace qv::fx::word_mosaic
