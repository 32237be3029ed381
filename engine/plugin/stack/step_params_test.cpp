/*
 * Checks how a look's parameters and a step's control values merge, and how a frame's parameters
 * follow from the merged object. The table cases run `step_params_in` over one small document
 * built here, so a rule shows with a handful of keys; the threshold and driftLines cases go
 * through `step_params` and the product spec. The value table names only the members a rule
 * decides, as expected values and absent keys, and leaves the rest unchecked. The last test calls
 * `resolve_step` with a hand-made `Step` and needs no spec document.
 */
#include "plugin/stack/step_params.h"

#include <gtest/gtest.h>

#include "plugin/spec/spec.h"
#include "render/keys/keys.h"

namespace qv {
namespace {

using nlohmann::json;

// A small spec: one effect with a house set, two looks, controls of several
// kinds and curve cards.
const json& small_spec() {
  // Parsed on the first call and kept for the process, so the returned reference stays valid
  // across tests. The cases rely on how the looks differ: `colors` is an array in the house set
  // and a text in look 1, `motionRepeats` is only in the house set, only look 2 has a motion
  // preset, look 3 has no `params`, and no look holds `spare`. Changing one of these moves cases
  // onto another rule.
  static const json doc = json::parse(R"({
    "effects": [
      {"id": "other", "house": {"a": 0}},
      {"id": "fx",
       "house": {"enabled": true, "size": 4, "colors": ["#111111"], "tint": "#222222", "motionRepeats": 2},
       "looks": [
         {"id": "1", "params": {"size": 8, "colors": "#333333"}},
         {"id": "2", "params": {"size": 9, "motionPresetId": "breathe", "motionPoints": [{"t": 0, "v": 1}]}},
         {"id": "3"}
       ],
       "controls": {
         "size": {"kind": "slider", "value": 4},
         "colors": {"kind": "colorList", "value": []},
         "tint": {"kind": "colorList", "value": "#000000"},
         "spare": {"kind": "colorList", "value": ["#000000"]},
         "motionRepeats": {"kind": "select", "value": "auto"},
         "motionPhase": {"kind": "slider", "value": 0},
         "motionSeed": {"kind": "slider", "value": 0},
         "motionPresetId": {"kind": "select", "value": "still"},
         "drift": {"kind": "slider", "value": 0}
       },
       "motion": {"cards": {"curve": [
         {"id": "still", "patch": {"motionPresetId": "still", "motionPoints": null, "motionLoop": 5,
                                   "motionAmountKey": "drift", "drift": 0}},
         {"id": "breathe", "patch": {"motionPresetId": "breathe", "motionPoints": [{"t": 0, "v": 0.5}],
                                     "motionLoop": 5, "motionAmountKey": "drift", "drift": 0.2}}
       ]}}}
    ]})");
  return doc;
}

// The pointer passed on refers into the caller's optional; a temporary argument lives until the
// full expression ends, so it outlasts the call. An empty optional becomes the null pointer, which
// means no values.
Result<json> resolve(const std::string& look, const std::optional<json>& values) {
  return step_params_in(small_spec(), "fx", look, values ? &*values : nullptr);
}

TEST(StepParams, LooksAndFailures) {
  auto house = resolve("house", std::nullopt);
  ASSERT_TRUE(house.ok());
  // Index 1, since "other" stands first in the list: the lookup has to go by id and not take the
  // first effect.
  EXPECT_EQ(*house, small_spec()["effects"][1]["house"]) << "no values: the house set unchanged";

  auto look = resolve("1", json{{"size", 3}});
  ASSERT_TRUE(look.ok());
  // The whole object is compared, so a house member such as `tint` or `enabled` turning up in a
  // look's result would fail here.
  EXPECT_EQ(*look, (json{{"size", 3}, {"colors", "#333333"}})) << "a look's params with the values over them";

  auto no_params = resolve("3", json{{"size", 3}});
  ASSERT_TRUE(no_params.ok());
  EXPECT_TRUE(no_params->is_null()) << "a look without params is null and takes no values";

  struct Case {
    std::string effect, look, message;
  } failures[] = {
      {"fx", "9", "fx has no Look 9"},
      {"fx", "House", "fx has no Look House"},
      {"missing", "house", "missing is not a plugin effect"},
      {"FX", "house", "FX is not a plugin effect"},
  };
  // Ids match by exact case: "House" and "FX" fail although "house" and "fx" exist.
  for (const Case& c : failures) {
    auto r = step_params_in(small_spec(), c.effect, c.look, nullptr);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.message(), c.message);
  }
  auto real = step_params("driftLines", "house", nullptr);
  ASSERT_FALSE(real.ok());
  EXPECT_EQ(real.message(), "driftLines is not a plugin effect") << "left out of the product spec";
}

