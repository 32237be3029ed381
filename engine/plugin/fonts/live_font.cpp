/*
 * Picks the typeface that draws each character of a canvas font. The constructor resolves the
 * family list once, and typeface_for then walks that result for one code point at a time: emoji
 * first, then the listed families, then a fallback search that starts from the first resolved
 * family. Each choice also says whether bold has to be faked. The UTF-16 conversion stands apart
 * and uses none of this state.
 */
#include "plugin/fonts/live_font.h"

#include <algorithm>
#include <cmath>

#include "plugin/fonts/system_fonts.h"

namespace qv::canvas {
namespace {

// Code points whose default presentation is emoji (Emoji_Presentation).
constexpr CodeRange kEmoji[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FA7C},
    {0x1FA80, 0x1FA89}, {0x1FA8F, 0x1FAC6}, {0x1FACE, 0x1FADC}, {0x1FADF, 0x1FAE9}, {0x1FAF0, 0x1FAF8},
};
// Catches a range lost or added by accident; a deliberate change to the table has to change this
// count too.
static_assert(std::size(kEmoji) == 80);

}  // namespace

// Both ends of a range are included, so a single code point is written as a range with equal ends.
bool is_emoji_presentation(char32_t c) {
  for (const CodeRange& r : kEmoji) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    // The default for a byte that starts no complete sequence: one U+FFFD, and only that byte is
    // consumed. A text cut off after E2 82 therefore gives two of them.
    char32_t c = 0xFFFD;
    size_t n = 1;
    if (b < 0x80) {
      c = b;
    } else {
      // The lead byte's top bits give the length: 110 for two bytes, 1110 for three, 11110 for
      // four. Zero marks a stray continuation byte or an invalid lead.
      size_t len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
      if (len && i + len <= text.size()) {
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3
        // and 4.
        char32_t v = b & (0xFF >> (len + 1));
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
          auto cb = static_cast<unsigned char>(text[i + k]);
          if ((cb & 0xC0) != 0x80) ok = false;
          v = (v << 6) | (cb & 0x3F);
        }
        if (ok) {
          c = v;
          n = len;
        }
      }
    }
    if (c >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D and lower
      // ten bits DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += n;
  }
  return out;
}

LiveFont::LiveFont(const FontSpec& spec)
    : families_(spec.families), weight_(spec.weight), size_(spec.size), italic_(spec.italic) {
  // List order is kept because typeface_for takes the first family that has the glyph. Names that
  // do not resolve are skipped.
  for (const std::string& f : families_) {
    if (auto r = resolve_family(f, italic_, weight_)) resolved_.push_back(std::move(*r));
  }
  // Goes last, so it serves only characters that no listed family draws. If it fails to resolve as
  // well, resolved_ can be empty, and typeface_for allows for that.
  if (auto r = resolve_family("Times", italic_, weight_)) resolved_.push_back(std::move(*r));
}

Font LiveFont::font(const TypefaceRef& typeface, bool fake_bold, float size) const {
  return Font{typeface, size, fake_bold};
}

std::optional<FaceChoice> LiveFont::typeface_for(char32_t c) const {
  auto rows = studio_rows();
  auto system_choice = [&](const TypefaceRef& t) {
    // Bold is faked only when it is wanted and the face found is lighter: weight 700 on a 400 face
    // is faked, weight 500 is not.
    return FaceChoice{t, t->weight() < 600 && weight_ >= 600};
  };
  auto studio_choice = [&](const StudioFace& f) {
    return FaceChoice{f.typeface, rows[f.row].needs_fake_bold() && weight_ >= 600};
  };
  FontStyle style = style_of(weight_, italic_);

  // Comes before the family list, so a text font that happens to hold the character does not win
  // over the emoji face.
  if (is_emoji_presentation(c)) {
    if (TypefaceRef t = match_family_style("Apple Color Emoji", FontStyle{}); t && t->has_glyph(c)) {
      return system_choice(t);
    }
  }
  for (const Resolved& r : resolved_) {
    if (r.is_studio()) {
      for (const StudioFace& f : r.studio) {
        // Having the glyph is not enough for a studio face: its row must also serve the character.
        if (rows[f.row].serves(c) && f.typeface->has_glyph(c)) return studio_choice(f);
      }
    } else if (r.system && r.system->has_glyph(c)) {
      return system_choice(r.system);
    }
  }

  // Gives the first resolved face even though it lacks the glyph, so the caller still has
  // something to draw with. The answer is empty when no family resolved.
  auto last_resort = [&]() -> std::optional<FaceChoice> {
    if (resolved_.empty()) return std::nullopt;
    const Resolved& first = resolved_.front();
    if (first.is_studio()) return studio_choice(first.studio.front());
    if (first.system) return system_choice(first.system);
    return std::nullopt;
  };
  auto character_match = [&](const std::string& family) -> std::optional<FaceChoice> {
    TypefaceRef t = match_family_style_character(family, style, c);
    if (!t) return last_resort();
    // The matched face may differ in weight or slant from the request, so its family is asked
    // again for the wanted style. That face is used only if it too has the glyph.
    if (TypefaceRef own = match_family_style(t->family_name(), style); own && own->has_glyph(c)) {
      return system_choice(own);
    }
    return system_choice(t);
  };

  if (resolved_.empty()) return character_match("");
  const Resolved& first = resolved_.front();
  // Relies on the rule of Resolved that `system` is set when `studio` is empty.
  if (!first.is_studio()) return character_match(first.system->family_name());
  // The fallback family depends on a row, so one face must stand for the whole family: the first
  // that serves and holds the space, or else the front one.
  const StudioFace* base = &first.studio.front();
  for (const StudioFace& f : first.studio) {
    if (rows[f.row].serves(' ') && f.typeface->has_glyph(' ')) {
      base = &f;
      break;
    }
  }
  std::optional<std::string> family = fallback_family(base->row, c);
  if (!family) return last_resort();
  // The named fallback family is tried directly first; if it lacks the glyph, it becomes the
  // starting point of a character search.
  if (TypefaceRef t = match_family_style(*family, style); t && t->has_glyph(c)) return system_choice(t);
  return character_match(*family);
}

}  // namespace qv::canvas
