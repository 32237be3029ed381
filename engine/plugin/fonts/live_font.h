// Font resolution: CSS families to studio rows and system typefaces, the
// face that draws each character, and the shaping of one line of text.
//
// Process-wide: the studio typeface cache (one mutex, made on first use) and
// the system font manager of system_fonts.h; nothing else is shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plugin/fonts/font_spec.h"
#include "plugin/fonts/studio_table.h"
#include "plugin/fonts/typeface.h"

namespace qv::canvas {

struct StudioFace {
  int row;
  TypefaceRef typeface;
};

// One resolved family: studio faces (in row order) or one system typeface.
struct Resolved {
  std::vector<StudioFace> studio;
  TypefaceRef system;  // set when `studio` is empty
  bool is_studio() const { return !studio.empty(); }
};

struct FaceChoice {
  TypefaceRef typeface;
  bool fake_bold = false;
};

// Rows of the studio table that serve the family (ignoring ASCII case), the
// italic flag and the weight, by CSS font-weight matching.
std::vector<int> studio_faces(std::string_view name, bool italic, float weight);
// The row's typeface at the weight clamped into the row's range (variable
// fonts set "wght"); made once per (row, clamped weight).
TypefaceRef studio_typeface(int row, float weight);
std::optional<Resolved> resolve_family(std::string_view name, bool italic, float weight);
// The family of a system face that draws c after the row's font.
std::optional<std::string> fallback_family(int row, char32_t c);

struct ShapedRun {
  Font font;
  std::vector<uint16_t> glyphs;
  std::vector<float> positions;  // x, y per glyph from the line start, y down
};

struct ShapedText {
  std::vector<ShapedRun> runs;  // visual order, left to right
  float width = 0;
};

class LiveFont {
 public:
  explicit LiveFont(const FontSpec& spec);

  const std::vector<std::string>& families() const { return families_; }
  float weight() const { return weight_; }
  float size() const { return size_; }
  bool italic() const { return italic_; }
  const std::vector<Resolved>& resolved() const { return resolved_; }

  std::optional<FaceChoice> typeface_for(char32_t c) const;
  Font font(const TypefaceRef& typeface, bool fake_bold, float size) const;
  // One line: direction 0 left-to-right, 1 right-to-left.
  ShapedText shape(std::string_view text, uint8_t direction) const;

 private:
  std::vector<std::string> families_;
  float weight_;
  float size_;
  bool italic_;
  std::vector<Resolved> resolved_;
};

bool is_emoji_presentation(char32_t c);
// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::u16string to_utf16(std::string_view text);

}  // namespace qv::canvas
