/*
 * Turns the effect's loosely typed script parameters into numbers for the shader: a cell size and
 * grid, an atlas request and one packed uniform block. pack_params is where the paths meet: it
 * reads the cell size, the grid, the colours and the telemetry rates through the helpers here and
 * lays them out lane by lane. atlas_request and pack_params both take the tile size from tile_of,
 * so the atlas and the shader agree on it for equal parameters. No state is kept, so the calls may
 * come in any order.
 */
#include "render/fx/data_hatch/params.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::data_hatch {

namespace {

// A JSON null counts as missing here, so callers fall through to an older key or a default instead
// of converting null to a number.
const nlohmann::json* given(const params::Get& params, params::Key k) {
  const nlohmann::json* v = params.at(k);
  return v && !v->is_null() ? v : nullptr;
}

using reading::number_or;

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// The default is parsed first and handed on as the fallback, so a malformed parameter ends at the
// same colour as a missing one.
std::array<double, 3> color_of(const params::Get& params, params::Key k, std::string_view fallback_text) {
  const std::array<double, 3> fallback = hex_to_srgb(fallback_text, {0, 0, 0});
  return hex_to_srgb(color_param(params, k, fallback_text), fallback);
}

// "drift" decides alone as soon as it is given: 0 stops the motion even with "animate" on, and a
// value that is not finite counts as 0. "animate" and "animAmount" are read only without it.
double telemetry_amount(const params::Get& params) {
  if (const nlohmann::json* d = given(params, key("drift"))) {
    const double v = js::number(d);
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.5) : 0;
  }
  if (!js::truthy(params.at(key("animate")))) return 0;
  return std::clamp(number_or(params, key("animAmount"), 0.5), 0.0, 1.5);
}

// The choice between the two keys is made on presence, not on content: a "driftSpeed" that is no
// number gives 1 and does not fall back to "animSpeed".
double telemetry_speed(const params::Get& params) {
  const nlohmann::json* s = given(params, key("driftSpeed"));
  if (!s) s = given(params, key("animSpeed"));
  const double v = s ? js::number(s) : 1;
  return std::isfinite(v) ? std::max(v, 0.05) : 1;
}

// With "motionLoop" above 0 the duration is returned unchecked. A zero or NaN there makes the rate
// in pack_params non-finite, and per_loop turns that into 0.
double telemetry_period(const params::Get& params) {
  const double loop = js::number(params.at(key("motionLoop")));
  const double duration = js::number(params.at(key("loopDuration")));
  if (loop > 0) return duration;
  if (duration > 0) return duration;
  return 5;
}

// Whole counts of a rate per loop; 0 for a rate that is not finite or at
// most 1e-4.
double per_loop(double rate, double loop_s) {
  // Rounding to a whole count lets the motion meet itself at the loop's end, and a slow rate still
  // gets one full count. A rate of 0.1 over 5 s is 0.5, which rounds up to 1.
  if (!std::isfinite(rate) || rate <= 1e-4) return 0;
  return std::max(1.0, std::floor(rate * loop_s + 0.5));
}

// Counts cells of size d along a side, adding one for a remainder. 32 / 8 is 4 and stays 4; 32 /
// 10 is 3.2, floors to 3, covers only 30 and becomes 4. A quotient within 1e-9 of a whole number
// snaps to it first, so division noise adds no extra cell.
uint32_t canvas_count(double side, double d) {
  double n = side / std::max(d, 0x1p-52);
  n = std::fabs(n - std::floor(n + 0.5)) <= 1e-9 ? std::floor(n + 0.5) : std::floor(n);
  n = std::max(n, 1.0);
  if (d * n < side - side * 1e-9) n += 1;
  // The cap comes before the cast because converting a double beyond the range of uint32_t is
  // undefined.
  return n >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(n);
}

uint32_t output_count(double side, double cell) {
  const double n = std::max(std::ceil(side / cell), 1.0);
  return n >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(n);
}

}  // namespace

double grid_param(const params::Get& params) {
  const nlohmann::json* v = given(params, key("gridSize"));
  return v ? js::number(v) : 12;
}

// The limit of 4 applies after the division: "gridSize" 2 at scale 2 is 1, is raised to 4, and
// becomes 8 output pixels once pack_params multiplies by the scale again.
double cell_pixels(const params::Get& params) {
  const double g = grid_param(params) / motion::pixel_scale_of(params);
  return std::isfinite(g) ? std::max(g, 4.0) : 12;
}

double tile_of(const params::Get& params) {
  const double ps = motion::pixel_scale_of(params);
  return std::max(16.0, std::ceil((cell_pixels(params) * ps) / ps));
}

std::string color_param(const params::Get& params, params::Key k, std::string_view fallback) {
  const nlohmann::json* v = params.at(k);
  if (!js::truthy(v)) return std::string(fallback);
  return v->is_string() ? v->get<std::string>() : v->dump();
}

