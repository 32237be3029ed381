/*
 * Turns the step's loosely typed values into the numbers the number field's shaders read.
 * `dials_of` fixes the two scales, `layout_of` uses them to size the grid, the labels and the
 * streamlines, and `pack` writes the readings and the layout into one `NfParams` block, so the
 * three run in that order on the same canvas size. Numeric readings that are not finite take the
 * fallback given at the call. The view, atlas and switch helpers stand beside that path and share
 * no state with it.
 */
#include "render/fx/number_field/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::number_field {

namespace {

bool pixel_key(std::string_view name) {
  return name == "lineWidth" || name == "density" || name == "minSize" || name == "maxSize" || name == "spacing";
}

// ceil of a count, except that in canvas mode a quotient within 1e-9 of a
// whole number is that number.
double whole_up(double q, bool canvas) {
  // Scaling a length and then dividing by it can leave a quotient such as 3.0000000000003; a plain
  // ceil would make that 4 and add a column that covers almost nothing.
  if (canvas && std::fabs(q - std::round(q)) <= 1e-9) return std::round(q);
  return std::ceil(q);
}

uint32_t count_of(double v) {
  // The negated comparison also catches NaN, which yields 1. The upper bound is tested before the
  // cast because converting an out-of-range double to an integer is undefined.
  if (!(v >= 1)) return 1;
  return v >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(v);
}

// Only a missing or null value falls back to the defaults; a value of any other kind goes to the
// normalizer as it is. Without a default, the normalizer gets a null pointer.
std::array<double, 4> color_of(const params::Get& params, params::Key k, const nlohmann::json& defaults) {
  const nlohmann::json* v = params.at(k);
  if (!v || v->is_null()) {
    const nlohmann::json* own = nullptr;
    if (defaults.is_object()) {
      auto it = defaults.find(std::string(k.name));
      if (it != defaults.end()) own = &*it;
    }
    v = own;
  }
  return glyphs::normalize_background(v);
}

}  // namespace

double Dials::num(params::Key k, double fallback) const {
  const nlohmann::json* v = params.at(k);
  // Only finite JSON numbers are rescaled: at pixel scale 2 a density of 20 becomes 10 with canvas
  // scale 1, and 2 x (20 / 2) = 20 with canvas scale 2. Other values take the coercion below and
  // keep their size.
  if (canvas && pixel_key(k.name) && v && v->is_number()) {
    const double n = v->get<double>();
    if (std::isfinite(n)) return canvas_scale == 1 ? n / pixel_scale : canvas_scale * (n / pixel_scale);
  }
  const double n = js::number(v);
  return std::isfinite(n) ? n : fallback;
}

Dials dials_of(const params::Get& params, bool canvas_mode, Size canvas) {
  double cps = glyphs::canvas_pixel_scale(params, std::max(canvas.width, 1u));
  if (cps == 0) cps = 1;
  return Dials{canvas_mode, motion::pixel_scale_of(params), cps, params};
}

