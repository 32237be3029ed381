/*
 * Pins down the exact results of the stack text helpers, including their answers to broken or
 * unknown input, and checks the JPEG data URL encoder at the end. Table-driven cases carry a
 * reason that is printed on failure. The default stack and summary tests take names from kEffects
 * at run time, so they follow that table's content instead of repeating it.
 */
#include "designer/stack_text.h"

#include <gtest/gtest.h>

#include "designer/effect_rows.h"
#include "designer/jpeg_url.h"

namespace qvdesigner {
namespace {

TEST(StackText, FindsKeysByDepthAndColon) {
  struct Row {
    std::string text, key;
    bool top;
    std::string value;  // empty: not found
    const char* why;
  };
  const Row rows[] = {
      {R"({"steps":[{"id":"doc"}],"doc":{"a":1}})", "doc", false, "{", "a string value \"doc\" has no colon"},
      {R"({"a":{"b":2}})", "b", false, "2", "any depth finds nested keys"},
      {R"({"a":{"b":2}})", "b", true, "", "top level skips nested keys"},
      {R"({ "k"  :  7 })", "k", true, "7", "spaces around the colon"},
      {R"({"k\"x":1})", "k\"x", true, "", "a key with an escaped quote is not matched"},
      {R"({"s":"\"k\":1","k":3})", "k", true, "3", "keys inside strings do not count"},
  };
  for (const Row& r : rows) {
    // The search starts at 1, just past the root's brace, so depth 0 means the root's own members.
    const size_t at = find_json_key(r.text, r.key, 1, r.text.size(), r.top);
    if (r.value.empty()) {
      EXPECT_EQ(at, kNotFound) << r.why;
    } else {
      ASSERT_NE(at, kNotFound) << r.why;
      EXPECT_EQ(r.text.substr(at, r.value.size()), r.value) << r.why;
    }
  }
}

