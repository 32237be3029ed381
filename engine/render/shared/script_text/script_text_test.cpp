/*
 * Checks the script text functions with tables of inputs and expected results. Most text outside
 * ASCII is spelled as byte escapes, so that malformed sequences can be given exactly. Decoding is
 * covered on its own first, as trimming, splitting and space removal depend on it.
 */
#include "render/shared/script_text/script_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::script {
namespace {

using nlohmann::json;

// The malformed rows expect U+FFFD with length 1 however many bytes the lead announced, so that a
// caller goes on at the very next byte.
TEST(ScriptTextTest, DecodeReadsOneCodePointOrOneReplacedByte) {
  struct Row {
    std::string text;
    char32_t c;
    size_t used;
    const char* why;
  } rows[] = {
      {"ab", U'a', 1, "ascii"},
      {"\xC3\xA9x", 0xE9, 2, "two bytes"},
      {"\xE3\x80\x80", 0x3000, 3, "three bytes"},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, "four bytes"},
      {"\xC0\x80", 0xFFFD, 1, "overlong"},
      {"\xED\xA0\x80", 0xFFFD, 1, "a surrogate"},
      {"\xF4\x90\x80\x80", 0xFFFD, 1, "beyond U+10FFFF"},
      {"\xE2\x80", 0xFFFD, 1, "cut short"},
      {"\xE2x\x80", 0xFFFD, 1, "a bad continuation"},
      {"\x80", 0xFFFD, 1, "a lone continuation"},
      {"\xF8\x88\x80\x80\x80", 0xFFFD, 1, "five-byte lead"},
  };
  for (const Row& r : rows) {
    // Starts at 0, a length decode_utf8 does not report, so a call that failed to set it would
    // show.
    size_t used = 0;
    EXPECT_EQ(decode_utf8(r.text, &used), r.c) << r.why;
    EXPECT_EQ(used, r.used) << r.why;
  }
}

// The rows work both ends of the text, including characters of two and three bytes at the back,
// where the start of the character has to be found backwards.
TEST(ScriptTextTest, TrimRemovesOnlyScriptWhiteSpace) {
  struct Row {
    std::string text, trimmed;
    const char* why;
  } rows[] = {
      {"\xEF\xBB\xBF" "ab c\xE3\x80\x80", "ab c", "a byte-order mark and an ideographic space"},
      {"\xC2\x85x\xC2\x85", "\xC2\x85x\xC2\x85", "next line is not white space"},
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "zero width space stays"},
      {" \t\r\n\v\f", "", "all white space"},
      {"", "", "empty"},
      {"\xC2\xA0\xE1\x9A\x80 a\xE2\x80\xAF", "a", "no-break, ogham and narrow spaces"},
      {"\xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80", "an emoji before a space"},
      {"\xE2\x80", "\xE2\x80", "a cut sequence is not white space"},
  };
  for (const Row& r : rows) EXPECT_EQ(js_trim(r.text), r.trimmed) << r.why;
}

// The first row cuts into six pieces, a, b, two empty ones, c and a final empty one, of which
// three remain.
TEST(ScriptTextTest, WordSplitYieldsTrimmedPieces) {
  struct Row {
    std::string text;
    std::vector<std::string> words;
    const char* why;
  } rows[] = {
      {"a, b,,\n c\n", {"a", "b", "c"}, "commas, line feeds and empty pieces"},
      {"", {}, "an empty text"},
      {"  solo  ", {"solo"}, "no separators: the text trimmed"},
      {"x\r\ny", {"x", "y"}, "a carriage return before a line feed is trimmed"},
      {"one two, three", {"one two", "three"}, "inner white space stays"},
  };
  for (const Row& r : rows) {
    std::vector<std::string> got;
    // w keeps a view into r.text, so the row has to stay alive while the words are read.
    WordSplit w(r.text, ',', '\n');
    // An empty view can serve as the end mark because next skips empty pieces and does not return
    // them.
    for (std::string_view word = w.next(); !word.empty(); word = w.next()) got.emplace_back(word);
    EXPECT_EQ(got, r.words) << r.why;
  }
}

TEST(ScriptTextTest, WithoutSpaceAndStringConversion) {
  // The literals are split because a hex escape takes in every hex digit that follows: without the
  // break, c and d would become part of the escape before them.
  EXPECT_EQ(without_space("a b\xC2\xA0" "c\xE3\x80\x80" "d"), "abcd");
  EXPECT_EQ(without_space("\xC2\x85"), "\xC2\x85");
  // The numbers reach different branches: 3.0 is whole but stored as a double, 1e21 is the first
  // magnitude past the whole-number branch, and -123456789012 is a signed integer too large for 32
  // bits.
  struct Row {
    json value;
    std::string text;
  } rows[] = {
      {json::array({1, json::array({2, 3}), nullptr}), "1,2,3,"},
      {json::object({{"a", 1}}), "[object Object]"},
      {3.0, "3"},
      {0.1, "0.1"},
      {-0.0, "0"},
      {12.5, "12.5"},
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000"},
      {-123456789012, "-123456789012"},
      {true, "true"},
      {nullptr, ""},
      {"a b", "a b"},
  };
  for (const Row& r : rows) EXPECT_EQ(js_string(&r.value), r.text) << r.value.dump();
  EXPECT_EQ(js_string(nullptr), "");
}

}  // namespace
}  // namespace qv::script

namespace {

// The mapping may change the length: the single ligature character in the second row becomes two
// letters. The lone byte FF is read as U+FFFD, which has no upper case and comes out as its three
// bytes EF BF BD.
TEST(ScriptTextTest, UpperCaseUsesTheFullMapping) {
  const struct {
    const char* in;
    const char* want;
  } rows[] = {
      {"straße", "STRASSE"}, {"ﬁx", "FIX"}, {"ǆ", "Ǆ"}, {"", ""}, {"ABC 123", "ABC 123"}, {"\xff", "\xEF\xBF\xBD"},
  };
  for (const auto& r : rows) EXPECT_EQ(qv::script::js_upper(r.in), r.want) << r.in;
}

}  // namespace
