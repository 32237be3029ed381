/*
 * Checks the depth count, the refusal of text nested past the limit and the reading of text
 * exactly at it. The first two tests run tables of cases whose last column says why a case is
 * there and shows up when it fails. `nested` builds the deep texts, so depths such as 87000 need
 * no fixture.
 */
#include "base/json_read.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Repeats `open`, then puts `inner`, then repeats `close`: depth 2 with inner "7" gives [[7]]. An
// empty `close` leaves the text cut off after its opening brackets.
std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]",
                   std::string_view inner = "") {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += open;
  out += inner;
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(JsonRead, CountsNestingOutsideStrings) {
  struct Row {
    std::string text;
    std::size_t depth;
    const char* why;
  } rows[] = {
      {"", 0, "empty text"},
      {"1", 0, "a bare value"},
      {"[]", 1, "an empty list"},
      {R"({"a":[1,{"b":[]}]})", 4, "mixed objects and lists"},
      {R"(["[[[[", "{{"])", 1, "brackets inside strings do not count"},
      {R"(["\"[[[", "\\", [2]])", 2, "escaped quotes and backslashes keep the string state"},
      {"]]]][", 1, "stray closing brackets do not go below 0"},
      {nested(300), 300, "deep lists"},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::json_depth(r.text), r.depth) << r.why;
}

TEST(JsonRead, RefusesTextNestedPastTheLimit) {
  struct Row {
    std::string text;
    bool ok;
    std::string message;
    const char* why;
  } rows[] = {
      {nested(256), true, "", "exactly the limit passes"},
      {nested(256, "{\"a\":", "}", "1"), true, "", "objects count like lists"},
      {nested(257), false, "JSON nested deeper than 256 levels", "one level over"},
      {nested(87000), false, "JSON nested deeper than 256 levels", "deep enough to overflow a stack if copied"},
      {nested(87000, "[", ""), false, "JSON nested deeper than 256 levels", "refused before the parser sees it is cut"},
      {nested(257, "{\"a\":", "}", "1"), false, "JSON nested deeper than 256 levels", "deep objects"},
      {"[1,", false, "", "not JSON: the parser's reason"},
      {"", false, "", "empty text is not JSON"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    auto v = qv::read_json(r.text);
    ASSERT_EQ(v.ok(), r.ok);
    // An accepted text has no error to look at: `error()` on a Result that holds a value throws.
    if (r.ok) continue;
    EXPECT_EQ(v.error().kind, qv::ErrorKind::invalid);
    // In the rows an empty message on a failing text means "some other reason", so `json_too_deep`
    // must then say no.
    EXPECT_EQ(qv::json_too_deep(v.error()), !r.message.empty());
    if (!r.message.empty()) {
      EXPECT_EQ(v.message(), r.message);
    } else {
      EXPECT_NE(v.message().find("parse error"), std::string::npos) << v.message();
    }
  }
}

TEST(JsonRead, TheDeepestTextReadIsWhole) {
  auto v = qv::read_json(nested(256, "[", "]", "7"));
  ASSERT_TRUE(v.ok()) << v.message();
  const nlohmann::json* at = &*v;
  // Steps down one list at a time; after 256 steps `at` stands on the innermost value.
  for (int i = 0; i < 256; ++i) {
    ASSERT_TRUE(at->is_array() && at->size() == 1);
    at = &(*at)[0];
  }
  EXPECT_EQ(*at, 7);
}

}  // namespace
