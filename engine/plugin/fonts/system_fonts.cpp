/*
 * Looks up system fonts through fontconfig by family and style, by a character they must draw, or
 * by the name of a fallback family. Each public function takes the manager's mutex, checks its own
 * cache, and only on a miss builds a pattern and queries fontconfig. Typefaces from both kinds of
 * match go through typeface_of, so one font file and index yields one shared typeface. Failed
 * lookups are cached as well, so an answer stays fixed for the life of the process.
 */
#include "plugin/fonts/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <tuple>

namespace qv::canvas {
namespace {

// The mutex guards all four maps and is held during the fontconfig calls too.
struct Manager {
  std::mutex mu;
  FcConfig* config = nullptr;
  std::map<std::pair<std::string, int>, TypefaceRef> faces;
  std::map<std::tuple<std::string, int, bool>, TypefaceRef> families;
  // Answers per (family, weight, italic, character); fontconfig sorts are slow.
  std::map<std::tuple<std::string, int, bool, char32_t>, TypefaceRef> characters;
  std::map<std::pair<std::string, char32_t>, std::optional<std::string>> fallbacks;
};

Manager& manager() {
  static Manager m;
  static std::once_flag once;
  std::call_once(once, [] { m.config = FcInitLoadConfigAndFonts(); });
  return m;
}

// Folds ASCII letters only; other bytes must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A pattern can list several family names, for example in different languages, so each is tried
// until fontconfig reports no more.
bool has_family(FcPattern* p, std::string_view family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (ascii_iequal(reinterpret_cast<const char*>(name), family)) return true;
  }
  return false;
}

bool has_char(FcPattern* p, char32_t c) {
  FcCharSet* set = nullptr;
  return FcPatternGetCharSet(p, FC_CHARSET, 0, &set) == FcResultMatch && FcCharSetHasChar(set, c);
}

// The caller must destroy the result. The temporary string supplies the terminating zero and may
// die after the call, because fontconfig keeps its own copy.
FcPattern* make_pattern(std::string_view family, FontStyle style) {
  FcPattern* p = FcPatternCreate();
  if (!family.empty()) FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(std::string(family).c_str()));
  // Fontconfig has its own weight scale, on which OpenType's 400 is 80.
  FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(style.weight));
  FcPatternAddInteger(p, FC_SLANT, style.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddInteger(p, FC_WIDTH, FC_WIDTH_NORMAL);
  return p;
}

// Caller holds the manager's mutex.
TypefaceRef typeface_of(Manager& m, FcPattern* p) {
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
  FcPatternGetInteger(p, FC_INDEX, 0, &index);
  // The index is part of the key because a font collection holds several faces in one file.
  auto key = std::make_pair(std::string(reinterpret_cast<const char*>(file)), index);
  auto it = m.faces.find(key);
  if (it != m.faces.end()) return it->second;
  FcChar8* family = nullptr;
  std::string name;
  if (FcPatternGetString(p, FC_FAMILY, 0, &family) == FcResultMatch) name = reinterpret_cast<const char*>(family);
  TypefaceRef t = Typeface::from_file(key.first, index, name);
  m.faces[key] = t;
  return t;
}

// Fonts that draw c, best first for the family and style.
template <class F>
void each_font_with(Manager& m, std::string_view family, FontStyle style, char32_t c, F&& take) {
  FcPattern* p = make_pattern(family, style);
  FcCharSet* set = FcCharSetCreate();
  FcCharSetAddChar(set, c);
  FcPatternAddCharSet(p, FC_CHARSET, set);
  FcConfigSubstitute(m.config, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  // FcFalse keeps fonts that add no new coverage. Sorting ranks fonts but does not drop those
  // lacking c, hence the has_char test below.
  FcFontSet* fonts = FcFontSort(m.config, p, FcFalse, nullptr, &result);
  if (fonts) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcPattern* f = FcFontRenderPrepare(m.config, p, fonts->fonts[i]);
      // The prepared pattern is destroyed right after this, so take must copy anything it wants to
      // keep. Returning true ends the search.
      bool done = f && has_char(fonts->fonts[i], c) && take(f);
      if (f) FcPatternDestroy(f);
      if (done) break;
    }
    FcFontSetDestroy(fonts);
  }
  FcCharSetDestroy(set);
  FcPatternDestroy(p);
}

}  // namespace

TypefaceRef match_family_style(std::string_view family, FontStyle style) {
  if (family.empty()) return nullptr;
  Manager& m = manager();
  std::lock_guard lock(m.mu);
  auto key = std::make_tuple(std::string(family), style.weight, style.italic);
  if (auto it = m.families.find(key); it != m.families.end()) return it->second;
  TypefaceRef out;
  FcPattern* p = make_pattern(family, style);
  FcConfigSubstitute(m.config, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  FcPattern* match = FcFontMatch(m.config, p, &result);
  // Fontconfig answers with its nearest font even when the family is not installed, so a match
  // under another name is rejected.
  if (match && has_family(match, family)) out = typeface_of(m, match);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(p);
  m.families[key] = out;
  return out;
}

TypefaceRef match_family_style_character(std::string_view family, FontStyle style, char32_t c) {
  Manager& m = manager();
  std::lock_guard lock(m.mu);
  auto key = std::make_tuple(std::string(family), style.weight, style.italic, c);
  if (auto it = m.characters.find(key); it != m.characters.end()) return it->second;
  TypefaceRef out;
  // The callback runs with the mutex held and must not call the public functions here, which would
  // lock it again. Returning false for a face that fails to load moves on to the next font.
  each_font_with(m, family, style, c, [&](FcPattern* f) {
    out = typeface_of(m, f);
    return out != nullptr;
  });
  m.characters[key] = out;
  return out;
}

std::optional<std::string> fallback_family_for(std::string_view family, char32_t c) {
  Manager& m = manager();
  std::lock_guard lock(m.mu);
  auto key = std::make_pair(std::string(family), c);
  if (auto it = m.fallbacks.find(key); it != m.fallbacks.end()) return it->second;
  std::optional<std::string> out;
  each_font_with(m, family, FontStyle{}, c, [&](FcPattern* f) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(f, FC_FAMILY, 0, &name) != FcResultMatch) return false;
    std::string s(reinterpret_cast<const char*>(name));
    // A name of 256 bytes or more is passed over and the next font is tried.
    if (s.size() >= 256) return false;
    out = s;
    return true;
  });
  m.fallbacks[key] = out;
  return out;
}

}  // namespace qv::canvas
