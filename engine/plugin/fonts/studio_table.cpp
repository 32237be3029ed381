/*
 * Holds the table of embedded studio faces and answers two questions about a row: whether it
 * serves a character and where its font bytes are. Family resolution finds rows by name, slant and
 * weight, then uses the character ranges to choose between subsets of one face. A row's index is
 * its identity elsewhere, as the key of the typeface cache and in tests, so inserting or moving
 * rows changes what existing numbers mean.
 */
#include "plugin/fonts/studio_table.h"

namespace qv::canvas {
namespace {

// Both ends of each range are inclusive. U+0304, U+0308 and U+0329 appear here and in the extended
// list, so either subset may serve those combining marks.
constexpr CodeRange kLatin[] = {
    {0x0000, 0x00FF}, {0x0131, 0x0131}, {0x0152, 0x0153}, {0x02BB, 0x02BC}, {0x02C6, 0x02C6},
    {0x02DA, 0x02DA}, {0x02DC, 0x02DC}, {0x0304, 0x0304}, {0x0308, 0x0308}, {0x0329, 0x0329},
    {0x2000, 0x206F}, {0x20AC, 0x20AC}, {0x2122, 0x2122}, {0x2191, 0x2191}, {0x2193, 0x2193},
    {0x2212, 0x2212}, {0x2215, 0x2215}, {0xFEFF, 0xFEFF}, {0xFFFD, 0xFFFD},
};

// Leaves gaps where the basic list takes over: the currency signs run 20A0..20AB and 20AD..20C0,
// so the euro at 20AC belongs to the latin row alone.
constexpr CodeRange kLatinExt[] = {
    {0x0100, 0x02BA}, {0x02BD, 0x02C5}, {0x02C7, 0x02CC}, {0x02CE, 0x02D7}, {0x02DD, 0x02FF},
    {0x0304, 0x0304}, {0x0308, 0x0308}, {0x0329, 0x0329}, {0x1D00, 0x1DBF}, {0x1E00, 0x1E9F},
    {0x1EF2, 0x1EFF}, {0x2020, 0x2020}, {0x20A0, 0x20AB}, {0x20AD, 0x20C0}, {0x2113, 0x2113},
    {0x2C60, 0x2C7F}, {0xA720, 0xA7FF},
};

// Martian Mono SemiExpanded.
constexpr VariationSetting kSemiExpanded[] = {{0x77647468 /* wdth */, 112.5f}};

// An empty span means no restriction, so a row using it accepts every character, whether or not
// its font has a glyph for it.
constexpr std::span<const CodeRange> kAll{};
constexpr std::span<const VariationSetting> kNoAxes{};

// Redaction is not published as a package; Tinos (a Times-style serif in
// regular, bold and italic) stands in for all four of its optical sizes.
constexpr StudioRow kRows[] = {
    {"JetBrains Mono", kLatinExt, "jetbrains-mono-latin-ext-wght-normal.woff2", 300, 700, false, kNoAxes},
    {"JetBrains Mono", kLatin, "jetbrains-mono-latin-wght-normal.woff2", 300, 700, false, kNoAxes},
    {"Space Mono", kLatinExt, "space-mono-latin-ext-700-normal.woff2", 700, 700, false, kNoAxes},
    {"Space Mono", kLatin, "space-mono-latin-700-normal.woff2", 700, 700, false, kNoAxes},
    {"Space Mono", kLatinExt, "space-mono-latin-ext-400-normal.woff2", 400, 400, false, kNoAxes},
    {"Space Mono", kLatin, "space-mono-latin-400-normal.woff2", 400, 400, false, kNoAxes},
    {"Plus Jakarta Sans", kLatinExt, "plus-jakarta-sans-latin-ext-wght-normal.woff2", 200, 800, false, kNoAxes},
    {"Plus Jakarta Sans", kLatin, "plus-jakarta-sans-latin-wght-normal.woff2", 200, 800, false, kNoAxes},
    {"Bricolage Grotesque", kLatinExt, "bricolage-grotesque-latin-ext-wght-normal.woff2", 300, 800, false, kNoAxes},
    {"Bricolage Grotesque", kLatin, "bricolage-grotesque-latin-wght-normal.woff2", 300, 800, false, kNoAxes},
    {"Redaction 20", kAll, "tinos-latin-400-normal.woff2", 400, 400, false, kNoAxes},
    {"Redaction 20", kAll, "tinos-latin-700-normal.woff2", 700, 700, false, kNoAxes},
    {"Redaction 20", kAll, "tinos-latin-400-italic.woff2", 400, 400, true, kNoAxes},
    {"Redaction 10", kAll, "tinos-latin-400-normal.woff2", 400, 400, false, kNoAxes},
    {"Redaction 10", kAll, "tinos-latin-700-normal.woff2", 700, 700, false, kNoAxes},
    {"Redaction 10", kAll, "tinos-latin-400-italic.woff2", 400, 400, true, kNoAxes},
    {"Redaction 50", kAll, "tinos-latin-400-normal.woff2", 400, 400, false, kNoAxes},
    {"Redaction 50", kAll, "tinos-latin-700-normal.woff2", 700, 700, false, kNoAxes},
    {"Redaction 50", kAll, "tinos-latin-400-italic.woff2", 400, 400, true, kNoAxes},
    {"Redaction 35", kAll, "tinos-latin-400-normal.woff2", 400, 400, false, kNoAxes},
    {"Redaction 35", kAll, "tinos-latin-700-normal.woff2", 700, 700, false, kNoAxes},
    {"Redaction 35", kAll, "tinos-latin-400-italic.woff2", 400, 400, true, kNoAxes},
    {"Inter Variable", kLatinExt, "inter-latin-ext-wght-normal.woff2", 100, 900, false, kNoAxes},
    {"Inter Variable", kLatin, "inter-latin-wght-normal.woff2", 100, 900, false, kNoAxes},
    {"Dadov Avezid Pixel", kAll, "press-start-2p-latin-400-normal.woff2", 400, 400, false, kNoAxes},
    {"Dadov Avezid Terminal", kAll, "vt323-latin-400-normal.woff2", 400, 400, false, kNoAxes},
    {"Dadov Avezid Plex", kAll, "ibm-plex-mono-latin-400-normal.woff2", 400, 400, false, kNoAxes},
    {"Dadov Avezid Martian", kAll, "martian-mono-latin-standard-normal.woff2", 400, 400, false, kSemiExpanded},
    {"Dadov Avezid Doto", kAll, "doto-latin-900-normal.woff", 800, 800, false, kNoAxes},
    {"Dadov Avezid Heavy", kAll, "archivo-black-latin-400-normal.woff2", 400, 400, false, kNoAxes},
    {"Dadov Avezid Serif", kAll, "instrument-serif-latin-400-normal.woff2", 400, 400, false, kNoAxes},
};

}  // namespace

// Looks at the declared ranges only and never opens the font. The ranges are scanned one by one,
// so their order does not affect the answer.
bool StudioRow::serves(char32_t c) const {
  if (ranges.empty()) return true;
  for (const CodeRange& r : ranges) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

// Finds the file by exact name. The span points straight at the embedded data, with no copy made,
// and rows that name the same file, as the Redaction families do, get the same bytes. A name with
// no match gives an empty span.
std::span<const unsigned char> StudioRow::bytes() const {
  for (size_t i = 0; i < studio_files_count; ++i) {
    if (studio_files[i].name == file) return {studio_files[i].data, studio_files[i].size};
  }
  return {};
}

// The table is a constant with static storage, so the span and references to its rows stay valid
// for the whole run.
std::span<const StudioRow> studio_rows() { return kRows; }

}  // namespace qv::canvas
