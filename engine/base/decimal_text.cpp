/*
 * Reads a literal with from_chars first, which ignores the locale, and turns to strtod_l for what
 * that does not deliver, chiefly values out of range such as "1e309".
 */
#include "base/decimal_text.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <system_error>

namespace qv {

std::optional<double> read_decimal_literal(std::string_view literal) {
  double value = 0.0;
  auto res = std::from_chars(literal.data(), literal.data() + literal.size(), value, std::chars_format::general);
  if (res.ec == std::errc{} && res.ptr == literal.data() + literal.size()) return value;
  // The C locale keeps '.' the decimal point whatever the host set.
  locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale == static_cast<locale_t>(nullptr)) return std::nullopt;
  // strtod_l needs a terminating zero, which a string_view does not promise.
  std::string text(literal);
  value = strtod_l(text.c_str(), nullptr, c_locale);
  freelocale(c_locale);
  return value;
}

}  // namespace qv
