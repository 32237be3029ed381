/*
 * Turns the effect's loosely typed settings into the numbers its shader reads. Control runs in two
 * steps: resolve_powered_on works out the drift state from the loop clock, then pack_params copies
 * that state into the block beside the plain settings. The tint takes its own path, through
 * hex_to_srgb and parse_int_hex. No state is kept between calls, so equal settings and an equal
 * clock give an equal block.
 */
#include "render/fx/crt_screen/params.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>

#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"
#include "render/shared/signal/signal.h"

namespace qv::fx::crt_screen {

namespace {

using reading::number_or;

using reading::finite_or;

// The result is never negative, even for negative input: -0.25 gives 0.75.
double frac(double v) { return v - std::floor(v); }

// The -1 for any other character is what ends the digit loop in parse_int_hex.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

double window_style(const nlohmann::json* value) {
  constexpr std::array<std::string_view, 5> names{"wide", "small", "tall", "strip", "glare"};
  return signal::name_code(value, names, 0);
}

}  // namespace

double parse_int_hex(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  double sign = 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) sign = text[i++] == '-' ? -1 : 1;
  // The prefix is skipped even when no digit follows, so "0x" alone ends as NaN, not 0.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  // Summed as a double, so a long run of digits loses precision instead of overflowing an integer.
  double value = 0;
  bool any = false;
  for (; i < text.size() && hex_digit(text[i]) >= 0; ++i) {
    value = value * 16 + hex_digit(text[i]);
    any = true;
  }
  return any ? sign * value : std::nan("");
}

std::array<double, 3> hex_to_srgb(const nlohmann::json* value) {
  std::string text = !value || value->is_null() ? "#e4fff6" : value->is_string() ? value->get<std::string>()
                                                                                  : value->dump();
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  // The braces build a new string before the assignment, so text is still intact while it is read:
  // "abc" becomes "aabbcc".
  if (text.size() == 3) text = {text[0], text[0], text[1], text[1], text[2], text[2]};
  const double v = parse_int_hex(text);
  // The parse alone is not enough, because it accepts a numeric prefix of any length; six
  // characters also keep the value below 2^24.
  if (!std::isfinite(v) || text.size() != 6) return {0.894, 1.0, 0.965};
  // The step through int64 makes a negative value wrap instead of being an undefined conversion:
  // "-12345" gives the bytes fe, dc, bb.
  const auto n = static_cast<uint32_t>(static_cast<int64_t>(v));
  return {((n >> 16) & 255) / 255.0, ((n >> 8) & 255) / 255.0, (n & 255) / 255.0};
}

PoweredOn resolve_powered_on(const params::Get& params, const motion::LoopClock& clock) {
  PoweredOn on;
  const double h = std::clamp(number_or(params, key("drift"), 0), 0.0, 1.0);
  // Written as a negated comparison so that a NaN drift also returns the off state.
  if (!(h > 0.001)) return on;
  constexpr double two_pi = 2 * std::numbers::pi;
  const double loop = clock.loop, v = clock.progress, seed = clock.seed;
  const double m = std::max(number_or(params, key("driftSpeed"), 1), 0.1);
  // Rates become whole counts per loop, so each motion ends a loop where it began. With a 5 s
  // loop, 0.35 per second is 1.75 and counts as 2.
  const auto count = [&](double x) { return signal::whole_cycles(x, loop, 0); };
  const double u = count(0.4 * m);
  on.band_y = u != 0 ? frac(u * v) : 0;
  const double g = count(0.25 * m);
  on.sheen_x = g != 0 ? 4 * h * std::sin(two_pi * g * v) : 0;
  const double j = count(0.35 * m);
  // The constant is sin(1.3), the value the moving branch has at progress 0, so a count of zero
  // holds the sheen at its starting height.
  on.sheen_y = 2.5 * h * (j != 0 ? std::sin(two_pi * j * v + 1.3) : 0.963558185417193);
  const double d = count(1.6 * m);
  double q = 547.6310000000001;
  if (d > 0) {
    // The double fmod keeps tick in 0..d-1, for negative progress too. With d = 8, progress 0.95
    // is tick 7 and progress 1 is tick 0 again.
    const double tick = std::fmod(std::fmod(std::floor(d * v), d) + d, d);
    q = tick * 12.9898 + 547.6310000000001;
  }
  // A sine hash of seed and tick: e is constant within a tick, so the choice to dip cannot change
  // halfway through one.
  const double e = std::sin((seed + 211) * 37.719 + q) * 43758.5453;
  // Zero at both edges of a tick and 1 in the middle, so dips join without a jump; at full drift
  // the deepest is 0.94.
  const double f = std::sin(frac(d * v) * std::numbers::pi);
  on.flick_dip = frac(e) < 0.22 ? 1 - 0.06 * h * f * f : 1;
  on.drift = h;
  on.band_y = finite_or(on.band_y, 0);
  on.sheen_x = finite_or(on.sheen_x, 0);
  on.sheen_y = finite_or(on.sheen_y, 0);
  on.flick_dip = finite_or(on.flick_dip, 0);
  return on;
}

blocks::CrtParams pack_params(const params::Get& params, const nlohmann::json& defaults, Size source,
                              const PoweredOn& on) {
  // Falls back on the effect's defaults object, unlike the direct number_or calls below, whose
  // fallbacks are the literals given there.
  const auto n = [&](params::Key k) { return signal::number_or_default(params, k, defaults); };
  blocks::CrtParams b;
  b.resolution = {static_cast<double>(source.width), static_cast<double>(source.height)};
  b.pixelScale = finite_or(motion::pixel_scale_of(params), 0);
  b.curvature = n(key("curvature"));
  b.zoom = n(key("zoom"));
  b.aberration = n(key("aberration"));
  b.edgeBlur = n(key("edgeBlur"));
  b.gridSize = n(key("gridSize"));
  b.gridStrength = n(key("gridStrength"));
  b.subpixel = n(key("subpixel"));
  b.reflection = n(key("reflection"));
  b.tint = n(key("tint"));
  b.lift = n(key("lift"));
  b.vignette = n(key("vignette"));
  b.bloom = n(key("bloom"));
  b.streaks = n(key("streaks"));
  b.windowStyle = window_style(params.at(key("windowStyle")));
  b.windowSize = n(key("windowSize"));
  b.grime = n(key("grime"));
  const std::array<double, 3> tint = hex_to_srgb(params.at(key("tintColor")));
  b.tintColor = {tint[0], tint[1], tint[2], 1};
  b.brightness = number_or(params, key("brightness"), 0);
  b.contrast = number_or(params, key("contrast"), 0);
  b.gamma = number_or(params, key("gamma"), 1);
  b.emissiveGain = std::max(number_or(params, key("emissiveGain"), 1), 0.0);
  b.drift = finite_or(on.drift, 0);
  b.bandY = on.band_y;
  b.sheenX = on.sheen_x;
  b.sheenY = on.sheen_y;
  b.flickDip = on.flick_dip;
  b.needsEdge = 0;
  b.loops = {6, 4, 3, 0};
  return b;
}

}  // namespace qv::fx::crt_screen
