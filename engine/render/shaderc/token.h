// WGSL tokenizer with template-list discovery.
//
// `lex` turns one module's text into tokens. Comments (line and nested block)
// and blankspace are dropped, except the import lines "//! import "<path>"",
// which are returned apart. After tokenizing, the template lists of WGSL are
// found (the `<` and `>` of `array<vec4f, 4>`), and a `>>`, `>=` or `>>=`
// that closes a template list is split, so that types can be read token by
// token. Token texts are views into the source, which must outlive them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qv::shaderc {

enum class TokenKind {
  identifier,      // also keywords and the lone `_`
  int_literal,     // 12, 12u, 0x1fi
  float_literal,   // 1.0, 1e3, .5f, 1h, 0x1p4
  punct,           // operators and separators
  template_open,   // `<` that starts a template list
  template_close,  // `>` that ends one
};

struct Token {
  TokenKind kind = TokenKind::punct;
  std::string_view text;
  size_t offset = 0;  // byte offset in the source
  int line = 1;       // 1-based
};

// One "//! import "<path>"" line.
struct Import {
  std::string path;
  int line = 1;
};

struct Lexed {
  std::vector<Token> tokens;
  std::vector<Import> imports;
  std::vector<int> prologues;  // lines of "//! prologue"
};

// `file` only names the module in error messages ("<file>:<line>: ...").
Result<Lexed> lex(std::string_view source, std::string_view file);

// True for a token of kind punct or identifier with exactly this text.
inline bool is(const Token& t, std::string_view text) {
  return (t.kind == TokenKind::punct || t.kind == TokenKind::identifier) && t.text == text;
}

}  // namespace qv::shaderc
