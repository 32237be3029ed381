/*
 * Reads user settings as JSON values and turns them into a cell grid, a glyph list, an atlas
 * request and two blocks of numbers for the renderer. Both grid functions start from canvas_cell;
 * pack_params works out the output's cell itself but takes columns and rows from its caller. The
 * characters picked in ramp_from feed both the atlas request and the count in pack_params, so both
 * need the same settings for glyph positions to agree. Colours are parsed and mixed as display
 * values and made linear only when stored. No state changes between calls.
 */
#include "render/fx/pixel_code/params.h"

#include <algorithm>
#include <cmath>

#include "base/js_number_text.h"
#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::pixel_code {

namespace {

using reading::number_or;

// The fallback is clamped as well, and lo must not exceed hi, which std::clamp requires.
double clamp_or(const params::Get& params, params::Key k, double fallback, double lo, double hi) {
  return std::clamp(number_or(params, k, fallback), lo, hi);
}

using reading::flag;

// An absent or non-text value becomes an empty string, which equals none of the set or mode names,
// so callers end in their default branch.
std::string text_of(const nlohmann::json* v) {
  return v && v->is_string() ? v->get<std::string>() : std::string();
}


// "customChars": a non-empty text, another truthy value as its JSON text,
// anything else empty; trimmed; "0X" when nothing is left.
std::string custom_chars(const nlohmann::json* v) {
  std::string text;
  // Numbers get their own branch because dump spells some of them differently: 1.5e-7 would come
  // out as 1.5e-07, adding a character to the set.
  if (v && v->is_string())
    text = v->get<std::string>();
  else if (v && v->is_number())
    text = js::truthy(v) ? js_number_string(v->get<double>()) : std::string();
  else if (js::truthy(v))
    text = v->dump();
  const std::string trimmed(glyphs::trim_js_space(text));
  return trimmed.empty() ? std::string("0X") : trimmed;
}

// Names match exactly, case included, so "Binary" gets the last set, like an unknown name. The
// order of characters in each text is their order in the glyph list.
std::string ramp_from(const nlohmann::json* set, const nlohmann::json* custom) {
  const std::string name = text_of(set);
  if (name == "binary") return "01";
  if (name == "minimal") return "0X";
  if (name == "symbols") return "+-*/=#$%&@";
  if (name == "detailed") return "01XS8G0Bx+=*";
  if (name == "alpha") return "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (name == "custom") return custom_chars(custom);
  return "01XSG8>+-";
}

// The dots must stay behind the set: pack_params sends the set's length as the index of the first
// dot, for example 9 for the default nine characters.
std::vector<std::string> with_dots(const std::string& ramp) {
  std::vector<std::string> out = glyphs::characters(ramp);
  out.emplace_back("\u00b7");
  out.emplace_back(".");
  return out;
}

// The pointer refers into `o` and is valid only while that object lives unchanged.
const nlohmann::json* member(const nlohmann::json& o, const char* name) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(name);
  return it == o.end() ? nullptr : &*it;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The sRGB transfer curve: a straight segment near black, a power curve above it.
double to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// `w` is stored as given, since callers use it for flags and strengths rather than a colour
// channel.
blocks::V4 linear(const Rgb& c, double w) { return {to_linear(c[0]), to_linear(c[1]), to_linear(c[2]), w}; }

Rgb mix_rgb(const Rgb& a, const Rgb& b, double ka, double kb) {
  return {a[0] * ka + b[0] * kb, a[1] * ka + b[1] * kb, a[2] * ka + b[2] * kb};
}

const std::string& default_divider() {
  static const std::string text = "#aebfde";
  return text;
}

}  // namespace

double canvas_cell(const params::Get& params) {
  const double s = motion::pixel_scale_of(params);
  const double c = js::number(params.at(key("cellSize"))) / s;
  // The sign is tested before the minimum applies, so 0 and -3 give 22 while 3 gives 4. NaN fails
  // the first test, infinity the second.
  return c > 0 && std::isfinite(c) ? std::max(std::floor(c + 0.5), 4.0) : 22.0;
}

// With "cellSize" 10 and scale 2 the canvas cell is 5 and the output cell 10, so a width of 100
// has 10 columns.
Grid grid_of(const params::Get& params, double width, double height) {
  Grid g;
  g.cell = motion::pixel_scale_of(params) * canvas_cell(params);
  g.columns = std::max(std::ceil(width / g.cell), 1.0);
  g.rows = std::max(std::ceil(height / g.cell), 1.0);
  // std::max returns its first argument when that is NaN, so a NaN or infinite count gets through
  // the lines above and is replaced here.
  if (!std::isfinite(g.columns)) g.columns = 1;
  if (!std::isfinite(g.rows)) g.rows = 1;
  return g;
}

