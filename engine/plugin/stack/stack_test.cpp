/*
 * Checks set_stack on a test GPU against a registry of fake effects, then the key tables and the
 * identity text without the GPU fixture. The fixture holds one list of steps that successive sets
 * work on, which is how reuse, replacement and loss of steps become visible. The fakes are not in
 * the product spec, so their entries bring their own "params" unless the lookup is meant to fail;
 * the threshold test takes the route through the spec.
 */
#include "plugin/stack/stack.h"

#include <gtest/gtest.h>

#include <array>

#include "render/node/test_gpu.h"

namespace qv {
namespace {

using nlohmann::json;

// A stand-in effect: the registry id it was made for and a small key list.
class FakeNode : public Node {
 public:
  // Keeps a view of the id, so the text must outlive the node; `make` passes one with static
  // lifetime.
  explicit FakeNode(std::string_view id, bool typed) : id_(id), typed_(typed) {}
  std::string_view id() const override { return id_; }
  std::optional<params::KeyList> keys() const override {
    static constexpr std::string_view keys[] = {"moves", "__pixelScale", "size", "motionSeed"};
    if (!typed_) return std::nullopt;
    return params::KeyList(keys);
  }
  Result<void> apply_typed(Gpu&, Frame&, const Target&, const Target&, double, const params::Params&,
                           const StepClock&) override {
    return {};
  }

