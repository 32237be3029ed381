/*
 * Turns loosely typed parameters into a chart size and the two blocks handed to the passes.
 * chart_for divides the source into cells, and both packers take the resulting Chart, so they must
 * be given the same one or their grids disagree. The cell block keeps the yarns as 0..255 values,
 * while the fabric block gets them decoded to linear light. Animated values come from the clock's
 * progress and whole numbers of cycles per loop, which brings them back to their start at the
 * seam.
 */
#include "render/fx/embroidery/params.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::embroidery {

namespace {

using reading::number_or;

// The -1 is what ends the digit run in parse_hex_prefix.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whole cells covering `x`: a count within 1e-9 of a whole number is that number.
uint32_t cell_count(double x) {
  // 1920 / (1920 / 137) can come out a hair above 137, and a bare ceil would then add a 138th
  // cell.
  const double near = std::floor(x + 0.5);
  const double n = std::abs(x - near) <= 1e-9 ? near : std::ceil(x);
  // The negated test also sends NaN to 1. The cap below comes before the cast because converting a
  // double outside the uint32_t range is undefined.
  if (!(n >= 1)) return 1;
  return static_cast<uint32_t>(std::min(n, 4294967295.0));
}

// Whole counts per loop of a rate, 0 for a rate at most 0.0001.
double cycles(double rate, double loop) {
  // Rounds to the nearest whole count but not below 1: a rate of 0.82 over a 5 s loop is 4.1, so
  // 4.
  return rate > 0.0001 ? std::max(1.0, std::floor(rate * loop + 0.5)) : 0.0;
}

// Value noise over `count` steps per loop that closes at the seam, in [-1, 1].
double loop_noise(double phase, double count, double offset, double salt) {
  const double x = phase * count + offset;
  const double i = std::floor(x);
  const double f = x - i;
  const double t = (3 - 2 * f) * f * f;
  const auto h = [&](double j) {
    // Lattice points wrap modulo `count`, which must not be 0. With 7 steps and offset 3.7, phase
    // 0 falls in cell 3 and phase 1 in cell 10, which wraps to 3 and so hashes the same.
    const double w = std::fmod(std::fmod(j, count) + count, count);
    const double s = std::sin(w * 12.9898 + salt * 37.719) * 43758.5453;
    return s - std::floor(s);
  };
  const double a = h(i);
  return (a + (h(i + 1) - a) * t) * 2 - 1;
}

blocks::V4 yarn_lane(const Rgb& c) { return {c[0], c[1], c[2], 1}; }

}  // namespace

std::optional<double> parse_hex_prefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < text.size(); ++i, ++digits) {
    const int d = hex_digit(text[i]);
    if (d < 0) break;
    // Tested before the multiply so that `value` cannot wrap: sixteen digits starting with 7 still
    // fit, while 8 followed by fifteen zeros is refused at its last digit.
    if (value > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - static_cast<uint64_t>(d)) / 16)
      return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(d);
  }
  if (digits == 0) return std::nullopt;
  const double v = static_cast<double>(value);
  return negative ? -v : v;
}

Rgb parse_yarn_hex(const nlohmann::json* value, const Rgb& fallback) {
  if (!value || !value->is_string()) return fallback;
  const std::string& s = value->get_ref<const std::string&>();
  if (s.size() < 7 || s[0] != '#') return fallback;
  Rgb out{};
  // Pairs go through the prefix parser, so "-2" gives -2 rather than the fallback.
  for (size_t c = 0; c < 3; ++c) out[c] = parse_hex_prefix(std::string_view(s).substr(1 + 2 * c, 2)).value_or(fallback[c]);
  return out;
}

std::array<Rgb, 4> resolve_yarns(const params::Get& params) {
  const params::Key keys[4] = {key("customColor1"), key("customColor2"), key("customColor3"), key("customColor4")};
  std::array<Rgb, 4> out{};
  for (size_t i = 0; i < 4; ++i) out[i] = parse_yarn_hex(params.at(keys[i]), yarn_fallbacks[i]);
  return out;
}

Rgb srgb255_to_linear(const Rgb& c) {
  Rgb out{};
  for (size_t i = 0; i < 3; ++i) {
    const double t = std::clamp(c[i] / 255, 0.0, 1.0);
    out[i] = t <= 0.04045 ? t / 12.92 : std::pow((t + 0.055) / 1.055, 2.4);
  }
  return out;
}

double stitch_pitch(const params::Get& params) {
  return std::max(motion::pixel_scale_of(params), number_or(params, key("gridSize"), 14));
}

Chart chart_for(const params::Get& params, Size source, Size output) {
  Chart chart;
  const bool same = source.width == output.width && source.height == output.height;
  chart.scale = same ? 1 : motion::pixel_scale_of(params);
  // The pitch is in output pixels and the edge in source pixels: pitch 14 at scale 0.5 gives 28,
  // and 1920 / 28 = 68.6 makes 69 columns.
  chart.edge = stitch_pitch(params) / chart.scale;
  const double e = std::max(chart.edge, 1.0);
  chart.cols = cell_count(source.width / e);
  chart.rows = cell_count(source.height / e);
  return chart;
}

