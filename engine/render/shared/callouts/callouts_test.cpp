/*
 * Checks how call-out values are chosen, read and turned into boxes. Pointer comparisons prove
 * that entries and faces are handed on and not copied, and small picture sizes keep the expected
 * pixels easy to work out by hand.
 */
#include "render/shared/callouts/callouts.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using qv::callouts::resolve;

// Compares addresses, because resolve later hands out pointers into whichever list is returned.
// The last check passes the null result on to resolve, which must accept it.
TEST(Callouts, EntriesOfTheCalloutsValue) {
  const json empty = json::array(), text = "a", number = 5, null_value = nullptr;
  EXPECT_EQ(qv::callouts::entries_of(nullptr), &qv::callouts::default_callouts()) << "absent: the defaults";
  EXPECT_EQ(qv::callouts::entries_of(&null_value), &qv::callouts::default_callouts()) << "null: the defaults";
  EXPECT_EQ(qv::callouts::entries_of(&empty), &empty) << "an array stands";
  EXPECT_EQ(qv::callouts::entries_of(&text), nullptr) << "a text gives none";
  EXPECT_EQ(qv::callouts::entries_of(&number), nullptr) << "a number gives none";
  EXPECT_TRUE(resolve(qv::callouts::entries_of(&number), nullptr, 100, 50).empty());
}

// Follows one face through face_of and resolve, then resolves the same defaults without it to show
// that the built-in list is left unchanged.
TEST(Callouts, TheFaceMovesTheFirstDefaultSource) {
  const json face = {{"x", 0.4}, {"y", 0.2}, {"w", 0.1}, {"h", 0.15}};
  const json on = true, off = false;
  const json* f = qv::callouts::face_of(&on, &face);
  ASSERT_EQ(f, &face);
  EXPECT_EQ(qv::callouts::face_of(&off, &face), nullptr) << "auto detection off";
  const json not_a_box = "face";
  EXPECT_EQ(qv::callouts::face_of(&on, &not_a_box), nullptr) << "a text is no face";

  const auto r = resolve(&qv::callouts::default_callouts(), f, 200, 100);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(r[0].face);
  // The padding is 0.1 * 0.2 = 0.02 across and 0.15 * 0.24 = 0.036 down, so x is 0.4 - 0.02 and y
  // is 0.2 - 0.036. The sizes are 0.1 * 1.4 and 0.15 * 1.48.
  EXPECT_NEAR(r[0].src_fraction.x, 0.38, 1e-12);
  EXPECT_NEAR(r[0].src_fraction.y, 0.164, 1e-12);
  EXPECT_NEAR(r[0].src_fraction.w, 0.14, 1e-12);
  EXPECT_NEAR(r[0].src_fraction.h, 0.222, 1e-12);
  // The width of 200 makes 0.38 into 76, and the destination keeps its own 0.62, or 124, since the
  // face moves the source alone.
  EXPECT_NEAR(r[0].src.x, 76, 1e-9);
  EXPECT_NEAR(r[0].dst.x, 124, 1e-9);
  EXPECT_NEAR(r[0].dst.h, 20, 1e-9);
  EXPECT_FALSE(r[1].face);
  EXPECT_NEAR(r[1].src.x, 70, 1e-9) << "extra call-outs keep their own source";

  const auto without = resolve(&qv::callouts::default_callouts(), nullptr, 200, 100);
  EXPECT_FALSE(without[0].face);
  EXPECT_NEAR(without[0].src_fraction.x, 0.3, 1e-12);
}

// Four scalars come before the first kept entry, so its place in the array (4) and its index (0)
// differ; mixing the two up would show here.
TEST(Callouts, EntriesThatAreNotBoxesTakeNoIndex) {
  const json entries = json::parse(R"([3, "x", null, true,
      {"srcX": "0.5", "srcY": null, "srcW": "wide", "srcH": 0.25, "dstX": 1, "dstY": [0.5], "dstW": {}, "dstH": 0.5},
      [1, 2]])");
  const auto r = resolve(&entries, nullptr, 100, 40);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].index, 0u);
  EXPECT_EQ(r[0].entry, &entries[4]);
  EXPECT_DOUBLE_EQ(r[0].src.x, 50) << "a decimal text reads as its number";
  EXPECT_DOUBLE_EQ(r[0].src.y, 0) << "null is 0";
  EXPECT_DOUBLE_EQ(r[0].src.w, 0) << "a text that is no number counts as 0";
  EXPECT_DOUBLE_EQ(r[0].src.h, 10);
  EXPECT_DOUBLE_EQ(r[0].dst.y, 20) << "an array of one number reads as that number";
  EXPECT_DOUBLE_EQ(r[0].dst.w, 0) << "an object counts as 0";
  EXPECT_EQ(r[1].index, 1u);
  // One sum covers three members, as each of them should be 0.
  EXPECT_DOUBLE_EQ(r[1].dst.x + r[1].dst.w + r[1].src.w, 0) << "an array entry has no members";
}

// The readings part on [0.5] alone: a one-element array is a number to the first and 0 to the
// second. The empty array is 0 to both.
TEST(Callouts, TheTwoReadingsOfAMember) {
  struct Row {
    const char* value;
    double script, flat;
  } rows[] = {
      {"0.5", 0.5, 0.5}, {"\" 0.25 \"", 0.25, 0.25}, {"null", 0, 0},   {"true", 1, 1},
      {"\"x\"", 0, 0},  {"[0.5]", 0.5, 0},            {"[]", 0, 0},      {"{}", 0, 0},
  };
  for (const Row& row : rows) {
    const json v = json::parse(row.value);
    EXPECT_EQ(qv::callouts::coerce(&v), row.script) << row.value;
    EXPECT_EQ(qv::callouts::coerce_flat(&v), row.flat) << row.value;
  }
  EXPECT_EQ(qv::callouts::coerce(nullptr), 0) << "absent";
  // The same entry goes through resolve with each reader, to show that the reader reaches source
  // and destination members alike.
  const json entry = json::parse(R"([{"srcX": [0.5], "dstX": [0.25]}])");
  EXPECT_EQ(resolve(&entry, nullptr, 100, 100)[0].src.x, 50) << "the effect reads the script way";
  EXPECT_EQ(resolve(&entry, nullptr, 100, 100, qv::callouts::coerce_flat)[0].src.x, 0);
  EXPECT_EQ(resolve(&entry, nullptr, 100, 100, qv::callouts::coerce_flat)[0].dst.x, 0);
}

}  // namespace
