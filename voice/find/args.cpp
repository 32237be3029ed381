/*
 * Turns the words of the find command into an Args value or a usage error. parse_args walks name
 * and value pairs, hands the two time options to parse_seconds, and checks for required options
 * after the walk. The first problem met ends the parse, so one message is reported at a time.
 */
#include "find/args.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "output/output.h"

namespace qvvoice {
namespace {

qv::Error usage_error(std::string text) { return qv::make_error(qv::ErrorKind::invalid, std::move(text)); }

// Ignores case in `a` alone; `b` must be given in lower case.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

}  // namespace

// Checks the whole syntax by hand because strtod alone would also take leading blanks, hexadecimal
// numbers and trailing text.
std::optional<double> parse_seconds(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (same_letters(body, "inf") || same_letters(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (same_letters(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0, digits = 0;
  while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  }
  // One digit on either side of the point is enough: "1." and ".5" pass, while "." and a lone sign
  // do not.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);  // the syntax is checked; strtod rounds correctly
}

qv::Result<Args> parse_args(std::span<const std::string> args) {
  if (args.empty() || args[0] != "find") return usage_error(std::string(usage_text));
  // Runs before any name is copied into a message. The count starts at 1 with "find" itself.
  for (std::size_t n = 0; n < args.size(); ++n) {
    if (!valid_utf8(args[n])) return usage_error("argument " + std::to_string(n + 1) + " is not UTF-8 text");
  }
  Args out;
  bool song = false, model = false, record = false, tune = false;
  for (std::size_t i = 1; i < args.size(); i += 2) {
    const std::string& name = args[i];
    if (i + 1 >= args.size()) return usage_error(name + " needs a value");
    // The next word is the value whatever it looks like: in "--song --model x" the song is
    // "--model", and then "x" needs a value.
    const std::string& value = args[i + 1];
    if (name == "--song") {
      // The flag records that the option was given, so an empty value still counts. A repeated
      // option overwrites the earlier value.
      out.song = value, song = true;
    } else if (name == "--model") {
      out.model = value, model = true;
    } else if (name == "--out") {
      out.out = value, record = true;
    } else if (name == "--tune") {
      out.tune = value, tune = true;
    } else if (name == "--url") {
      out.url = value;
    } else if (name == "--stems") {
      out.stems = value;
    } else if (name == "--from" || name == "--to") {
      // Infinities and NaN are accepted as numbers, and the two times are not compared with each
      // other here.
      auto seconds = parse_seconds(value);
      if (!seconds) return usage_error(name + " is not a number");
      if (name == "--from") {
        out.from = *seconds;
      } else {
        out.to = *seconds;
      }
    } else {
      return usage_error("unknown " + name);
    }
  }
  if (!song) return usage_error("--song is missing");
  if (!model) return usage_error("--model is missing");
  if (!record) return usage_error("--out is missing");
  if (!tune) return usage_error("--tune is missing");
  // "done <path>" must stay one line.
  if (out.out.find('\n') != std::string::npos) return usage_error("--out holds a line feed");
  return out;
}

}  // namespace qvvoice