uint32_t decimal_digits(uint64_t n) {
  uint32_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

Layout layout_of(const params::Get& params, const Dials& dials, Size canvas) {
  (void)params;
  Layout l;
  l.scale = dials.canvas ? dials.canvas_scale : dials.pixel_scale;
  const double w = std::max(canvas.width, 1u), h = std::max(canvas.height, 1u);
  l.cell = std::max(dials.num(key("density"), 42), l.scale);
  if (!(l.cell > 0)) l.cell = 1;
  l.columns = count_of(whole_up(w / l.cell, dials.canvas));
  l.rows = count_of(whole_up(h / l.cell, dials.canvas));
  // Counts cells, not the highest label: 10 cells give 2 digits although labels from 0 end at 9.
  // Widening one factor first keeps the product of two 32-bit counts from wrapping.
  l.digits = std::min(decimal_digits(uint64_t{l.columns} * l.rows), max_label_digits);
  const double lines = std::floor(dials.num(key("lineCount"), 20) + 0.5);
  l.lines = lines >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(std::max(lines, 1.0));
  // A height of 48 at scale 1 gives 48 / 3.5 x 1.8 = 24.7, so 25 steps and 26 points. At scale 1,
  // heights from 1990 on take the full 1024.
  const double steps = std::ceil(h / (l.scale * 3.5) * 1.8);
  l.steps = static_cast<uint32_t>(std::isfinite(steps) ? std::clamp(steps, 1.0, 1024.0) : 1024.0);
  l.points = l.steps + 1;
  return l;
}

blocks::NfParams pack(const params::Get& params, const Dials& dials, const Layout& l, Size canvas,
                      AtlasGrid atlas, double loop_phase, const nlohmann::json& defaults) {
  const double min_size = dials.num(key("minSize"), 9);
  const double max_size = dials.num(key("maxSize"), 30);
  const double padding = std::max(dials.num(key("spacing"), 2), 0.0);
  const double gamma = std::max(dials.num(key("gamma"), 1), 0.0001);
  const double contrast = dials.num(key("contrast"), 0);
  const double brightness = dials.num(key("brightness"), 0);
  const double drift = std::clamp(dials.num(key("drift"), 0), 0.0, 1.5);
  const double speed = std::max(dials.num(key("driftSpeed"), 1), 0.05);
  const auto ink = color_of(params, key("inkColor"), defaults);
  const auto bg = color_of(params, key("bgColor"), defaults);
  // The widest label plus its padding, measured in cells: size 30, 2 digits, padding 2 and cell 10
  // give 35.36 / 10, so a radius of 4. The larger size counts, whichever of the two keys holds it.
  const double reach = (std::max(min_size, max_size) * 0.556 * l.digits + padding) / l.cell;
  const double radius = std::clamp(whole_up(reach, dials.canvas), 1.0, 4.0);

  blocks::NfParams p;
  p.size = {static_cast<double>(std::max(canvas.width, 1u)), static_cast<double>(std::max(canvas.height, 1u)),
            static_cast<double>(l.columns), static_cast<double>(l.rows)};
  p.grid = {l.cell, std::max(dials.num(key("jitter"), 0.45), 0.0), padding,
            std::floor(dials.num(key("seed"), 1337) + 0.5)};
  p.sizes = {min_size, max_size, dials.num(key("sizeGamma"), 1.4), dials.num(key("threshold"), 0.08)};
  p.tone = {brightness, contrast, gamma, js::truthy(params.at(key("invert"))) ? 1.0 : 0.0};
  p.lines = {static_cast<double>(l.lines), dials.num(key("lineOpacity"), 0.55),
             std::max(dials.num(key("lineWidth"), 0.8), 0.0), dials.num(key("flowScale"), 0.0045) / l.scale};
  p.flow = {dials.num(key("wander"), 1.05), dials.num(key("gravity"), 1.25),
            std::max(dials.num(key("imageBias"), 0.6), 0.0), dials.num(key("edgeGain"), 5)};
  p.masks = {std::clamp(dials.num(key("edgeGlow"), 0.6), 0.0, 1.0),
             std::clamp(dials.num(key("subjectOnly"), 0), 0.0, 1.0),
             std::clamp(dials.num(key("colorInk"), 0), 0.0, 1.0), static_cast<double>(l.steps)};
  // With drift at 0 the phase lane stays 0, so the loop position cannot change the block. The last
  // two lanes are whole and at least 1: speed 1 gives 2 and 4, speed 0.05 gives 1 and 1.
  p.drift = {drift, drift > 0 ? loop_phase : 0.0, std::max(std::floor(2 * speed + 0.5), 1.0),
             std::max(std::floor(4 * speed + 0.5), 1.0)};
  p.ink = {ink[0], ink[1], ink[2], js::truthy(params.at(key("transparent"))) ? 1.0 : 0.0};
  p.bg = {bg[0], bg[1], bg[2], 1};
  p.hdr = {std::clamp(dials.num(key("emissiveGain"), 1), 0.0, 64.0), static_cast<double>(l.digits), radius,
           static_cast<double>(l.points)};
  p.atlas = {atlas.columns, atlas.rows, atlas.count, l.scale};
  // Narrowed before the division, so these lanes are worked out in f32. The floor of 0.0001 on
  // gamma keeps the divisor above zero.
  const float g32 = static_cast<float>(gamma);
  p.curves = {1.0f / g32, 1.0f + static_cast<float>(contrast) / 100.0f, static_cast<float>(brightness) / 100.0f, 0};
  return p;
}

blocks::NfView view_of(Size canvas, Size output) {
  const double cw = std::max(canvas.width, 1u), ch = std::max(canvas.height, 1u);
  const double ow = std::max(output.width, 1u), oh = std::max(output.height, 1u);
  blocks::NfView v;
  v.toCanvas = {cw / ow, ch / oh};
  v.toOutput = {ow / cw, oh / ch};
  return v;
}

nlohmann::json atlas_request(const params::Get& params, const nlohmann::json& defaults) {
  std::string family;
  const nlohmann::json* f = params.at(key("fontFamily"));
  if (f && f->is_string()) {
    family = f->get<std::string>();
  } else if (defaults.is_object()) {
    auto it = defaults.find("fontFamily");
    if (it != defaults.end() && it->is_string()) family = it->get<std::string>();
  }
  nlohmann::json glyphs = nlohmann::json::array();
  for (std::string_view g : digit_glyphs) glyphs.push_back(std::string(g));
  nlohmann::json list = nlohmann::json::array();
  for (int w : atlas_weights)
    list.push_back({{"glyphs", glyphs}, {"tileSize", atlas_tile_size}, {"fontFamily", family}, {"weight", w},
                    {"layout", "center"}});
  return list;
}

uint32_t line_limit(uint32_t max_texture_side) { return std::min(max_line_count, std::max(max_texture_side, 1u)); }

bool shown(const params::Get& params, params::Key k) {
  const nlohmann::json* v = params.at(k);
  // Stricter than the truthiness used for `invert`: 0, null, a text or a missing value leaves the
  // switch on.
  return !(v && v->is_boolean() && !v->get<bool>());
}

}  // namespace qv::fx::number_field