std::array<double, 3> hex_to_srgb(std::string_view text, std::array<double, 3> fallback) {
  std::string cut(text);
  // The first "#" is cut wherever it stands, and a second one makes the length or a digit fail.
  if (const size_t at = cut.find('#'); at != std::string::npos) cut.erase(at, 1);
  if (cut.size() != 6) return fallback;
  std::array<double, 3> out{};
  for (size_t i = 0; i < 3; ++i) {
    // parseInt reads the leading hexadecimal digits of the pair.
    const auto hi = hex_digit(cut[2 * i]);
    if (!hi) return fallback;
    const auto lo = hex_digit(cut[2 * i + 1]);
    // A pair with a bad second digit keeps its first digit alone, so "1g" reads as 1, not 16. A
    // bad first digit rejects the whole colour.
    out[i] = (lo ? *hi * 16 + *lo : *hi) / 255.0;
  }
  return out;
}

nlohmann::json atlas_request(const params::Get& params) {
  const nlohmann::json* f = params.at(key("fontFamily"));
  const std::string family =
      f && f->is_string() && !f->get_ref<const std::string&>().empty() ? f->get<std::string>() : std::string(default_font);
  nlohmann::json glyphs = nlohmann::json::array();
  for (std::string_view g : atlas_glyphs) glyphs.push_back(std::string(g));
  return {{"glyphs", glyphs},   {"tileSize", tile_of(params)}, {"fontFamily", family},
          {"weight", 700},      {"layout", "center"},          {"fontSizes", {9, 9, 9, 10, 10, 10, 8, 8}}};
}

Grid grid_of(const params::Get& params, Size output, Size source) {
  const double d = cell_pixels(params);
  // Equal sizes mean the cells are laid out in output pixels, so the cell is scaled up. Otherwise
  // the source is measured in document pixels with the unscaled cell.
  if (source == output) {
    const double cell = motion::pixel_scale_of(params) * d;
    return {output_count(std::max(output.width, 1u), cell), output_count(std::max(output.height, 1u), cell)};
  }
  return {canvas_count(std::max(source.width, 1u), d), canvas_count(std::max(source.height, 1u), d)};
}

blocks::HatchParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock,
                                double atlas_columns, double atlas_rows, double atlas_count, Size source,
                                bool needs_edge) {
  const double ps = motion::pixel_scale_of(params);
  const double d = cell_pixels(params);
  const Grid grid = grid_of(params, output, source);
  const nlohmann::json* t = params.at(key("transparent"));
  // Only a real boolean true counts, so 1 or "true" leaves the plate opaque. The axis works the
  // other way round: it shows unless the value is exactly false or the plate is transparent.
  const bool transparent = t && t->is_boolean() && t->get<bool>();
  const nlohmann::json* axis = params.at(key("showHudAxis"));
  const bool axis_on = !(axis && axis->is_boolean() && !axis->get<bool>()) && !transparent;
  const nlohmann::json* theme = params.at(key("colorTheme"));
  double theme_code = 0;
  if (theme && theme->is_string()) {
    const auto& s = theme->get_ref<const std::string&>();
    theme_code = s == "backdrop" ? 1 : s == "original" ? 2 : 0;
  }
  double hatch = 0;
  if (const nlohmann::json* c = params.at(key("hatchChar")); c && c->is_string()) {
    const auto& s = c->get_ref<const std::string&>();
    hatch = s == "*" ? 1 : (s == "x" || s == "X") ? 2 : 0;
  }
  const double q = telemetry_speed(params) / telemetry_period(params);
  const auto light = color_of(params, key("barColorLight"), "#bcbcbc");
  const auto medium = color_of(params, key("barColorMedium"), "#787878");
  const auto dark = color_of(params, key("barColorDark"), "#343434");
  const auto bg = color_of(params, key("bgColor"), "#161616");

  blocks::HatchParams p;
  p.geom = {ps * d, number_or(params, key("stripeHeight"), 0.8), static_cast<double>(output.width),
            static_cast<double>(output.height)};
  p.mode = {theme_code, transparent ? 1.0 : 0.0, axis_on ? 1.0 : 0.0, number_or(params, key("hudOffset"), 0.5)};
  p.colors0 = {light[0], light[1], light[2], 1};
  p.colors1 = {medium[0], medium[1], medium[2], 1};
  p.colors2 = {dark[0], dark[1], dark[2], 1};
  p.bg = {bg[0], bg[1], bg[2], transparent ? 0.0 : 1.0};
  p.glyph = {hatch, tile_of(params), atlas_columns, atlas_rows};
  // The last lane doubles as a switch: 0 for a source of the output's size, else the cell size in
  // canvas pixels.
  p.atlas = {atlas_count, ps, 0, source == output ? 0.0 : d};
  // The two rates are rounded apart, so the second need not be six times the first: q = 0.1 over 5
  // s gives 1 and 3.
  p.anim = {clock.progress, telemetry_amount(params), per_loop(q, clock.loop), per_loop(6 * q, clock.loop)};
  p.cells = {static_cast<double>(grid.columns), static_cast<double>(grid.rows),
             std::clamp(number_or(params, key("emissiveGain"), 1), 0.0, 64.0), needs_edge ? 1.0 : 0.0};
  p.loops = {4, 1, 4, 0};
  return p;
}

}  // namespace qv::fx::data_hatch
