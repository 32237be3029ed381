/*
 * Scans WGSL text from left to right, then runs the raw tokens through a second pass that finds
 * template lists. The main loop tries blankspace, comments, numbers, identifiers and operators in
 * that order, and each branch either moves past what it read or returns an error with file and
 * line. Import and prologue markers are picked out of line comments and collected apart from the
 * tokens. The second pass needs the tokens that follow, because a `<` can be judged only once its
 * `>` or something that rules it out is reached.
 */
#include "render/shaderc/token.h"

#include <array>

namespace qv::shaderc {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Bytes from 0x80 up count as letters, so a multi-byte UTF-8 character passes without being
// decoded. The bytes of non-ASCII blankspace pass too, which is why lex tests blank_at before and
// during an identifier.
bool is_ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool is_ident_char(unsigned char c) { return is_ident_start(c) || is_digit(static_cast<char>(c)); }

// Length of the blankspace at `s[i]` (0 when none): the ASCII ones and the
// UTF-8 forms of U+0085, U+200E, U+200F, U+2028 and U+2029.
size_t blank_at(std::string_view s, size_t i) {
  char c = s[i];
  if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
  // Gives 0 past the end, so a sequence cut off by the end of the text matches nothing.
  auto u = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  if (u(0) == 0xC2 && u(1) == 0x85) return 2;
  if (u(0) == 0xE2 && u(1) == 0x80 && (u(2) == 0x8E || u(2) == 0x8F || u(2) == 0xA8 || u(2) == 0xA9)) return 3;
  return 0;
}

// A blank of length `b` at `s[i]` that ends a line; CR LF counts once.
bool line_break_at(std::string_view s, size_t i, size_t b) {
  char c = s[i];
  // The CR of a CR LF pair reports no break, and the LF after it does the counting.
  if (b == 1) return c == '\n' || c == '\v' || c == '\f' || (c == '\r' && !(i + 1 < s.size() && s[i + 1] == '\n'));
  if (b == 2) return true;  // U+0085
  // The third byte tells separators (A8, A9) from the direction marks (8E, 8F), which are blank
  // but stay on the line.
  return static_cast<unsigned char>(s[i + 2]) >= 0xA8;  // U+2028, U+2029
}

// Unlike line_break_at, this also stops at a CR that precedes LF, so the text of a line comment
// never includes the CR.
bool ends_line(std::string_view s, size_t i) {
  size_t b = blank_at(s, i);
  return b > 0 && (s[i] == '\r' || line_break_at(s, i, b));
}

constexpr std::array<std::string_view, 2> kPunct3 = {"<<=", ">>="};
constexpr std::array<std::string_view, 19> kPunct2 = {"->", "&&", "||", "==", "!=", "<=", ">=",
                                                      "<<", ">>", "+=", "-=", "*=", "/=", "%=",
                                                      "&=", "|=", "^=", "++", "--"};
constexpr std::string_view kPunct1 = "&|^~!=<>+-*/%()[]{},.;:@";

Error error_at(std::string_view file, int line, const std::string& what) {
  return make_error(ErrorKind::invalid, std::string(file) + ":" + std::to_string(line) + ": " + what);
}

// Length of the number literal at `s[i]`, and whether it is a float.
// Returns 0 when the text there is not a well-formed literal.
size_t number_at(std::string_view s, size_t i, bool& is_float) {
  size_t n = s.size();
  size_t j = i;
  is_float = false;
  // Gives NUL past the end, which fits none of the tests below, so the scan needs no other bounds
  // checks until the last one.
  auto at = [&](size_t k) { return k < n ? s[k] : '\0'; };
  if (at(j) == '0' && (at(j + 1) == 'x' || at(j + 1) == 'X')) {
    j += 2;
    size_t digits = 0;
    while (is_hex(at(j))) ++j, ++digits;
    if (at(j) == '.') {
      is_float = true;
      ++j;
      while (is_hex(at(j))) ++j, ++digits;
    }
    // One count covers both sides of the point: `0x.8` and `0x1.` pass, `0x` and `0x.` do not.
    if (digits == 0) return 0;
    if (at(j) == 'p' || at(j) == 'P') {
      is_float = true;
      ++j;
      if (at(j) == '+' || at(j) == '-') ++j;
      if (!is_digit(at(j))) return 0;
      while (is_digit(at(j))) ++j;
    }
    // The digit loops take `f` as a digit, so an `f` suffix can match here only after an exponent:
    // in `0x1.8f` it belongs to the fraction.
    if (is_float ? (at(j) == 'f' || at(j) == 'h') : (at(j) == 'i' || at(j) == 'u')) ++j;
    else if (!is_float && (at(j) == 'f' || at(j) == 'h')) return 0;  // 0x1f is an int; 0x1h is not WGSL
  } else {
    size_t digits = 0;
    while (is_digit(at(j))) ++j, ++digits;
    // A point needs a digit on at least one side: `1.` and `.5` are floats, a lone `.` is not.
    if (at(j) == '.' && !(digits == 0 && !is_digit(at(j + 1)))) {
      is_float = true;
      ++j;
      while (is_digit(at(j))) ++j, ++digits;
    }
    if (digits == 0) return 0;
    if (at(j) == 'e' || at(j) == 'E') {
      is_float = true;
      ++j;
      if (at(j) == '+' || at(j) == '-') ++j;
      if (!is_digit(at(j))) return 0;
      while (is_digit(at(j))) ++j;
    }
    // An `f` or `h` turns plain digits into a float, as in `2h`. In `1.0u` the `u` is left over
    // and the check below rejects the literal.
    if (at(j) == 'f' || at(j) == 'h') is_float = true, ++j;
    else if (!is_float && (at(j) == 'i' || at(j) == 'u')) ++j;
  }
  if (j < n && is_ident_char(static_cast<unsigned char>(s[j]))) return 0;
  return j - i;
}

// Reads "//! import "<path>"" from the comment text after "//".
// Returns false when the comment is not an import line at all; sets `bad`
// when it starts like one but is malformed.
bool import_line(std::string_view body, std::string& path, bool& bad) {
  constexpr std::string_view head = "! import";
  if (body.substr(0, head.size()) != head) return false;
  std::string_view rest = body.substr(head.size());
  if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t') return false;  // e.g. "//! imports"
  size_t k = 0;
  while (k < rest.size() && (rest[k] == ' ' || rest[k] == '\t')) ++k;
  // Malformed until proven otherwise: the early returns below keep this set, and `path` is written
  // only when the quotes hold at least one character and nothing but blanks follows.
  bad = true;
  if (k >= rest.size() || rest[k] != '"') return true;
  size_t close = rest.find('"', k + 1);
  if (close == std::string_view::npos || close == k + 1) return true;
  for (size_t m = close + 1; m < rest.size(); ++m) {
    if (rest[m] != ' ' && rest[m] != '\t' && rest[m] != '\r') return true;
  }
  path = std::string(rest.substr(k + 1, close - k - 1));
  bad = false;
  return true;
}

// True for the comment text "! prologue" (after "//"), blanks after it allowed.
bool prologue_line(std::string_view body) {
  constexpr std::string_view head = "! prologue";
  if (body.substr(0, head.size()) != head) return false;
  return body.find_first_not_of(" \t\r", head.size()) == std::string_view::npos;
}

// WGSL's template-list discovery over the tokens: marks the `<` and `>` of
// template lists and splits the `>>`, `>=` and `>>=` that close one.
std::vector<Token> discover_templates(const std::vector<Token>& in) {
  struct Pending {
    size_t index;  // of the `<` in `out`
    int depth;
  };
  std::vector<Token> out;
  out.reserve(in.size());
  std::vector<Pending> pending;
  int depth = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    Token t = in[i];
    // A candidate is an identifier directly followed by a `<` token; `<=` and `<<` are tokens of
    // their own and do not qualify. Both tokens are emitted as they are, and the recorded index
    // lets the `<` be re-marked if its `>` turns up.
    if (t.kind == TokenKind::identifier && i + 1 < in.size() && is(in[i + 1], "<")) {
      out.push_back(t);
      pending.push_back({out.size(), depth});
      out.push_back(in[i + 1]);
      ++i;
      continue;
    }
    // Each round closes the innermost candidate at this bracket depth and cuts one character off
    // the token. In `array<vec4<f32>>` the `>>` closes the list of vec4, then that of array, and
    // nothing remains. In `a<b>=c` a `=` remains and is handled below as an assignment.
    while (t.kind == TokenKind::punct && !t.text.empty() && t.text[0] == '>' && !pending.empty() &&
           pending.back().depth == depth) {
      out[pending.back().index].kind = TokenKind::template_open;
      pending.pop_back();
      Token close = t;
      close.kind = TokenKind::template_close;
      close.text = t.text.substr(0, 1);
      out.push_back(close);
      t.text = t.text.substr(1);
      t.offset += 1;
      if (t.text.empty()) break;
    }
    if (t.text.empty()) continue;
    if (t.kind == TokenKind::punct) {
      // What is left of the token may rule candidates out. `&&` and `||` drop those at their own
      // depth only, so `a<(b||c)>d` still forms a list.
      std::string_view p = t.text;
      // A closing bracket drops the candidates opened inside it, so the `<` in `f(a < b)` stays an
      // operator. Depth stops at 0 when a closer has no opener.
      if (p == "(" || p == "[") {
        ++depth;
      } else if (p == ")" || p == "]") {
        while (!pending.empty() && pending.back().depth >= depth) pending.pop_back();
        depth = depth > 0 ? depth - 1 : 0;
      } else if (p == ";" || p == "{" || p == "}" || p == ":" || p == "=" ||
                 (p.size() == 2 && p[1] == '=' && p != "==" && p != "!=" && p != "<=" && p != ">=") ||
                 p == "<<=" || p == ">>=") {
        // Statement punctuation and assignments end the search at once, whatever the bracket
        // depth, so an unclosed `<` cannot pair with a `>` in a later statement.
        pending.clear();
        depth = 0;
      } else if (p == "&&" || p == "||") {
        while (!pending.empty() && pending.back().depth == depth) pending.pop_back();
      }
    }
    out.push_back(t);
  }
  return out;
}

}  // namespace