Grid canvas_grid_of(const params::Get& params, double width, double height) {
  Grid g;
  g.cell = canvas_cell(params);
  g.columns = std::max(std::ceil(width / g.cell), 1.0);
  g.rows = std::max(std::ceil(height / g.cell), 1.0);
  return g;
}

std::string ramp_of(const params::Get& params) {
  return ramp_from(params.at(key("charSet")), params.at(key("customChars")));
}

std::string ramp_of(const nlohmann::json& params) {
  return ramp_from(member(params, "charSet"), member(params, "customChars"));
}

std::vector<std::string> glyphs_of(const params::Get& params) { return with_dots(ramp_of(params)); }
std::vector<std::string> glyphs_of(const nlohmann::json& params) { return with_dots(ramp_of(params)); }

nlohmann::json atlas_request(const nlohmann::json& params) {
  const nlohmann::json* family = member(params, "fontFamily");
  const bool named = family && family->is_string() && !family->get_ref<const std::string&>().empty();
  return nlohmann::json{{"fontFamily", named ? family->get<std::string>() : std::string(default_font)},
                        {"glyphs", glyphs_of(params)},
                        {"layout", "center"},
                        {"tileSize", 96},
                        {"weight", 700}};
}

Rgb hex_to_srgb(const nlohmann::json* value, Rgb fallback) {
  if (!value || !value->is_string()) return fallback;
  std::string_view t = glyphs::trim_js_space(value->get_ref<const std::string&>());
  if (!t.empty() && t.front() == '#') t.remove_prefix(1);
  std::string six(t);
  // "abc" becomes "aabbcc"; a text of any other length is left alone and must already have six
  // bytes.
  if (t.size() == 3) six = {t[0], t[0], t[1], t[1], t[2], t[2]};
  if (six.size() != 6) return fallback;
  Rgb out{};
  for (size_t i = 0; i < 3; ++i) {
    const int hi = hex_digit(six[2 * i]), lo = hex_digit(six[2 * i + 1]);
    if (hi < 0 || lo < 0) return fallback;
    out[i] = (hi * 16 + lo) / 255.0;
  }
  return out;
}

blocks::AnalysisParams pack_analysis(const params::Get& params, const Grid& grid, double width, double height) {
  // The position in this list is the code stored in the block, so reordering the names changes
  // what each mode sends.
  static constexpr std::array<std::string_view, 7> modes = {"none",     "highlights", "shadows", "midtones",
                                                           "colorful", "subject",    "edges"};
  const std::string mode = text_of(params.at(key("maskMode")));
  // 5 is the position of "subject", which is therefore the mode for absent, unknown or differently
  // cased names.
  double code = 5;
  for (size_t i = 0; i < modes.size(); ++i)
    if (mode == modes[i]) code = static_cast<double>(i);

  blocks::AnalysisParams a;
  a.size = {width, height, grid.cell, grid.columns};
  a.mask = {code, number_or(params, key("maskThreshold"), 0.02), flag(params, key("maskInvert")), grid.rows};
  a.tone = {std::max(number_or(params, key("gamma"), 1), 0.0001), number_or(params, key("contrast"), 0),
            number_or(params, key("brightness"), 0), flag(params, key("transparent"))};
  // The first number is 4% of the shorter side, rounded, at least 2: 1080 gives 43, 30 gives 2.
  // The second grows by one for each started 64 pixels of cell: 130 gives 3.
  a.band = {std::max(std::floor(std::min(width, height) * 0.04 + 0.5), 2.0), std::max(std::ceil(grid.cell / 64), 1.0),
            0, 0};
  return a;
}

