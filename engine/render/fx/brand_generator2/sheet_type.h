// The sheet's own type as glyph runs: corner, header or title-block text,
// the live data line and the rulers' numbers and letters; and the measure of
// the title block. Pure over the face tables; any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "render/fx/brand_generator2/faces.h"
#include "render/fx/brand_generator2/sites.h"

namespace qv::fx::brand_generator2 {

inline constexpr size_t kMaxRuns = 512;

// One drawn glyph: centre x, y (document px), glyph, size, alpha, ink (0),
// digit slot (-1 or 0..5), 0.
struct GlyphRun {
  double x, y, glyph, size, alpha, ink, slot, zero;
};

using GlyphTable = std::map<char32_t, double>;
GlyphTable glyph_table(std::u32string_view chars);

struct Slots {
  bool on = false;
  size_t first = 0, second = 0;
};

enum Align { kLeft = 0, kRight = 1, kCentre = 2 };

// Appends a run per drawn glyph of `text`; the text's width, or the first
// missing advance.
Result<double> push_run(double x, double y, std::vector<GlyphRun>& runs, const GlyphTable& table, const Faces& faces,
                        const std::string& face, std::u32string_view text, double size, double alpha,
                        double tracking, Align align, Slots slots);

// The title block's lines: the truthy, non-blank corner texts, cased, then
// the data text when "dataLine" is truthy.
std::vector<std::string> title_lines(const params::Get& values, const std::string& frame_text);

struct Block {
  double x, y, w, h;
};

// The title block in the inner frame's bottom right corner.
Result<Block> measure_title_block(const params::Get& values, const P2& p, const Faces& faces, const SheetFrame& sheet,
                                  double m, const std::string& frame_text);

struct SheetRuns {
  std::vector<GlyphRun> label;  // label face
  std::vector<GlyphRun> type;   // type face
};

Result<SheetRuns> brand2_runs(const params::Get& values, const P2& p, const Faces& faces, const SheetFrame& sheet,
                              double m, const Glyphs& glyphs);

}  // namespace qv::fx::brand_generator2
