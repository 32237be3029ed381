/*
 * Turns loosely typed JSON parameters into numbers, colours and switches, with a fallback wherever
 * a value cannot be read. The clamped, unit and gamma readers build on number_or, and colour_or
 * does the same job for colour texts. The text and boolean tests check the JSON type first, so a
 * missing value or one of another type gives false.
 */
#include "render/shared/reading/reading.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "render/js/js.h"

namespace qv::reading {

double number_or(const nlohmann::json* value, double fallback) {
  const double v = js::number(value);
  return std::isfinite(v) ? v : fallback;
}

double number_or(const params::Get& params, params::Key key, double fallback) {
  return number_or(params.at(key), fallback);
}

// The fallback is clamped too: within 0 to 1 a fallback of 3 reads as 1. lo must not exceed hi, as
// std::clamp is undefined then.
double clamped_or(const params::Get& params, params::Key key, double lo, double hi, double fallback) {
  return std::clamp(number_or(params, key, fallback), lo, hi);
}

double unit_or(const params::Get& params, params::Key key, double fallback) {
  return clamped_or(params, key, 0, 1, fallback);
}

double gamma_or(const params::Get& params, params::Key key) {
  // A JSON null reads as the number 0, so it ends at 1 through the zero test below and not through
  // the fallback.
  const double gamma = number_or(params, key, 1);
  return gamma == 0 ? 1 : gamma;
}

std::array<double, 3> colour_or(const nlohmann::json* value, std::string_view fallback_hex) {
  if (const std::optional<std::array<double, 3>> c = js::hex_to_linear(value)) return *c;
  const nlohmann::json text = std::string(fallback_hex);
  return js::hex_to_linear(&text).value_or(std::array<double, 3>{0, 0, 0});
}

bool is_text(const nlohmann::json* value, std::string_view text) {
  // The type test must come first, since get_ref throws on a value that is not a string.
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

bool is_true(const nlohmann::json* value) { return value && value->is_boolean() && value->get<bool>(); }

bool is_false(const nlohmann::json* value) { return value && value->is_boolean() && !value->get<bool>(); }

double colour_mode(const nlohmann::json* value) {
  return is_text(value, "original") ? 1 : is_text(value, "multi") ? 2 : 0;
}

double flag(const params::Get& params, params::Key key) { return js::truthy(params.at(key)) ? 1 : 0; }

}  // namespace qv::reading
