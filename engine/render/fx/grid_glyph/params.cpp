/*
 * Turns the parameter set into the uniform block in one pass. Each value is read by key with a
 * fallback, then floored or clamped, and stored in a lane of a four-vector; mode names become
 * numbers on the way. The pixel scale is read first because the floors of cell and stroke depend
 * on it.
 */
#include "render/fx/grid_glyph/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::grid_glyph {

namespace {

constexpr std::array<std::string_view, 5> palette_fallbacks = {"#0d0d0d", "#1f3fff", "#ff2d2d", "#ffd400", "#0db04b"};

using reading::number_or;

using reading::flag;

// Gives an empty view for an absent or non-text value, which the mode functions here turn into
// their "anything else" code. The view points into the parameter's own string, so it must not
// outlive `params`.
std::string_view text_of(const params::Get& params, params::Key k) {
  const nlohmann::json* v = params.at(k);
  if (!v || !v->is_string()) return {};
  return v->get_ref<const std::string&>();
}

// The alpha always comes from the caller; the fourth component of the parsed colour is not used.
blocks::V4 color(const nlohmann::json* value, std::string_view fallback, double alpha) {
  const glyphs::LinearRgba c = glyphs::ink_color_or(value, fallback);
  return {c[0], c[1], c[2], alpha};
}

}  // namespace

// The index in `names` is the code, so reordering the list changes the block. The match is exact,
// case included, and the miss is -1 because 0 already means "subject".
double mask_mode_code(std::string_view t) {
  constexpr std::array<std::string_view, 7> names = {"subject",  "highlights", "shadows", "midtones",
                                                     "colorful", "edges",      "details"};
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == t) return static_cast<double>(i);
  return -1;
}

double anim_mode_code(std::string_view t) {
  constexpr std::array<std::string_view, 5> names = {"none", "pulse", "shift", "morph", "combo"};
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == t) return static_cast<double>(i);
  return 0;
}

blocks::GridGlyphParams pack(const params::Get& params, Size output, double time_s, double needs_edge) {
  const double ps = motion::pixel_scale_of(params);
  const double transparent = flag(params, key("transparent"));
  blocks::GridGlyphParams p;
  p.size = {static_cast<double>(output.width), static_cast<double>(output.height), time_s, needs_edge};
  double gamma = number_or(params, key("gamma"), 1);
  // Only 0 is replaced; any other finite gamma passes unchanged.
  if (gamma == 0) gamma = 1;
  p.tone = {number_or(params, key("commonBrightness"), 0), number_or(params, key("commonContrast"), 0), gamma,
            transparent};
  // With `cellSize` -5 at pixel scale 2 the cell is max(-5, 8) = 8, and `canvasCell` below becomes
  // 8 / 2 = 4.
  const double cell = std::max(number_or(params, key("cellSize"), 16), 4 * ps);
  p.glyph0 = {cell, std::max(number_or(params, key("strokeWidth"), 1.5), 0.5 * ps),
              std::max(number_or(params, key("spacing"), 0), 0.0), number_or(params, key("shadowThreshold"), 0.1)};
  p.glyph1 = {number_or(params, key("highlightThreshold"), 0.85), number_or(params, key("brightness"), 0),
              number_or(params, key("contrast"), 0) * 100, flag(params, key("invert"))};
  p.mask0 = {mask_mode_code(text_of(params, key("maskMode"))), number_or(params, key("maskThreshold"), 0.15),
             flag(params, key("maskInvert")), flag(params, key("paletteMode"))};
  p.anim = {anim_mode_code(text_of(params, key("animMode"))),
            std::clamp(number_or(params, key("animSpeed"), 1.2), 0.0, 8.0),
            std::clamp(number_or(params, key("animAmount"), 0.6), 0.0, 1.5), number_or(params, key("animSeed"), 37)};

  const nlohmann::json* palette = params.at(key("palette"));
  std::array<blocks::V4, 5> pal;
  for (size_t i = 0; i < 5; ++i) {
    const nlohmann::json* entry = nullptr;
    // An entry that is missing or not text leaves `entry` null, and the slot takes the fallback of
    // its own index: {5, "#ffffff"} changes slot 1 only.
    if (palette && palette->is_array() && i < palette->size() && (*palette)[i].is_string()) entry = &(*palette)[i];
    pal[i] = color(entry, palette_fallbacks[i], 1);
  }
  p.palette0 = pal[0], p.palette1 = pal[1], p.palette2 = pal[2], p.palette3 = pal[3], p.palette4 = pal[4];

  p.fg = color(params.at(key("foreground")), "#ffb000", 1);
  // `transparent` changes only the fallback: an opacity that is given wins, even on a transparent
  // plate.
  const double opacity = std::clamp(number_or(params, key("backgroundOpacity"), transparent > 0 ? 0 : 1), 0.0, 1.0);
  p.bg = color(params.at(key("background")), "#150a00", opacity);
  p.signal0 = {std::max(number_or(params, key("maskSoftness"), 0), 0.0),
               glyphs::color_mode_code(text_of(params, key("colorMode"))),
               std::clamp(number_or(params, key("emissiveGain"), 1), 0.0, 64.0), ps};
  const nlohmann::json* profile = params.at(key("lookProfile"));
  // Stricter than the flags: the text "1" and the value true both give 0.
  p.profile = {profile && profile->is_number() && profile->get<double>() == 1 ? 1.0 : 0.0, 0, 0, 0};
  p.canvasCell = cell / ps;
  // The same for every input.
  p.loops = {8, 4, 4, 2};
  return p;
}

}  // namespace qv::fx::grid_glyph