 private:
  std::string_view id_;
  bool typed_;
};

// Lets a string literal serve as a template argument. N counts the closing zero, so "fakeP" gives
// N = 6, and the copied zero is what lets `text` be read as a C string.
template <size_t N>
struct Id {
  char text[N];
  constexpr Id(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// Each id yields a function of its own, so the id needs no argument at run time. A template
// argument of class type has static storage, so the view the node keeps stays valid.
template <Id id, bool typed = true>
std::unique_ptr<Node> make(Gpu&) {
  return std::make_unique<FakeNode>(id.text, typed);
}

// The last two entries stand for ways an id can be listed and still fail: a node without a key
// list, and no factory at all.
constexpr std::array<RegistryEntry, 5> fakes{{
    {"fakeP", make<"fakeP">},
    {"fakeQ", make<"fakeQ">},
    {"fakeR", make<"fakeR">},
    {"jsonOnly", make<"jsonOnly", false>},
    {"unbuilt", nullptr},
}};

class SetStack : public test::GpuTest {
 protected:
  Result<void> set(const json& stack) { return set_stack(gpu(), steps_, stack, fakes); }
  Result<void> set(std::initializer_list<json> entries) {
    json list = json::array();
    for (const json& e : entries) list.push_back(e);
    return set(list);
  }
  // Bare addresses for comparing identity; after a later set they may lead to destroyed nodes and
  // must not be followed.
  std::vector<const Node*> nodes() const {
    std::vector<const Node*> out;
    for (const Step& s : steps_) out.push_back(s.node.get());
    return out;
  }
  std::vector<Step> steps_;
};

// Gives an empty "params" object, which keeps build_step from looking up the fake id in the spec.
json step(const char* id) { return {{"id", id}, {"params", json::object()}}; }

TEST_F(SetStack, ReusesNodesByIndexAndId) {
  ASSERT_TRUE(set({step("fakeP"), step("fakeQ")}).ok());
  auto first = nodes();
  // Both ids are known but at the other index, so neither step is claimed. The old nodes live
  // until set_stack returns, so the new ones cannot get their addresses and the comparisons below
  // are reliable.
  ASSERT_TRUE(set({step("fakeQ"), step("fakeP")}).ok());
  auto swapped = nodes();
  EXPECT_NE(swapped[0], first[1]) << "moving a step to another index makes a new node";
  EXPECT_NE(swapped[1], first[0]);
  EXPECT_EQ(steps_[0].node->id(), "fakeQ");

  ASSERT_TRUE(set({step("fakeQ"), step("fakeR")}).ok());
  auto changed = nodes();
  EXPECT_EQ(changed[0], swapped[0]) << "same id at the same index keeps its node";
  EXPECT_NE(changed[1], swapped[1]);
  EXPECT_EQ(steps_[1].node->id(), "fakeR");

  steps_[0].last_host_requests = std::vector<json>{json{{"kind", "x"}}};
  const look::LookRuntime* look = steps_[0].look.get();
  ASSERT_TRUE(set({step("fakeQ")}).ok());
  EXPECT_EQ(steps_[0].look.get(), look) << "the look state carries over";
  EXPECT_TRUE(steps_[0].last_host_requests.has_value()) << "and the remembered requests";
  EXPECT_EQ(steps_.size(), 1u);
}

TEST_F(SetStack, Failures) {
  // `keeps_previous` is true for the refusals made before the old steps are taken, and false for
  // failures inside build_step.
  struct Case {
    json stack;
    std::string message;
    bool keeps_previous;
    const char* why;
  } cases[] = {
      {json::object(), "the stack is not an array", true, "steps that are not an array"},
      {json(std::vector<json>(10000, step("fakeP"))), "the stack has 10000 steps, at most 64", true,
       "ten thousand steps are refused before one is built"},
      {json(std::vector<json>(max_stack_steps + 1, step("fakeP"))), "the stack has 65 steps, at most 64", true,
       "one over the bound"},
      {json::array({step("fakeP"), {{"params", 1}}}), "a step has no id", false, "an entry without id"},
      {json::array({{{"id", 5}}}), "a step has no id", false, "an id that is not a text"},
      {json::array({step("nothing")}), "no native port of nothing", false, "an id outside the registry"},
      {json::array({step("unbuilt")}), "no native port of unbuilt", false, "an effect not built yet"},
      {json::array({step("jsonOnly")}), "jsonOnly: its port reads JSON params, which the plugin does not run", false,
       "a node without a key list"},
      {json::array({{{"id", "fakeP"}}}), "fakeP is not a plugin effect", false, "no params and not in the spec"},
      {json::array({{{"id", "fakeP"},
                     {"params", json::object()},
                     {"bindings", {{{"uid", "b1"}, {"target", {{"scope", "canvas"}, {"path", {"zoom"}}}}}}}}}),
       "fakeP: the reaction b1 on canvas zoom: it moves something outside the effect, which the plugin does not carry",
       false, "a refused reaction"},
  };
  for (const Case& c : cases) {
    // Starts every case from two steps, so a size of 2 afterwards means untouched and 0 means
    // dropped.
    ASSERT_TRUE(set({step("fakeP"), step("fakeQ")}).ok());
    auto r = set(c.stack);
    ASSERT_FALSE(r.ok()) << c.why;
    EXPECT_EQ(r.message(), c.message) << c.why;
    EXPECT_EQ(steps_.size(), c.keeps_previous ? 2u : 0u) << c.why;
  }
  ASSERT_TRUE(set(json(std::vector<json>(max_stack_steps, step("fakeP")))).ok()) << "the bound itself";
  EXPECT_EQ(steps_.size(), max_stack_steps);
  ASSERT_TRUE(set(json::array()).ok());
  EXPECT_TRUE(steps_.empty()) << "an empty stack";
}

TEST_F(SetStack, ProductRegistryLacksUnbuiltEffects) {
  std::vector<Step> steps;
  auto r = set_stack(gpu(), steps, json::array({{{"id", "notAnEffect"}, {"params", json::object()}}}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "no native port of notAnEffect");
}

TEST_F(SetStack, ThresholdFromTheSpec) {
  std::vector<Step> steps;
  // There is no "params" here, so the values come from the spec: the number 7 is not a text and
  // falls back to house, then levels 4 is laid over it.
  auto r = set_stack(gpu(), steps, json::array({{{"id", "threshold"}, {"look", 7}, {"values", {{"levels", 4}}}}}));
  if (!r.ok() && r.message() == no_port_text("threshold")) GTEST_SKIP() << "threshold is not in this build";
  ASSERT_TRUE(r.ok()) << r.message();
  const Step& s = steps[0];
  EXPECT_EQ(s.params["levels"], 4) << "the value over the house set";
  EXPECT_EQ(s.params["threshold"], 0.58) << "a look that is not a text reads house";
  EXPECT_EQ(s.params["moves"], json::array()) << "no moves heard: removed, then the defaults' empty list merged in";
  EXPECT_TRUE(s.reaction_base.is_null());
  EXPECT_FALSE(s.mix.has_value());
  EXPECT_TRUE(s.enabled);
  ASSERT_TRUE(s.node->keys().has_value());
  EXPECT_EQ(s.key_table.size(), s.node->keys()->size() + s.extra_names.size());

  // The text "42" is looked up as it stands and not replaced by house, so this fails in
  // step_params, after the old step was already claimed.
  auto bad_look = set_stack(gpu(), steps, json::array({{{"id", "threshold"}, {"look", "42"}}}));
  ASSERT_FALSE(bad_look.ok());
  EXPECT_EQ(bad_look.message(), "threshold has no Look 42");
  EXPECT_TRUE(steps.empty()) << "a failed set leaves no steps";
}

TEST_F(SetStack, ParamsMovesSoundMixEnabled) {
  const json moves = json::array({{{"area", "highlights"}, {"sig", "bass"}, {"field", "ripple"}, {"mark", "lift"}}});
  struct Case {
    json entry;
    size_t heard;
    const char* why;
  } cases[] = {
      {{{"params", {{"moves", moves}}}}, 1, "the params' own moves"},
      {{{"params", {{"moves", json::array()}}}, {"moves", moves}}, 1, "the step's moves win"},
      {{{"params", {{"moves", moves}}}, {"sound", {{"on", 0}}}}, 1, "on: 0 keeps the moves on"},
      {{{"params", {{"moves", moves}}}, {"sound", {{"on", false}}}}, 0, "on: false hears nothing"},
      {{{"params", {{"moves", moves}}}, {"sound", {{"amount", 0}}}}, 0, "amount 0 hears nothing"},
  };
  for (const Case& c : cases) {
    json entry = c.entry;
    entry["id"] = "fakeP";
    ASSERT_TRUE(set({entry}).ok()) << c.why;
    EXPECT_EQ(steps_[0].moves.size(), c.heard) << c.why;
    // The fakes have no render defaults, so an erased list stays absent, unlike the empty list
    // threshold gets back.
    EXPECT_EQ(steps_[0].params.contains("moves"), c.heard > 0) << c.why;
    if (c.heard) {
      const json& written = steps_[0].params["moves"][0];
      std::vector<std::string> keys;
      // The default nlohmann object sorts its keys, hence the alphabetical list. "id", "intensity"
      // and "lowIntensity" are not in the input above; they are filled in on the way.
      for (const auto& [k, v] : written.items()) keys.push_back(k);
      EXPECT_EQ(keys, (std::vector<std::string>{"area", "field", "id", "intensity", "lowIntensity", "mark", "sig"}))
          << c.why;
    }
  }

  ASSERT_TRUE(set({{{"id", "fakeP"}, {"params", {{"size", 3}}}, {"look", "9"}, {"values", {{"size", 5}}}}}).ok())
      << "params ignore look and values";
  EXPECT_EQ(steps_[0].params, (json{{"size", 3}}));

  // A number is no object, so no moves are written into it; the merge then gives an empty object.
  ASSERT_TRUE(set({{{"id", "fakeP"}, {"params", 5}}}).ok()) << "params of another type";
  EXPECT_EQ(steps_[0].params, json::object()) << "merged over no defaults";

  ASSERT_TRUE(set({{{"id", "fakeP"}, {"params", json::object()}, {"enabled", 0}},
                   {{"id", "fakeQ"}, {"params", json::object()}, {"enabled", false}}})
                  .ok());
  EXPECT_TRUE(steps_[0].enabled) << "only false disables";
  EXPECT_FALSE(steps_[1].enabled);
}

TEST_F(SetStack, Mix) {
  // Aims at the step's own mix, which check_reactions accepts; having a reaction is what makes
  // reaction_base non-null.
  const json reaction = {{"uid", "m"}, {"target", {{"scope", "fx"}, {"path", {"mix", "opacity"}}}}};
  ASSERT_TRUE(set({{{"id", "fakeP"}, {"params", json::object()}, {"mix", {{"opacity", 1.5}, {"blend", "Multiply"}}}}})
                  .ok());
  EXPECT_FALSE(steps_[0].mix.has_value()) << "opacity clamps to 1, Multiply reads normal: the identity";

  ASSERT_TRUE(set({{{"id", "fakeP"},
                    {"params", json::object()},
                    {"mix", {{"opacity", 0.5}, {"softness", 3}, {"blend", "screen"}}},
                    {"bindings", {reaction}}}})
                  .ok());
  ASSERT_TRUE(steps_[0].mix.has_value());
  EXPECT_EQ(steps_[0].mix->opacity, 0.5);
  EXPECT_EQ(steps_[0].mix->softness, 3) << "the step's mix keeps softness unclamped";
  EXPECT_EQ(steps_[0].mix->mode, 2u);
  EXPECT_EQ(steps_[0].reaction_base["mix"],
            (json{{"opacity", 0.5}, {"blend", "screen"}, {"appears", "all"}, {"softness", 1.0}}))
      << "the base clamps softness";
  EXPECT_EQ(steps_[0].reaction_base["params"], steps_[0].params);

  // Opacity 0.5 keeps the mix from being the identity; otherwise there would be no mix to read the
  // softness from.
  ASSERT_TRUE(set({{{"id", "fakeP"}, {"params", json::object()}, {"mix", {{"opacity", 0.5}, {"softness", "x"}}}}})
                  .ok());
  EXPECT_EQ(steps_[0].mix->softness, 0.25);
}

TEST(TableFor, ExtraNamesOncePerId) {
  // The test needs an id of its own because the table stays for the whole process. The key array
  // is static since the table keeps views of its texts.
  static constexpr std::string_view keys[] = {"size", "motionSeed", "__pixelScale"};
  const KeyTable& t = table_for("tableForTest", keys);
  EXPECT_EQ(t.extra, (std::vector<std::string_view>{"lookFrameWidth", "motionPoints", "motionAmountKey", "motionLoop",
                                                    "motionRepeats", "loopDuration", "motionPhase"}));
  // Two of the nine supplied names are among the three keys, which leaves seven to append from
  // index 3 on.
  EXPECT_EQ(t.all.size(), 3u + 7u);
  EXPECT_EQ(t.all[0], "size");
  EXPECT_EQ(t.all[3], "lookFrameWidth");
  static constexpr std::string_view other[] = {"x"};
  EXPECT_EQ(&table_for("tableForTest", other), &t) << "built once per id";
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(WalkStepsText, ChangesWithEveryPart) {
  auto make = [](const char* id, bool enabled, nlohmann::json params, std::optional<MixSettings> mix) {
    // No node or look state is made, since the text draws on these four fields alone.
    Step s;
    s.id = id;
    s.enabled = enabled;
    s.params = std::move(params);
    s.mix = mix;
    return s;
  };
  std::vector<Step> a;
  a.push_back(make("dither", true, {{"size", 1}}, std::nullopt));
  const std::string base = walk_steps_text(a);
  // Step cannot be copied, so the variants are filled by push_back and not from a list. Each
  // differs from `a` in one part: the id, the flag, a parameter by 0.0000001, or a mix in place of
  // none.
  std::vector<Step> variants[4];
  variants[0].push_back(make("dithers", true, {{"size", 1}}, std::nullopt));
  variants[1].push_back(make("dither", false, {{"size", 1}}, std::nullopt));
  variants[2].push_back(make("dither", true, {{"size", 1.0000001}}, std::nullopt));
  variants[3].push_back(make("dither", true, {{"size", 1}}, MixSettings{0.5, 0.25, 0, 0}));
  for (const auto& v : variants) EXPECT_NE(walk_steps_text(v), base);
  std::vector<Step> same;
  same.push_back(make("dither", true, {{"size", 1}}, std::nullopt));
  EXPECT_EQ(walk_steps_text(same), base);
}

}  // namespace
}  // namespace qv
