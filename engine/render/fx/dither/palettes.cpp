/*
 * Turns a machine's hex colours into the rows and texels of a palette. `palette_block` looks the
 * name up, converts the colours, sorts them for some mixes, then pads to 16 rows.
 * `palette_pairs_of` and `palette_texels` work from its result, and pair indices mean rows of that
 * block, so they fit only the row order of its mix. The tables are built once, on first use, and
 * stay constant.
 */
#include "render/fx/dither/palettes.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>

#include "render/js/js.h"

namespace qv::fx::dither {

namespace {

struct Table {
  std::string_view name;
  std::vector<std::string_view> colors;
  // Index where group 1 starts: zx puts colours 0 to 7 in group 0 and 8 to 15 in group 1.
  size_t first_group1 = 0;  // 0: one group
};

const std::vector<Table>& tables() {
  static const std::vector<Table> t = {
      {"gameboy", {"#0F380F", "#306230", "#8BAC0F", "#9BBC0F"}},
      {"pico8",
       {"#000000", "#1D2B53", "#7E2553", "#008751", "#AB5236", "#5F574F", "#C2C3C7", "#FFF1E8", "#FF004D", "#FFA300",
        "#FFEC27", "#00E436", "#29ADFF", "#83769C", "#FF77A8", "#FFCCAA"}},
      {"bbc", {"#000000", "#FF0000", "#00FF00", "#FFFF00", "#0000FF", "#FF00FF", "#00FFFF", "#FFFFFF"}},
      {"cga", {"#000000", "#55FFFF", "#FF55FF", "#FFFFFF"}},
      {"zx",
       {"#000000", "#0000D7", "#D70000", "#D700D7", "#00D700", "#00D7D7", "#D7D700", "#D7D7D7", "#000000", "#0000FF",
        "#FF0000", "#FF00FF", "#00FF00", "#00FFFF", "#FFFF00", "#FFFFFF"},
       8},
      {"c64",
       {"#000000", "#FFFFFF", "#68372B", "#70A4B2", "#6F3D86", "#588D43", "#352879", "#B8C76F", "#6F4F25", "#433900",
        "#9A6759", "#444444", "#6C6C6C", "#9AD284", "#6C5EB5", "#959595"}},
      {"vboy", {"#000000", "#5C0000", "#AA0000", "#FF0000"}},
  };
  return t;
}

// Rounds to f32 but stays a double, so values computed here equal the ones a float texture holds.
double f32(double v) { return static_cast<double>(static_cast<float>(v)); }

}  // namespace

std::optional<PaletteBlock> palette_block(const nlohmann::json* value, double mix) {
  if (!value || !value->is_string()) return std::nullopt;
  const std::string& name = value->get_ref<const std::string&>();
  const auto t = std::find_if(tables().begin(), tables().end(), [&](const Table& x) { return x.name == name; });
  if (t == tables().end()) return std::nullopt;

  struct Entry {
    std::array<double, 3> rgb;
    double lum, group;
    size_t number;
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < t->colors.size(); ++i) {
    const nlohmann::json hex = std::string(t->colors[i]);
    const std::array<double, 3> c = js::hex_to_linear(&hex).value_or(std::array<double, 3>{0, 0, 0});
    // Luminance comes from the unrounded channels; the OKLab rows below start from the rounded
    // ones.
    const double lum = f32(0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]);
    const double group = t->first_group1 && i >= t->first_group1 ? 1 : 0;
    entries.push_back({{f32(c[0]), f32(c[1]), f32(c[2])}, lum, group, i});
  }
  // The table position breaks ties: zx has black at 0 and 8, and they keep that order.
  if (mix == 0 || mix == 4)
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.lum < b.lum || (a.lum == b.lum && a.number < b.number);
    });

  PaletteBlock b;
  b.count = static_cast<int>(entries.size());
  for (size_t i = 0; i < 16; ++i) {
    // A four-colour palette fills rows 4 to 15 with row 3, so every row holds a real colour.
    const Entry& e = entries[std::min(i, entries.size() - 1)];
    const auto [r, g, bl] = e.rgb;
    b.color[i] = {r, g, bl, e.group};
    const double l = std::cbrt(f32(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * bl));
    const double m = std::cbrt(f32(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * bl));
    const double s = std::cbrt(f32(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * bl));
    b.lab[i] = {f32(0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s),
                f32(1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s),
                f32(0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s), e.lum};
  }
  // Scans all entries because outside mixes 0 and 4 the brightest may sit anywhere: row 7 for
  // pico8.
  for (const Entry& e : entries) b.brightest = std::max(b.brightest, e.lum);
  return b;
}

std::string palette_key(const std::string& palette, double mix) {
  std::string code = nlohmann::json(mix).dump();
  // A whole f64 prints as "3.0", which becomes "3"; a fraction such as 2.5 keeps its digits.
  if (code.size() > 2 && code.ends_with(".0")) code.resize(code.size() - 2);
  return palette + "|" + code;
}

std::vector<std::array<int, 2>> palette_pairs_of(const PaletteBlock& b) {
  std::vector<std::array<int, 2>> pairs;
  // Stops at the count so the padding rows form no pairs. Each colour also pairs with itself: n
  // colours in one group give n(n+1)/2, so 4 give 10, and zx gives 36 + 36 = 72.
  for (int i = 0; i < b.count; ++i)
    for (int j = i; j < b.count; ++j)
      if (b.color[static_cast<size_t>(i)][3] == b.color[static_cast<size_t>(j)][3]) pairs.push_back({i, j});
  return pairs;
}

std::vector<float> palette_texels(const PaletteBlock& b) {
  std::vector<float> out;
  for (const auto& row : {b.color, b.lab})
    for (const auto& texel : row)
      for (double v : texel) out.push_back(static_cast<float>(v));
  return out;
}

std::vector<float> pair_texels(const std::vector<std::array<int, 2>>& pairs) {
  std::vector<float> out;
  for (const auto& p : pairs) out.insert(out.end(), {static_cast<float>(p[0]), static_cast<float>(p[1]), 0, 0});
  return out;
}

}  // namespace qv::fx::dither
