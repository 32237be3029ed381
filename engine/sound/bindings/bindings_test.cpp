/*
 * Checks the JSON readers and default_binding_target against tables of inputs, mostly at the
 * borders between a converted value, a clamped value and a default. Each table row carries a
 * reason that is printed on failure. Numbers are compared exactly, so a change in the order of
 * arithmetic can fail a row.
 */
#include "sound/bindings/bindings.h"

#include <cmath>

#include <gtest/gtest.h>

namespace qvsound {
namespace {

using nlohmann::json;

// Taking json by value lets callers pass a brace list: {{"steps", 2.5}} becomes the object
// {"steps": 2.5}, since nlohmann reads a list of pairs that start with a string as an object.
Binding read(json fields) { return Binding::from_json(fields); }

TEST(Binding, ListFromJson) {
  EXPECT_TRUE(Binding::list_from_json(json()).empty()) << "missing";
  EXPECT_TRUE(Binding::list_from_json(json::object()).empty()) << "not an array";
  std::vector<Binding> one = Binding::list_from_json(json::array({"text"}));
  // Stops the test here on a wrong size, because the lines below index the first element.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], Binding{}) << "a string element gives every default";
  EXPECT_EQ(one[0].src, "bass");
  EXPECT_EQ(one[0].mode, "spring");
  EXPECT_FALSE(one[0].target.has_value());
}

TEST(Binding, NumberKeys) {
  // The pointer to member lets one table cover different double fields of Binding.
  struct Row {
    json fields;
    double Binding::*field;
    double expected;
    const char* why;
  };
  // Several rows come in pairs that pin a border: steps 0.4 rounds to 0 but steps 0 gives 4, and a
  // null high gives 0 but an absent one gives 1. "swell" has no branch of its own in read_mark and
  // gets its 2 from the final default.
  const Row rows[] = {
      {{{"steps", 2.5}}, &Binding::steps, 3, "rounded half up"},
      {{{"steps", 0.4}}, &Binding::steps, 0, "rounds to 0"},
      {{{"steps", "3"}}, &Binding::steps, 3, "a numeric string"},
      {{{"steps", 0}}, &Binding::steps, 4, "zero takes the default"},
      {{{"steps", -1}}, &Binding::steps, 4, "negative takes the default"},
      {{{"atk", -5}}, &Binding::atk, 0, "negative time constant is 0"},
      {{{"atk", "fast"}}, &Binding::atk, 30, "letters are not a number"},
      {{{"rel", "0x10"}}, &Binding::rel, 16, "hex text"},
      {{{"low", "0.2"}}, &Binding::low, 0.2, "string read as number"},
      {{{"high", nullptr}}, &Binding::high, 0, "ToNumber of null"},
      {json::object(), &Binding::high, 1, "absent high"},
      {{{"amount", "2"}}, &Binding::amount, 1, "amount takes only a JSON number"},
      {{{"amount", 0.25}}, &Binding::amount, 0.25, "a number"},
      {{{"mark", "cut"}}, &Binding::mark, 4, "cut"},
      {{{"mark", "swell"}}, &Binding::mark, 2, "swell"},
      {{{"mark", "lift"}}, &Binding::mark, 1, "lift"},
      {{{"mark", 7}}, &Binding::mark, 7, "a number is taken"},
      {{{"mark", "7"}}, &Binding::mark, 2, "a numeric string is looked up"},
      {{{"quantize", "1/2"}}, &Binding::quantize, 0, "unreadable"},
      {{{"gate", [] { return json::array({"0.3"}); }()}}, &Binding::gate, 0.3, "one-element list"},
  };
  for (const Row& row : rows) EXPECT_EQ(read(row.fields).*row.field, row.expected) << row.why;
  // NaN is unequal to itself, so these cases cannot sit in the table above.
  EXPECT_TRUE(std::isnan(read({{"mark", "toString"}}).mark)) << "inherited script name";
  EXPECT_TRUE(std::isnan(read({{"mark", "__proto__"}}).mark));
}

TEST(Binding, OptionalAndFlagKeys) {
  EXPECT_FALSE(read({{"min", "0.5"}}).min.has_value()) << "min ignores strings";
  EXPECT_EQ(read({{"min", 0.5}}).min, 0.5);
  EXPECT_EQ(read({{"to", "10"}}).to, 10.0) << "to is read with ToNumber";
  EXPECT_FALSE(read({{"to", nullptr}}).to.has_value()) << "null to is absent";
  EXPECT_FALSE(read({{"to", "x"}}).to.has_value());
  EXPECT_TRUE(read({{"type", "check"}}).check);
  EXPECT_FALSE(read({{"type", "Check"}}).check);
  EXPECT_TRUE(read({{"style", "placement"}}).placement);
  EXPECT_FALSE(read({{"enabled", false}}).enabled);
  // The number 0 would be false in a script condition, yet the reader tests for the JSON boolean
  // and leaves the binding enabled.
  EXPECT_TRUE(read({{"enabled", 0}}).enabled) << "only the JSON false disables";
  EXPECT_EQ(read({{"uid", ""}}).uid, "");
  EXPECT_EQ(read({{"src", ""}}).src, "bass") << "empty text takes the default";
  // Two separate reads both hold a NaN mark, so this passes only through the NaN-aware operator==.
  EXPECT_EQ(read({{"mark", "toString"}}), read({{"mark", "toString"}})) << "NaN fields compare equal";
}

TEST(Target, FromJson) {
  struct Row {
    json target;
    std::vector<std::string> path;
    const char* why;
  };
  // The last two rows still yield a Target, only with an empty path. A bad path does not make the
  // whole target absent.
  const Row rows[] = {
      {{{"path", "params.size"}}, {"params", "size"}, "one dot, two pieces"},
      {{{"path", "a..b"}}, {"a", "", "b"}, "empty piece kept"},
      {{{"path", json::array({"params", 2})}}, {"params", "2"}, "array elements by ToString"},
      {{{"path", json::array({nullptr, 1.5})}}, {"null", "1.5"}, "null element"},
      {{{"path", ""}}, {}, "empty string"},
      {{{"path", 5}}, {}, "not a path"},
  };
  for (const Row& row : rows) {
    std::optional<Target> t = Target::from_json(row.target);
    // Must stay an ASSERT, since the next lines dereference the optional.
    ASSERT_TRUE(t.has_value()) << row.why;
    EXPECT_EQ(t->path, row.path) << row.why;
    EXPECT_EQ(t->scope, "fx") << row.why;
  }
  // A bare path string is not an object, so there is no target at all.
  EXPECT_FALSE(Target::from_json(json("params.size")).has_value());
  std::optional<Target> t = Target::from_json({{"scope", "doc"}, {"layerUid", "L1"}, {"nodeUid", ""}});
  EXPECT_EQ(t->scope, "doc");
  EXPECT_EQ(t->layerUid, "L1");
  EXPECT_FALSE(t->nodeUid.has_value());
}

TEST(LayerSound, FromJson) {
  // Named variables are needed because from_json takes a pointer, with nullptr standing for a
  // missing "sound" key.
  json zero_on = {{"on", 0}};
  json off = {{"on", false}, {"amount", 5}};
  json text_amount = {{"amount", "0.5"}};
  json not_object = "on";
  EXPECT_FALSE(LayerSound::from_json(nullptr).has_value());
  EXPECT_FALSE(LayerSound::from_json(&not_object).has_value());
  EXPECT_TRUE(LayerSound::from_json(&zero_on)->on) << "only false turns it off";
  EXPECT_EQ(LayerSound::from_json(&zero_on)->amount, 1.0);
  EXPECT_FALSE(LayerSound::from_json(&off)->on);
  // The amount is read and clamped even when the sound is off.
  EXPECT_EQ(LayerSound::from_json(&off)->amount, 2.0) << "clamped";
  EXPECT_EQ(LayerSound::from_json(&text_amount)->amount, 0.5);
}

TEST(DefaultBindingTarget, HalfTheRangeTowardTheFartherEnd) {
  struct Row {
    double v, a, b, expected;
    const char* why;
  };
  // The second expectation is the exact double of 0.8 - 0.5. In the fourth row -5 is first clamped
  // to 0, then moves up half of the range to 5, which also shows that reversed bounds are sorted.
  const Row rows[] = {
      {0.2, 0, 1, 0.7, "low value aims up"},
      {0.8, 0, 1, 0.30000000000000004, "high value aims down"},
      {2, 0, 10, 7, "aim of the overlay example"},
      {-5, 10, 0, 5, "clamped first, bounds in any order"},
      {std::nan(""), 0, 4, 2, "NaN reads as 0"},
      {3, 3, 3, 3, "empty range"},
  };
  for (const Row& row : rows) EXPECT_EQ(default_binding_target(row.v, row.a, row.b), row.expected) << row.why;
  // A NaN bound gives NaN, unlike a NaN value, which the table shows being read as 0.
  EXPECT_TRUE(std::isnan(default_binding_target(1, std::nan(""), 2)));
}

}  // namespace
}  // namespace qvsound
