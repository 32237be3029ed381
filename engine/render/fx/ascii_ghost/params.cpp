/*
 * Turns loose JSON parameters into the numbers the shaders use. layout_of settles the grid,
 * ramp_of the glyphs, atlas_request what the host must draw, and pack combines layout, ramp and
 * clock into one block. Fallbacks and limits are applied here, so later steps can divide by these
 * values.
 */
#include "render/fx/ascii_ghost/params.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::ascii_ghost {

namespace {

using reading::number_or;

double at_least_zero(const params::Get& params, params::Key k, double fallback) {
  return std::max(number_or(params, k, fallback), 0.0);
}

using reading::is_true;
using reading::is_false;

// floor, except that a quotient within 1e-9 of a whole number rounds to it.
double whole(double x) {
  const double r = std::floor(x + 0.5);
  return std::fabs(r - x) <= 1e-9 ? r : std::floor(x);
}

// The smallest divisor allowed below, so a cell of zero cannot divide by zero.
constexpr double tiny = std::numeric_limits<double>::epsilon();

}  // namespace

// Whole columns and rows are stretched to fill the output exactly, so a cell's real width and
// height can differ a little from the asked size. The cell is never under 4 pixels at scale 1.
Layout layout_of(const params::Get& params, Size output, Size source) {
  const double s = motion::pixel_scale_of(params);
  Layout l;
  l.cell = std::max(number_or(params, key("cell"), 9), 4 * s);
  const double w = output.width, h = output.height;
  if (output == source) {
    // For 32 x 24 and cell 6: 32 / 3.72 gives 8 columns and 24 / 6 gives 4 rows, so cells are 4 x
    // 6.
    l.columns = std::max(std::floor(w / (0.62 * l.cell)), 2.0);
    l.rows = std::floor(h / l.cell);
  } else {
    // When the sizes differ, the grid is counted in source pixels with the scale taken out. Cell
    // 20 at scale 2 is 10, so a 620 x 400 source has 100 columns and 40 rows at any such output
    // size. The quotient 620 / 6.2 may fall just short of 100, which whole() repairs.
    const double m = l.cell / s;
    l.columns = std::max(whole(source.width / std::max(0.62 * m, tiny)), 2.0);
    l.rows = std::max(whole(source.height / std::max(m, tiny)), 1.0);
  }
  l.rows = std::max(l.rows, 2.0);
  l.cell_width = w / l.columns;
  l.cell_height = h / l.rows;
  l.tile = l.cell / 0.95;
  return l;
}

// Runs from the darkest tone to the lightest. Repeated entries widen a glyph's share: the three
// dots cover tones below 0.3. A missing or unknown charset gets the last ramp.
std::vector<std::string> ramp_of(const params::Get& params) {
  const nlohmann::json* v = params.at(key("charset"));
  const std::string name = v && v->is_string() ? v->get<std::string>() : std::string();
  if (name == "classic") return {" ", ".", ":", "-", "=", "+", "*", "#", "%", "@"};
  if (name == "blocks")
    return {" ", " ", "\u2591", "\u2591", "\u2592", "\u2592", "\u2593", "\u2593", "\u2588", "\u2588"};
  return {".", ".", ".", ":", "-", "=", "+", "%", "@", "@"};
}

nlohmann::json atlas_request(const params::Get& params, std::string_view default_family) {
  const nlohmann::json* family = params.at(key("fontFamily"));
  // An empty or non-string family falls back to the default.
  const bool named = family && family->is_string() && !family->get_ref<const std::string&>().empty();
  return nlohmann::json{{"fontFamily", named ? family->get<std::string>() : std::string(default_family)},
                        {"glyphs", ramp_of(params)},
                        {"layout", "center"},
                        {"tileSize", 64},
                        {"weight", 400}};
}

blocks::AgParams pack(const params::Get& params, Size output, AtlasGrid atlas, bool doc_loop_on, Size source,
                      double time_s, double doc_loop_s) {
  const Layout l = layout_of(params, output, source);
  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, time_s, doc_loop_s);
  const double drift = std::clamp(number_or(params, key("drift"), 0), 0.0, 1.5);
  // Without drift the phase is held at 0, so blink and bloom do not move with time.
  const double phase = drift > 0 ? clock.progress : 0;
  const glyphs::LinearRgba plate = glyphs::normalize_background(params.at(key("background")));
  const glyphs::LinearRgba pale = glyphs::ink_color_or(nullptr, "#cdcbc4");
  const double transparent = is_true(params.at(key("transparent"))) ? 1 : 0;
  const double speed = std::max(number_or(params, key("driftSpeed"), 1), 0.05);
  // A whole number of ticks, at least one, lets the blink loop close: speed 1.2 over 2 seconds is
  // 2.4, so 2 ticks.
  const double ticks = std::max(std::floor(speed * clock.loop + 0.5), 1.0);
  const double exposure = std::max(number_or(params, key("exposure"), 1), 0.05);
  const double bloom = at_least_zero(params, key("bloom"), 0.55);
  const nlohmann::json* profile = params.at(key("lookProfile"));

  blocks::AgParams p;
  p.size = {static_cast<double>(output.width), static_cast<double>(output.height), l.columns, l.rows};
  p.cell = {l.cell, l.cell_width, l.cell_height, l.tile};
  // Exposure is at least 0.05, so this exponent is at most 20.
  p.tone = {1 / exposure, at_least_zero(params, key("rhythm"), 0.5), at_least_zero(params, key("text"), 0.9),
            static_cast<double>(ramp_of(params).size())};
  p.color = {at_least_zero(params, key("colorBoost"), 0.35), at_least_zero(params, key("inkFloor"), 0.4),
             at_least_zero(params, key("saturation"), 1.5), at_least_zero(params, key("contrast"), 1.1)};
  // Drift makes the bloom breathe by up to 15 percent: 0.55 at drift 1.5 and phase 0.25 becomes
  // about 0.63.
  p.layers = {at_least_zero(params, key("photo"), 0.55),
              bloom * (1 + 0.1 * drift * std::sin(6.283185307179586 * phase)),
              is_false(params.at(key("blend"))) ? 0.0 : 1.0, transparent};
  p.drift = {drift, phase, ticks, time_s};
  // The plate is fully opaque or absent, decided by `transparent` alone; an alpha in the
  // background colour is not carried over.
  p.bg = {plate[0], plate[1], plate[2], 1 - transparent};
  p.floorInk = {pale[0], pale[1], pale[2], 0};
  p.hdr = {std::clamp(number_or(params, key("emissiveGain"), 1), 0.0, 64.0),
           profile && profile->is_number() && profile->get<double>() == 1 ? 1.0 : 0.0, 0, 0};
  p.atlas = {atlas.cols, atlas.rows, atlas.count, 0};
  return p;
}

}  // namespace qv::fx::ascii_ghost
