/*
 * Turns the effect's JSON parameters into bounded numbers, the glyph atlas request and the uniform
 * blocks. Wrong types and out-of-range values end as clamps or fallbacks, not as errors. grid_of
 * has to come first in a frame, because its result feeds pack_reduce and, through FrameValues,
 * pack_ascii. shape_wanted steers both the glyph list and the measureShapes flag, so those two
 * agree. No state is kept between calls.
 */
#include "render/fx/ascii/params.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::ascii {

namespace {

// Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
double round_half_up(double x) { return std::floor(x + 0.5); }

// Null stands for an absent key and for a value of another type alike, so the text "12" does not
// count as a number. glyphs::clamp turns that null into its lower bound.
const nlohmann::json* number_at(const params::Get& params, params::Key k) {
  const nlohmann::json* v = params.at(k);
  return v && v->is_number() ? v : nullptr;
}

// A finite JSON number, else `fallback`.
double finite_number(const params::Get& params, params::Key k, double fallback) {
  const nlohmann::json* v = number_at(params, k);
  if (!v) return fallback;
  const double d = v->get<double>();
  return std::isfinite(d) ? d : fallback;
}

// The negated test also sends NaN to 0. Both limits are checked before the cast, since casting a
// double outside the uint32_t range is undefined.
uint32_t saturating_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

// Whole steps in one loop, at least one, so a stepped motion closes on a step boundary. A rate of
// 1.3 over 5 s is 6.5, which rounds to 7.
double ticks(double rate, double loop) {
  const double t = std::floor(rate * loop + 0.5);
  return std::isnan(t) ? 1 : std::max(1.0, t);
}

}  // namespace

Grid grid_of(const params::Get& params, Size source) {
  Grid g;
  const double cols = round_half_up(glyphs::clamp(number_at(params, key("columns")), 1, 720));
  double h = finite_number(params, key("heightScale"), 1);
  if (h <= 0) h = 1;
  // A width of 0 becomes 1 to keep the division valid; a height of 0 simply falls to the two-row
  // minimum. For 1920 x 1080 and 114 columns, 0.5625 x 114 x 0.52 is 33.3, so 33 rows.
  const double ws = std::max(source.width, 1u), hs = source.height;
  // Rows are held to what a texture side takes with 7 shape taps per row.
  const double rows = std::min(std::max(2.0, std::floor(hs / ws * cols * 0.52 * h + 0.5)), max_rows);
  g.columns = saturating_u32(cols);
  g.rows = saturating_u32(rows);
  const double p = round_half_up(glyphs::clamp(number_at(params, key("pixelate")), 0, 36));
  if (p > 0) {
    // With 114 x 33 and p = 3, 28.5 rounds to 29 and 8.25 to 8.
    g.reduced_columns = std::max(1.0, std::floor(g.columns / (p + 1) + 0.5));
    g.reduced_rows = std::max(1.0, std::floor(g.rows / (p + 1) + 0.5));
  } else {
    g.reduced_columns = g.columns;
    g.reduced_rows = g.rows;
  }
  return g;
}

bool shape_wanted(const params::Get& params) {
  if (!ascii_shape::shape_on(params)) return false;
  const nlohmann::json* p = number_at(params, key("pixelate"));
  if (!p || !std::isfinite(p->get<double>())) return true;
  // Same range and rounding as in grid_of, so the answer matches whether the grid is reduced: 0.4
  // rounds to 0 and keeps shape matching, 0.5 rounds to 1 and drops it.
  return round_half_up(std::clamp(p->get<double>(), 0.0, 36.0)) == 0;
}

ascii_shape::AtlasGlyphs glyphs_for(const params::Get& params) {
  if (shape_wanted(params)) return ascii_shape::atlas_glyphs(params);
  ascii_shape::AtlasGlyphs out;
  out.glyphs = glyphs::characters(glyphs::resolve_ramp(params));
  // Taken before the structure glyphs are appended, so they sit right behind the ramp: 22 ramp
  // glyphs make a list of 26.
  out.ramp_length = out.glyphs.size();
  for (const char* s : {"-", "\\", "|", "/"}) out.glyphs.emplace_back(s);
  return out;
}

double weight_of(const params::Get& params) { return glyphs::clamp(number_at(params, key("glyphWeight")), 100, 900); }

std::string layout_of(const params::Get& params) {
  return js::truthy(params.at(key("glyphTrueShape"))) ? "fit" : "stretch";
}

