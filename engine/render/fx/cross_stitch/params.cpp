/*
 * Turns the loosely typed effect parameters into the numeric record that the stitch programs read.
 * pack_params fills the shared head and the canvas member and zeroes the needlepoint members; for
 * needlepoint, needle_lattice then gives the grid size and pack_needle fills those members, so the
 * calls must come in that order. The Record methods finally cut the layout for one program out of
 * the full record. Values are read by JavaScript-like rules, with missing or unusable ones
 * replaced by fallbacks.
 */
#include "render/fx/cross_stitch/params.h"

#include <algorithm>
#include <cmath>

#include "base/js_number_text.h"
#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"
#include "render/shared/script_text/script_text.h"

namespace qv::fx::cross_stitch {

namespace {

using reading::number_or;

using reading::finite_or;

// The 1 in w also marks a palette slot as holding a colour; pack_params tests it.
blocks::V4 opaque(const std::array<double, 3>& c) { return {c[0], c[1], c[2], 1}; }

// A thread slot: (r, g, b, 1), or all zero when the value gives no colour.
blocks::V4 thread_colour(const nlohmann::json* value) {
  // Trimming comes before the empty test, and that test before front(), which needs a character.
  // The number 123456 becomes "#123456"; null, false and 0 become empty text and give no colour.
  std::string text(script::js_trim(js_string(value)));
  if (text.empty()) return {0, 0, 0, 0};
  if (text.front() != '#') text.insert(text.begin(), '#');
  const auto c = hex_to_linear_rgb(text);
  return c ? opaque(*c) : blocks::V4{0, 0, 0, 0};
}

// Converting a double outside the uint32_t range is undefined, so cell counts are limited before
// the cast.
double clamp_u32(double v) { return std::clamp(v, 0.0, 4294967295.0); }

// Whole cells covering W picture pixels at s pixels a cell, a quotient that
// is within 1e-9 of a whole number taken as that number.
double cover(double w, double s) {
  // The lower bound on s avoids a division by zero.
  const double x = w / std::max(s, 0x1p-52);
  const double y = std::floor(x + 0.5);
  // For w = 32, s = 6 the quotient 5.33 floors to 5, and as 30 < 32 a sixth cell is added below.
  // For w = 16, s = 4 it is 4 and stays so. For w = 16, s = 40 it floors to 0 and is raised to 1.
  double whole = std::abs(x - y) < 1e-9 ? y : std::floor(x);
  whole = std::max(whole, 1.0);
  return s * whole < w - 1e-9 * w ? whole + 1 : whole;
}

}  // namespace

// Falsy values become empty text, as with `value || ""` in JavaScript; true becomes "true".
std::string js_string(const nlohmann::json* value) {
  if (!value || value->is_null()) return "";
  if (value->is_boolean()) return value->get<bool>() ? "true" : "";
  if (value->is_number()) {
    const double v = value->get<double>();
    return v == 0 ? "" : js_number_string(v);
  }
  if (value->is_string()) return value->get<std::string>();
  // Arrays and objects give one NUL character, which is not empty, so they are not taken for a
  // missing value.
  return std::string(1, '\0');
}

// The code is the position in the list, 0 for "subject" to 5 for "edges", so reordering the names
// changes the packed values. The match is exact, case included.
int mask_mode_code(std::string_view text) {
  constexpr std::array<std::string_view, 6> names{"subject", "highlights", "shadows", "midtones", "colorful", "edges"};
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return static_cast<int>(i);
  return -1;
}

std::optional<std::array<double, 3>> hex_to_linear_rgb(std::string_view text) {
  const nlohmann::json value = std::string(text);
  return js::hex_to_linear(&value);
}

// A cell is at least 4 * pixel scale wide: cellSize 6 at scale 2 gives 8. pack_params and
// pack_needle both call this, which keeps their cell sizes equal.
double cell_size(const params::Get& params) {
  return std::max(number_or(params, key("cellSize"), 22), 4 * motion::pixel_scale_of(params));
}

bool needlepoint(const params::Get& params) {
  return reading::is_text(params.at(key("stitchMode")), "cross");
}

namespace {

// A layout cut from the record: the 224-byte head every program shares.
template <class Block>
Block head_of(const blocks::CrossStitchParams& f) {
  // The two pairs take 16 bytes and the thirteen four-vectors 208, together 224. Members are
  // copied by name, so one added to the shared head must be added here too.
  Block b;
  b.resolution = f.resolution, b.cell = f.cell, b.tone = f.tone, b.stitch0 = f.stitch0, b.mask0 = f.mask0;
  b.hdr = f.hdr, b.bg = f.bg, b.grid = f.grid, b.pal0 = f.pal0, b.pal1 = f.pal1, b.pal2 = f.pal2;
  b.pal3 = f.pal3, b.pal4 = f.pal4, b.pal5 = f.pal5, b.sew = f.sew;
  return b;
}

}  // namespace

blocks::CrossStitchParamsCrossStitch Record::square() const {
  return head_of<blocks::CrossStitchParamsCrossStitch>(full);
}

blocks::CrossStitchParamsCrossStitchCanvas Record::square_canvas() const {
  auto b = head_of<blocks::CrossStitchParamsCrossStitchCanvas>(full);
  b.src = full.src;
  return b;
}

// style, threads and map are zero until pack_needle has run on this record.
blocks::CrossStitchParamsCrossStitchNeedle Record::needle() const {
  auto b = head_of<blocks::CrossStitchParamsCrossStitchNeedle>(full);
  b.style = full.style, b.threads = full.threads, b.map = full.map;
  return b;
}

Record pack_params(const params::Get& params, Size output, const motion::LoopClock& clock, Size source) {
  Record r;
  blocks::CrossStitchParams& p = r.full;
  const double c = cell_size(params);
  const double scale = motion::pixel_scale_of(params);
  const bool transparent = js::truthy(params.at(key("transparent")));
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  p.cell = {c, finite_or(clock.progress, 0)};
  p.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
            number_or(params, key("gamma"), 1), transparent ? 1.0 : 0.0};

