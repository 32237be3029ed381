/*
 * Builds Params from small JSON inputs and checks what can be read back by hint, by name and as a
 * whole object. Values go in through from_json, set and set_by_name and come out through at,
 * values and to_json; comparing the to_json result also shows that no other key gained a value.
 * The last test sends the same reads through Get, once over a Params and once over raw JSON. Each
 * test makes its own Params, so they can run in any order.
 */
#include "render/params/params.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::params {
namespace {

using nlohmann::json;

// Deliberately not in byte order, to show that to_json sorts by name.
constexpr std::string_view kKeys[] = {"moves", "__pixelScale", "size", "color", "Zoom", "enabled"};

TEST(ParamsFromJson, NonObjectGivesNothingEverywhere) {
  // The string case holds the text of a real key, so a match on content instead of on object
  // members would show up.
  const json cases[] = {json(nullptr), json::array({1, 2}), json(3.5), json("size"), json(true)};
  for (const json& c : cases) {
    Params p = Params::from_json(kKeys, c);
    // Checked first because the loop below runs to p.size(): with a size of 0 it would pass
    // without looking at anything.
    ASSERT_EQ(p.size(), std::size(kKeys)) << c.dump();
    for (size_t i = 0; i < p.size(); ++i) EXPECT_FALSE(p.values()[i].has_value()) << c.dump() << " at " << i;
    EXPECT_EQ(p.to_json(), json::object()) << c.dump();
  }
}

TEST(ParamsFromJson, TakesKeysOnlyAndCopies) {
  json src = {{"size", 4}, {"color", "#fff"}, {"extra", 1}, {"enabled", false}};
  Params p = Params::from_json(kKeys, src);
  src["size"] = 99;  // the Params holds copies
  // The extra parentheses keep the commas inside the braces from being read as macro argument
  // separators.
  EXPECT_EQ(p.to_json(), (json{{"color", "#fff"}, {"enabled", false}, {"size", 4}}));
  EXPECT_FALSE(p.to_json().contains("extra"));
  EXPECT_EQ(p.at({"extra", 0}), nullptr);
}

TEST(ParamsToJson, MembersInByteOrderWhateverTheKeyOrder) {
  Params p = Params::from_json(kKeys, json{{"Zoom", 1}, {"__pixelScale", 2}, {"moves", json::array()}, {"color", "x"}});
  // 'Z' (0x5a) < '_' (0x5f) < 'c' < 'm'.
  EXPECT_EQ(p.to_json().dump(), R"({"Zoom":1,"__pixelScale":2,"color":"x","moves":[]})");
}

TEST(ParamsToJson, EmptyParamsGiveEmptyObject) {
  // The first Params has no keys and the second has six empty positions; both must give {} and not
  // JSON null.
  EXPECT_EQ(Params().to_json(), json::object());
  EXPECT_EQ(Params::from_json(kKeys, json::object()).to_json(), json::object());
}

TEST(ParamsAt, FindsByHintOrSearch) {
  Params p = Params::from_json(kKeys, json{{"size", 4}, {"color", "red"}, {"moves", json::array()}});
  // A Key only views its name, so this string has to outlive the table below.
  const std::string runtime_name = "size";  // same bytes, different storage
  struct Case {
    Key key;
    const char* expect;  // dump of the answer, or nullptr for nothing
    const char* why;
  } cases[] = {
      {{"size", 2}, "4", "right hint"},
      {{"size", 60000}, "4", "hint beyond the list"},
      {{"size", 3}, "4", "hint at another name of the same length"},
      {{"size", 0}, "4", "hint at a name of another length"},
      {{runtime_name, 2}, "4", "same bytes, other storage"},
      {{"color", 3}, "\"red\"", "right hint"},
      {{"moves", 5}, "[]", "hint at the last key"},
      {{"sizes", 2}, nullptr, "longer name at the hint is not a key"},
      {{"siz", 2}, nullptr, "prefix is not a key"},
      {{"enabled", 5}, nullptr, "a key whose position holds nothing"},
      {{"", 0}, nullptr, "empty name"},
  };
  for (const Case& c : cases) {
    const json* v = p.at(c.key);
    if (!c.expect) {
      EXPECT_EQ(v, nullptr) << c.why;
    } else {
      // ASSERT stops the test here, since the next line dereferences v.
      ASSERT_NE(v, nullptr) << c.why;
      // Comparing dumps checks the type as well: the string red dumps with its quotes, the number
      // 4 without.
      EXPECT_EQ(v->dump(), c.expect) << c.why;
    }
  }
}

TEST(ParamsAt, NullIsAValueNothingIsNot) {
  Params p = Params::from_json(kKeys, json{{"color", nullptr}});
  const json* v = p.at({"color", 3});
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->is_null());
  p.set(3, std::nullopt);
  EXPECT_EQ(p.at({"color", 3}), nullptr);
  EXPECT_EQ(p.to_json(), json::object());
}

