/*
 * Turns one frame's parameter values into the numbers the riso print is drawn with. plan_frame
 * runs the whole path: it settles the plates and the print run from the loop clock, sizes a cell
 * grid per plate, then fills the two cells blocks, the composite's block and, for stipple, the
 * shift table's block. The same angles, rotation pairs and grids go into the cells blocks and the
 * composite, which must agree on where a dot lies. Lengths come in output pixels and are divided
 * down to source pixels for the grids. Nothing is kept between calls; time enters through the
 * clock alone.
 */
#include "render/fx/riso/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::riso {

namespace {

// The pointer leads into `defaults`, so it is good only while that object lives unchanged. Null
// when `defaults` is no object or lacks the key.
const nlohmann::json* default_of(const nlohmann::json& defaults, params::Key k) {
  if (!defaults.is_object()) return nullptr;
  auto it = defaults.find(std::string(k.name));
  return it == defaults.end() ? nullptr : &*it;
}

// The render default's number, else `fallback`.
double default_number(const nlohmann::json& defaults, params::Key k, double fallback) {
  // No coercion here, unlike for the values: a default written as text is passed over. The type
  // test has to come first, as get<double> throws on text.
  const nlohmann::json* v = default_of(defaults, k);
  return v && v->is_number() && std::isfinite(v->get<double>()) ? v->get<double>() : fallback;
}

using reading::number_or;

// The value, else the render default, else `fallback`.
double number_or_default(const params::Get& params, const nlohmann::json& defaults, params::Key k,
                         double fallback) {
  // An infinite value counts as unreadable too, so the result is finite whenever `fallback` is.
  const double v = js::number(params.at(k));
  return std::isfinite(v) ? v : default_number(defaults, k, fallback);
}

using reading::flag;

using reading::is_text;

blocks::V4 color(const params::Get& params, const nlohmann::json& defaults, params::Key k, double alpha) {
  const nlohmann::json* v = params.at(k);
  // Only a missing or null value takes the render default; anything else goes to
  // normalize_background as it is. Three channels are used from the result, and the fourth lane is
  // the caller's `alpha`.
  if (!v || v->is_null()) v = default_of(defaults, k);
  const glyphs::LinearRgba c = glyphs::normalize_background(v);
  return {c[0], c[1], c[2], alpha};
}

double separation_code(const params::Get& params) {
  const nlohmann::json* v = params.at(key("separationMode"));
  // Any other value, a number included, gives 0.
  return is_text(v, "duotone") ? 1 : is_text(v, "rgb") ? 2 : 0;
}

bool stipple_of(const params::Get& params) {
  const nlohmann::json* v = params.at(key("ditherMode"));
  // Any truthy value but the exact text "halftone" means stipple, so true, 1 and unknown names do;
  // 0 and empty text do not.
  return js::truthy(v) && !is_text(v, "halftone");
}

blocks::V4 grid_lanes(const Grid& g) { return {g.min_x, g.min_y, g.columns, g.rows}; }

}  // namespace

Plates animated_plates(const params::Get& params, const nlohmann::json& defaults, const motion::LoopClock& clock,
                       double ps) {
  Plates p;
  p.angle1 = number_or_default(params, defaults, key("ink1Angle"), 0);
  p.angle2 = number_or_default(params, defaults, key("ink2Angle"), 0);
  p.drift_x = number_or_default(params, defaults, key("driftX"), 0);
  p.drift_y = number_or_default(params, defaults, key("driftY"), 0);
  // Still plates leave here exactly as set, with no wander added.
  if (!js::truthy(params.at(key("animate")))) return p;
  const double speed = js::number(params.at(key("animSpeed")));
  const double rate = std::isfinite(speed) ? std::max(speed, 0.05) : 1;
  const double amount = js::number(params.at(key("animAmount")));
  // An unreadable amount is a fixed 0.5 here, while print_run asks the render default first.
  const double g = std::isfinite(amount) ? std::clamp(amount, 0.0, 1.5) : 0.5;
  const auto [w1, w2, w3, w4] = motion::loop_wander(clock, rate, 43);
  // Degrees. With w1 and w4 at 1 and g at 0.5, plate 1 turns by (3 + 1) x 0.5 = 2. Plate 2
  // subtracts its own mix, so the plates do not turn as one.
  p.angle1 += (3 * w1 + w4) * g;
  p.angle2 -= (0.7 * w4 + 3 * w2) * g;
  // Drift is in output pixels, hence the factor `ps`: at scale 2 with g 0.5, w1 = 1 and w3 = 0 it
  // adds 2 x 0.5 x 2.4 = 2.4 pixels, which is 1.2 at scale 1.
  p.drift_x += ps * g * (2.4 * w1 + 1.2 * w3);
  p.drift_y += ps * g * (2.4 * w2 + 1.2 * w4);
  return p;
}

