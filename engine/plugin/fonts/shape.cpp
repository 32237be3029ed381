// Shaping one line: faces per character, bidirectional levels (ICU), runs
// of one level, word and face in visual order, each shaped with HarfBuzz on
// the face's OpenType tables with advances from our typefaces.
#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubidi.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

#include "plugin/fonts/live_font.h"

namespace qv::canvas {
namespace hb {

struct GlyphRecord {
  // Counted in UTF-16 units from the item's context_start, because the buffer's text begins there.
  uint32_t cluster = 0;
  float x_advance = 0, x_offset = 0, y_offset = 0;  // pixels, y down
  uint16_t glyph = 0;
};

// Indices are absolute positions in the whole text. Only start and length are shaped; the context
// around them lets HarfBuzz see neighbouring letters, which matters for joining scripts.
struct Item {
  size_t context_start, context_end, start, length;  // UTF-16 units
};

namespace {

// HarfBuzz calls this for each table it needs. Tag 0 asks for the whole font file, which is not
// offered. The blob duplicates the bytes because data goes out of scope on return.
hb_blob_t* reference_table(hb_face_t*, hb_tag_t table_tag, void* user_data) {
  if (table_tag == 0) return nullptr;
  auto* typeface = static_cast<TypefaceRef*>(user_data);
  auto data = (*typeface)->table(table_tag);
  if (!data || data->empty()) return nullptr;
  return hb_blob_create(reinterpret_cast<const char*>(data->data()), static_cast<unsigned>(data->size()),
                        HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr);
}

void drop_typeface(void* user_data) { delete static_cast<TypefaceRef*>(user_data); }

// Converting NaN or an out-of-range double to an integer is undefined, so both are dealt with
// before the cast.
hb_position_t clamp_fixed(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<hb_position_t>(std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

hb_position_t h_advance(hb_font_t*, void* font_data, hb_codepoint_t glyph, void*) {
  auto* font = static_cast<Font*>(font_data);
  // Our fonts use subpixel positioning: advances keep their fractions.
  double w = font->typeface->advance(static_cast<uint16_t>(glyph), font->size);
  // Positions are 16.16 fixed point: an advance of 10.5 pixels becomes 688128, and shape() divides
  // by 65536 to get it back.
  return clamp_fixed(w * 65536.0);
}

void drop_font(void* font_data) { delete static_cast<Font*>(font_data); }

// Built once, made immutable and shared by every font for the life of the process. Only the
// horizontal advance is replaced; other queries pass from the sub-font to its parent, which reads
// the OpenType tables.
hb_font_funcs_t* funcs() {
  static hb_font_funcs_t* table = [] {
    hb_font_funcs_t* f = hb_font_funcs_create();
    hb_font_funcs_set_glyph_h_advance_func(f, h_advance, nullptr, nullptr);
    hb_font_funcs_make_immutable(f);
    return f;
  }();
  return table;
}

}  // namespace

std::vector<GlyphRecord> shape(const Font& font, const std::u16string& text, const std::vector<Item>& items,
                               bool rtl) {
  // The face owns this heap copy of the reference and frees it through drop_typeface, so the
  // typeface outlives every table request.
  hb_face_t* face = hb_face_create_for_tables(reference_table, new TypefaceRef(font.typeface), drop_typeface);
  hb_font_t* parent = hb_font_create(face);
  hb_ot_font_set_funcs(parent);
  hb_font_t* sub = hb_font_create_sub_font(parent);
  hb_font_set_funcs(sub, funcs(), new Font(font), drop_font);
  // With the scale at size times 65536, the shaper's results are already 16.16 pixels. Size 16
  // gives 1048576.
  hb_position_t scale = clamp_fixed(std::trunc(static_cast<double>(font.size) * 65536.0));
  hb_font_set_scale(sub, scale, scale);
  // This call expects points, not pixels: 16 pixels become 12 points.
  hb_font_set_ptem(sub, font.size / 1.3333334f);
  const auto& position = font.typeface->variation_position();
  if (!position.empty()) {
    std::vector<hb_variation_t> vars;
    for (const auto& v : position) vars.push_back({v.tag, v.value});
    // Gives the shaper the same axis values as the typeface, so that positioning rules which vary
    // with weight agree with the advances.
    hb_font_set_variations(sub, vars.data(), static_cast<unsigned>(vars.size()));
  }
  std::vector<GlyphRecord> out;
  hb_buffer_t* buf = hb_buffer_create();
  for (const Item& item : items) {
    hb_buffer_clear_contents(buf);
    // The text pointer starts at the context, so the offset is relative to it. A context of 4..9
    // with an item at 6 of length 2 passes 5 units, offset 2 and length 2.
    hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(text.data()) + item.context_start,
                        static_cast<int>(item.context_end - item.context_start),
                        static_cast<unsigned>(item.start - item.context_start), static_cast<int>(item.length));
    hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // Fills in only what is still unset, here script and language, so the direction set just
    // before it survives.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(sub, buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    for (unsigned i = 0; i < n; ++i) {
      // HarfBuzz's y axis points up and ours points down, hence the sign change.
      out.push_back({info[i].cluster, pos[i].x_advance / 65536.0f, pos[i].x_offset / 65536.0f,
                     -pos[i].y_offset / 65536.0f, static_cast<uint16_t>(info[i].codepoint)});
    }
  }
  hb_buffer_destroy(buf);
  hb_font_destroy(sub);
  hb_font_destroy(parent);
  hb_face_destroy(face);
  return out;
}

}  // namespace hb

namespace {

// Besides combining marks this covers the zero-width joiners and variation selectors. Giving one
// of them another face would split the cluster it belongs to.
bool is_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0x200C && c <= 0x200D) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x064B && c <= 0x065F) ||
         c == 0x0670;
}

