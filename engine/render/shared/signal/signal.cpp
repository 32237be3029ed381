/*
 * Turns loosely typed parameters into plain numbers and codes, and rounds clock rates to whole
 * turns or ticks so that motion closes over the loop. Wrong types and unknown names end in a
 * fallback instead of an error. No state is kept between calls.
 */
#include "render/shared/signal/signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include "render/js/js.h"
#include "render/shared/reading/reading.h"

namespace qv::signal {

double name_code(const nlohmann::json* value, std::span<const std::string_view> names, double fallback) {
  if (!value || !value->is_string()) return fallback;
  const auto& s = value->get_ref<const std::string&>();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) return static_cast<double>(i);
  return fallback;
}

double number_or_default(const params::Get& params, params::Key key, const nlohmann::json& defaults) {
  double fallback = 0;
  if (defaults.is_object()) {
    const auto it = defaults.find(key.name);
    if (it != defaults.end() && it->is_number()) fallback = it->get<double>();
  }
  return reading::number_or(params, key, fallback);
}

double mask_code(const nlohmann::json* value, double fallback) {
  // The order is the code: model::mask_score switches on these positions.
  constexpr std::array<std::string_view, 6> names{"subject", "highlights", "shadows", "midtones", "colorful", "edges"};
  return name_code(value, names, fallback);
}

double whole_cycles(double rate, double loop_s, double idle) {
  // Written as a negated test so that NaN also goes idle.
  if (!(rate > 0.0001)) return idle;
  return std::max(1.0, std::floor(rate * loop_s + 0.5));
}

double loop_angle(double rad_per_s, double loop_s, double phase) {
  constexpr double two_pi = 2 * std::numbers::pi;
  return two_pi * whole_cycles(rad_per_s / two_pi, loop_s, 1) * phase;
}

double loop_tick(double rate, double loop_s, double phase) {
  const double ticks = std::max(1.0, std::floor(rate * loop_s + 0.5));
  // The inner remainder keeps the sign of a negative phase: at 15 ticks, -0.1 floors to -2, and
  // adding 15 gives 13.
  return std::fmod(std::fmod(std::floor(phase * ticks), ticks) + ticks, ticks);
}

}  // namespace qv::signal
