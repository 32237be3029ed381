// The one-layer plug-ins of the bundle as a host meets them: the Spark Field
// and single-effect pages, a frame rendered through each plug-in, their
// layer buttons and the Designer's answer to the Spark Field plug-in.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tables/effect_tables.h"
#include "testhost/fixture.h"
#include "testhost/render_testing.h"

namespace qvhost {
namespace {

// Checks what a host sees of the plug-ins against expected values read from the same generated
// tables, so most numbers follow the tables while a few are pinned by hand. Page tests read a
// plug-in's descriptor and its log; the other tests create an instance, act on it as a user and
// read back values, labels, hidden flags and undo steps. Where nothing may change, contents() is
// taken before and after and compared. The Designer tests hand a JSON stack to the plug-in first
// and then press "designer", since the answer must be waiting when the button is pressed.
const qvspec::Tables& S() { return qvspec::spark_field_tables(); }
const qvspec::Effect& spark_effect() { return S().effects[0]; }

// The index returned doubles as the slot number in parameter names: a control at index 12 is
// "L1_s12". An unknown key gives -1, so tests that index with the result assert it is not negative
// first.
int spark_control(const char* key) {
  for (uint64_t i = 0; i < spark_effect().controlCount; ++i) {
    if (std::strcmp(spark_effect().controls[i].key, key) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Every parameter's value, text and keyframes, to tell whether anything
// changed; the saved-look status, which any refresh may bring up to date, aside.
std::map<std::string, std::string> contents(Instance* q) {
  std::map<std::string, std::string> out;
  for (const auto& p : q->effect.params.list) {
    if (p->name == "looksLine" || p->name == "myLooks") continue;
    // std::to_string writes six decimals, so two snapshots compare equal when a value moved by
    // less than that. The three components and the text go in whatever the parameter's type.
    std::string s = std::to_string(p->value[0]) + "," + std::to_string(p->value[1]) + "," +
                    std::to_string(p->value[2]) + "|" + p->text;
    // A keyframe is recorded by its time and first component, so adding, moving or removing one
    // changes the string even when the current value stays the same.
    for (const auto& [t, v] : p->keys) s += "|" + std::to_string(t) + ":" + std::to_string(v[0]);
    out[p->name] = s;
  }
  return out;
}

// The undo steps the plug-in labelled (the host's own for a user change have none).
std::vector<std::string> labelled(std::vector<std::string> steps) {
  // The list comes in by value, so the caller's copy is untouched. remove() shifts the labelled
  // steps to the front and erase() cuts off the leftover tail; without the erase the length would
  // not shrink.
  steps.erase(std::remove(steps.begin(), steps.end(), std::string()), steps.end());
  return steps;
}

class PluginVariants : public HostTest {
 protected:
  // The status starts as failed, so a creation that never sets it is caught. An ASSERT cannot be
  // used in a function that returns a value, so a null instance can come back and the tests check
  // for it themselves.
  Instance* make(int plugin) {
    OfxStatus status = kOfxStatFailed;
    Instance* q = host_->create_instance(plugin, kOfxImageEffectContextFilter, &status);
    EXPECT_EQ(status, kOfxStatOK);
    return q;
  }
  // Describing comes first because that call is what fills in the descriptor returned here.
  const Effect& page(int plugin) {
    EXPECT_EQ(host_->describe_in_context(plugin, kOfxImageEffectContextFilter), kOfxStatOK);
    return host_->context_descriptor(plugin, kOfxImageEffectContextFilter);
  }
};

TEST_F(PluginVariants, SparkFieldPageHoldsItsOneEffect) {
  ASSERT_EQ(spark(), 1) << "listed second";
  ASSERT_EQ(single(), 2) << "listed third";
  const Effect& d = page(spark());
  // A missing parameter is recorded as a failure and answered with an empty property set, so the
  // remaining checks still run instead of following a null pointer. The set is static because the
  // lambda returns a reference that must outlive the call.
  auto prop = [&](const std::string& name) -> const PropertySet& {
    Param* p = d.params.find(name);
    EXPECT_NE(p, nullptr) << name;
    static const PropertySet kNone;
    return p ? p->props : kNone;
  };
  EXPECT_EQ(prop("L1_group").get_string(kOfxPropLabel), "Spark Field");
  EXPECT_EQ(prop("L1_group").get_int(kOfxParamPropSecret), 0);
  EXPECT_EQ(prop("L1_on").get_int(kOfxParamPropSecret), 0) << "its On check shows";
  EXPECT_EQ(prop("L1_fx").get_int(kOfxParamPropSecret), 1);
  EXPECT_EQ(prop("L1_fx").strings(kOfxParamPropChoiceOption),
            (std::vector<std::string>{"None", "Spark Field"}));
  // The default is an index into the two options above: 0 is "None" and 1 is "Spark Field". The
  // choice is hidden, so the layer starts on its effect without the user picking it.
  EXPECT_EQ(prop("L1_fx").get_int(kOfxParamPropDefault), 1);
  const auto looks = prop("L1_look").strings(kOfxParamPropChoiceOption);
  // Stops here on a wrong count, which also keeps back() off an empty list. "Custom" is the last
  // of the 30, so look indices in the table need no offset.
  ASSERT_EQ(looks.size(), 30u);
  EXPECT_EQ(looks.back(), "Custom");
  EXPECT_EQ(prop("preview").get_int(kOfxParamPropMax), 0);
  EXPECT_EQ(prop("family").get_int(kOfxParamPropMax), 0);
  EXPECT_EQ(prop("addLayer").get_string(kOfxParamPropHint), "Adds a layer of effects on top. Up to one.");
  EXPECT_EQ(prop("myLooks").get_string(kOfxParamPropHint),
            "Your saved looks in Quorvel. Picking one puts its Spark Field here, in place of what this effect holds.");
  // Slots count from 0, so 178 controls end at L1_s177 and this is the first name that must not
  // exist.
  EXPECT_EQ(d.params.find("L1_s178"), nullptr);
  // One slot a control, shaped by it; 38 container groups.
  const char* kTypes[] = {kOfxParamTypeDouble, kOfxParamTypeChoice, kOfxParamTypeBoolean, kOfxParamTypeRGB,
                          kOfxParamTypeString};
  const qvspec::Effect& fx = spark_effect();
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    const qvspec::Control& c = fx.controls[i];
    const std::string name = "L1_s" + std::to_string(i);
    Param* p = d.params.find(name);
    ASSERT_NE(p, nullptr) << name;
    // kTypes is indexed by the control's kind, so its order has to follow the values of that enum.
    EXPECT_EQ(p->type, kTypes[c.kind]) << name;
    EXPECT_EQ(p->props.get_string(kOfxPropLabel), c.label) << name;
    // Slot i belongs to control i. Container 0 stands for the layer's own group; any other index
    // gives a group named after the container with the layer prefix.
    const qvspec::Container& box = S().containers[S().slots[i].container];
    const std::string parent = S().slots[i].container == 0 ? "L1_group" : "L1_" + std::string(box.name);
    EXPECT_EQ(p->props.get_string(kOfxParamPropParent), parent) << name;
    if (c.kind == qvspec::kNumber) {
      // The host range takes in 0; the display range is the control's.
      const double lo = std::min(c.min, 0.0), hi = std::max(c.max, 0.0);
      EXPECT_EQ(p->props.get_double(kOfxParamPropMin), lo) << name;
      // hi equals lo when both bounds come out as 0, and the maximum then becomes 1 so the range
      // is not empty. A control from 2 to 10 gets 0 to 10, one from -5 to -1 gets -5 to 0, and one
      // from 0 to 0 gets 0 to 1.
      EXPECT_EQ(p->props.get_double(kOfxParamPropMax), hi > lo ? hi : lo + 1) << name;
      EXPECT_EQ(p->props.get_double(kOfxParamPropDisplayMin), c.displayMin) << name;
      EXPECT_EQ(p->props.get_int(kOfxParamPropDigits), c.digits) << name;
    }
    if (c.kind == qvspec::kChoice) {
      // A choice without options in the table is still expected to carry one entry.
      EXPECT_EQ(p->props.dim(kOfxParamPropChoiceOption), static_cast<int>(std::max<uint64_t>(c.optionCount, 1)));
    }
  }
  int groups = 0;
  for (const auto& p : d.params.list) {
    // rfind with position 0 can match at the very start and nowhere else, so it is a prefix test.
    // Nested groups such as L1_F31S5 count as well.
    if (p->type == kOfxParamTypeGroup && p->name.rfind("L1_F", 0) == 0) ++groups;
  }
  EXPECT_EQ(groups, 38);
  EXPECT_EQ(prop("L1_F31S5").get_string(kOfxParamPropParent), "L1_F31");
  EXPECT_EQ(prop("L1_F27").get_string(kOfxParamPropParent), "L1_group");
  const std::string log = log_text();
  EXPECT_NE(
      log.find(" Quorvel Spark Field: described 1 effects, 178 shared controls a layer and the Sound controls, in "),
      std::string::npos);
  Param* children = d.params.find("Quorvel");
  ASSERT_NE(children, nullptr);
  EXPECT_NE(log.find(" Quorvel Spark Field: the page holds " +
                     std::to_string(children->props.dim(kOfxParamPropPageChild)) +
                     " controls, groups and folds for 1 layers\n"),
            std::string::npos);
}

TEST_F(PluginVariants, SingleEffectPageOffersEveryEffectOnOneLayer) {
  const Effect& d = page(single());
  const qvspec::Tables& t = qvspec::layer_tables();
  const auto fx = d.params.find("L1_fx")->props.strings(kOfxParamPropChoiceOption);
  // One entry more than the effects, because option 0 means no effect: table row r is option r +
  // 1. The count is asserted before the list is indexed with such a number.
  ASSERT_EQ(fx.size(), t.effectCount + 1);
  EXPECT_EQ(d.params.find("L1_fx")->props.get_int(kOfxParamPropDefault), effect_row("ascii") + 1);
  EXPECT_EQ(fx[effect_row("ascii") + 1], "ASCII  (Type & code)");
  EXPECT_EQ(d.params.find("L1_group")->props.get_string(kOfxPropLabel), "Effects");
  EXPECT_EQ(d.params.find("addLayer")->props.get_string(kOfxParamPropHint),
            "Adds a layer of effects on top. Up to one.");
  EXPECT_EQ(d.params.find("myLooks")->props.get_string(kOfxParamPropHint),
            "Apply the first compatible effect from a saved look. Use Quorvel Layers for multi-layer looks.");
  for (const auto& p : d.params.list) {
    // A name that starts with the prefix gives 0; anything else gives npos, which passes.
    for (const char* other : {"L2_", "L3_", "L4_"}) EXPECT_NE(p->name.rfind(other, 0), 0u) << p->name;
  }
  EXPECT_NE(log_text().find(" described " + std::to_string(t.effectCount) + " effects, " +
                            std::to_string(t.slotCount) + " shared controls a layer"),
            std::string::npos);
  EXPECT_NE(log_text().find(" controls, groups and folds for 1 layers\n"), std::string::npos);
}

TEST_F(PluginVariants, EachPluginRendersTheEnginesOwnPixels) {
  struct Row {
    int plugin;
    const char* effect;
  } rows[] = {{layers(), "ascii"}, {single(), "ascii"}, {spark(), "sparkField"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.effect);
    // Nothing is set on the instance, so the effect found below is the one each plug-in starts
    // with.
    Instance* q = make(r.plugin);
    ASSERT_NE(q, nullptr);
    expect_engine_pixels(*host_, q, log_text());
    const std::string stack = stack_of(*host_, q);
    // The closing quote is part of the search, so a longer id that begins the same way does not
    // match.
    EXPECT_NE(stack.find(std::string("\"id\":\"") + r.effect + "\""), std::string::npos) << stack;
  }
}

TEST_F(PluginVariants, LayerButtonsOfTheOneLayerPlugins) {
  // Spark Field: its layer always holds its effect; its buttons do nothing.
  Instance* s = make(spark());
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(host_->user_set(s, "L1_strength", 40), kOfxStatOK);
  for (const char* button : {"L1_remove", "L1_earlier", "L1_later", "addLayer"}) {
    // Taken anew for each button, so a failure points at the button that caused it.
    const auto before = contents(s);
    const auto steps = host_->undo_labels();
    ASSERT_EQ(host_->user_press(s, button), kOfxStatOK);
    EXPECT_EQ(contents(s), before) << button;
    EXPECT_EQ(labelled(host_->undo_labels()), labelled(steps)) << button;
  }
  EXPECT_EQ(host_->value(s, "L1_fx"), 1);
  // The single-effect plug-in: no layer to add; Clear empties its one layer.
  Instance* q = make(single());
  ASSERT_NE(q, nullptr);
  const auto before = contents(q);
  const auto steps = host_->undo_labels();
  ASSERT_EQ(host_->user_press(q, "addLayer"), kOfxStatOK);
  EXPECT_EQ(contents(q), before);
  EXPECT_EQ(labelled(host_->undo_labels()), labelled(steps)) << "no undo block for a layer that is not added";
  EXPECT_EQ(host_->value(q, "layerCount"), 1);
  ASSERT_EQ(host_->user_press(q, "L1_remove"), kOfxStatOK);
  EXPECT_EQ(host_->value(q, "L1_fx"), 0);
  // back() is the newest step, so the clearing must be the last thing recorded.
  EXPECT_EQ(host_->undo_labels().back(), "Clear layer");
}

TEST_F(PluginVariants, SparkFieldShowsItsControlsByItsRulesAndAppliesItsCurveCards) {
  Instance* q = make(spark());
  ASSERT_NE(q, nullptr);
  auto slot = [](const char* key) { return "L1_s" + std::to_string(spark_control(key)); };
  // "subject" offers only "everything", so what its rules keep for a
  // subject never shows; a look's own controls show while it is on.
  EXPECT_TRUE(host_->hidden(q, slot("finder")));
  EXPECT_TRUE(host_->hidden(q, slot("bgMarks")));
  EXPECT_FALSE(host_->hidden(q, slot("exposure")));
  EXPECT_FALSE(host_->hidden(q, "L1_F31S5")) << "the group of the whole frame's motion";
  EXPECT_EQ(host_->label(q, "L1_F2"), "Ember \xc2\xb7 Dashes");
  const int ember_on = spark_control("emberOn");
  ASSERT_GE(ember_on, 0);
  // Reads the switch rather than assuming its default. If it is on, the amount must show, and
  // after writing 0 it must be hidden; if it is off, both expectations turn around.
  const bool on = host_->value(q, slot("emberOn")) != 0;
  EXPECT_EQ(host_->hidden(q, slot("emberAmount")), !on);
  ASSERT_EQ(host_->user_set(q, slot("emberOn"), on ? 0 : 1), kOfxStatOK);
  EXPECT_EQ(host_->hidden(q, slot("emberAmount")), on) << "gated by its look's switch";
  // A curve card puts its flicker on; moving the flicker leaves the curve.
  const double flicker[] = {0, 0.45, 0.9, 0.6, 1, 0.35};
  // The card is the index into the table above, so 2, 5 and 0 expect 0.9, 0.35 and 0. Card 0 comes
  // last, which is the state the check after the loop starts from.
  for (int card : {2, 5, 0}) {
    ASSERT_EQ(host_->user_set(q, slot("motionPresetId"), card), kOfxStatOK);
    EXPECT_NEAR(host_->value(q, slot("flicker")), flicker[card], 1e-9) << card;
  }
  ASSERT_EQ(host_->user_set(q, slot("flicker"), 0.7), kOfxStatOK);
  EXPECT_EQ(host_->value(q, slot("motionPresetId")), 0) << "the curve is not matched back from the values";
}

// Adds the way in for a Designer answer and one Spark Field instance shared by the steps of a
// test.
class SparkFieldDesigner : public PluginVariants {
 protected:
  void SetUp() override {
    // The base has to run first, since the symbol lookup and the instance both need its host.
    PluginVariants::SetUp();
    answer_ = reinterpret_cast<void (*)(const char*)>(host_->symbol("QvDesignerAnswer"));
    ASSERT_NE(answer_, nullptr);
    q_ = make(spark());
    ASSERT_NE(q_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, so the pointer may still be null. The call
    // comes before the base's teardown because the function belongs to the plug-in the host
    // opened.
    if (answer_) answer_(nullptr);
    PluginVariants::TearDown();
  }
  static std::string stack(const std::string& uid, const std::string& effect, const std::string& look,
                           const nlohmann::json& values) {
    nlohmann::json step = {{"id", effect},
                           {"look", look},
                           {"enabled", true},
                           {"values", values},
                           {"mix", {{"blend", "screen"}, {"appears", "all"}, {"opacity", 0.5}, {"softness", 0.3}}}};
    // An empty uid leaves the key out altogether, which marks the step as new; "L1" names the
    // layer it came from.
    if (!uid.empty()) step["uid"] = uid;
    return nlohmann::json{{"steps", {step}}, {"doc", {{"loopSeconds", 8}, {"transfer", 0}}}}.dump();
  }
  void (*answer_)(const char*) = nullptr;
  Instance* q_ = nullptr;
};

TEST_F(SparkFieldDesigner, AStackOfAnotherEffectOrLookIsRefusedWhole) {
  // The rows differ in what should be refused: an effect this plug-in does not hold, an unknown
  // look, and a layer beyond its single one.
  const std::string rows[] = {
      stack("", "threshold", "house", nlohmann::json::object()),
      stack("L1", "sparkField", "no such look", nlohmann::json::object()),
      stack("L2", "sparkField", "house", nlohmann::json::object()),
  };
  for (const std::string& r : rows) {
    const auto before = contents(q_);
    const size_t messages = host_->messages().size();
    answer_(r.c_str());
    ASSERT_EQ(host_->user_press(q_, "designer"), kOfxStatOK);
    // Exactly one new message, counted from before the press, because messages from earlier rows
    // stay in the list.
    ASSERT_EQ(host_->messages().size(), messages + 1) << r;
    EXPECT_EQ(host_->messages().back().type, kOfxMessageError);
    EXPECT_EQ(contents(q_), before) << r;
  }
}

TEST_F(SparkFieldDesigner, ANewStackClearsTheLayerAndAKeptOneUpdatesItInPlace) {
  const int exposure = spark_control("exposure");
  ASSERT_GE(exposure, 0);
  const qvspec::Look& look = spark_effect().looks[1];
  // Both rounds use the same instance, so each sets the sound amount and exposure again before
  // applying the stack.
  for (const char* uid : {"", "L1"}) {
    SCOPED_TRACE(std::string("uid ") + uid);
    ASSERT_EQ(host_->user_set(q_, "L1_sndAmount", 50), kOfxStatOK);
    ASSERT_EQ(host_->user_set(q_, "L1_s" + std::to_string(exposure), -1.5), kOfxStatOK);
    answer_(stack(uid, "sparkField", look.id, nlohmann::json::object()).c_str());
    // Counted after the two user changes, so the single step expected below covers the whole
    // apply.
    const size_t steps = host_->undo_labels().size();
    ASSERT_EQ(host_->user_press(q_, "designer"), kOfxStatOK);
    // The streamed text is evaluated on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(host_->messages().empty()) << host_->messages().front().text;
    ASSERT_EQ(host_->undo_labels().size(), steps + 1);
    EXPECT_EQ(host_->undo_labels().back(), "Apply Quorvel Designer");
    EXPECT_EQ(host_->value(q_, "L1_fx"), 1);
    EXPECT_EQ(host_->value(q_, "L1_look"), 1) << "the look's own values throughout";
    // The stack carries no values of its own, so the look's exposure must replace the -1.5 set
    // above in both rounds.
    EXPECT_NEAR(host_->value(q_, "L1_s" + std::to_string(exposure)), look.values[exposure], 1e-9);
    // The stack's opacity of 0.5 arrives as a strength of 50, and its loopSeconds as the loop
    // value.
    EXPECT_NEAR(host_->value(q_, "L1_strength"), 50, 1e-9);
    EXPECT_EQ(host_->value(q_, "loop"), 8);
    // Clearing the layer first resets its sound amount; in place it stays.
    EXPECT_EQ(host_->value(q_, "L1_sndAmount"), uid[0] ? 50 : 100);
  }
}

}  // namespace
}  // namespace qvhost