  const nlohmann::json* skip = params.at(key("skipBg"));
  // Just a literal false turns skipping off; missing, null or 0 leaves it on.
  const bool no_skip = skip && skip->is_boolean() && !skip->get<bool>();
  p.stitch0 = {std::clamp(number_or(params, key("gridOpacity"), 0), 0.0, 1.0),
               std::clamp(number_or(params, key("bgTolerance"), 1), 0.1, 4.0), no_skip ? 0.0 : 1.0,
               transparent || js::truthy(params.at(key("useMask"))) ? 1.0 : 0.0};

  const nlohmann::json* mode = params.at(key("maskMode"));
  // A missing or falsy mode means "subject" (0). An unknown name, or a truthy value that is not
  // text, stays at -1.
  double mode_code = -1;
  if (!js::truthy(mode))
    mode_code = 0;
  else if (mode->is_string())
    mode_code = mask_mode_code(mode->get_ref<const std::string&>());
  p.mask0 = {mode_code, number_or(params, key("maskThreshold"), 0.12),
             js::truthy(params.at(key("maskInvert"))) ? 1.0 : 0.0, 0};

  const nlohmann::json* profile = params.at(key("lookProfile"));
  // The last member is 1 for the number 1 alone; true or the text "1" gives 0.
  p.hdr = {std::max(number_or(params, key("emissiveGain"), 1), 0.0), scale, finite_or(clock.seed, 0),
           profile && profile->is_number() && profile->get<double>() == 1 ? 1.0 : 0.0};

  const nlohmann::json* background = params.at(key("background"));
  std::optional<std::array<double, 3>> paper;
  if (background && background->is_string()) paper = hex_to_linear_rgb(background->get_ref<const std::string&>());
  p.bg = opaque(paper.value_or(std::array<double, 3>{0, 0, 0}));

  const nlohmann::json* grid = params.at(key("gridColor"));
  std::optional<std::array<double, 3>> grid_rgb;
  if (js::truthy(grid) && grid->is_string()) grid_rgb = hex_to_linear_rgb(grid->get_ref<const std::string&>());
  // Unlike the paper, which falls back to black, an unusable grid colour gets this fixed one.
  if (!grid_rgb) grid_rgb = hex_to_linear_rgb("#b8b3a8");
  p.grid = opaque(*grid_rgb);

  blocks::V4* slots[6] = {&p.pal0, &p.pal1, &p.pal2, &p.pal3, &p.pal4, &p.pal5};
  constexpr params::Key colours[6] = {key("color1"), key("color2"), key("color3"),
                                      key("color4"), key("color5"), key("color6")};
  bool any = false;
  for (size_t i = 0; i < 6; ++i) {
    *slots[i] = thread_colour(params.at(colours[i]));
    any |= slots[i]->w > 0;
  }
  // Slots without a colour keep their place with w = 0. With none filled, black in the first
  // leaves at least one thread to choose.
  if (!any) p.pal0 = {0, 0, 0, 1};

