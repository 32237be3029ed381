/*
 * Builds two host pictures for the capsule cloud: an atlas of 64-pixel glyph tiles and a float
 * table with one row per word. capsule_face chooses the typeface for the atlas and, in the
 * measured profile, for the advances in the table, so spacing and drawn glyphs follow the same
 * font. The table numbers a character by its place in glyphs_of(words), the atlas by its place in
 * the request's list, so the numbers agree only when the request carries that same list. Both
 * builders hand a head and raw texels to host_part and return early when drawing or measuring
 * fails.
 */
#include "plugin/pictures/capsule.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "plugin/canvas/canvas.h"
#include "plugin/outline/outline_font.h"
#include "plugin/pictures/atlas.h"
#include "plugin/pictures/pictures.h"
#include "render/shared/capsule_words/capsule_words.h"
#include "render/shared/script_text/script_text.h"

namespace qv::pictures {

namespace {

using nlohmann::json;

// Prefix measurements one words picture may make in the measured profile.
constexpr size_t kMeasuredPrefixes = 512;

// A key holding JSON null gives a pointer to that null, while an absent key gives nullptr.
// capsule_height depends on the difference: null means 0, absent means 22.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// "capsuleHeight": null 0, booleans 0 and 1, a number, a trimmed decimal
// text (empty 0); anything else or a value that is not finite 22.
double capsule_height(const json* v) {
  // Starting from NaN sends each unmatched case, an absent value included, to the fallback of 22.
  double h = std::numeric_limits<double>::quiet_NaN();
  if (v && v->is_null()) h = 0;
  else if (v && v->is_boolean()) h = v->get<bool>() ? 1 : 0;
  else if (v && v->is_number()) h = v->get<double>();
  else if (v && v->is_string()) {
    const std::string text(script::js_trim(v->get_ref<const std::string&>()));
    if (text.empty()) {
      h = 0;
    } else {
      char* end = nullptr;
      const double d = std::strtod(text.c_str(), &end);
      // The number must use up the whole text: " 12 " gives 12 after trimming, "12px" keeps NaN
      // and so gives 22.
      if (end == text.c_str() + text.size()) h = d;
    }
  }
  return std::isfinite(h) ? h : 22;
}

// Legacy advance of 1 em.
bool wide(char32_t c) {
  // The ranges are inclusive. U+4E2D lies in 2E80..9FFF and takes 1 em, while braille U+2800 falls
  // outside and gets 0.6 in capsule_words.
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2500 && c <= 0x27BF) || (c >= 0x2E80 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
}

// The code point of one character of chars_of (a stray byte is U+FFFD,
// empty text 0).
char32_t scalar_of(std::string_view c) {
  if (c.empty()) return 0;
  size_t used;
  return script::decode_utf8(c, &used);
}

// 32-bit FNV-1a over the UTF-16 code units of the word.
uint32_t fnv1a_utf16(const std::vector<std::string>& chars) {
  uint32_t h = 2166136261u;
  // A whole 16-bit unit is mixed in one step, not byte by byte, and the product wraps at 32 bits.
  // Changing either changes the hash stored for every word.
  const auto mix = [&](uint32_t unit) { h = (h ^ unit) * 16777619u; };
  for (const std::string& c : chars) {
    const char32_t v = scalar_of(c);
    if (v >= 0x10000) {
      // Characters past U+FFFF are mixed as their surrogate pair: U+1F600 goes in as D83D, then
      // DE00.
      mix(0xD800 + ((v - 0x10000) >> 10));
      mix(0xDC00 + ((v - 0x10000) & 0x3FF));
    } else {
      mix(v);
    }
  }
  return h;
}

std::string number_text(double v) {
  // Whole values are written without a decimal point, such as 700 or 12. The bound keeps the cast
  // to int64_t in range.
  if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
  return compact(json(v));
}

}  // namespace

// "monospace" is matched first, then outline slugs, then own fonts; a missing, non-text or unknown
// style gets the sans-serif default. A change here affects both the atlas and the measured table.
std::pair<std::string, double> capsule_face(const json* font_style) {
  if (font_style && font_style->is_string()) {
    const std::string& s = font_style->get_ref<const std::string&>();
    if (s == "monospace") return {"\"JetBrains Mono\", ui-monospace, monospace", 500};
    if (outlines::is_slug(s)) return {s, 400};
    if (is_own_font(s)) return {s, 400};
  }
  return {"\"Outfit\", \"Inter\", sans-serif", 700};
}

Result<std::string> capsule_atlas(const json& request) {
  return guarded("capsuleCloud.atlas", [&]() -> Result<std::string> {
    const auto [family, weight] = capsule_face(member(request, "fontStyle"));
    const json* glyphs = member(request, "glyphs");
    // A missing glyph list is passed on as null and left to from_json's defaults. The tile size
    // here must equal the constant used by the ink scan below.
    const json atlas_json{{"fontFamily", family},
                          {"glyphs", glyphs ? *glyphs : json()},
                          {"layout", "center"},
                          {"tileSize", 64},
                          {"weight", weight}};
    const AtlasRequest atlas = AtlasRequest::from_json(atlas_json);
    auto image = rasterize(atlas);
    if (!image.ok()) return image.error();
    json head = atlas_head(atlas);
    note_missing_font(head, family);
    // Characters no face could draw leave their tile empty; the head says which.
    std::string lacking;
    size_t lacking_count = 0;
    const uint64_t tile = 64;
    for (size_t i = 0; i < atlas.glyphs.size(); ++i) {
      const std::string& g = atlas.glyphs[i];
      // Blank entries are meant to leave an empty tile, so they are not reported as lacking.
      if (script::js_trim(g).empty()) continue;
      // With 4 columns, glyph 5 is column 1, row 1, so its tile starts at (64, 64). Both loops
      // stop at the first pixel with any alpha.
      const uint64_t x0 = (i % atlas.cols) * tile, y0 = (i / atlas.cols) * tile;
      bool ink = false;
      for (uint64_t y = y0; y < y0 + tile && !ink; ++y)
        for (uint64_t x = x0; x < x0 + tile && !ink; ++x) ink = image->pixels[(y * image->width + x) * 4 + 3] != 0;
      if (ink) continue;
      // All lacking glyphs are counted, but only the first 16 are listed, which bounds the length
      // of the note.
      if (++lacking_count <= 16) lacking += (lacking.empty() ? "" : " ") + g;
    }
    if (lacking_count > 0)
      head["note"] = "capsuleCloud: the typeface draws no glyph for " + std::to_string(lacking_count) +
                     " characters of the tags (" + lacking + (lacking_count > 16 ? " ..." : "") + "); their pills stay blank";
    const std::string_view texels(reinterpret_cast<const char*>(image->pixels.data()), image->pixels.size());
    return host_part("capsuleCloud.atlas", image->width, image->height, "rgba8unorm", head, texels);
  });
}

Result<std::string> capsule_words(const json& request) {
  return guarded("capsuleCloud.words", [&]() -> Result<std::string> {
    const json* found = member(request, "params");
    const json params = found ? *found : json();
    const capsule_cloud::WordList list = capsule_cloud::words_of(params::Get(params));
    const std::vector<std::string>& words = list.words;
    const json* order = member(params, "wordOrder");
    // Only the key uses this flag here; the table's rows follow list.words in either case.
    const bool sorted = order && order->is_string() && order->get_ref<const std::string&>() == "sorted";
    const std::vector<std::string> glyphs = capsule_cloud::glyphs_of(words);

    std::vector<std::vector<std::string>> chars;
    chars.reserve(words.size());
    // Starting at 1 keeps a row at least two texels wide, even without words.
    size_t max_len = 1;
    for (const std::string& w : words) {
      chars.push_back(capsule_cloud::chars_of(w));
      max_len = std::max(max_len, chars.back().size());
    }
    // One texel for the word itself, then one per character. Words of 3 and 5 characters give rows
    // of 6 texels, and the unused ones of the shorter word stay zero.
    const size_t texels = max_len + 1;
    std::vector<float> table(words.size() * texels * 4, 0.0f);

    const json* profile = member(params, "lookProfile");
    // Only the number 1 selects measuring; true or the text "1" keeps the fixed advances.
    const bool measured = profile && profile->is_number() && profile->get<double>() == 1;
    std::string family;
    double face_weight = 0;
    if (measured) std::tie(family, face_weight) = capsule_face(member(params, "fontStyle"));
    const json* scale_value = member(params, "__pixelScale");
    // A scale of 0 is replaced by 1 because it divides the height. Height 22 at scale 1 gives
    // 12.1, floored to a font size of 12.
    const double pixel_scale =
        scale_value && scale_value->is_number() && scale_value->get<double>() != 0 ? scale_value->get<double>() : 1;
    // The measuring size only sets the rounding of the em ratios; kept to
    // what a canvas font can take.
    const double font_px =
        std::clamp(std::floor(capsule_height(member(params, "capsuleHeight")) / pixel_scale * 0.55), 1.0, 4096.0);
    const std::string weight_text = face_weight == 0 ? "" : number_text(face_weight);
    const std::string shorthand = weight_text + " " + number_text(font_px) + "px " + family;

    std::optional<canvas::Canvas> cv;
    std::string font_key = "legacy";
    if (measured) {
      font_key = shorthand + ":true";
      // The canvas is only used for measuring, so one pixel is enough.
      auto made = canvas::Canvas::create(1, 1);
      if (!made.ok()) return made.error();
      cv.emplace(std::move(*made));
      cv->set_canvas_font(weight_text, family, font_px);
    }

    // Measuring every prefix of every word costs a shaping run per character;
    // past the budget a word is spaced by its characters measured alone.
    size_t prefix_budget = kMeasuredPrefixes;
    bool spaced_alone = false;
    // Advances of single characters, kept across words so that a repeated character is measured
    // once.
    std::map<std::string, double> alone;
    double min_width = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < words.size(); ++k) {
      const std::vector<std::string>& cs = chars[k];
      std::vector<double> advance(cs.size());
      // A word is measured by prefixes entirely or not at all. With 12 characters left, a word of
      // 20 is spaced alone, but a later word of 10 still fits the budget.
      if (measured && cs.size() <= prefix_budget) {
        prefix_budget -= cs.size();
        double before = 0;
        std::string prefix;
        for (size_t j = 0; j < cs.size(); ++j) {
          prefix += cs[j];
          auto m = cv->measure_words(prefix);
          if (!m.ok()) return m.error();
          const double p = m->width / font_px;
          // The difference between two prefix widths includes kerning with the characters before.
          // Prefixes of 0.7 and 1.3 em give advances 0.7 and 0.6, which add up to the width of the
          // whole word.
          advance[j] = p - before;
          before = p;
        }
      } else if (measured) {
        spaced_alone = true;
        for (size_t j = 0; j < cs.size(); ++j) {
          auto it = alone.find(cs[j]);
          if (it == alone.end()) {
            auto m = cv->measure_words(cs[j]);
            if (!m.ok()) return m.error();
            it = alone.emplace(cs[j], m->width / font_px).first;
          }
          advance[j] = it->second;
        }
      } else {
        for (size_t j = 0; j < cs.size(); ++j) advance[j] = wide(scalar_of(cs[j])) ? 1 : 0.6;
      }
      float* row = table.data() + k * texels * 4;
      double x = 0;
      for (size_t j = 0; j < cs.size(); ++j) {
        // The binary search needs glyphs in js_cmp order and containing every character of the
        // words; another order would give wrong indices without an error.
        const size_t glyph = static_cast<size_t>(
            std::lower_bound(glyphs.begin(), glyphs.end(), cs[j],
                             [](const std::string& a, const std::string& b) { return capsule_cloud::js_cmp(a, b) < 0; }) -
            glyphs.begin());
        float* t = row + (1 + j) * 4;
        t[0] = static_cast<float>(glyph);
        // The centre of the character, in em from the start of the word. Advances 0.6 and 1 give
        // centres 0.3 and 1.1 and a word width of 1.6. The fourth float stays 0.
        t[1] = static_cast<float>(x + advance[j] / 2);
        t[2] = static_cast<float>(advance[j]);
        x += advance[j];
      }
      row[0] = static_cast<float>(cs.size());
      row[1] = static_cast<float>(x);
      // Dividing by 2^32 maps the hash to a fraction; narrowing to float can round the largest
      // hashes up to exactly 1.
      row[2] = static_cast<float>(fnv1a_utf16(cs) / 4294967296.0);
      min_width = std::min(min_width, x);
    }
    // With no words the minimum is still infinite, so the advance of one narrow character stands
    // in.
    const double min_width_em = std::isfinite(min_width) ? min_width : 0.6;

    std::string key = font_key + ":" + (sorted ? "sorted" : "shuffle") + "\n";
    // The separator keeps the words "ab", "c" apart from "a", "bc", which would otherwise give the
    // same key.
    for (size_t k = 0; k < words.size(); ++k) key += (k ? "\x01" : "") + words[k];
    json head{{"count", words.size()}, {"key", key}, {"maxLen", max_len}, {"minWidthEm", min_width_em},
              {"texels", texels}};
    std::string note = list.note;
    if (spaced_alone)
      note += std::string(note.empty() ? "capsuleCloud" : ";") + " words past the first " +
              std::to_string(kMeasuredPrefixes) + " measured characters are spaced by single characters";
    if (!note.empty()) head["note"] = note;
    std::string bytes(table.size() * 4, '\0');
    std::memcpy(bytes.data(), table.data(), bytes.size());
    // Width is texels per word and height the number of words, matching the row order in which
    // table was filled.
    return host_part("capsuleCloud.words", static_cast<uint32_t>(texels), static_cast<uint32_t>(words.size()),
                     "rgba32float", head, bytes);
  });
}

}  // namespace qv::pictures
