/*
 * Checks the tokenizer through its public entry, `lex`, with small sources held in tables. Token
 * kinds and template brackets are compared as one flat string per source, built by a helper that
 * also turns a failure into text. Line numbers and import lines are checked on a single source
 * that mixes the kinds of line break, and errors by their full message, including file and line.
 */
#include "render/shaderc/token.h"

#include <gtest/gtest.h>

namespace qv::shaderc {
namespace {

// Tokens as "kind:text" words, template brackets as T< and T>.
std::string shown(std::string_view source) {
  // A lexing failure comes back as text starting with "error", so a table row that fails to lex
  // shows the message in its mismatch.
  auto lexed = lex(source, "m.wgsl");
  if (!lexed.ok()) return "error " + lexed.message();
  std::string out;
  for (const auto& t : lexed->tokens) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case TokenKind::identifier: out += "id:"; break;
      case TokenKind::int_literal: out += "int:"; break;
      case TokenKind::float_literal: out += "float:"; break;
      case TokenKind::punct: out += "p:"; break;
      // Both template kinds print as T, and the token text appended below tells them apart: T<
      // opens and T> closes.
      case TokenKind::template_open: out += "T"; break;
      case TokenKind::template_close: out += "T"; break;
    }
    out += t.text;
  }
  return out;
}

TEST(Lex, Tokens) {
  struct Case {
    const char* source;
    const char* expected;
    const char* why;
  };
  // In the operator row `>>=` stays whole because no candidate is open, and `<<=` because it is
  // not a `<` token. In `f(a < b, c > d)` the comma does not end the search, so the `>` at the
  // same bracket depth closes the list. The U+2028 literal is written in two pieces because the
  // `b` would otherwise be read as another hex digit of the escape.
  const Case cases[] = {
      {"a // b c\nd", "id:a id:d", "line comment"},
      {"a /* b /* c */ d */ e", "id:a id:e", "nested block comments"},
      {"a/**/b/*/ x */c", "id:a id:b id:c", "empty and odd block comments"},
      {"1 1u 12i 0x1Fi 0XAbu 0", "int:1 int:1u int:12i int:0x1Fi int:0XAbu int:0", "integer literals"},
      {"1.0 .5 1. 1e3 1E-3f 2h 1f 0.5h", "float:1.0 float:.5 float:1. float:1e3 float:1E-3f float:2h float:1f float:0.5h",
       "decimal floats"},
      {"0x1p4 0x1.8p1f 0x.8 0x1.", "float:0x1p4 float:0x1.8p1f float:0x.8 float:0x1.", "hex floats"},
      {"a.b.c v.xyz", "id:a p:. id:b p:. id:c id:v p:. id:xyz", "member access"},
      {"a>>=b<<=c->d&&e||f", "id:a p:>>= id:b p:<<= id:c p:-> id:d p:&& id:e p:|| id:f", "longest operators"},
      {"x+=1;y--;z!=w;_ = q;", "id:x p:+= int:1 p:; id:y p:-- p:; id:z p:!= id:w p:; id:_ p:= id:q p:;", "assignments"},
      {"@group(0) @binding(1)", "p:@ id:group p:( int:0 p:) p:@ id:binding p:( int:1 p:)", "attributes"},
      {"array<vec4<f32>, 4>", "id:array T< id:vec4 T< id:f32 T> p:, int:4 T>", "template lists"},
      {"array<vec4<f32>>", "id:array T< id:vec4 T< id:f32 T> T>", "'>>' closing two lists is split"},
      {"var<storage, read_write> b", "id:var T< id:storage p:, id:read_write T> id:b", "var template"},
      {"a < b || c > d", "id:a p:< id:b p:|| id:c p:> id:d", "comparisons joined by || are no template"},
      {"f(a < b, c > d)", "id:f p:( id:a T< id:b p:, id:c T> id:d p:)", "WGSL reads this as a template list"},
      {"x = a<b;", "id:x p:= id:a p:< id:b p:;", "an unclosed '<' is a comparison"},
      {"if a<b {", "id:if id:a p:< id:b p:{", "'{' ends the search"},
      {"vec2<f32>(1.0)>=v", "id:vec2 T< id:f32 T> p:( float:1.0 p:) p:>= id:v", "'>=' after a closed list"},
      {"caf\xc3\xa9 = 1", "id:caf\xc3\xa9 p:= int:1", "non-ASCII identifier"},
      {"a\xe2\x80\xa8" "b", "id:a id:b", "U+2028 is blankspace"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.source), c.expected) << c.why;
}

TEST(Lex, LinesAndImports) {
  auto lexed = lex("//! import \"lib/a.wgsl\"\r\n/* x\n y */ a\r\rb //! import \"b.wgsl\"\n//!import\n//! imports x\n c", "m.wgsl");
  ASSERT_TRUE(lexed.ok()) << lexed.message();
  ASSERT_EQ(lexed->tokens.size(), 3u);
  EXPECT_EQ(lexed->tokens[0].line, 3) << "CR LF is one line break, block comments count their lines";
  EXPECT_EQ(lexed->tokens[1].line, 5) << "lone CRs break lines";
  EXPECT_EQ(lexed->tokens[2].line, 8);
  ASSERT_EQ(lexed->imports.size(), 2u) << "'//!import' and '//! imports' are plain comments";
  EXPECT_EQ(lexed->imports[0].path, "lib/a.wgsl");
  EXPECT_EQ(lexed->imports[0].line, 1);
  EXPECT_EQ(lexed->imports[1].path, "b.wgsl");
  EXPECT_EQ(lexed->imports[1].line, 5);
}

TEST(Lex, Errors) {
  struct Case {
    const char* source;
    const char* message;
    const char* why;
  };
  const Case cases[] = {
      {"a\n/* b /* c */", "m.wgsl:2: unterminated block comment", "nested comment left open"},
      {"a\n\n1abc", "m.wgsl:3: malformed number '1abc'", "letters after a number"},
      {"0x", "m.wgsl:1: malformed number '0x'", "hex without digits"},
      {"1e+", "m.wgsl:1: malformed number '1e'", "exponent without digits"},
      {"a $ b", "m.wgsl:1: unexpected character '$'", "not a WGSL character"},
      {"a\n\x01", "m.wgsl:2: unexpected character '\\x01'", "control character"},
      {"//! import lib.wgsl", "m.wgsl:1: malformed import line (expected //! import \"<path>\")", "unquoted path"},
      {"\n//! import \"a.wgsl\" x", "m.wgsl:2: malformed import line (expected //! import \"<path>\")", "trailing text"},
  };
  for (const auto& c : cases) {
    auto lexed = lex(c.source, "m.wgsl");
    // Stops the test at a source that lexes, since there would be no error message to compare.
    ASSERT_FALSE(lexed.ok()) << c.why;
    EXPECT_EQ(lexed.message(), c.message) << c.why;
  }
}

}  // namespace
}  // namespace qv::shaderc
