#include "render/fx/wave/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "render/js/js.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::wave {

namespace {

using reading::number_or;

blocks::V4 color(const params::Get& params, params::Key k, double fallback, double alpha) {
  const std::optional<std::array<double, 3>> c = js::hex_to_linear(params.at(k));
  if (!c) return {fallback, fallback, fallback, alpha};
  return {(*c)[0], (*c)[1], (*c)[2], alpha};
}

double not_nan_or(double v, double fallback) { return std::isnan(v) ? fallback : v; }

}  // namespace

blocks::WaveParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock) {
  const double ps0 = js::number(params.at(key("__pixelScale")));
  const double ps = (ps0 == 0 || std::isnan(ps0)) ? 1 : ps0;
  double a = number_or(params, key("amplitude"), 18);
  double f = number_or(params, key("frequency"), 1);
  double w = number_or(params, key("lineWidth"), 1.2);

  const double amount = js::number(params.at(key("animAmount")));
  if (std::isfinite(amount) && amount > 0.001) {
    const double g = std::clamp(amount, 0.0, 1.5);
    const double rate = std::max(number_or(params, key("animSpeed"), 1), 0.05);
    const std::array<double, 4> wv = motion::loop_wander(clock, rate, 197);
    a = not_nan_or(std::max(a * (1 + (0.2 * wv[0] + 0.35 * wv[3]) * g), ps), ps);
    f = std::max(f * (1 + 0.25 * wv[1] * g), 0.1);
    w = not_nan_or(std::max(w * (1 + 0.15 * wv[2] * g), 0.3 * ps), 0.3 * ps);
  }

  double travel = 0;
  const nlohmann::json* animate = params.at(key("animate"));
  if (!(animate && animate->is_boolean() && !animate->get<bool>())) {
    const double raw = js::number(params.at(key("frequency")));
    const double turns = std::isfinite(raw) ? std::max(raw / (2 * std::numbers::pi), 0.0) : 1 / (2 * std::numbers::pi);
    if (turns > 0.0001)
      travel = std::max(1.0, std::floor(turns * clock.loop + 0.5)) * 2 * std::numbers::pi * clock.progress;
  }

  const double count = js::number(params.at(key("lineCount")));
  const double gamma = number_or(params, key("gamma"), 1);
  const nlohmann::json* mode = params.at(key("colorMode"));
  const std::string m = mode && mode->is_string() ? mode->get<std::string>() : "";

  blocks::WaveParams p;
  p.fg = color(params, key("foreground"), 1, 1);
  p.bg = color(params, key("background"), 0, std::clamp(number_or(params, key("backgroundOpacity"), 1), 0.0, 1.0));
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  p.pixelScale = ps;
  p.lineCount = std::isfinite(count) ? std::max(std::floor(count + 0.5), 8.0) : 48;
  p.amplitude = a;
  p.frequency = f;
  p.lineWidth = not_nan_or(std::max(0.2 * ps, w), 0.2 * ps);
  p.brightness = number_or(params, key("brightness"), 0);
  p.contrast = number_or(params, key("contrast"), 0);
  p.gamma = gamma;
  p.colorMode = m == "multi" ? 2 : m == "original" ? 1 : 0;
  p.travel = travel;
  p.emissiveGain = std::max(number_or(params, key("emissiveGain"), 1), 0.0);
  p.inkGlow = std::max(number_or(params, key("inkGlow"), 0), 0.0);
  p.needsEdge = 0;
  p.rowReach = 1;
  p.warpSteps = 2;
  return p;
}

}  // namespace qv::fx::wave