// A cheap filter for right-to-left scripts and explicit direction controls. A match that was not
// needed costs one ICU pass, while a missed character would leave left-to-right text in logical
// order.
bool needs_bidi(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

struct Unit {
  // Points into the choices vector in LiveFont::shape; null means no face was found.
  const FaceChoice* face = nullptr;
  uint8_t level = 0;
  size_t word_start = 0, word_end = 0;
};

struct LevelRun {
  size_t start, end;
  uint8_t level;
};

// A stretch of one word within one level run that uses a single face. Its context is the word
// clipped to that run.
struct SubRun {
  const FaceChoice* face;
  bool rtl;
  size_t context_start, context_end, start, length;
};

// Levels from ICU's bidirectional algorithm; unchanged when ICU refuses.
void bidi_levels(const std::u16string& text, uint8_t base, std::vector<Unit>& units) {
  UErrorCode err = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(text.size()), 0, &err);
  if (U_FAILURE(err) || !bidi) return;
  ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                static_cast<UBiDiLevel>(base), nullptr, &err);
  if (U_SUCCESS(err)) {
    int32_t pos = 0;
    while (pos < static_cast<int32_t>(text.size())) {
      int32_t limit = pos;
      UBiDiLevel level = 0;
      ubidi_getLogicalRun(bidi, pos, &limit, &level);
      // A run that does not advance would loop forever.
      if (limit <= pos) break;
      for (int32_t i = pos; i < limit; ++i) units[i].level = level;
      pos = limit;
    }
  }
  ubidi_close(bidi);
}

// Both pointers must be non-null. Fake bold counts as a difference because it is part of the font
// built for a run.
bool same_face(const FaceChoice* a, const FaceChoice* b) {
  return a->typeface->unique_id() == b->typeface->unique_id() && a->fake_bold == b->fake_bold;
}

}  // namespace