std::optional<PrintRun> print_run(const params::Get& params, const nlohmann::json& defaults,
                                  const motion::LoopClock& clock) {
  if (!js::truthy(params.at(key("animate")))) return std::nullopt;
  const double c = std::clamp(number_or_default(params, defaults, key("animAmount"), 0.5), 0.0, 1.5);
  // The run ends at this amount, but animated_plates has no such cut and goes on wandering.
  if (!(c > 0.001)) return std::nullopt;
  const double speed = js::number(params.at(key("animSpeed")));
  const double f = std::isfinite(speed) ? std::max(std::max(speed, 0.1) * 0.9, 0.0) : 0.9;
  PrintRun run;
  // A whole number of ticks lets the loop close without a cut tick. Adding 0.5 before the floor
  // rounds: speed 1 over a loop of 5 gives 4.5, so 5 ticks. Speed 0.1 gives 0.45, which rounds to
  // 0 and is raised to 1.
  run.ticks = f > 0.0001 ? std::max(1.0, std::floor(f * clock.loop + 0.5)) : 0;
  run.amount = std::min(c, 1.0);
  run.phase = clock.progress;
  // The cosine makes this 0 at progress 0 and 1 and largest at one half: amount 0.8 gives 0.75 x
  // 0.8 = 0.6 there.
  run.extra_bleed = 0.75 * run.amount * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * clock.progress));
  return run;
}

blocks::V4 riso_mask(const params::Get& params, const nlohmann::json& defaults) {
  // The position in this list is the code written to the block, "subject" 0 up to "details" 6, so
  // reordering it changes what a mode means.
  static constexpr std::string_view targets[] = {"subject", "highlights", "shadows", "midtones",
                                                 "colorful", "edges", "details"};
  const nlohmann::json* mode = params.at(key("maskMode"));
  // Stays -1 when no name matches.
  double code = -1;
  for (size_t i = 0; i < std::size(targets); ++i)
    if (is_text(mode, targets[i])) code = static_cast<double>(i);
  const double softness = js::number(params.at(key("maskSoftness")));
  return {code, number_or_default(params, defaults, key("maskThreshold"), 0.15), flag(params, key("maskInvert")),
          std::isfinite(softness) && softness > 0 ? softness : 0};
}

double grid_pad(double bleed, double s, bool listed, bool shift) {
  // Counted in cells, so bleed and the shift's reach are divided by `s`; a negative bleed counts
  // as 0. With bleed 0.4 and s 4, the sum is 0.06 + 0.72 + 1 = 1.78, so the pad is 2. A shift adds
  // 4 x 7 / 4 = 7 and makes it 9.
  const double reach = std::max(bleed, 0.0) * 0.6 / s + (listed ? 2.88 : 0.72) +
                       (shift ? std::max(s, 4.0) * 7 / s : 0) + 1;
  // The 2 stands first on purpose: std::max returns its first argument when the comparison with a
  // NaN is false.
  const double pad = std::max(2.0, std::ceil(reach));
  return std::isnan(pad) ? 2 : pad;
}

