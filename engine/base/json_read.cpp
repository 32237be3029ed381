/*
 * Measures nesting with a flat scan before parsing, so text that is too deep is refused without
 * building a value. Parser exceptions and exhausted memory come back as errors.
 */
#include "base/json_read.h"

#include <algorithm>
#include <new>
#include <string>

namespace qv {

// Keeps the number in the message and the limit from drifting apart.
static_assert(json_too_deep_text == "JSON nested deeper than 256 levels" && json_depth_limit == 256,
              "the refusal text names the limit");

std::size_t json_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so \" does not end the string; brackets inside strings do not
      // count.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Stray closers are left for the parser to report; going below zero would wrap the unsigned
      // depth.
      --depth;
    }
  }
  return deepest;
}

Result<nlohmann::json> read_json(std::string_view text) {
  if (json_depth(text) > json_depth_limit) return make_error(ErrorKind::invalid, std::string(json_too_deep_text));
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return make_error(ErrorKind::invalid, e.what());
  } catch (const std::bad_alloc&) {
    return make_error(ErrorKind::internal, "out of memory while reading JSON");
  }
}

// Recognised by its exact message, so wrapping or rewording the error makes this false.
bool json_too_deep(const Error& error) { return error.message == json_too_deep_text; }

}  // namespace qv
