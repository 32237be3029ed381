// The studio font table: the embedded faces that font families resolve to
// before the system's fonts. Rows keep their order; the latin and latin-ext
// rows of one face sit side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "plugin/fonts/blob.h"

namespace qv::canvas {

struct CodeRange {
  char32_t first, last;  // inclusive
};

struct VariationSetting {
  uint32_t tag;  // e.g. 'wdth'
  float value;
};

struct StudioRow {
  std::string_view family;
  std::span<const CodeRange> ranges;  // empty: every character the font has
  std::string_view file;              // embedded file name
  float least_weight, greatest_weight;
  bool italic;
  std::span<const VariationSetting> fixed_axes;  // axes other than wght

  bool has_ranges() const { return !ranges.empty(); }
  bool serves(char32_t c) const;
  bool needs_fake_bold() const { return greatest_weight < 600; }
  bool starts_at_or_below_500() const { return least_weight <= 500; }
  std::span<const unsigned char> bytes() const;  // empty when not embedded
};

std::span<const StudioRow> studio_rows();

// Generated: the embedded studio font files.
extern const Blob studio_files[];
extern const std::size_t studio_files_count;

}  // namespace qv::canvas
