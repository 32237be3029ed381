/*
 * Runs a table of texts through `trim_white_space` and compares what is left.
 */
#include "base/white_space.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtBothEnds) {
  // Some literals are split after a hex escape because the escape takes in all hex digits that
  // follow: without the split, the "1" would become part of the byte before it.
  struct Row {
    std::string_view text, trimmed;
    const char* why;
  } rows[] = {
      {"", "", "empty stays empty"},
      {" \t\n\v\f\r", "", "ASCII white space only"},
      {" 1 ", "1", "spaces at both ends"},
      {"\xC2\xA0" "1\xE3\x80\x80", "1", "no-break space and ideographic space"},
      {"\xC2\x85" "1", "1", "next line is White_Space"},
      {"1 2", "1 2", "inner white space stays"},
      {"\xEF\xBB\xBF" "1", "\xEF\xBB\xBF" "1", "the byte order mark is not White_Space"},
      {"\xE2\x80\x8B" "1", "\xE2\x80\x8B" "1", "zero width space is not White_Space"},
      {"\xC2", "\xC2", "a cut-off sequence is kept"},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::trim_white_space(r.text), r.trimmed) << r.why;
}

}  // namespace
