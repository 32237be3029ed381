/*
 * Packs a step's parameters into the uniform block the poster's programs read. Lists go through
 * the pattern library, colours become linear RGB, and the loop clock gives a breathing phase that
 * completes whole cycles per loop. Numbers are limited here where a bad value would break the grid
 * or the tile repeat, while other values pass through as read. The scale-1 block is then a field
 * by field copy of the canvas one.
 */
#include "render/fx/pixel_poster/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "render/fx/pixel_poster/library.h"
#include "render/js/js.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::pixel_poster {

namespace {

using reading::number_or;

const std::vector<std::string> default_palette{"#20301a", "#4a7a2e", "#e8e2a8", "#f0a488", "#f2c6d6", "#5a2f6e"};

using reading::flag;

// The cast matters: passing a negative char to isxdigit is undefined behaviour.
bool hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The sRGB transfer curve from a 0 to 255 byte to linear light: 255 gives 1, and bytes up to 10
// fall on the straight part near black.
double decode(double c) {
  const double v = c / 255;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

blocks::V4 v4(std::array<double, 3> c, double w) { return {c[0], c[1], c[2], w}; }

}  // namespace

std::array<double, 3> hex_to_linear_rgb(const nlohmann::json* value, std::array<double, 3> fallback) {
  if (!value || !value->is_string()) return fallback;
  std::string_view s = value->get_ref<const std::string&>();
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  std::string hex;
  if (s.size() == 3) {
    // The braces append the character twice, so "fa0" becomes "ffaa00".
    for (char c : s) hex += {c, c};
  } else {
    hex = std::string(s.substr(0, 6));
  }
  // Four or five digits fail on length here, while eight digits were already cut to six. Having
  // checked each digit, the stoi below cannot throw.
  if (hex.size() != 6 || !std::all_of(hex.begin(), hex.end(), hex_digit)) return fallback;
  std::array<double, 3> out{};
  for (size_t i = 0; i < 3; ++i) out[i] = decode(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

blocks::PixelPosterParamsPixelPoster pack_params(const params::Get& params, Size output, bool doc_loop_on,
                                                 double time_s, double doc_loop_s) {
  const double s = motion::pixel_scale_of(params);
  const motion::LoopClock loop = motion::loop_clock(params, doc_loop_on, time_s, doc_loop_s);

  const auto palette = list_of(params.at(key("palette")), default_palette);
  std::vector<std::string> names;
  // Absent names become "", which resolve_patterns skips as unknown.
  for (const auto& n : list_of(params.at(key("patterns")), default_patterns)) names.push_back(n.value_or(""));
  const Resolved resolved = resolve_patterns(names, params.at(key("customPatterns")));

  const nlohmann::json* paper_value = params.at(key("paperColor"));
  static const nlohmann::json paper_fallback_text = "#f4eee0";
  const std::array<double, 3> paper =
      hex_to_linear_rgb(paper_value, hex_to_linear_rgb(&paper_fallback_text, {0, 0, 0}));

  // The lower bound keeps the rate positive when the speed is zero or negative.
  const double pulse_speed = std::max(number_or(params, key("pulseSpeed"), 1), 0.05);
  const double rate = pulse_speed * 2.4 / (2 * std::numbers::pi);
  // Rounding to whole breaths makes the phase end the loop where it began. At speed 1 and a 5
  // second loop, 0.382 x 5 is 1.91, which rounds to 2; a slow pulse still gets one.
  const double cycles = std::max(1.0, std::floor(rate * loop.loop + 0.5));
  // The minimum is three pixels at scale 1, shrunk with the pixel scale s.
  const double cell = std::max(3 * s, number_or(params, key("cellSize"), 22));
  const double tile = js::number(params.at(key("tileSize")));
  const nlohmann::json* transparent = params.at(key("transparent"));
  const bool clear = transparent && transparent->is_boolean() && transparent->get<bool>();
  const double count = std::min<double>(static_cast<double>(palette.size()), 6);

  blocks::PixelPosterParamsPixelPoster p;
  p.size = {static_cast<double>(output.width), static_cast<double>(output.height),
            2 * std::numbers::pi * cycles * loop.progress, clear ? 1.0 : 0.0};
  p.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
            number_or(params, key("gamma"), 1), flag(params, key("invert"))};
  p.grid = {cell, std::max(1.0, number_or(params, key("patternScale"), 4)), number_or(params, key("stroke"), 0.18),
            number_or(params, key("seed"), 4)};
  p.ctrl = {std::clamp(number_or(params, key("sizeRamp"), 0), 0.0, 1.0),
            std::clamp(number_or(params, key("pulse"), 0), 0.0, 1.0), number_or(params, key("paperThreshold"), 0.92),
            flag(params, key("paperDropout"))};
  p.patc = {static_cast<double>(resolved.ids.size()), number_or(params, key("variety"), 0.25),
            number_or(params, key("markStrength"), 0.7), number_or(params, key("colorFollow"), 0)};
  std::array<double, 12> ids{};
  // Unused places repeat the last id. The call to back() relies on resolve_patterns never
  // returning an empty list.
  for (size_t k = 0; k < 12; ++k) ids[k] = k < resolved.ids.size() ? resolved.ids[k] : resolved.ids.back();
  p.pat0 = {ids[0], ids[1], ids[2], ids[3]};
  p.pat1 = {ids[4], ids[5], ids[6], ids[7]};
  p.pat2 = {ids[8], ids[9], ids[10], ids[11]};
  p.palCount = {count, pulse_speed, flag(params, key("paletteByTone")), flag(params, key("marksOnly"))};
  blocks::V4* slots[6] = {&p.pal0, &p.pal1, &p.pal2, &p.pal3, &p.pal4, &p.pal5};
  for (size_t i = 0; i < 6; ++i) {
    std::array<double, 3> c{0, 0, 0};
    // The count test must come first, as it keeps the index inside a palette shorter than six.
    // Absent entries and unused slots stay black.
    if (static_cast<double>(i) < count && palette[i]) {
      const nlohmann::json text = *palette[i];
      c = hex_to_linear_rgb(&text, {0, 0, 0});
    }
    *slots[i] = v4(c, 1);
  }
  p.paper = v4(paper, s);
  // Size counts down to repeats: 1 gives 6, 6 gives 1, and 9 would be negative and is held at 1. A
  // value that is not a finite number also gives 1.
  p.cust = {static_cast<double>(resolved.tiles), std::isfinite(tile) ? std::max(1.0, std::floor(7 - tile + 0.5)) : 1,
            std::max(number_or(params, key("emissiveGain"), 1), 0.0), 0};
  // The cell edge with the pixel scale divided out: a 22 pixel cell at scale 0.5 is 44. The model
  // steps through the canvas source with it.
  p.source = {cell / s, 0, 0, 0};
  // Four rows go in each vector, so a tile slot spans two: slot 3 starts at crows[6].
  for (size_t v = 0; v < 24; ++v)
    p.crows[v] = {resolved.rows[4 * v], resolved.rows[4 * v + 1], resolved.rows[4 * v + 2], resolved.rows[4 * v + 3]};
  // The model takes x as the number of tries when it searches for the cell that moved onto a
  // pixel.
  p.loops = {4, 0, 0, 0};
  return p;
}

// Fields are copied by name, so one added to the canvas block must be added here too or it keeps
// its initial value in the scale-1 program.
blocks::PixelPosterParams scale1(const blocks::PixelPosterParamsPixelPoster& c) {
  blocks::PixelPosterParams p;
  p.size = c.size, p.tone = c.tone, p.grid = c.grid, p.ctrl = c.ctrl, p.patc = c.patc;
  p.pat0 = c.pat0, p.pat1 = c.pat1, p.pat2 = c.pat2, p.palCount = c.palCount;
  p.pal0 = c.pal0, p.pal1 = c.pal1, p.pal2 = c.pal2, p.pal3 = c.pal3, p.pal4 = c.pal4, p.pal5 = c.pal5;
  p.paper = c.paper, p.cust = c.cust, p.crows = c.crows, p.loops = c.loops;
  return p;
}

}  // namespace qv::fx::pixel_poster
