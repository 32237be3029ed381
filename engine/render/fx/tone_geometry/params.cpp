/*
 * Turns a step's named values into the numbers of the "params" block. Colours go through hex6_text
 * and fall back key by key; numbers are read with a fallback and held to the range each lane
 * needs. Motion starts from the loop clock: its progress is turned into angles of whole turns per
 * loop and a fraction of a row, so the last frame of a loop meets the first.
 */
#include "render/fx/tone_geometry/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "render/js/js.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::tone_geometry {

namespace {

constexpr double tau = 2 * std::numbers::pi;

using reading::clamped_or;
using reading::number_or;

// A missing key, a value that is not text and unreadable text all give nothing, so color_or can
// treat them alike and try its next source.
std::optional<std::array<double, 3>> color_at(const params::Get& params, params::Key k) {
  const nlohmann::json* v = params.at(k);
  if (!v || !v->is_string()) return std::nullopt;
  return hex6_text(v->get_ref<const std::string&>());
}

// Tries `first`, then `older`, then `fallback`. The fallback is dereferenced without a check, so
// it must be a valid six-digit text. `alpha` is passed on as given; the caller clamps it.
blocks::V4 color_or(const params::Get& params, params::Key first, params::Key older, std::string_view fallback,
                    double alpha) {
  std::optional<std::array<double, 3>> c = color_at(params, first);
  if (!c) c = color_at(params, older);
  if (!c) c = hex6_text(fallback);
  return {(*c)[0], (*c)[1], (*c)[2], alpha};
}

// The match is exact and case-sensitive. A number is not taken as a code: the value 1 gives 0, as
// does "Wave".
double text_code(const params::Get& params, params::Key k, std::string_view one, std::string_view two) {
  const nlohmann::json* v = params.at(k);
  if (!v || !v->is_string()) return 0;
  const auto& s = v->get_ref<const std::string&>();
  return s == one ? 1 : s == two ? 2 : 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Whole turns per loop of a rate (per second) at `speed`: at least one when
// the rate moves at all, so the motion closes at the seam.
double cycles(double rate, double speed, double loop_s) {
  // For example, rate 1.7 at speed 1 is 0.27 turns per second; a 4 s loop holds 1.08 turns, which
  // rounds to 1.
  const double w = rate * speed / tau;
  return std::max(w, 0.0) > 0.0001 ? std::max(1.0, std::floor(w * loop_s + 0.5)) : 0;
}

}  // namespace

// Trims, drops at most one "#", then requires exactly six characters before any is indexed. Each
// pair of digits is one sRGB byte, made linear: "0a" is 10 / 255 = 0.039, on the straight part of
// the curve, giving 0.003.
std::optional<std::array<double, 3>> hex6_text(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(space) - first + 1);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::array<double, 3> out{};
  for (size_t i = 0; i < 3; ++i) {
    const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = srgb_to_linear((hi * 16 + lo) / 255.0);
  }
  return out;
}

double motion_mode(const params::Get& params) { return text_code(params, key("motionMode"), "wave", "pulse"); }