// Works from logical to visual order: choose faces, assign levels, mark words, reorder, shape,
// then place glyphs. The direction is the paragraph's base level, 0 for left to right and 1 for
// right to left.
ShapedText LiveFont::shape(std::string_view text, uint8_t direction) const {
  ShapedText out;
  std::u16string u = to_utf16(text);
  const size_t n = u.size();
  if (n == 0) return out;

  // Faces per character; marks keep the face of their base.
  std::vector<std::optional<FaceChoice>> choices;
  // Units keep pointers into this vector, so it must never reallocate. At most one entry is added
  // per UTF-16 unit, which makes n enough.
  choices.reserve(n);
  std::vector<Unit> units(n);
  bool bidi_chars = false;
  const FaceChoice* last = nullptr;
  for (size_t i = 0; i < n;) {
    char32_t c = u[i];
    size_t len = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone surrogate skips this branch and
      // is looked up as it stands.
      c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      len = 2;
    }
    bidi_chars = bidi_chars || needs_bidi(c);
    const FaceChoice* face = nullptr;
    // A mark with no earlier face, such as one at the start of the text, is looked up like any
    // other character.
    if (is_mark(c) && last) {
      face = last;
    } else {
      choices.push_back(typeface_for(c));
      if (choices.back()) face = &*choices.back();
    }
    if (face) last = face;
    for (size_t k = 0; k < len; ++k) units[i + k].face = face;
    i += len;
  }

  for (Unit& unit : units) unit.level = direction;
  // Plain left-to-right text skips ICU, since every level would be 0 anyway.
  if (direction != 0 || bidi_chars) bidi_levels(u, direction, units);

  std::vector<LevelRun> runs;
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && units[j].level == units[i].level) ++j;
    runs.push_back({i, j, units[i].level});
    i = j;
  }

  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    // Tab, space and zero-width space each form a word of their own, so "a b" splits into 0..1,
    // 1..2 and 2..3. Shaping stops at these borders, and so does kerning.
    auto single = [](char16_t c) { return c == 0x09 || c == 0x20 || c == 0x200B; };
    if (!single(u[i])) {
      while (j < n && !single(u[j])) ++j;
    }
    for (size_t k = i; k < j; ++k) {
      units[k].word_start = i;
      units[k].word_end = j;
    }
    i = j;
  }

  // Rule L2: reverse runs from the highest level down to the lowest odd one.
  uint8_t highest = 0, lowest = 255;
  for (const LevelRun& r : runs) {
    highest = std::max(highest, r.level);
    lowest = std::min(lowest, r.level);
  }
  // Reversal stops at the lowest odd level. If everything is level 0 this becomes 1 and the loop
  // below does not run; levels 1, 2, 1 reverse the middle run alone, then all three.
  if (lowest % 2 == 0) ++lowest;
  for (int level = highest; level >= lowest; --level) {
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + static_cast<long>(i), runs.begin() + static_cast<long>(j));
      i = j;
    }
  }

  std::vector<SubRun> line;
  for (const LevelRun& r : runs) {
    bool rtl = r.level % 2 == 1;
    std::vector<std::vector<SubRun>> words;
    size_t i = r.start;
    while (i < r.end) {
      // A word can straddle a level change, so only its part inside this run is taken.
      size_t cs = std::max(units[i].word_start, r.start), ce = std::min(units[i].word_end, r.end);
      std::vector<SubRun> word;
      for (size_t k = cs; k < ce;) {
        // Characters without a face are dropped: they produce no glyph and take no width.
        if (!units[k].face) {
          ++k;
          continue;
        }
        size_t e = k + 1;
        while (e < ce && units[e].face && same_face(units[e].face, units[k].face)) ++e;
        word.push_back({units[k].face, rtl, cs, ce, k, e - k});
        k = e;
      }
      // Only the order of pieces is reversed here, and that of words below. HarfBuzz itself
      // returns the glyphs of a right-to-left piece in visual order.
      if (rtl && word.size() >= 2) std::reverse(word.begin(), word.end());
      words.push_back(std::move(word));
      i = ce;
    }
    if (rtl && words.size() >= 2) std::reverse(words.begin(), words.end());
    for (auto& w : words) line.insert(line.end(), w.begin(), w.end());
  }

  float pen = 0;
  for (size_t i = 0; i < line.size();) {
    size_t j = i + 1;
    while (j < line.size() && same_face(line[j].face, line[i].face) && line[j].rtl == line[i].rtl) ++j;
    // Neighbouring pieces with the same face and direction become one run but stay separate items,
    // so "A V" gives one run shaped as three words.
    std::vector<hb::Item> items;
    for (size_t k = i; k < j; ++k) {
      items.push_back({line[k].context_start, line[k].context_end, line[k].start, line[k].length});
    }
    ShapedRun run;
    run.font = font(line[i].face->typeface, line[i].face->fake_bold, size_);
    for (const hb::GlyphRecord& g : hb::shape(run.font, u, items, line[i].rtl)) {
      run.glyphs.push_back(g.glyph);
      // The pen is never reset between runs, so x positions count from the start of the line.
      run.positions.push_back(pen + g.x_offset);
      run.positions.push_back(g.y_offset);
      pen += g.x_advance;
    }
    if (!run.glyphs.empty()) out.runs.push_back(std::move(run));
    i = j;
  }
  out.width = pen;
  return out;
}

}  // namespace qv::canvas