  p.sew = {0, 0, 1, 1};
  if (js::truthy(params.at(key("animate")))) {
    const double amount = std::clamp(number_or(params, key("animAmount"), 0.5), 0.0, 1.0);
    if (amount > 0.001) {
      const double speed = std::max(number_or(params, key("animSpeed"), 1), 0.1);
      const double loop = clock.loop;
      // Both counts are whole and at least 1. With speed 3 and loop 10 they are 6 and 18; with
      // speed 0.1 the first rounds to 0 and is raised to 1.
      p.sew = {amount, clock.progress, std::max(1.0, std::floor(0.2 * speed * loop + 0.5)),
               std::max(1.0, std::floor(0.6 * speed * loop + 0.5))};
    }
  }
  p.style = p.threads = p.map = {0, 0, 0, 0};
  const bool canvas = !(source == output);
  // The third member is the cell pitch in source pixels: cell 8 at scale 2 gives 4, the same pitch
  // needle_lattice uses.
  p.src = canvas ? blocks::V4{static_cast<double>(source.width), static_cast<double>(source.height), c / scale, 0}
                 : blocks::V4{0, 0, 0, 0};
  return r;
}

// One column and row more than cover the output: 32 pixels with cell 6 give 6 + 1 = 7.
Size cell_map_size(Size output, double cell) {
  return {static_cast<uint32_t>(clamp_u32(std::ceil(output.width / cell)) + 1),
          static_cast<uint32_t>(clamp_u32(std::ceil(output.height / cell)) + 1)};
}

Size needle_lattice(Size output, Size source, double cell, double pixel_scale) {
  if (source == output)
    return {static_cast<uint32_t>(clamp_u32(std::ceil(output.width / cell))),
            static_cast<uint32_t>(clamp_u32(std::ceil(output.height / cell)))};
  const double s = cell / pixel_scale;
  return {static_cast<uint32_t>(clamp_u32(cover(source.width, s))),
          static_cast<uint32_t>(clamp_u32(cover(source.height, s)))};
}

void pack_needle(const params::Get& params, Size lattice, Size map_size, bool moves_live, Record& record) {
  blocks::CrossStitchParams& p = record.full;
  const double s = motion::pixel_scale_of(params);
  const double c = cell_size(params);
  const double blur = std::max(number_or(params, key("shadowBlur"), 2), 0.0);
  const double u = std::clamp(number_or(params, key("looseThreads"), 0.2), 0.0, 1.0);
  // The first factor is made a double so that the product cannot wrap in 32 bits.
  const double n = static_cast<double>(lattice.width) * lattice.height;
  // A 6 x 6 lattice with u = 1 gives floor(5.4) * 0.3 = 1.5. The cap of 300 limits the result to
  // 90. When it is 0, style gets 0 in place of u.
  const double expected = u > 0.05 ? std::min(std::floor(n * u * 0.15), 300.0) * 0.3 : 0;
  const nlohmann::json* symbols = params.at(key("showSymbols"));
  const bool hide = symbols && symbols->is_boolean() && !symbols->get<bool>();
  p.style = {1, hide ? 0.0 : 1.0, expected > 0 ? u : 0, blur};

  const motion::FieldMotion f = motion::read_field_motion(params);
  const bool field_on = f.mode > 0 || f.palette != "off" || f.gap > 0.001 || f.rotate > 0.001 ||
                        f.truchet > 0.001 || f.scatter > 0.001 || f.settle > 0.001 || f.temporal_dither > 0.001 ||
                        f.tone_pump > 0.001 || f.palette_march > 0.001 || f.cascade > 0.001 || f.flip > 0.001;
  const double amount = js::number(params.at(key("animAmount")));
  // An amount that is not finite counts as on, matching the 0.5 fallback in pack_params.
  const bool sew_on = js::truthy(params.at(key("animate"))) && (!std::isfinite(amount) || amount > 0.001);
  const double base = 2 * s + 1.5 * blur * s + 1;
  const double scatter = js::number(params.at(key("fieldScatter")));
  // With scale 1, blur 2 and cell 8, base is 6 and the reach at rest 10.72. Field or moves give
  // about 15.17, re-sew about 14.37. The wider cases are tested first, so re-sew under a field or
  // moves still gets the larger reach.
  double reach = base + 0.5900000000000001 * c;
  if (field_on)
    reach = std::isfinite(scatter) && scatter > 0.001 ? 1000000 : base + 1.146 * c;
  else if (moves_live)
    reach = base + 1.146 * c;
  else if (sew_on)
    reach = base + 0.764 * 1.37 * c;
  // With 1.5 expected on 36 cells the first member is 1.5 * 16 / 36 * 0.5, about 0.33. The lower
  // bound on n avoids dividing by zero for an empty lattice.
  p.threads = {std::min(1.0, expected * 16 / std::max(n, 1.0) * 0.5), 4, 2, reach};
  p.map = {static_cast<double>(lattice.width), static_cast<double>(lattice.height),
           static_cast<double>(map_size.width), static_cast<double>(map_size.height)};
}

}  // namespace qv::fx::cross_stitch