nlohmann::json atlas_request(const params::Get& params) {
  const nlohmann::json* family = params.at(key("fontFamily"));
  const bool named = family && family->is_string() && !family->get_ref<const std::string&>().empty();
  nlohmann::json r{{"fontFamily", named ? *family : nlohmann::json(nullptr)},
                   {"glyphs", glyphs_for(params).glyphs},
                   {"layout", layout_of(params)},
                   {"tileSize", 64},
                   {"weight", weight_of(params)}};
  if (shape_wanted(params)) r["measureShapes"] = true;
  return r;
}

blocks::ReduceParams pack_reduce(const Grid& grid) {
  // counts holds the grid after pixelate, raster the grid before it.
  blocks::ReduceParams r;
  r.counts = {grid.reduced_columns, grid.reduced_rows};
  r.taps = 4;
  r.reserved = 0;
  r.raster = {static_cast<double>(grid.columns), static_cast<double>(grid.rows)};
  return r;
}

double smooth_amount(const params::Get& params) {
  return glyphs::clamp(number_at(params, key("temporalSmooth")), 0, 0.9);
}

double spill_amount(const params::Get& params) { return glyphs::clamp(number_at(params, key("spill")), 0, 2); }

blocks::AsciiParams pack_ascii(const params::Get& params, const FrameValues& f) {
  auto c01 = [&](params::Key k) { return glyphs::clamp01(number_at(params, k)); };
  auto cl = [&](params::Key k, double lo, double hi) { return glyphs::clamp(number_at(params, k), lo, hi); };
  const motion::LoopClock clock = motion::loop_clock(params, f.doc_loop_on, f.time_s, f.doc_loop_s);
  const double loop = clock.loop, phase = clock.progress;
  const double ds = cl(key("driftSpeed"), 0.1, 3);
  const double flicks = ticks(9, loop);
  // The second fmod folds negative steps back into range: of 45 steps, -5 becomes 40, and a phase
  // of exactly 1 gives 45, which wraps to 0.
  const double flick = std::fmod(std::fmod(std::floor(flicks * phase), flicks) + flicks, flicks);

  const nlohmann::json* mode = params.at(key("colorMode"));
  // "palette" is tested apart because the pick_one list lacks it and would turn it into "multi".
  const double mode_code =
      mode && mode->is_string() && mode->get_ref<const std::string&>() == "palette"
          ? 4
          : glyphs::color_mode_code(glyphs::pick_one(mode, {"mono", "original", "multi"}, "multi"));
  const std::string palette =
      glyphs::pick_one(params.at(key("fieldPalette")), {"off", "ember", "lime", "ink", "ice"}, "off");
  const glyphs::LinearRgba fg = glyphs::ink_color_or(params.at(key("foreground")), "#f7f4ed");
  const glyphs::LinearRgba bg = glyphs::ink_color_or(params.at(key("background")), "#000000");

  blocks::AsciiParams p;
  p.resolution = {static_cast<double>(f.output.width), static_cast<double>(f.output.height)};
  p.counts = {static_cast<double>(f.grid.columns), static_cast<double>(f.grid.rows)};
  p.tone = {js::finite_or(params.at(key("brightness")), 0), js::finite_or(params.at(key("contrast")), 0),
            js::finite_or(params.at(key("gamma")), 1), cl(key("densityBias"), 0.0001, 7.2)};
  p.style = {js::truthy(params.at(key("inverted"))) ? 1.0 : 0.0, mode_code,
             js::truthy(params.at(key("transparent"))) ? 1.0 : 0.0, c01(key("structure"))};
  p.finish = {c01(key("scanline")), c01(key("colorLift")), c01(key("dotLight")), c01(key("edgeGlow"))};
  p.atlas = {f.atlas.cols, f.atlas.rows, f.ramp_length, f.atlas.count};
  p.hdr = {cl(key("emissiveGain"), 0, 64), c01(key("cellGlow")), 0.14, phase};
  p.boil = {c01(key("drift")), ticks(0.8 * ds, loop), palette != "off" ? 1.0 : 0.0, ticks(1.3 * ds, loop)};
  p.board = {cl(key("floor"), 0, 2), cl(key("spill"), 0, 2), c01(key("hotCore")), flick};
  p.flags = {f.moves_edge, f.forward ? 1.0 : 0.0, motion::pixel_scale_of(params), f.engine_mode};
  p.fg = {fg[0], fg[1], fg[2], 1};
  p.bg = {bg[0], bg[1], bg[2], 1};
  p.inks = {c01(key("edgeInk")), c01(key("plate")), c01(key("ribbon")), 0};
  return p;
}

}  // namespace qv::fx::ascii