TEST(ParamsSet, ReplacesInRangeOnly) {
  Params p = Params::from_json(kKeys, json{{"size", 1}});
  p.set(2, json(5));
  EXPECT_EQ(*p.at({"size", 2}), json(5));
  p.set(std::size(kKeys), json(7));  // one past the end
  // Becomes the largest size_t, for which a bounds test written as index + 1 would wrap to 0 and
  // pass.
  p.set(static_cast<size_t>(-1), json(7));
  EXPECT_EQ(p.to_json(), (json{{"size", 5}}));
  EXPECT_EQ(p.size(), std::size(kKeys));
}

TEST(ParamsSetByName, FirstMatchOrFalse) {
  Params p = Params::from_json(kKeys, json{{"size", 1}});
  EXPECT_TRUE(p.set_by_name("enabled", json(true)));
  EXPECT_FALSE(p.set_by_name("missing", json(3)));
  EXPECT_FALSE(p.set_by_name("Size", json(3)));  // byte comparison: case matters
  // Clears position 2, so only "enabled" is left in the object compared below.
  EXPECT_TRUE(p.set_by_name(std::string("size"), std::nullopt));
  EXPECT_EQ(p.to_json(), (json{{"enabled", true}}));
}

TEST(ParamsDuplicateName, LaterPositionWinsInToJsonFirstInSetByName) {
  static constexpr std::string_view twice[] = {"a", "b", "a"};
  Params p = Params::from_json(twice, json{{"a", 1}});
  // from_json gave both "a" positions the value 1; this changes the later one only, so the two can
  // be told apart.
  p.set(2, json(2));
  EXPECT_EQ(p.to_json(), (json{{"a", 2}}));
  EXPECT_EQ(*p.at({"a", 2}), json(2));  // hint picks the second
  EXPECT_EQ(*p.at({"a", 9}), json(1));  // search picks the first
  EXPECT_TRUE(p.set_by_name("a", json(3)));
  EXPECT_EQ(*p.at({"a", 0}), json(3));
  EXPECT_EQ(*p.at({"a", 2}), json(2));
}

// Takes Get by value so that a Params or a json converts at the call. The is_number test comes
// before get<int>, which throws for an array or a null; -1 stands for no usable number.
int read_size(Get g) {
  const json* v = g.at({"size", 2});
  return v && v->is_number() ? v->get<int>() : -1;
}

TEST(Get, ReadsParamsAndJsonAlike) {
  const json raw = {{"size", 6}, {"other", 1}};
  const Params p = Params::from_json(kKeys, raw);
  EXPECT_EQ(read_size(p), 6);
  EXPECT_EQ(read_size(raw), 6);
  // The temporary array lives until the whole call has returned, so the pointer inside Get stays
  // valid while it is read.
  EXPECT_EQ(read_size(json::array({6})), -1);
  EXPECT_EQ(read_size(json(nullptr)), -1);
  // A JSON reader does not use the hint and knows no key list.
  EXPECT_NE(Get(raw).at({"other", 0}), nullptr);
  // from_json dropped "other" because it is not in kKeys, so the Params reader cannot find it
  // although raw has it.
  EXPECT_EQ(Get(p).at({"other", 0}), nullptr);
  const json with_null = {{"size", nullptr}};
  // The Get is gone after this line, but v points into with_null, which lives on.
  const json* v = Get(with_null).at({"size", 0});
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->is_null());
}

}  // namespace
}  // namespace qv::params