Grid plate_grid(Size size, double s, double radians, double pad) {
  const double c = std::cos(radians), sn = std::sin(radians);
  const double hw = size.width / 2.0, hh = size.height / 2.0;
  double min_u = INFINITY, max_u = -INFINITY, min_v = INFINITY, max_v = -INFINITY;
  for (double x : {-hw, hw}) {
    for (double y : {-hh, hh}) {
      // Turns each corner into the plate's own axes. The extremes of a turned rectangle lie at its
      // corners, so these four points bound the whole picture.
      const double u = x * c + y * sn, v = -x * sn + y * c;
      min_u = std::min(min_u, u);
      max_u = std::max(max_u, u);
      min_v = std::min(min_v, v);
      max_v = std::max(max_v, v);
    }
  }
  Grid g;
  g.min_x = std::floor(min_u / s) - pad;
  g.min_y = std::floor(min_v / s) - pad;
  // The 1 counts both end cells. For 32 x 16 with s 4, no turn and pad 2, u runs from -16 to 16,
  // cells -4 to 4, so min_x is -6 and there are 4 + 2 + 6 + 1 = 13 columns.
  g.columns = std::max(std::floor(max_u / s) + pad - g.min_x + 1, 1.0);
  g.rows = std::max(std::floor(max_v / s) + pad - g.min_y + 1, 1.0);
  return g;
}

uint32_t cell_count(double v) {
  // Written as a negation so that a NaN gives 0 along with zero and negatives. The cap below is
  // needed before the cast, since converting a double outside the range of uint32_t is undefined.
  if (!(v > 0)) return 0;
  return static_cast<uint32_t>(std::min(v, 4294967295.0));
}

std::array<double, 2> rotation_pair(double radians) {
  // Stored through volatile floats: the compiler's fused sine and cosine
  // call otherwise keeps the f64 results.
  const volatile float a = static_cast<float>(radians);
  const volatile float c = static_cast<float>(std::cos(static_cast<double>(a)));
  const volatile float s = static_cast<float>(std::sin(static_cast<double>(a)));
  return {c, s};
}

double search_radius(double spacing, bool listed, bool shift) {
  // At spacing 4 a listed shift gives 3 + 7 = 10. At spacing 2 it is 3 + 14 = 17, just at the cap;
  // smaller spacings are cut to it.
  const double r = (listed ? 3 : 1) + (shift ? std::ceil(std::max(spacing, 4.0) * 7 / spacing) : 0);
  return std::min(17.0, r);
}

