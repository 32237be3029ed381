/*
 * Edits WGSL text by searching for a name's bytes and then checking what surrounds each hit,
 * without parsing. skip_backward walks from a hit to the start of its identifier and over the
 * white space before it, and bool_tail matches the declaration that follows; both take a
 * predicate, so set_flag can use Unicode classes where field_plain uses ASCII ones. moves_plain
 * instead makes one pass over the text, copying comments whole and asking moves_use_at elsewhere.
 * No state is kept between calls.
 */
#include "render/compiled_out/compiled_out.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include <unicode/uchar.h>

namespace qv {
namespace {

// Stands for a byte that does not start a valid UTF-8 sequence.
constexpr char32_t kInvalid = 0x110000;

// The defaults describe a bad byte: `return {}` gives kInvalid with size 1, so a caller that steps
// by size still advances.
struct Char {
  char32_t code = kInvalid;
  size_t size = 1;
};

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The character starting at byte i (i < text.size()).
Char decode_at(std::string_view text, size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return {b0, 1};
  size_t size = 0;
  char32_t code = 0;
  char32_t least = 0;
  // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 only values past U+10FFFF.
  // For bytes C3 A9, 0xC3 & 0x1F is 3 and (3 << 6) | 0x29 is 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2, code = b0 & 0x1F, least = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3, code = b0 & 0x0F, least = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4, code = b0 & 0x07, least = 0x10000;
  } else {
    return {};
  }
  // Cannot wrap, as i < text.size(); it keeps the loop below from reading past the end.
  if (text.size() - i < size) return {};
  for (size_t k = 1; k < size; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (!continuation(b)) return {};
    code = (code << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, size};
}

// The character ending just before byte i (i > 0).
Char decode_before(std::string_view text, size_t i) {
  // Steps back over at most three more bytes, then decodes forward. The result counts only if it
  // ends exactly at i: with C3 A9 80 and i = 3, the character at 0 ends at 2, so the last byte is
  // invalid.
  size_t start = i - 1;
  while (start > 0 && i - start < 4 && continuation(static_cast<unsigned char>(text[start]))) --start;
  const Char c = decode_at(text, start);
  if (c.code != kInvalid && start + c.size == i) return c;
  return {};
}

// The Unicode White_Space property.
bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool ascii_space(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool ascii_word(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A letter or digit in the Unicode sense (Alphabetic or Numeric), or "_".
bool unicode_word(char32_t c) {
  if (c < 0x80) return ascii_word(c);
  // kInvalid is outside the code point range, so it is turned away before the ICU lookups.
  if (c == kInvalid) return false;
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  // Decimal digits such as U+0663 are not Alphabetic, so the general category is needed too.
  const int8_t type = u_charType(code);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

using Class = bool (*)(char32_t);

// An invalid byte ends the walk because the four predicates used here all reject kInvalid.
size_t skip_forward(std::string_view text, size_t i, Class is) {
  while (i < text.size()) {
    const Char c = decode_at(text, i);
    if (!is(c.code)) break;
    i += c.size;
  }
  return i;
}

size_t skip_backward(std::string_view text, size_t i, Class is) {
  while (i > 0) {
    const Char c = decode_before(text, i);
    if (!is(c.code)) break;
    i -= c.size;
  }
  return i;
}

// The bound comes first because substr throws when i is past the end.
bool has_at(std::string_view text, size_t i, std::string_view word) {
  return i <= text.size() && text.substr(i).starts_with(word);
}

// From just after a declared name: ": bool = <value> ;" with optional space
// around every token. Gives the position of the value word.
std::optional<size_t> bool_tail(std::string_view text, size_t i, std::string_view value, Class space) {
  constexpr size_t kValue = 3;
  const std::string_view tokens[] = {":", "bool", "=", value, ";"};
  size_t value_at = 0;
  // A word that runs on fails at the next token: in "trueish;" what follows "true" is "ish", not
  // ";".
  for (size_t k = 0; k < std::size(tokens); ++k) {
    i = skip_forward(text, i, space);
    if (!has_at(text, i, tokens[k])) return std::nullopt;
    if (k == kValue) value_at = i;
    i += tokens[k].size();
  }
  return value_at;
}

std::string_view word_of(bool value) { return value ? "true" : "false"; }

bool moves_use_at(std::string_view text, size_t i) {
  constexpr std::string_view kMoves = "moves";
  if (!has_at(text, i, kMoves)) return false;
  if (i > 0) {
    const char before = text[i - 1];
    if (ascii_word(static_cast<unsigned char>(before)) || before == '.') return false;
  }
  const size_t after = i + kMoves.size();
  if (after < text.size() && ascii_word(static_cast<unsigned char>(text[after]))) return false;
  // A name being declared ("moves: T") is not a use.
  const size_t next = skip_forward(text, after, unicode_space);
  return !(next < text.size() && text[next] == ':');
}

}  // namespace

std::string set_flag(std::string_view text, std::string_view name, bool from, bool to) {
  const std::string_view from_word = word_of(from);
  size_t search = 0;
  // `<=` lets an empty name be tried at text.size() too; the step of 1 below then ends the loop.
  while (search <= text.size()) {
    const size_t at = text.find(name, search);
    if (at == std::string_view::npos) break;
    // In "const _m__F: bool = true;" with name "F", at is 10, start is 6 and before is "const";
    // bool_tail, begun at 11, gives 20. In "constF" the walk takes in "const" as well, which
    // leaves before empty.
    const size_t start = skip_backward(text, at, unicode_word);
    const std::string_view before = text.substr(0, skip_backward(text, start, unicode_space));
    if (before.ends_with("const")) {
      if (const auto value_at = bool_tail(text, at + name.size(), from_word, unicode_space)) {
        std::string out(text.substr(0, *value_at));
        out += word_of(to);
        out += text.substr(*value_at + from_word.size());
        return out;
      }
    }
    // An empty name occurs everywhere: step one character so the search ends.
    search = at + (name.empty() ? (at < text.size() ? decode_at(text, at).size : 1) : name.size());
  }
  return std::string(text);
}

std::optional<std::string> moves_plain(std::string_view text) {
  if (text.find("MOVES_ON") != std::string_view::npos) return std::nullopt;
  const size_t declared = text.find("var<uniform> moves");
  if (declared == std::string_view::npos) return std::nullopt;
  const size_t end = text.find(';', declared);
  if (end == std::string_view::npos) return std::nullopt;
  // Cutting the text at end stops a ":" of a later statement from being taken for this
  // declaration's.
  const size_t colon = text.substr(0, end).find(':', declared);
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view type = text.substr(colon + 1, end - colon - 1);
  type.remove_prefix(skip_forward(type, 0, unicode_space));
  type.remove_suffix(type.size() - skip_backward(type, type.size(), unicode_space));

  std::string out;
  // Only a size hint: each replaced use adds 7 bytes, and the string grows if that exceeds 64.
  out.reserve(text.size() + 64);
  size_t replaced = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (has_at(text, i, "//")) {
      const size_t line_end = text.find('\n', i);
      const size_t stop = line_end == std::string_view::npos ? text.size() : line_end;
      out += text.substr(i, stop - i);
      i = stop;
    } else if (has_at(text, i, "/*")) {
      // The close is searched from the opening "/" on, so "/*/" closes itself.
      const size_t close = text.find("*/", i);
      const size_t stop = close == std::string_view::npos ? text.size() : close + 2;
      out += text.substr(i, stop - i);
      i = stop;
    } else if (moves_use_at(text, i)) {
      out += "qvMovesInert";
      i += 5;
      ++replaced;
    } else {
      out += text[i];
      ++i;
      // end is an offset in text, not in out, so replacements made earlier do not shift the place
      // of the constant.
      if (i == end + 1) {
        out += "\nconst qvMovesInert = ";
        out += type;
        out += "();";
      }
    }
  }
  // out may already hold the constant here, but with no use pointing at it the edit is dropped.
  if (replaced == 0) return std::nullopt;
  return out;
}

std::optional<std::string> field_plain(std::string_view text) {
  constexpr std::string_view kName = "FIELD_ON";
  std::vector<size_t> values;
  for (size_t at = text.find(kName); at != std::string_view::npos; at = text.find(kName, at + kName.size())) {
    const size_t start = skip_backward(text, at, ascii_word);
    if (start == 0) continue;
    const size_t space = skip_backward(text, start, ascii_space);
    // White space must part "const" from the name. If a non-ASCII character stopped the identifier
    // walk, space equals start and the hit is passed over.
    if (space == start || !text.substr(0, space).ends_with("const")) continue;
    if (const auto value_at = bool_tail(text, at + kName.size(), "true", ascii_space)) values.push_back(*value_at);
  }
  if (values.empty()) return std::nullopt;
  std::string out;
  // Exact: each "true" that becomes "false" adds one byte.
  out.reserve(text.size() + values.size());
  size_t copied = 0;
  // The positions ascend without overlap, since each value lies before the next hit. For "const
  // FIELD_ON:bool=true;" the value is at 20: bytes 0 to 19 are copied, then "false", and copying
  // resumes at 24.
  for (const size_t value_at : values) {
    out += text.substr(copied, value_at - copied);
    out += "false";
    copied = value_at + 4;
  }
  out += text.substr(copied);
  return out;
}

bool reads_field_switch(std::string_view text) {
  constexpr std::string_view kName = "FIELD_ON";
  for (size_t at = text.find(kName); at != std::string_view::npos; at = text.find(kName, at + kName.size())) {
    const size_t end = at + kName.size();
    // Only the identifier's end is checked, so any prefix counts as the same switch, and a mention
    // in a comment counts like one in code.
    if (end < text.size() && ascii_word(static_cast<unsigned char>(text[end]))) continue;
    const size_t next = skip_forward(text, end, ascii_space);
    if (next >= text.size() || text[next] != ':') return true;
  }
  return false;
}

}  // namespace qv