Result<Lexed> lex(std::string_view s, std::string_view file) {
  Lexed lexed;
  std::vector<Token> raw;
  size_t i = 0;
  int line = 1;
  const size_t n = s.size();
  while (i < n) {
    if (size_t b = blank_at(s, i)) {
      if (line_break_at(s, i, b)) ++line;
      i += b;
      continue;
    }
    // The comment ends before its line break, which the blankspace branch then counts.
    if (s[i] == '/' && i + 1 < n && s[i + 1] == '/') {
      size_t end = i + 2;
      while (end < n && !ends_line(s, end)) ++end;
      std::string path;
      bool bad = false;
      if (import_line(s.substr(i + 2, end - i - 2), path, bad)) {
        if (bad) return error_at(file, line, "malformed import line (expected //! import \"<path>\")");
        lexed.imports.push_back({path, line});
      } else if (prologue_line(s.substr(i + 2, end - i - 2))) {
        lexed.prologues.push_back(line);
      }
      i = end;
      continue;
    }
    if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
      // Kept so that an unterminated comment is reported where it opens, not at the end of the
      // text.
      int start_line = line;
      int nesting = 1;
      i += 2;
      while (i < n && nesting > 0) {
        if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
          ++nesting;
          i += 2;
        } else if (s[i] == '*' && i + 1 < n && s[i + 1] == '/') {
          --nesting;
          i += 2;
        } else {
          size_t b = blank_at(s, i);
          if (b > 0 && line_break_at(s, i, b)) ++line;
          i += b > 0 ? b : 1;
        }
      }
      if (nesting > 0) return error_at(file, start_line, "unterminated block comment");
      continue;
    }
    Token t;
    t.offset = i;
    t.line = line;
    unsigned char c = static_cast<unsigned char>(s[i]);
    bool is_float = false;
    // A `.` starts a number only before a digit; otherwise it is punctuation, as in `a.b`.
    if (is_digit(s[i]) || (s[i] == '.' && i + 1 < n && is_digit(s[i + 1]))) {
      size_t len = number_at(s, i, is_float);
      if (len == 0) {
        size_t end = i;
        while (end < n && (is_ident_char(static_cast<unsigned char>(s[end])) || s[end] == '.')) ++end;
        return error_at(file, line, "malformed number '" + std::string(s.substr(i, end - i)) + "'");
      }
      t.kind = is_float ? TokenKind::float_literal : TokenKind::int_literal;
      t.text = s.substr(i, len);
    } else if (is_ident_start(c)) {
      size_t end = i;
      while (end < n && is_ident_char(static_cast<unsigned char>(s[end])) && blank_at(s, end) == 0) ++end;
      t.kind = TokenKind::identifier;
      t.text = s.substr(i, end - i);
    } else {
      std::string_view p;
      // Longer operators are tried first, so `>>=` is not read as `>>` and `=`. Entries of one
      // table have equal length, so at most one can match.
      for (auto q : kPunct3) {
        if (s.substr(i, 3) == q) p = q;
      }
      if (p.empty()) {
        for (auto q : kPunct2) {
          if (s.substr(i, 2) == q) p = q;
        }
      }
      if (p.empty() && kPunct1.find(s[i]) != std::string_view::npos) p = s.substr(i, 1);
      if (p.empty()) {
        // Bytes from 0x80 up were taken as identifiers, so an unprintable byte here is a control
        // character or 0x7f, shown as two hex digits.
        std::string shown = c >= 0x20 && c < 0x7f ? std::string(1, s[i]) : "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) +
                                                                           std::string(1, "0123456789abcdef"[c & 15]);
        return error_at(file, line, "unexpected character '" + shown + "'");
      }
      t.kind = TokenKind::punct;
      t.text = s.substr(i, p.size());
    }
    i += t.text.size();
    raw.push_back(t);
  }
  lexed.tokens = discover_templates(raw);
  return lexed;
}

}  // namespace qv::shaderc