FramePlan plan_frame(const params::Get& params, const nlohmann::json& defaults, Size source, Size output,
                     const motion::LoopClock& clock, double needs_edge) {
  const double ps = motion::pixel_scale_of(params);
  const bool same = source == output;
  // Output pixels per source pixel: a source of the output's size needs no conversion, a source of
  // another size is taken to be smaller by the pixel scale.
  const double r = same ? 1 : ps;

  const double spacing_in = number_or_default(params, defaults, key("dotSpacing"), 4);
  // At least two pixels at scale 1: a spacing of 3 at pixel scale 2 becomes 4.
  const double spacing = std::isnan(spacing_in) ? 2 * ps : std::max(spacing_in, 2 * ps);
  const double bleed = number_or_default(params, defaults, key("bleed"), 0.4);
  const Plates plates = animated_plates(params, defaults, clock, ps);
  const double rad1 = plates.angle1 * std::numbers::pi / 180, rad2 = plates.angle2 * std::numbers::pi / 180;
  const auto pair1 = rotation_pair(rad1), pair2 = rotation_pair(rad2);
  const std::optional<PrintRun> run = print_run(params, defaults, clock);
  const bool listed = motion::moves_listed(params), shift = motion::moves_shift(params);

  FramePlan plan;
  plan.stipple = stipple_of(params);
  // The cell side in source pixels, for the grids and cells blocks; the composite keeps `spacing`
  // in output pixels.
  const double s = spacing / r;
  const double pad = grid_pad(bleed, s, listed, shift);
  plan.grids[0] = plate_grid(source, s, rad1, pad);
  plan.grids[1] = plate_grid(source, s, rad2, pad);

  const double gamma = reading::gamma_or(params, key("gamma"));
  const double brightness = number_or(params, key("brightness"), 0);
  const double contrast = number_or(params, key("contrast"), 0);
  // Tells the shader whether the tone differs from neutral (0, 0, 1) by more than a hair.
  const double tone_active =
      std::fabs(brightness) > 0.0001 || std::fabs(contrast) > 0.0001 || std::fabs(gamma - 1) > 0.0001 ? 1 : 0;
  const blocks::V4 tone{brightness, contrast, gamma, tone_active};
  const double separation = separation_code(params);
  const double invert = flag(params, key("invert"));

  for (int i = 0; i < 2; ++i) {
    blocks::RisoCellsParams& c = plan.cells[i];
    const Grid& g = plan.grids[i];
    const auto& pair = i == 0 ? pair1 : pair2;
    c.resolution = {static_cast<double>(source.width), static_cast<double>(source.height)};
    c.counts = {static_cast<double>(cell_count(g.columns)), static_cast<double>(cell_count(g.rows))};
    c.grid = grid_lanes(g);
    c.plate = {s, i == 0 ? rad1 : rad2, static_cast<double>(i + 1), invert};
    c.mode = {separation, needs_edge, 0, 0};
    c.tone = tone;
    c.rotation = {pair[0], pair[1]};
  }

  blocks::RisoParams& p = plan.params;
  const double opacity_in = js::number(params.at(key("backgroundOpacity")));
  // Tests for NaN only, so an infinite opacity clamps to 0 or 1, whereas an infinite gain below
  // becomes 1.
  const double opacity = std::isnan(opacity_in) ? 1 : std::clamp(opacity_in, 0.0, 1.0);
  const double gain_in = js::number(params.at(key("emissiveGain")));
  const nlohmann::json* overlap = params.at(key("inkOverlapMode"));
  p.ink1 = color(params, defaults, key("ink1Color"), 1);
  p.ink2 = color(params, defaults, key("ink2Color"), 1);
  p.paper = color(params, defaults, key("paperColor"), opacity);
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  p.finish = {number_or_default(params, defaults, key("paperTexture"), 0.6), plates.drift_x / ps};
  p.grid1 = grid_lanes(plan.grids[0]);
  p.grid2 = grid_lanes(plan.grids[1]);
  p.riso0 = {spacing, number_or_default(params, defaults, key("splitThreshold"), 0.5),
             bleed + (run ? run->extra_bleed : 0), plan.stipple ? 1.0 : 0.0};
  p.riso1 = {rad1, rad2, plates.drift_x, plates.drift_y};
  p.riso2 = {separation, is_text(overlap, "translucent") ? 0.0 : 1.0, invert, search_radius(spacing, listed, shift)};
  p.tone = tone;
  // The last lane is the counterpart of `r`: their product is `ps` whether or not the sizes match.
  p.hdr = {std::isfinite(gain_in) ? std::max(gain_in, 0.0) : 1, needs_edge, ps, same ? ps : 1};
  // Both arms must carry the drift in the fourth lane, as it is needed without a run too. It is
  // divided by `ps`, so 6 pixels at scale 2 are stored as 3.
  p.print0 = run ? blocks::V4{run->amount, run->ticks, run->phase, plates.drift_y / ps}
                 : blocks::V4{0, 1, 0, plates.drift_y / ps};
  p.mask0 = riso_mask(params, defaults);
  const blocks::V4 back = color(params, defaults, key("background"), 1);
  p.back = back;
  p.rotation = {pair1[0], pair1[1], pair2[0], pair2[1]};

  if (plan.stipple) {
    // A look's pixel centre lies below the output's side plus half a pixel
    // scale; a texel of margin beyond that.
    const double step = std::max(static_cast<double>(static_cast<float>(spacing)), 1.0);
    // For an output 32 wide at scale 1 and spacing 4: floor(34 / 4) + 2 = 10 columns.
    plan.shift_columns = std::max(cell_count(std::floor((output.width + ps + 1) / step) + 2), 1u);
    plan.shift_rows = std::max(cell_count(std::floor((output.height + ps + 1) / step) + 2), 1u);
    blocks::RisoCellsParams& t = plan.shifts;
    t.resolution = p.resolution;
    t.counts = {static_cast<double>(plan.shift_columns), static_cast<double>(plan.shift_rows)};
    // Cells here count from 0 at the output's corner, not from the picture's centre as the plates'
    // grids do.
    t.grid = {0, 0, t.counts.x, t.counts.y};
    t.plate = {spacing, same ? 1 : ps, 1, invert};
    // The 1 in the third lane sets this block apart from the plates' blocks, which hold 0 there.
    t.mode = {separation, needs_edge, 1, 0};
    t.tone = tone;
    t.rotation = {pair1[0], pair1[1]};
  }
  return plan;
}

}  // namespace qv::fx::riso
