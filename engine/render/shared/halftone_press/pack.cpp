/*
 * Combines the halftone block already packed for the frame with the step's press keys into one
 * block for the main program plus the settings of the smoothing and bloom passes. Small readers
 * first turn each key into a finite number, a code or a colour, so the arithmetic after them needs
 * few checks of its own. The spot, ink set and layout are settled early because they decide
 * whether bend, plate shift and the grain tile apply. Lengths for the smoothing passes are then
 * converted from output to source pixels.
 */
#include "render/shared/halftone_press/pack.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "render/js/js.h"
#include "render/shared/halftone_press/plans.h"

namespace qv::shared::halftone_press {

namespace {

const nlohmann::json* at(const params::Get& params, std::string_view name) { return params.at(params::Key{name, 0}); }

// Text goes through JavaScript coercion, so "2" reads as 2. Whatever does not come out finite
// takes the fallback, which also keeps NaN away from std::clamp.
double number_or(const params::Get& params, std::string_view name, double fallback) {
  const double v = js::number(at(params, name));
  return std::isfinite(v) ? v : fallback;
}

double clamped(const params::Get& params, std::string_view name, double fallback, double lo, double hi) {
  return std::clamp(number_or(params, name, fallback), lo, hi);
}

bool text_is(const params::Get& params, std::string_view name, std::string_view value) {
  const nlohmann::json* v = at(params, name);
  return v && v->is_string() && v->get_ref<const std::string&>() == value;
}

double spot_code(const params::Get& params) {
  const nlohmann::json* v = at(params, "spot");
  if (!v || !v->is_string()) return spot_dot;
  const auto& s = v->get_ref<const std::string&>();
  if (s == "round") return spot_round;
  if (s == "line") return spot_line;
  if (s == "grain") return spot_grain;
  if (s == "cross") return spot_cross;
  return spot_dot;
}

// An unreadable colour gives opaque black.
blocks::V4 linear(std::string_view hex) {
  const nlohmann::json text = std::string(hex);
  const auto c = js::hex_to_linear(&text);
  return c ? blocks::V4{(*c)[0], (*c)[1], (*c)[2], 1} : blocks::V4{0, 0, 0, 1};
}

constexpr double degrees = std::numbers::pi / 180;

}  // namespace

PressPack pack_press(const blocks::HalftoneParams& base, const params::Get& params, Size source, Size output) {
  const double ps = base.gain.w;
  const double spot = spot_code(params);
  const double inks = ink_code(at(params, "inkSet"));
  const bool spiral = text_is(params, "layout", "spiral");
  // A grain is at least one pixel scale in size: a grainSize of 0.1 at scale 2 becomes 2.
  const double grain = std::max(number_or(params, "grainSize", 2), ps);
  const double smoothing = clamped(params, "smoothing", 0.23, 0, 2);
  // Bend is forced to 0 for grain in the grid layout, which also turns form_sigma off below. Grain
  // in the spiral layout keeps its bend.
  const double bend = spot != spot_grain || spiral ? clamped(params, "bend", 0, 0, 4) : 0;
  const double off_register = inks == inks_benday ? std::max(number_or(params, "offRegister", 1), 0.0) : 0;
  std::optional<std::array<double, 3>> ink2 = js::hex_to_linear(at(params, "ink2"));
  // The default is given directly in linear components, not as sRGB values.
  if (!ink2) ink2 = std::array<double, 3>{0.1, 0.77, 1.0};

  PressPack pack;
  blocks::PressParams& p = pack.block;
  p.fg = base.fg;
  p.bg = base.bg;
  p.ink2 = {(*ink2)[0], (*ink2)[1], (*ink2)[2], 1};
  // All plates start as the frame's ink. The process and Ben-Day sets replace them; the others
  // keep this ink.
  p.ink0 = p.ink1 = p.ink2b = p.ink3 = base.fg;
  std::array<double, 3> offsets{0, 0, 0};
  if (inks == inks_process) {
    offsets = {-45, 30, -30};
    p.ink0 = linear("#ffed00"), p.ink1 = linear("#e5007e"), p.ink2b = linear("#009fe3"), p.ink3 = linear("#1d1d1b");
  } else if (inks == inks_benday) {
    offsets = {-45, 0, -30};
    p.ink0 = linear("#ffe600"), p.ink1 = linear("#e8202a"), p.ink2b = linear("#1e73be"), p.ink3 = linear("#111111");
  } else if (inks == inks_light) {
    offsets = {-30, 30, 0};
  }
  // Offsets are in degrees and the base angle in radians. A base of 0.5 with -45 degrees gives
  // about -0.285; the fourth plate keeps the base angle.
  p.angles = {base.angle + offsets[0] * degrees, base.angle + offsets[1] * degrees, base.angle + offsets[2] * degrees,
              base.angle};
  // Misregistration moves the second plate along x and the third along y, leaving the first and
  // fourth in place.
  p.shiftX = {0, off_register, 0, 0};
  p.shiftY = {0, 0, off_register, 0};
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  p.offset = base.offset;
  p.spiral = {clamped(params, "spiralX", 0.5, 0, 1) * output.width, clamped(params, "spiralY", 0.5, 0, 1) * output.height};
  p.spacing = base.spacing;
  p.grain = grain;
  p.spot = spot;
  p.inks = inks;
  p.spiralOn = spiral ? 1 : 0;
  p.gcr = clamped(params, "gcr", 0.75, 0, 1);
  p.bend = bend;
  p.keyline = clamped(params, "keyline", 1, 0, 1);
  p.colorMode = base.colorMode;
  p.emissiveGain = base.emissiveGain;
  p.scale = ps;
  // An output width of 0 divides as 1, so the ratio below stays finite. A 64-pixel source and a
  // 128-pixel output give 0.5.
  const double out_w = output.width == 0 ? 1.0 : static_cast<double>(output.width);
  p.toSource = static_cast<double>(source.width) / out_w;
  p.preK = 1;
  p.formK = 1;

  SmoothingTone& t = pack.tone;
  t.invert = base.invert;
  t.brightness = number_or(params, "brightness", 0);
  t.contrast = number_or(params, "contrast", 0);
  t.gamma = number_or(params, "gamma", 1);
  // Exact comparison is enough to recognise the default values. Invert is not part of it, so a
  // neutral tone can still carry an inversion.
  t.neutral = t.brightness == 0 && t.contrast == 0 && t.gamma == 1;

  pack.grain_tile = spot == spot_grain && !spiral;
  // The radius follows the size of the mark: the grain when the tile is used, else the screen
  // spacing. Spacing 8, smoothing 0.23 and ratio 0.5 give 0.92 source pixels.
  pack.light_sigma = (pack.grain_tile ? grain : base.spacing) * smoothing * p.toSource;
  pack.form_sigma = bend > 0 ? 1.6 * base.spacing * p.toSource : 0;
  // Every ink set but the single ink needs colour by channel, as does a single ink when the colour
  // mode is above 0.5.
  pack.light_mode = inks != inks_one || base.colorMode > 0.5 ? 1 : 0;
  pack.bloom_input = ps * base.inkGlow;
  pack.bloom_amount = base.inkGlow * 0.09;
  return pack;
}

}  // namespace qv::shared::halftone_press
