/*
 * Runs short WGSL snippets through the text edits and the switch query and compares each result in
 * full, so a stray change to white space or a comment fails too. Most tests loop over a table
 * whose rows carry a reason string, printed when the row fails. The edits report "no match"
 * differently, and the expectations follow that: set_flag gives back its input, while moves_plain
 * and field_plain give nullopt. Many rows pin down limits of plain text matching, so a change to
 * the character classes or the token pattern is expected to show up here.
 */
#include "render/compiled_out/compiled_out.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using std::nullopt;
using Maybe = std::optional<std::string>;

// Covers declarations that set_flag should find, along with two rows whose text stays the same.
// Since a miss also returns the input, the row with from equal to to cannot tell a match from a
// miss; it only fixes the resulting text.
TEST(SetFlag, Declarations) {
  struct Case {
    std::string text;
    std::string name;
    bool from;
    bool to;
    std::string expected;
    const char* why;
  };
  // In the "xconst" row the walk back from F stops at the space, and the text before it, "xconst",
  // still ends with "const". In the row with a use first, `A__F;` is preceded by "=", so the
  // search moves on to the declaration.
  const Case cases[] = {
      {"const _murv_a6c9331c__DITHER_CANVAS: bool = true;", "DITHER_CANVAS", true, false,
       "const _murv_a6c9331c__DITHER_CANVAS: bool = false;", "the prefixed declaration is flipped"},
      {"const _murv_a6c9331c__DITHER_CANVAS: bool = false;", "DITHER_CANVAS", true, false,
       "const _murv_a6c9331c__DITHER_CANVAS: bool = false;", "already set: its value is not the from-word"},
      {"const _murv_0c1d2e3f__ASCII_MATTE_CANVAS: bool = false;", "ASCII_MATTE_CANVAS", false, true,
       "const _murv_0c1d2e3f__ASCII_MATTE_CANVAS: bool = true;", "false to true"},
      {"const X: bool = true;", "X", true, true, "const X: bool = true;", "from equals to: same text"},
      {"const A__F: bool = true;\nconst B__F: bool = true;", "F", true, false,
       "const A__F: bool = false;\nconst B__F: bool = true;", "only the first matching declaration changes"},
      {"let a = A__F;\nconst A__F: bool = true;", "F", true, false, "let a = A__F;\nconst A__F: bool = false;",
       "a use before the declaration is skipped"},
      {"const\n\t_m__F\t:\nbool\r\n=\ftrue\n;", "F", true, false, "const\n\t_m__F\t:\nbool\r\n=\ffalse\n;",
       "ASCII white space around every token"},
      {"const\u00a0_m__F\u3000:\u2003bool\u2028=\u0085true\u205f;", "F", true, false,
       "const\u00a0_m__F\u3000:\u2003bool\u2028=\u0085false\u205f;", "Unicode White_Space around every token"},
      {"const\v_m__F:bool=true;", "F", true, false, "const\v_m__F:bool=false;",
       "vertical tab is white space here; no space is needed"},
      {"xconst F: bool = true;", "F", true, false, "xconst F: bool = false;",
       "only the ending \"const\" is checked"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set_flag(c.text, c.name, c.from, c.to), c.expected) << c.why;
  }
  // Applying the edit twice changes nothing the second time.
  const std::string once = set_flag(cases[0].text, "DITHER_CANVAS", true, false);
  // The value word is now "false", so the tail with "true" no longer matches. This holds because
  // cases[0] has a single declaration: with two true ones, a second call would pass over the first
  // and flip the second.
  EXPECT_EQ(set_flag(once, "DITHER_CANVAS", true, false), once);
}