blocks::PixelCodeParams pack_params(const params::Get& params, double width, double height, AtlasGrid atlas,
                                    bool doc_loop_on, double doc_loop_s, double columns, double rows, double time_s,
                                    double edges) {
  const double ps = motion::pixel_scale_of(params);
  const double t = std::isfinite(time_s) ? time_s : 0;
  const double transparent = flag(params, key("transparent"));
  // Counts characters, not bytes, and leaves out the two dots.
  const double count = static_cast<double>(glyphs::characters(ramp_of(params)).size());

  const Rgb white{1, 1, 1};
  const Rgb fg = hex_to_srgb(params.at(key("foreground")), white);
  const Rgb bg = hex_to_srgb(params.at(key("background")), {0.04, 0.11, 0.19});
  const std::string mode = text_of(params.at(key("colorMode")));
  const Rgb box = mode == "multi" ? mix_rgb(fg, white, 0.5, 0.5) : fg;
  std::array<Rgb, 3> accents = {hex_to_srgb(params.at(key("accentA")), fg),
                                hex_to_srgb(params.at(key("accentB")), fg),
                                hex_to_srgb(params.at(key("accentC")), fg)};
  // Mono overrides all three accents; multi pulls each 32% towards the foreground; other modes
  // keep them as parsed.
  for (Rgb& a : accents) {
    if (mode == "mono") a = fg;
    if (mode == "multi") a = mix_rgb(a, fg, 0.68, 0.32);
  }
  const nlohmann::json* divider_value = params.at(key("dividerColor"));
  // Two fallbacks apply: a falsy value reads the default text, while a truthy value that does not
  // parse, such as 5, gets the triple below.
  const nlohmann::json fallback_divider = default_divider();
  const Rgb divider =
      hex_to_srgb(js::truthy(divider_value) ? divider_value : &fallback_divider, {0.68, 0.75, 0.87});
  Rgb glow = fg;
  if (mode != "mono") {
    const nlohmann::json* g = params.at(key("glowColor"));
    glow = hex_to_srgb(js::truthy(g) ? g : params.at(key("foreground")), fg);
  }
  // Blue is scaled more than red and green, and white would pass 1 without the clamp. Black stays
  // black.
  const Rgb inner{std::clamp(bg[0] * 1.15, 0.0, 1.0), std::clamp(bg[1] * 1.15, 0.0, 1.0),
                  std::clamp(bg[2] * 1.3, 0.0, 1.0)};
  const Rgb outer{std::clamp(bg[0] * 0.45, 0.0, 1.0), std::clamp(bg[1] * 0.45, 0.0, 1.0),
                  std::clamp(bg[2] * 0.55, 0.0, 1.0)};

  // A rate of 0 zeroes both flicker and flow, so seed and deals stay 0 while "animate" is off.
  const double rate = js::truthy(params.at(key("animate"))) ? std::max(number_or(params, key("speed"), 1), 0.0) : 0;
  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, t, doc_loop_s);
  const double flicker = std::max(number_or(params, key("flickerRate"), 0), 0.0) * rate;
  double seed = 0;
  if (flicker > 0.0001) {
    // Rounding to whole steps per loop lets the seed return to 0 exactly at the wrap. Rate 6.664
    // over 5 seconds is 33.32, so 33 steps; progress 0.25 gives seed 8.
    const double n = std::max(std::floor(flicker * clock.loop + 0.5), 1.0);
    seed = std::fmod(std::floor(clock.progress * n), n);
    // std::fmod keeps the sign of its first argument, so negative progress is shifted back into
    // the range from 0 to below n.
    if (seed < 0) seed += n;
  }
  const double flow = std::max(number_or(params, key("blockFlow"), 0), 0.0) * rate;
  const double deals = flow > 0.0001 ? std::max(std::floor(clock.loop * flow + 0.5), 1.0) : 0;
  const double pattern = number_or(params, key("bgPatternSize"), 14);

  blocks::PixelCodeParams p;
  // The cell is that of this output, while the columns and rows below belong to the analysis grid,
  // which may have another size.
  p.size = {width, height, grid_of(params, width, height).cell, clock.progress};
  p.grid = {columns, rows, clamp_or(params, key("opacityMin"), 0, 0, 1), clamp_or(params, key("opacityMax"), 1, 0, 1)};
  p.style = {clamp_or(params, key("charBrightness"), 0.95, 0, 1),
             std::max(number_or(params, key("dividerThickness"), 0), 0.0),
             clamp_or(params, key("dividerOpacity"), 0.14, 0, 1), count};
  // Clamping before the root keeps its argument from being negative; 0.25 gives 0.5.
  p.blocks = {std::sqrt(clamp_or(params, key("blockVariety"), 0, 0, 1)), deals, seed, transparent};
  p.fg = linear(box, 1);
  p.bgInner = linear(inner, transparent > 0 ? 0 : 1);
  p.bgOuter = linear(outer, 2);
  p.divider = linear(divider, 1);
  p.accentA = linear(accents[0], 1);
  p.accentB = linear(accents[1], 1);
  p.accentC = linear(accents[2], 1);
  p.glow = linear(glow, clamp_or(params, key("glowStrength"), 0, 0, 2));
  p.plate = {std::max(pattern, 6 * ps), clamp_or(params, key("bgPatternOpacity"), 0, 0, 1), count, edges};
  p.atlas = {atlas.cols, atlas.rows, atlas.count, 0.95};
  // The third number is the pattern size of `plate` divided by the pixel scale, with the same
  // minimum: size 3 at scale 2 gives 12 there and 6 here.
  p.hdr = {clamp_or(params, key("emissiveGain"), 1, 0, 64), 0.78, std::max(pattern / ps, 6.0), ps};
  return p;
}

}  // namespace qv::fx::pixel_code
