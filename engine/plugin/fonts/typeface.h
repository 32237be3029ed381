// Typeface: one font face (embedded bytes or a system font file) read with
// FreeType, with its variation position fixed when it is made. `Font` is a
// typeface at a size with or without synthetic emboldening: what text is
// shaped, measured and drawn with.
//
// Typefaces are shared (`std::shared_ptr`) between canvases on any thread;
// each guards its FreeType face with its own mutex. Sizes and returned
// geometry are pixels with y growing downwards; the origin is the pen
// position on the baseline.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugin/fonts/studio_table.h"
#include "plugin/outline/path.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace qv::canvas {

struct FontMetrics {
  float ascent = 0;   // negative: above the baseline
  float descent = 0;  // positive: below the baseline
};

constexpr uint32_t tag(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

class Typeface {
 public:
  // Embedded bytes (they must outlive the typeface); `coords` set axes of a
  // variable font (unknown axes are ignored). Null when FreeType refuses.
  static std::shared_ptr<Typeface> from_memory(std::span<const unsigned char> bytes,
                                               const std::vector<VariationSetting>& coords);
  // A system font; `family` is the name the font manager knows it by.
  static std::shared_ptr<Typeface> from_file(const std::string& path, int index, const std::string& family);
  ~Typeface();
  Typeface(const Typeface&) = delete;
  Typeface& operator=(const Typeface&) = delete;

  uint32_t unique_id() const { return id_; }
  const std::string& family_name() const { return family_; }
  int weight() const { return weight_; }  // OS/2 weight class, 400 without
  bool has_axis(uint32_t axis_tag) const;
  // (axis tag, design value) of every axis; empty for a static font.
  const std::vector<VariationSetting>& variation_position() const { return position_; }

  uint16_t glyph_id(char32_t c) const;
  bool has_glyph(char32_t c) const { return glyph_id(c) != 0; }
  // An sfnt table's bytes; none when missing or empty.
  std::optional<std::vector<uint8_t>> table(uint32_t table_tag) const;
  // Unhinted linear advance in pixels.
  float advance(uint16_t glyph, float size) const;
  // Unhinted outline in pixels; `embolden` grows it as synthetic bold does.
  Path glyph_path(uint16_t glyph, float size, bool embolden) const;
  FontMetrics metrics(float size) const;

 private:
  Typeface() = default;
  bool open(const unsigned char* data, size_t size, const char* path, int index,
            const std::vector<VariationSetting>& coords);

  mutable std::mutex mu_;
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
  uint32_t id_ = 0;
  std::string family_;
  int weight_ = 400;
  int upem_ = 1000;
  std::vector<VariationSetting> position_;
  std::vector<uint32_t> axes_;
  mutable std::unordered_map<uint16_t, float> advances_;  // font units
};

using TypefaceRef = std::shared_ptr<Typeface>;

struct Font {
  TypefaceRef typeface;
  float size = 12;
  bool embolden = false;
};

}  // namespace qv::canvas