// For set_flag a miss means the same text back, so the input doubles as the expected value.
TEST(SetFlag, NonMatches) {
  struct Case {
    std::string text;
    const char* why;
  };
  // Literals such as "\xff" "DITHER_CANVAS" are split because a hex escape takes in all hex digits
  // that follow, and "D" is one. In the row with five stray bytes, decode_before looks back four
  // bytes at most, finds 0x80, which cannot start a character, and so ends the identifier walk at
  // the name.
  const Case cases[] = {
      {"// DITHER_CANVAS: bool = true;\nlet a = 1;", "in a comment without const before it"},
      {"if (_m__DITHER_CANVAS) { x = 1; }", "in an expression"},
      {"let b: bool = _m__DITHER_CANVAS == true;", "compared, not declared"},
      {"const _m__DITHER_CANVAS = true;", "declared without \": bool\""},
      {"let _m__DITHER_CANVAS: bool = true;", "let, not const"},
      {"const _m__DITHER_CANVAS_2: bool = true;", "a longer name that merely contains the flag"},
      {"const _m__DITHER_CANVAS: bool = trueish;", "the value word runs on"},
      {"const _m__DITHER_CANVAS: bool = true", "no closing \";\""},
      {"const _m__DITHER_CANVAS: boolean = true;", "type other than bool"},
      {"_m__DITHER_CANVAS: bool = true;", "the identifier starts the text"},
      {"constDITHER_CANVAS: bool = true;", "\"const\" joined to the name is part of the identifier"},
      {"const \u20acDITHER_CANVAS: bool = true;", "the euro sign is not an identifier character"},
      {"const \xff" "DITHER_CANVAS: bool = true;", "an invalid byte is not an identifier character"},
      {"const \x80\x80\x80\x80\x80" "DITHER_CANVAS: bool = true;", "a run of stray continuation bytes"},
      {"const DITHER_CANVAS: bool = \xe2\x82", "a sequence cut short at the end"},
      {"", "empty text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set_flag(c.text, "DITHER_CANVAS", true, false), c.text) << c.why;
  }
}

// Puts different characters between "const " and the name. One that unicode_word accepts is walked
// over, so "const" is found before it; one that it rejects stops the walk, and the text before the
// name then ends with that character instead of "const".
TEST(SetFlag, UnicodeIdentifierCharacters) {
  struct Case {
    std::string prefix;
    bool matches;
    const char* why;
  };
  const Case cases[] = {
      {"\u00e9", true, "a Latin letter (2 bytes) belongs to the identifier"},
      {"\u0416_", true, "a Cyrillic letter"},
      {"\u4e2d\u6587", true, "CJK letters (3 bytes each)"},
      {"\U0001d400", true, "a mathematical letter (4 bytes)"},
      {"\u0663", true, "an Arabic-Indic digit"},
      {"\u2167", true, "a Roman numeral, a letter number"},
      {"_m\u00e9__", true, "letters on both sides"},
      {"\u00b7", false, "a middle dot is neither letter nor digit"},
      {"\u2014", false, "a dash"},
  };
  // The prefix is kept in both strings, so a match must change the value word and leave the
  // multi-byte characters intact.
  for (const auto& c : cases) {
    const std::string text = "const " + c.prefix + "FLAG: bool = true;";
    const std::string flipped = "const " + c.prefix + "FLAG: bool = false;";
    EXPECT_EQ(set_flag(text, "FLAG", true, false), c.matches ? flipped : text) << c.why;
  }
}

TEST(SetFlag, SearchSteps) {
  // The search resumes after each occurrence, so occurrences never overlap:
  // "AA" is found at "xAAA"'s first A only.
  EXPECT_EQ(set_flag("const xAAA: bool = true;", "AA", true, false), "const xAAA: bool = true;");
  // An empty name occurs at every position and every identifier ends with
  // it; the search still ends, at the first bool declaration.
  EXPECT_EQ(set_flag("let a = 1; const \u00e9x: bool = true;", "", true, false),
            "let a = 1; const \u00e9x: bool = false;");
  // The empty name is tried at 0, 2 and 4, whole characters apart; the last step goes to 5, past
  // the size of 4, and ends the search.
  EXPECT_EQ(set_flag("\u00e9\u00e9", "", true, false), "\u00e9\u00e9");
}

// A uniform declaration to put in front of a test body. By itself it holds no use of `moves`,
// since the name there is followed by ":".
constexpr const char* kMovesHead =
    "struct Moves { head: vec4f, }\n"
    "@group(0) @binding(3) var<uniform> moves: Moves;\n";
// The same head after the edit: the constant stands on its own line because the inserted text
// begins with a line break and the head's own line break follows it.
constexpr const char* kMovesHeadPlain =
    "struct Moves { head: vec4f, }\n"
    "@group(0) @binding(3) var<uniform> moves: Moves;\n"
    "const qvMovesInert = Moves();\n";

// The bodies come after the declaration, and each holds at least one use that gets replaced;
// without one the result would be nullopt and not the edited text.
TEST(MovesPlain, Replacements) {
  struct Case {
    std::string body;
    std::string expected;
    const char* why;
  };
  const Case cases[] = {
      {"fn f() -> vec4f { return moves.head; }", "fn f() -> vec4f { return qvMovesInert.head; }",
       "a use points at the inert constant"},
      {"fn f() -> f32 { return moves.head.x + moves.head.y; }",
       "fn f() -> f32 { return qvMovesInert.head.x + qvMovesInert.head.y; }", "every use"},
      {"// moves.head\nlet a = moves.head; /* moves.head */ let b = 1;",
       "// moves.head\nlet a = qvMovesInert.head; /* moves.head */ let b = 1;", "comments of both kinds stay"},
      {"let a = remove_moves + moves2 + params.moves + movesX + Xmoves + moves;",
       "let a = remove_moves + moves2 + params.moves + movesX + Xmoves + qvMovesInert;",
       "longer identifiers and members after a dot stay"},
      {"struct P { moves: f32, }\nfn g(moves : f32) {}\nlet a = moves;",
       "struct P { moves: f32, }\nfn g(moves : f32) {}\nlet a = qvMovesInert;", "names declared with \":\" stay"},
      {"fn g(moves\u3000: f32, x: f32) {}\nlet a = moves.head;",
       "fn g(moves\u3000: f32, x: f32) {}\nlet a = qvMovesInert.head;",
       "Unicode white space before \":\" is skipped"},
      {"let a = \u00e9moves.head + moves\u00e9;", "let a = \u00e9qvMovesInert.head + qvMovesInert\u00e9;",
       "non-ASCII letters are not identifier characters here"},
      {"let a = moves", "let a = qvMovesInert", "a use that ends the text"},
      {"let a = moves.head; // moves", "let a = qvMovesInert.head; // moves", "a line comment ends the text"},
      {"let a = moves.head; /* moves.head", "let a = qvMovesInert.head; /* moves.head",
       "an unterminated block comment runs to the end"},
      {"/*/ moves */", "/*/ qvMovesInert */", "the close is searched from the opening \"/\", so \"/*/\" closes"},
      {"/* a // b */ moves.head", "/* a // b */ qvMovesInert.head", "a line comment inside a block comment"},
  };
  // Wrapping the expected text in Maybe makes a nullopt result an ordinary mismatch, reported with
  // the row's reason.
  for (const auto& c : cases) {
    EXPECT_EQ(moves_plain(kMovesHead + c.body), Maybe(kMovesHeadPlain + c.expected)) << c.why;
  }
}

// Varies the declaration itself: the spacing around its type, its place in the text and a second
// declaration of the same name.
TEST(MovesPlain, Declaration) {
  struct Case {
    std::string text;
    Maybe expected;
    const char* why;
  };
  // The type is trimmed only for the constant; the declaration keeps its spacing. When the
  // declaration ends the text, the constant is still added, because the insertion check runs right
  // after the last byte, the ";", is copied. The second `var<uniform> moves` stays as it is, since
  // its name is followed by ":".
  const Case cases[] = {
      {"var<uniform> moves :\t MovesUniform \u00a0;\nlet a = moves.head;",
       "var<uniform> moves :\t MovesUniform \u00a0;\nconst qvMovesInert = MovesUniform();\n"
       "let a = qvMovesInert.head;",
       "the type name is trimmed of white space"},
      {"moves.head;\n@group(0) @binding(0) var<uniform> moves: _murv_1a2b3c4d__Moves;",
       "qvMovesInert.head;\n@group(0) @binding(0) var<uniform> moves: _murv_1a2b3c4d__Moves;\n"
       "const qvMovesInert = _murv_1a2b3c4d__Moves();",
       "a use at the very start; the declaration ends the text"},
      {"var<uniform> moves: M; let a = moves.x; var<uniform> moves: N;",
       "var<uniform> moves: M;\nconst qvMovesInert = M(); let a = qvMovesInert.x; var<uniform> moves: N;",
       "only the first declaration gets the constant"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(moves_plain(c.text), c.expected) << c.why;
  }
}

// Each row stops moves_plain at one of its exits: a mention of MOVES_ON, no uniform found, no ";"
// after it, no ":" before that ";", or no use replaced by the end of the pass.
TEST(MovesPlain, Nothing) {
  struct Case {
    std::string text;
    const char* why;
  };
  const std::string head = kMovesHead;
  // In the row declared as "moves;" a ":" does occur later, in "let a: f32", but the search for it
  // is cut off at the first ";", so "f32 = moves.head" is never taken for a type.
  const Case cases[] = {
      {head + "const _m__MOVES_ON: bool = false;\nlet a = moves.head;", "a MOVES_ON flag switches moves instead"},
      {head + "// MOVES_ON\nlet a = moves.head;", "MOVES_ON anywhere, even in a comment"},
      {"let a = moves.head;", "no moves uniform"},
      {"var<storage> moves: Moves;\nlet a = moves.head;", "a storage binding is not the uniform"},
      {head, "the only moves is its declaration"},
      {head + "// moves.head\n/* moves.head */", "uses only inside comments"},
      {head + "let a = params.moves + moves2;", "no use that is not a member or a longer name"},
      {"var<uniform> moves: Moves\nlet a = moves.head", "no \";\" after the declaration"},
      {"var<uniform> moves;\nlet a: f32 = moves.head;", "no \":\" before the declaration's \";\""},
      {head + "/* unterminated moves.head", "an unterminated block comment hides the use"},
      {"", "empty text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(moves_plain(c.text), nullopt) << c.why;
  }
}

// Checks the inserted line at its exact place, directly behind the ";" of the declaration, with a
// prefixed type name.
TEST(MovesPlain, InsertedDeclarationText) {
  const std::string text = "@group(0) @binding(7) var<uniform> moves: _murv_5e6f7a8b__Moves;\n"
                           "fn fs() -> f32 { return moves.level; }\n";
  const Maybe out = moves_plain(text);
  // ASSERT, not EXPECT, because the lines below dereference the optional and add to the found
  // position; the test must stop here if either is missing.
  ASSERT_TRUE(out.has_value());
  const std::string declared = "var<uniform> moves: _murv_5e6f7a8b__Moves;";
  const size_t at = out->find(declared);
  ASSERT_NE(at, std::string::npos);
  // 47 is 46 inserted bytes, from the leading line break to "();", plus the line break that
  // already followed the declaration in the input. Taking in that last byte shows that the
  // original text resumes right after the constant.
  EXPECT_EQ(out->substr(at + declared.size(), 47), "\nconst qvMovesInert = _murv_5e6f7a8b__Moves();\n");
}

// field_plain changes all matching declarations in one call, unlike set_flag, and gives nullopt
// when there is none to change, even if the switch is declared with false.
TEST(FieldPlain, Declarations) {
  struct Case {
    std::string text;
    Maybe expected;
    const char* why;
  };
  // The rows with vertical tab or no-break space before the name fail because no ASCII white space
  // is found there, so the check for "const" is not reached. With the no-break space after the
  // name, the tail meets byte 0xC2 where it needs ":". The literal "\xff" "FIELD_ON" is split
  // because "F" would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"const _murv_b9dc0423__FIELD_ON: bool = true;", "const _murv_b9dc0423__FIELD_ON: bool = false;",
       "the prefixed switch is turned off"},
      {"const _murv_b9dc0423__FIELD_ON: bool = true;\nfn a() {}\nconst _murv_77e01c5d__FIELD_ON: bool = true;",
       "const _murv_b9dc0423__FIELD_ON: bool = false;\nfn a() {}\nconst _murv_77e01c5d__FIELD_ON: bool = false;",
       "both shared field modules in one call"},
      {"const A__FIELD_ON: bool = false;\nconst B__FIELD_ON: bool = true;",
       "const A__FIELD_ON: bool = false;\nconst B__FIELD_ON: bool = false;", "only the one still true changes"},
      {"const _murv_2a3fb239__RAIN_FIELD_ON: bool = true;", "const _murv_2a3fb239__RAIN_FIELD_ON: bool = false;",
       "any identifier ending with FIELD_ON matches"},
      {"const\t\n\f\r FIELD_ON\r: \tbool\n=\ftrue \n;", "const\t\n\f\r FIELD_ON\r: \tbool\n=\ffalse \n;",
       "every ASCII white space character of the set"},
      {"const FIELD_ON:bool=true;", "const FIELD_ON:bool=false;", "no space needed after the name"},
      {"// const FIELD_ON: bool = true;", "// const FIELD_ON: bool = false;", "comments are plain text here"},
      {"const _murv_2a3fb239__RAIN_FIELD_ON: bool = false;", nullopt, "already false"},
      {"let a = _m__FIELD_ON;\nif (_m__FIELD_ON && x) {}", nullopt, "uses only"},
      {"const _m__FIELD_ON_X: bool = true;", nullopt, "a name that merely contains FIELD_ON"},
      {"_m__FIELD_ON: bool = true;", nullopt, "the identifier starts the text"},
      {"let _m__FIELD_ON: bool = true;", nullopt, "let, not const"},
      {"const\v_m__FIELD_ON: bool = true;", nullopt, "vertical tab is not white space here"},
      {"const\u00a0_m__FIELD_ON: bool = true;", nullopt, "no-break space is not white space here"},
      {"const _m__FIELD_ON\u00a0: bool = true;", nullopt, "nor after the name"},
      {"const \u00e9FIELD_ON: bool = true;", nullopt, "a non-ASCII letter ends the identifier walk"},
      {"const _m__FIELD_ON: bool = truer;", nullopt, "the value word runs on"},
      {"const _m__FIELD_ON = true;", nullopt, "declared without \": bool\""},
      {"const \xff" "FIELD_ON: bool = true;", nullopt, "an invalid byte before the name"},
      {"", nullopt, "empty text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(field_plain(c.text), c.expected) << c.why;
  }
}

// A program that declares the switch but never reads it has nothing to
// compile out.
TEST(ReadsFieldSwitch, DeclarationsAreNotUses) {
  struct Case {
    std::string text;
    bool reads;
    const char* why;
  };
  // In the second row the first hit is followed by ":" and passed over, and the second by ";",
  // which makes it a use. FIELD_ON_X is passed over at both places because "_" follows the name.
  // In the last row nothing follows the name, which counts as a use.
  const Case cases[] = {
      {"const _m__FIELD_ON: bool = true;\nfn f() -> f32 { return 1.0; }", false, "declared only"},
      {"const _m__FIELD_ON: bool = true;\nfn f() -> bool { return _m__FIELD_ON; }", true, "read in a function"},
      {"const _m__FIELD_ON : bool = true;\nif (!_m__FIELD_ON) {}", true, "read after a declaration with a space"},
      {"const _m__FIELD_ON_X: bool = true;\nlet a = _m__FIELD_ON_X;", false, "a longer name is another switch"},
      {"let a = b;", false, "no switch at all"},
      {"x = _m__FIELD_ON", true, "a use that ends the text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reads_field_switch(c.text), c.reads) << c.why;
  }
}

// The two edits that look at identifiers draw their boundaries differently.
TEST(IdentifierCharacters, SetFlagAndFieldPlainDiffer) {
  struct Case {
    std::string text;
    bool set_flag_matches;
    bool field_plain_matches;
    const char* why;
  };
  // The non-ASCII rows are matched by set_flag and missed by field_plain; the last row shows that
  // the two agree on plain ASCII. Giving both functions the same character classes would break the
  // first four.
  const Case cases[] = {
      {"const _m__\u00e9FIELD_ON: bool = true;", true, false,
       "a non-ASCII letter joins the identifier only for set_flag"},
      {"const \u4e2dFIELD_ON: bool = true;", true, false, "a CJK letter likewise"},
      {"const\u2003FIELD_ON: bool = true;", true, false, "an em space is white space only for set_flag"},
      {"const FIELD_ON\u3000: bool = true;", true, false, "an ideographic space after the name likewise"},
      {"const _m__FIELD_ON: bool = true;", true, true, "a plain ASCII declaration matches both"},
  };
  for (const auto& c : cases) {
    // Works because each text ends with "true;": it is cut at the last "true" and "false;" is put
    // in its place.
    const std::string flipped = c.text.substr(0, c.text.rfind("true")) + "false;";
    EXPECT_EQ(set_flag(c.text, "FIELD_ON", true, false), c.set_flag_matches ? flipped : c.text) << c.why;
    // The same miss looks different in the two functions: set_flag returns the text unchanged,
    // field_plain returns nullopt.
    EXPECT_EQ(field_plain(c.text), c.field_plain_matches ? Maybe(flipped) : nullopt) << c.why;
  }
}

}  // namespace
}  // namespace qv
