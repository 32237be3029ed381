/*
 * Turns block values into finite numbers and colours, falling back to the effect's render defaults
 * and then to a constant. The look readers only build a key and take the same two paths.
 */
#include "render/fx/spark_field/reader.h"

#include <cmath>

#include "render/defaults/defaults.h"
#include "render/fx/spark_field/keys.h"
#include "render/js/js.h"

namespace qv::fx::spark_field {

const nlohmann::json& default_of(std::string_view name) {
  // Loaded once, on the first call. Both objects are static, so the returned reference stays
  // valid.
  static const nlohmann::json entry = defaults(effect_id).value_or(nlohmann::json::object());
  static const nlohmann::json none;
  if (!entry.is_object()) return none;
  auto it = entry.find(name);
  return it == entry.end() ? none : *it;
}

double Reader::num(std::string_view name) const {
  const double v = js::number(by_name(params_, name));
  if (std::isfinite(v)) return v;
  const double d = js::number(&default_of(name));
  return std::isfinite(d) ? d : 0.0;
}

Rgb Reader::color(std::string_view name) const {
  Rgb c = hex_to_rgb(by_name(params_, name));
  const Rgb d = hex_to_rgb(&default_of(name));
  // Channels are mended one by one: a colour of NaN, 0.5, 0.2 keeps its last two.
  for (size_t i = 0; i < 3; ++i)
    if (!std::isfinite(c[i])) c[i] = std::isfinite(d[i]) ? d[i] : 1.0;
  return c;
}

double Reader::look(std::string_view look, std::string_view suffix) const { return num(look_key(look, suffix)); }

Rgb Reader::look_color(std::string_view look, std::string_view suffix) const {
  return color(look_key(look, suffix));
}

}  // namespace qv::fx::spark_field