TEST(StackText, ReadsStringsAndBooleans) {
  std::string out = "kept";
  EXPECT_FALSE(read_json_string("x", 0, out));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(read_json_string(R"("a\nb\"c\u0041")", 0, out));
  EXPECT_EQ(out, "a\nb\"cu0041");
  EXPECT_FALSE(read_json_string(R"("open)", 0, out));
  EXPECT_EQ(out, "open");
  bool b = false;
  EXPECT_TRUE(read_json_bool("trueish", 0, b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(read_json_bool("false", 0, b));
  EXPECT_FALSE(b);
  EXPECT_FALSE(read_json_bool("fals", 0, b));
}

TEST(StackText, CountsStepObjects) {
  size_t s = 0, e = 0;
  int n = 0;
  const std::string text = R"({"steps":[{"id":"a","mix":{"x":1}},{"id":"b"}],"doc":{}})";
  ASSERT_TRUE(find_first_step_bounds(text, s, e, n));
  EXPECT_EQ(n, 2);
  // The end offset is that of the closing brace itself, so the length needs the added 1. The
  // nested mix object neither ends the step early nor adds to the count.
  EXPECT_EQ(text.substr(s, e - s + 1), R"({"id":"a","mix":{"x":1}})");
  EXPECT_FALSE(find_first_step_bounds(R"({"steps":[]})", s, e, n));
  EXPECT_FALSE(find_first_step_bounds(R"({"steps":{}})", s, e, n));
}

TEST(StackText, UpsertsFields) {
  struct Row {
    std::string text, key, value, expect;
    const char* why;
  };
  const Row rows[] = {
      {"{}", "k", "1", R"({"k":1})", "an empty object gets no comma"},
      {"{ }", "k", "1", R"({ "k":1})", "whitespace only counts as empty"},
      {R"({"a":2})", "k", "1", R"({"a":2,"k":1})", "appended at the end"},
      {R"({"k":0.5,"a":2})", "k", "1", R"({"k":1,"a":2})", "a number is replaced alone"},
      {R"({"k":"x,y","a":2})", "k", "1", R"({"k":1,"a":2})", "a string value ends at its quote"},
      {R"({"k":{"z":[1]},"a":2})", "k", "1", R"({"k":1,"a":2})", "an object value ends at its brace"},
  };
  for (const Row& r : rows) {
    // rfind picks the root's closing brace even where the value holds an object of its own.
    EXPECT_EQ(upsert_json_field(r.text, 0, r.text.rfind('}'), r.key, r.value), r.expect) << r.why;
  }
}

TEST(StackText, EscapesStrings) {
  EXPECT_EQ(json_escape(std::string("a\x01\"\\\n\xC3\xA9")), "\"a\\u0001\\\"\\\\\\n\xC3\xA9\"");
}

TEST(StackText, DefaultStacks) {
  const std::string empty = default_stack_json("nope", "house");
  EXPECT_EQ(empty, R"({"steps":[],"doc":{"loopSeconds":6,"transparent":false,"transfer":0}})");
  // The length repeats what the full comparison above already fixes, so a change to the empty
  // stack's text has to be made in both places.
  EXPECT_EQ(empty.size(), 69u);
  EXPECT_EQ(default_stack_json("", ""), empty);
  ASSERT_GT(kEffectCount, 0u);
  const EffectRow& row = kEffects[0];
  const std::string house = default_stack_json(row.key, "no such look");
  // An unknown look falls back to "house" together with the effect row's own params.
  EXPECT_NE(house.find(std::string("\"look\":\"house\",\"params\":") + row.params), std::string::npos);
  EXPECT_EQ(house.find("\"mix\":{\"opacity\":1,\"blend\":\"normal\",\"appears\":\"all\",\"softness\":0.25}"),
            house.find("\"mix\""));
  if (row.look_count > 1) {
    const std::string look = default_stack_json(row.key, row.looks[1].key);
    EXPECT_NE(look.find(std::string("\"params\":") + row.looks[1].params), std::string::npos);
  }
}

TEST(StackText, Summaries) {
  const StackSummary none = summarize_stack(R"({"doc":{"transfer":7}})");
  // Out-of-range numbers are clamped to 0..2, so 7 becomes 2 and -1 becomes 0. A quoted "2" is no
  // number and leaves the default 0.
  EXPECT_EQ(none.transfer, 2);
  EXPECT_EQ(none.step_count, 0);
  EXPECT_EQ(none.title, "No effect");
  EXPECT_EQ(summarize_stack(R"({"doc":{"transfer":-1}})").transfer, 0);
  EXPECT_EQ(summarize_stack(R"({"doc":{"transfer":"2"}})").transfer, 0);

  const StackSummary unknown =
      summarize_stack(R"({"steps":[{"id":"nope","enabled":false,"mix":{"opacity":0.5,"blend":"screen","appears":"edges"}}]})");
  EXPECT_EQ(unknown.effect_label, "None");
  EXPECT_EQ(unknown.title, "No effect");
  // An unknown effect blanks only the names; the step's flag and mix are still read. The values 2
  // and 4 are positions in the lists of blend modes and of "appears" names.
  EXPECT_FALSE(unknown.enabled);
  EXPECT_DOUBLE_EQ(unknown.opacity, 0.5);
  EXPECT_EQ(unknown.blend, 2);
  EXPECT_EQ(unknown.appears, 4);

  const EffectRow& row = kEffects[0];
  ASSERT_GT(row.look_count, 1u);
  const std::string three = std::string(R"({"steps":[{"id":")") + row.key + R"(","look":")" + row.looks[1].key +
                            R"("},{"id":"x"},{"id":"y"}]})";
  // The "+2" counts the steps after the first. Those steps need no known effect, since only the
  // first one is looked up.
  EXPECT_EQ(summarize_stack(three).title, std::string(row.label) + " +2 \xC2\xB7 " + row.looks[1].label);
  const std::string one = std::string(R"({"steps":[{"id":")") + row.key + R"(","look":"house"}]})";
  // A single step with look row 0 adds neither a count nor a look name, so the title is the bare
  // label.
  EXPECT_EQ(summarize_stack(one).title, row.label);
}

TEST(JpegUrl, EncodesAndRefuses) {
  std::vector<uint8_t> px(8 * 8 * 4, 128);
  const std::string url = rgba8_to_jpeg_data_url(px.data(), 8, 8, 0.9f);
  // "/9j/" is the base64 form of FF D8 FF, the bytes a JPEG starts with. rfind at position 0 makes
  // this a prefix test.
  ASSERT_EQ(url.rfind("data:image/jpeg;base64,/9j/", 0), 0u);
  EXPECT_EQ(rgba8_to_jpeg_data_url(px.data(), 0, 8, 0.9f), "");
  EXPECT_EQ(rgba8_to_jpeg_data_url(nullptr, 8, 8, 0.9f), "");
  EXPECT_EQ(base64("Man"), "TWFu");
  // Three bytes fill four characters; two bytes leave one padding sign and a single byte leaves
  // two.
  EXPECT_EQ(base64("Ma"), "TWE=");
  EXPECT_EQ(base64("M"), "TQ==");
}

}  // namespace
}  // namespace qvdesigner
