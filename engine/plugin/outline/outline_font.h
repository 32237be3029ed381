// Outline fonts: typefaces carried as glyph outlines (typeface JSON documents
// compressed with raw DEFLATE, embedded at build time) and drawn glyph by
// glyph as paths.
//
// Units: a font's coordinates are font units (y up); `em` font units make
// one em. Everything handed out is in em units with y growing downwards.
// `font` inflates and parses a set on first use, once per process, and keeps
// it until the process ends; the returned fonts are shared read-only, and a
// glyph's ink box is computed once under once-only initialisation.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/outline/path.h"

namespace qv::outlines {

struct Command {
  char letter = 'z';         // m, l, q, b or z
  std::vector<double> nums;  // 2, 2, 4, 6 or 0 numbers
};

struct InkBox {
  double min_x = 0, max_x = 0, min_y = 0, max_y = 0;  // em units, y down
};

struct Glyph {
  std::vector<Command> commands;
  double advance = 0;  // "ha", font units
  mutable std::once_flag ink_once;
  mutable std::optional<InkBox> ink;
};

class OutlineFont {
 public:
  std::map<std::string, std::unique_ptr<Glyph>> glyphs;  // by character text
  double em = 1388.888888888889;  // font units per em
  double ascender = 0;            // em units, positive up
  double descender = 0;           // em units, negative below the baseline

  // Advance of one character in em; falls back to "?" and to 0.28.
  double advance(std::string_view c) const;
  // Sum of the advances of each character of a UTF-8 text; no kerning.
  double text_width(std::string_view text) const;
  // Every character but U+0020 has a glyph of its own; "" is covered.
  bool covers(std::string_view text) const;
  // The glyph outline of c (or of "?") in em units, y down.
  std::optional<Path> path(std::string_view c) const;
  // Ink box of a whole text at pen positions of its advances.
  std::optional<InkBox> text_bounds(std::string_view text) const;
  // Ink box of one glyph, flattened at 2 font units, computed once.
  std::optional<InkBox> ink(const Glyph& glyph) const;

 private:
  const Glyph* find(std::string_view c) const;
  const Glyph* glyph_or_question(std::string_view c) const;
};

// The shared font of a slug of the embedded set (exact, case-sensitive), or
// null for an unknown slug or data that does not inflate or parse; a failed
// set stays failed for the process.
const OutlineFont* font(std::string_view slug);
// True when the slug names a row of the embedded set.
bool is_slug(std::string_view slug);
// The slugs of the embedded set, in row order.
std::vector<std::string_view> slugs();

std::optional<OutlineFont> parse_font(std::span<const uint8_t> json_bytes);
// Commands up to the first fault of the outline text.
std::vector<Command> parse_outline(std::string_view text);
// Polylines (x, y pairs in font units) of the commands; those with fewer than
// three points are dropped. Tolerance in font units, at least 0.0001.
std::vector<std::vector<double>> flatten(const std::vector<Command>& commands, double tolerance);

// Raw DEFLATE (no zlib or gzip header); none when the data is broken.
std::optional<std::vector<uint8_t>> inflate_raw(std::span<const uint8_t> data);

// Splits a UTF-8 text into its characters (one text per scalar value); bytes
// that are not UTF-8 are taken one at a time.
std::vector<std::string_view> characters(std::string_view text);

}  // namespace qv::outlines