blocks::CellParamsEmbroideryCells pack_cell_params(const params::Get& params, Size source, const Chart& chart) {
  blocks::CellParamsEmbroideryCells p;
  p.grid = {static_cast<double>(chart.cols), static_cast<double>(chart.rows), chart.edge, 0};
  p.size = {static_cast<double>(source.width), static_cast<double>(source.height), 0, 0};
  p.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
            std::max(number_or(params, key("gamma"), 1), 0.0001), 0};
  const std::array<Rgb, 4> yarns = resolve_yarns(params);
  p.yarn0 = yarn_lane(yarns[0]);
  p.yarn1 = yarn_lane(yarns[1]);
  p.yarn2 = yarn_lane(yarns[2]);
  p.yarn3 = yarn_lane(yarns[3]);
  return p;
}

blocks::EmbroideryParams pack_embroidery_params(const params::Get& params, Size output,
                                                const motion::LoopClock& clock, const Chart& chart) {
  const double loop = clock.loop;
  const double phase = clock.progress;
  const bool animate = js::truthy(params.at(key("animate")));
  double density = number_or(params, key("looseThreads"), 0.6);
  double blur = number_or(params, key("shadowBlur"), 3);
  if (animate) {
    const double s = std::max(number_or(params, key("animSpeed"), 1), 0.05);
    const double a = std::clamp(number_or(params, key("animAmount"), 0.5), 0.0, 1.5);
    const double seed = clock.seed;
    const double na = loop_noise(phase, cycles(0.82 * s, loop), 0, seed + 67);
    const double nb = loop_noise(phase, cycles(1.37 * s, loop), 3.7, seed + 67 + 17.31);
    const double tau = 2 * std::numbers::pi;
    // The rate is in radians, so it is turned into whole turns per loop and back; otherwise the
    // sine would jump at the seam.
    const double w1 = cycles(1.19 * s / tau, loop) * tau;
    const double w2 = cycles(0.71 * s / tau, loop) * tau;
    const double wave = std::clamp(0.25 * std::sin(w1 * phase + 18.09) + 0.45 * std::sin(w2 * phase + 67), -1.0, 1.0);
    // At the largest amount, 1.5, density moves by at most (0.04 * 0.7 + 0.1) * 1.5 = 0.192.
    density = std::clamp(density + (0.04 * wave + 0.1 * na) * a, 0.0, 1.0);
    blur += nb * a;
  }

  const double cols = chart.cols, rows = chart.rows;
  double probability = 0;
  if (density > 0.05) {
    // A 5 x 5 chart at density 0.6 gives floor(2.25) = 2 threads over 3 x 3 interior cells, so
    // 2/9. The floor of 1 on the divisor covers charts two cells wide or less.
    const double threads = std::min(std::floor(density * cols * rows * 0.15), 500.0);
    probability = std::clamp(threads / std::max((cols - 2) * (rows - 2), 1.0), 0.0, 1.0);
  }

  // At rest the amount and phase are 0 but the cycle counts stay 1.
  blocks::V4 flow{0, 0, 1, 1};
  double sway = 1;
  const double a2 = std::clamp(number_or(params, key("animAmount"), 0.5), 0.0, 1.0);
  if (animate && a2 > 0.001) {
    const double s2 = std::max(number_or(params, key("animSpeed"), 1), 0.1);
    flow = {a2, phase, cycles(0.2 * s2, loop), cycles(0.6 * s2, loop)};
    sway = cycles(0.4 * s2, loop);
  }

  const double g = stitch_pitch(params);
  const bool cross = reading::is_text(params.at(key("stitchStyle")), "cross");
  const double gain = std::max(number_or(params, key("emissiveGain"), 1), 0.0);

  blocks::EmbroideryParams p;
  p.grid = {cols, rows, g, cross ? 1.0 : 0.0};
  // Sigma is half the blur, raised to 0.35 when small. A blur of 0 or less, which the animation
  // can also produce, gives 0.
  p.size = {static_cast<double>(output.width), static_cast<double>(output.height), gain,
            std::max(blur, 0.0) > 0 ? std::max(blur * 0.5, 0.35) : 0.0};
  // ChartPasses::draw takes the second lane as its search radius and skips the row pass when it is
  // 0.
  p.threads = {probability, probability > 0 ? 6.0 : 0.0, 1.2 * g, 0};
  const std::array<Rgb, 4> yarns = resolve_yarns(params);
  p.yarn0 = yarn_lane(srgb255_to_linear(yarns[0]));
  p.yarn1 = yarn_lane(srgb255_to_linear(yarns[1]));
  p.yarn2 = yarn_lane(srgb255_to_linear(yarns[2]));
  p.yarn3 = yarn_lane(srgb255_to_linear(yarns[3]));
  p.flow = flow;
  p.sway = {sway, chart.scale, 2, 0};
  return p;
}

}  // namespace qv::fx::embroidery
