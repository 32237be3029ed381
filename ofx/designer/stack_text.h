// Reading and editing stack text byte by byte, without parsing it.
//
// Positions are byte offsets into UTF-8 text; `kNotFound` says not found;
// ranges run from `first` up to, not including, `last`. Scanning is
// string-aware: outside a string a quote opens one, inside a string a
// backslash takes the next byte and a quote closes it; brackets count only
// outside strings. The helpers never fail and keep no state: on text that is
// not what they expect they answer not found or give the text unchanged, and
// they do not check that the text is valid JSON. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvdesigner {

inline constexpr size_t kNotFound = static_cast<size_t>(-1);

// The position of the first byte of `key`'s value in [first, last), or
// kNotFound. With `top_level` only keys at depth 0 of the range count (pass
// the position just after an object's "{" to find its own members).
size_t find_json_key(std::string_view text, std::string_view key, size_t first, size_t last, bool top_level);

// Reads the string literal at `at` ("\n" and "\t" escapes decoded, any other
// escaped byte kept as itself). False when no quote is there (out untouched)
// or the text ends first (out holds what was read).
bool read_json_string(std::string_view text, size_t at, std::string& out);

// Reads "true" or "false" at `at`; what follows is not looked at.
bool read_json_bool(std::string_view text, size_t at, bool& out);

// The braces of the first object in the "steps" array and the number of
// objects directly in it; false when there is none.
bool find_first_step_bounds(std::string_view text, size_t& start, size_t& end, int& count);

// `text` with the member `key` of the object whose braces sit at `open` and
// `close` set to `value` (ready JSON, inserted unchanged): replaced when the
// object holds it at its top level, else appended at the object's end.
std::string upsert_json_field(std::string_view text, size_t open, size_t close, std::string_view key,
                              std::string_view value);

// A JSON string literal of `text`; UTF-8 passes unchanged.
std::string json_escape(std::string_view text);

// A one-step stack of the effect with the look (the default look when the
// look is empty or unknown); with an empty or unknown effect, a stack with
// no steps.
std::string default_stack_json(std::string_view effect, std::string_view look);

struct StackSummary {
  int step_count = 0;
  int effect_row = -1;  // row in kEffects of the first step's effect
  int look_row = 0;
  bool enabled = true;
  std::string effect_label = "None";
  std::string title = "No effect";
  double opacity = 1;
  int blend = 0;
  int appears = 0;  // "all", "highlights", "midtones", "shadows", "edges"
  double softness = 0.25;
  double loop_seconds = 6;
  int transfer = 0;  // 0..2
  bool transparent = false;
};

StackSummary summarize_stack(std::string_view text);

}  // namespace qvdesigner