TEST(StepParams, Values) {
  struct Case {
    std::string look;
    json values;
    json expected_subset;  // members that must hold these values
    // These keys must be missing altogether. A key present with null fails this check, which is
    // what separates the rows that remove a repeat count from the one that keeps it as null.
    std::vector<std::string> absent;
    const char* why;
  } cases[] = {
      {"house", {{"nope", 1}}, json::object(), {"nope"}, "a key that is not a control is ignored"},
      {"house", {{"colors", "#a, #b  #c,"}}, {{"colors", {"#a", "#b", "#c"}}}, {}, "list split when the look holds an array"},
      {"1", {{"colors", "#a, #b  #c,"}}, {{"colors", "#a, #b  #c,"}}, {}, "the text kept when the look holds a text"},
      {"house", {{"tint", "#a, #b"}}, {{"tint", "#a, #b"}}, {}, "the look's text decides over the control's value"},
      {"house", {{"spare", "#a #b"}}, {{"spare", {"#a", "#b"}}}, {}, "the control's array value decides when the look lacks the key"},
      {"1", {{"motionRepeats", "3"}}, {{"motionRepeats", 3.0}}, {}, "a repeat count text becomes a number"},
      {"1", {{"motionRepeats", "three"}}, json::object(), {"motionRepeats"}, "null, removed: the look has none"},
      {"house", {{"motionRepeats", "three"}}, {{"motionRepeats", nullptr}}, {}, "null kept: the look has one"},
      {"1", {{"motionRepeats", " 3"}}, json::object(), {"motionRepeats"}, "no white space allowed"},
      {"1", {{"motionPhase", 0}}, json::object(), {"motionPhase"}, "phase 0 removed on a look without it"},
      {"1", {{"motionPhase", 0.25}}, {{"motionPhase", 0.25}}, {}, "phase 0.25 stays"},
      {"1", {{"motionSeed", 0}}, json::object(), {"motionSeed"}, "seed 0 removed"},
      {"1", {{"motionPresetId", "still"}}, {{"size", 8}}, {"motionPresetId", "motionPoints", "motionLoop", "motionAmountKey"},
       "the still card on a look without motion gives the look back"},
      {"2", {{"motionPresetId", "still"}}, {{"motionPresetId", "still"}, {"motionLoop", 5}, {"motionPoints", nullptr}},
       {}, "the still card's patch on a look with a preset"},
      {"1", {{"motionPresetId", "breathe"}, {"drift", 0.7}},
       {{"motionPresetId", "breathe"}, {"motionLoop", 5}, {"motionAmountKey", "drift"}, {"drift", 0.7}}, {},
       "a card fills its non-control keys; the amount stays as the values give it"},
  };
  // In the first list row the text "#a, #b  #c," splits at commas and runs of spaces into three
  // entries, and the trailing comma adds no empty fourth; over look 1 the same text stays whole.
  for (const Case& c : cases) {
    auto r = resolve(c.look, c.values);
    ASSERT_TRUE(r.ok()) << c.why;
    for (const auto& [key, value] : c.expected_subset.items()) {
      // Has to come before the comparison: `operator[]` on a mutable json object inserts null for
      // a missing key, so the row that expects `motionRepeats` to be null would pass even with the
      // key gone.
      ASSERT_TRUE(r->contains(key)) << c.why << ": " << key;
      EXPECT_EQ((*r)[key], value) << c.why << ": " << key;
    }
    for (const std::string& key : c.absent) EXPECT_FALSE(r->contains(key)) << c.why << ": " << key;
  }
}

TEST(StepParams, ThresholdLooksFromTheProductSpec) {
  auto house = step_params("threshold", "house", nullptr);
  ASSERT_TRUE(house.ok()) << house.message();
  // This number and the `levels` below are pinned from the product spec, so an edit to those looks
  // there has to be matched here.
  EXPECT_EQ((*house)["threshold"], 0.58);
  auto look = step_params("threshold", "4", nullptr);
  ASSERT_TRUE(look.ok());
  EXPECT_EQ((*look)["levels"], 3);
  auto missing = step_params("threshold", "7", nullptr);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "threshold has no Look 7");
}

// Field motion rides through the parameter resolution: each field card's
// patch, given as step values, comes back whole.
TEST(StepParams, ThresholdKeepsFieldMotion) {
  const json& entry = *find_effect(spec(), "threshold");
  const json& cards = entry["motion"]["cards"]["field"];
  // The exact count keeps the loop below from passing over an empty list, and it has to change
  // when a field card is added or removed.
  ASSERT_EQ(cards.size(), 7u);
  for (const json& card : cards) {
    SCOPED_TRACE(card["id"].get<std::string>());
    auto r = step_params("threshold", "house", &card["patch"]);
    ASSERT_TRUE(r.ok()) << r.message();
    for (const auto& [key, value] : card["patch"].items()) EXPECT_EQ((*r)[key], value) << key;
  }
}

TEST(ResolveStep, RenderScale) {
  static constexpr std::string_view keys[] = {"moves", "__pixelScale", "lineWidth", "amplitude"};
  Step step;
  step.id = "wave";
  step.key_table = keys;
  // The premise of the halved values below: without pixel keys for "wave" nothing would be scaled.
  // Name lookup before `::` skips the local array `keys`, so this still reaches the namespace.
  ASSERT_FALSE(keys::pixel_keys("wave").empty());
  const json p = {{"lineWidth", 4}, {"amplitude", 10}, {"other", "x"}};

  auto same = resolve_step(step, p, 100, 6, 1, 0);
  EXPECT_EQ(same.resolved, p) << "scale 1 touches nothing and sets no __pixelScale";

  auto half = resolve_step(step, p, 100, 6, 0.5, 0);
  // 4 times 0.5 is 2, and 10 times 0.5 is 5. The json library compares integer and floating
  // numbers by value, so 2.0 would equal 2 as well.
  EXPECT_EQ(half.resolved["lineWidth"], 2);
  EXPECT_EQ(half.resolved["amplitude"], 5);
  EXPECT_EQ(half.resolved["__pixelScale"], 0.5);
  EXPECT_EQ(half.resolved["other"], "x") << "members outside the key table stay in the resolved object";

  // A parameter value that is no object comes back as it went in: even at scale 0.5 the number is
  // not scaled and no `__pixelScale` is added.
  auto not_object = resolve_step(step, json(5), 100, 6, 0.5, 0);
  EXPECT_EQ(not_object.resolved, json(5));
}

}  // namespace
}  // namespace qv