blocks::ToneGeometryParams pack_params(const params::Get& params, Size size, double time_s, const StepClock& clock) {
  const double ps = motion::pixel_scale_of(params);
  const bool animate = reading::is_true(params.at(key("animate")));
  const bool transparent = reading::is_true(params.at(key("transparent")));
  const double speed = std::max(0.05, number_or(params, key("animSpeed"), 1));
  const double amount = clamped_or(params, key("animAmount"), 0, 1.5, 0.5);
  const double mode = motion_mode(params);

  // Without animation the clock is read at time 0, and the motion lanes set below keep their
  // zeros.
  const motion::LoopClock loop = motion::loop_clock(params, clock.doc_loop_on, animate ? time_s : 0, clock.doc_loop_s);
  double sway = 0, pulse = 0, wave_x = 0, wave_y = 0, march = 0;
  if (animate) {
    // Each angle is a whole number of turns times the progress, so at progress 1 it is back where
    // it began. The speed is at least 0.05, which keeps every rate here above the cut-off in
    // cycles().
    const double turn = tau * loop.progress;
    sway = cycles(1.7, speed, loop.loop) * turn;
    pulse = cycles(2.0, speed, loop.loop) * turn;
    wave_x = cycles(2.2, speed, loop.loop) * turn;
    wave_y = cycles(1.6, speed, loop.loop) * turn;
    if (mode == 0 && amount > 0.001) {
      // Whole rows per loop, at least one, for the same closing at the seam; only the fraction of
      // a row is kept. At speed 2 a 20 s loop marches 7 rows, so progress 0.3 gives 2.1 rows and a
      // march of 0.1.
      const double m = std::max(1.0, std::floor(0.175 * speed * loop.loop + 0.5));
      const double rows = m * loop.progress;
      march = rows - std::floor(rows);
    }
  }

  blocks::ToneGeometryParams p;
  // "transparent" overrides any backgroundOpacity.
  const double opacity = transparent ? 0 : clamped_or(params, key("backgroundOpacity"), 0, 1, 1);
  p.ink = color_or(params, key("inkColor"), key("foreground"), "#f1f1ef", 1);
  p.bg = color_or(params, key("bgColor"), key("background"), "#1c1c1c", opacity);
  p.resolution = {static_cast<double>(size.width), static_cast<double>(size.height)};
  p.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0)};
  p.tone2 = {number_or(params, key("gamma"), 1), js::truthy(params.at(key("invert"))) ? 1.0 : 0.0};
  // The spacing floor also limits the cell table: Programs::draw divides the resolution by this
  // lane to count columns and rows.
  p.grid = {std::max(4 * ps, number_or(params, key("spacing"), 14)),
            number_or(params, key("angle"), 0) * std::numbers::pi / 180};
  p.modes = {text_code(params, key("circleMode"), "edges", "midtones"), mode};
  p.bands0 = {clamped_or(params, key("lineFloor"), 0, 1, 0.12), clamped_or(params, key("ringTone"), 0, 1, 0.5)};
  p.bands1 = {clamped_or(params, key("ringSpan"), 0.01, 0.5, 0.18),
              clamped_or(params, key("edgeSensitivity"), 0.01, 1, 0.46)};
  p.density0 = {clamped_or(params, key("highlight"), 0, 1, 0.73), clamped_or(params, key("lineDensity"), 0, 1, 0.86)};
  p.density1 = {clamped_or(params, key("ringDensity"), 0, 1, 0.92), clamped_or(params, key("barDensity"), 0, 1, 0.94)};
  // The width floor grows with the pixel scale because widths are in output pixels; the length
  // floor does not. The ring lanes follow the same pattern.
  p.line0 = {std::max(0.1, number_or(params, key("lineLength"), 1.78)),
             std::max(0.1 * ps, number_or(params, key("lineWidth"), 0.7))};
  p.line1 = {clamped_or(params, key("lineOpacity"), 0, 1, 0.34), clamped_or(params, key("colorInk"), 0, 1, 0)};
  p.ring = {std::max(0.1, number_or(params, key("ringSize"), 0.62)),
            std::max(0.1 * ps, number_or(params, key("ringWidth"), 1.1))};
  p.bar = {std::max(0.1, number_or(params, key("barLength"), 1.64)),
           clamped_or(params, key("barWidth"), 0.05, 1, 0.46)};
  // Programs::draw reads the first number too: when it is 1 the cell table is skipped, since the
  // lattice moves.
  p.motion0 = {animate ? 1.0 : 0.0, speed};
  p.motion1 = {amount, march};
  p.motion2 = {sway, pulse};
  p.motion3 = {wave_x, wave_y};
  p.flags0 = {transparent ? 1.0 : 0.0, std::max(number_or(params, key("emissiveGain"), 1), 0.0)};
  p.flags1 = {0, ps};
  p.source = {0, 0};
  return p;
}

}  // namespace qv::fx::tone_geometry
