/*
 * Builds edit texts as JSON strings and checks what read_edit makes of them. The two helpers
 * produce a text that reads, so a table row spells out only the detail that should make it pass or
 * fail. The first test looks at the verdict and at the output after a failure, the second at the
 * converted fields of a text with three steps, and the third at number_text alone.
 */
#include "plugin/edit_reader.h"

#include <gtest/gtest.h>

namespace qvofx {
namespace {

// `extra` lands straight after the opening brace, so it must bring its own trailing comma. An
// empty `enabled` drops the key altogether, which is how the row without it is made.
std::string step(const std::string& extra, const std::string& enabled = R"("enabled":1,)",
                 const std::string& values = "{}") {
  return "{" + extra + R"("id":"riso","look":"house",)" + enabled + R"("values":)" + values +
         R"(,"mix":{"blend":"normal","appears":"all","opacity":0.5,"softness":0.25}})";
}

// The steps are pasted in as they are: callers put the commas between them, and an empty text
// gives an empty array.
std::string stack(const std::string& steps, const std::string& doc = R"({"loopSeconds":6,"transfer":0})") {
  return R"({"steps":[)" + steps + R"(],"doc":)" + doc + "}";
}

TEST(EditReader, Acceptance) {
  struct Row {
    std::string text;
    // The number of layers the plug-in offers. It bounds both the count of steps and the layer
    // numbers in uids, and a limit of 1 also rules out an empty stack.
    int limit;
    bool read;
    const char* why;
  };
  const std::string one = step("");
  const Row rows[] = {
      {stack(one), 4, true, "a plain step"},
      {stack(""), 4, true, "an empty stack with room for layers"},
      {stack(""), 1, false, "a one-layer plug-in needs exactly one step"},
      {stack(one + "," + one), 1, false, "two steps for one layer"},
      {stack(one + "," + one + "," + one + "," + one + "," + one), 4, false, "five steps for four layers"},
      {stack(one, R"({"loopSeconds":0.4,"transfer":0})"), 4, false, "loop below 0.5"},
      {stack(one, R"({"loopSeconds":601,"transfer":0})"), 4, false, "loop above 600"},
      {stack(one, R"({"loopSeconds":0.5,"transfer":2})"), 4, true, "both ends of the ranges"},
      {stack(one, R"({"loopSeconds":600,"transfer":1.5})"), 4, false, "a fractional transfer"},
      {stack(one, R"({"loopSeconds":6,"transfer":3})"), 4, false, "transfer above 2"},
      {stack(one, R"({"loopSeconds":6})"), 4, false, "no transfer"},
      {R"({"steps":{},"doc":{"loopSeconds":6,"transfer":0}})", 4, false, "steps not an array"},
      {R"([1,2])", 4, false, "not an object"},
      {"{", 4, false, "not JSON"},
      {stack(step("", "")), 4, false, "no enabled"},
      {stack(step("", R"("enabled":true,)")), 4, true, "a boolean counts as a number"},
      {stack(step("", R"("enabled":2,)")), 4, false, "enabled above 1"},
      {stack(step("", R"("enabled":1,)", R"({"a":[1]})")), 4, false, "an array value"},
      {stack(step("", R"("enabled":1,)", R"({"a":{}})")), 4, false, "an object value"},
      {stack(step(R"("uid":"L1",)") + "," + step(R"("uid":"L3",)") + "," + step("")), 4, true, "uids 1 and 3, then new"},
      {stack(step(R"("uid":"L2",)") + "," + step(R"("uid":"L1",)")), 4, false, "uids must rise"},
      {stack(step("") + "," + step(R"("uid":"L1",)")), 4, false, "a uid after a step without"},
      {stack(step(R"("uid":"L10",)")), 4, false, "more than two characters"},
      {stack(step(R"("uid":"Lx",)")), 4, false, "not a layer number"},
      {stack(step(R"("uid":"L0",)")), 4, false, "layer 0"},
      {stack(step(R"("uid":"L5",)")), 4, false, "beyond the limit"},
      {stack(step(R"("uid":1,)")), 4, false, "a uid that is not text"},
  };
  for (const Row& r : rows) {
    Edit edit;
    // No row has a loopSeconds of 99, so a reader that stored the loop before finding a later
    // error would be caught below.
    edit.loop_seconds = 99;
    EXPECT_EQ(read_edit(r.text, r.limit, edit), r.read) << r.why;
    if (!r.read) {
      EXPECT_EQ(edit.loop_seconds, 99) << "untouched on failure: " << r.why;
    }
  }
}

TEST(EditReader, ReadsLayers) {
  Edit edit;
  const std::string text = stack(step(R"("uid":"L1",)", R"("enabled":0,)",
                                      R"({"size":0.5,"mode":"fine","big":100,"on":true,"tint":"#ff8000"})") +
                                     "," + step(R"("uid":"L3",)") + "," + step(""),
                                 R"({"loopSeconds":8,"transfer":2,"renderScale":0.5})");
  ASSERT_TRUE(read_edit(text, 4, edit));
  EXPECT_EQ(edit.loop_seconds, 8);
  EXPECT_EQ(edit.transfer, 2);
  ASSERT_EQ(edit.layers.size(), 3u);
  // The layer number comes from the uid and not from the position: the second step reads as 3, and
  // the step without a uid reads as 0.
  EXPECT_EQ(edit.layers[0].layer, 1);
  EXPECT_EQ(edit.layers[1].layer, 3);
  EXPECT_EQ(edit.layers[2].layer, 0);
  EXPECT_FALSE(edit.layers[0].enabled);
  // The mix holds fractions while Edit holds percentages, so 0.5 becomes 50 and 0.25 becomes 25.
  EXPECT_DOUBLE_EQ(edit.layers[0].opacity, 50);
  EXPECT_DOUBLE_EQ(edit.layers[0].softness, 25);
  EXPECT_EQ(edit.layers[0].blend, "normal");
  // Values of every accepted type arrive as text, with true as "1". The map sorts by key, so the
  // order in the JSON does not matter.
  const std::map<std::string, std::string> values = {
      {"big", "100"}, {"mode", "fine"}, {"on", "1"}, {"size", "0.5"}, {"tint", "#ff8000"}};
  EXPECT_EQ(edit.layers[0].values, values);
}

TEST(EditReader, NumberTexts) {
  EXPECT_EQ(number_text(100), "100");
  EXPECT_EQ(number_text(-3), "-3");
  EXPECT_EQ(number_text(0.1), "0.1");
  // Printing a fixed seventeen digits would not pass this test, since 0.1 would then come out as
  // 0.10000000000000001.
  EXPECT_EQ(number_text(1.0 / 3), "0.3333333333333333");
}

}  // namespace
}  // namespace qvofx
