// Instances driven through the test host: what a layer shows as effects and
// looks change, applying effects, looks and cards with undo, and the layer
// buttons.
#include <cmath>
#include <cstring>

#include "tables/effect_tables.h"
#include "testhost/fixture.h"

namespace qvhost {
namespace {

// Drives whole plug-in instances as a user would: user_set and user_press change a parameter or
// push a button, the plug-in reacts, and the tests read back values, labels, hidden flags, undo
// labels and each layer's record in L<n>_ids. Expected effect labels and control values come from
// the qvspec tables, so they follow the tables when those change. A control reaches its parameter
// in two steps: fx.slot turns the control's index into a slot, and the slot's id completes the
// name "L<n>_<id>". The effect menu L<n>_fx holds the table row plus one, with 0 for no effect.
const qvspec::Tables& T() { return qvspec::layer_tables(); }

std::string slot(int n, int32_t k) { return "L" + std::to_string(n) + "_" + T().slots[k].id; }

// Gives -1 when the effect has no control with that key; pick() relies on this to pass over
// conditions it cannot resolve.
int control_index(const qvspec::Effect& fx, const char* key) {
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    if (std::strcmp(fx.controls[i].key, key) == 0) return static_cast<int>(i);
  }
  return -1;
}

// The first effect with a look besides the default, a reflected card set and
// a control shown only for some options of a choice.
struct Pick {
  // Stays at -1 when no effect fits. Tests assert on this before they use any of the three as an
  // index.
  int effect = -1;
  int conditioned = -1;  // the control with the condition
  int chooser = -1;      // the choice it depends on
};

// Scans the tables in order and returns the first match, so every test that calls it works on the
// same effect. Later tests also lean on its filters: looks[1] and cards[0] exist, and that card
// set does not keep its choice.
Pick pick() {
  for (size_t e = 0; e < T().effectCount; ++e) {
    const qvspec::Effect& fx = T().effects[e];
    // A first card set that applies and lets go of its chooser (not one
    // that keeps its choice, as the curve cards do).
    if (fx.lookCount < 2 || fx.cardSetCount == 0 || fx.cards[0].keepsChoice != 0) continue;
    for (uint64_t i = 0; i < fx.controlCount; ++i) {
      const qvspec::Control& c = fx.controls[i];
      // Condition values are stored with their quote marks, so a leading quote picks out a
      // condition on a string. Exactly one condition is required because a second one could keep
      // the control hidden whatever the chooser says.
      if (c.conditionCount != 1 || c.conditions[0].valueCount == 0 || c.conditions[0].values[0][0] != '"') continue;
      int ref = control_index(fx, c.conditions[0].key);
      // The tests switch the chooser by option index, so it has to be a choice control of the same
      // effect.
      if (ref < 0 || fx.controls[ref].kind != qvspec::kChoice) continue;
      return {static_cast<int>(e), static_cast<int>(i), ref};
    }
  }
  return {};
}

class LayersTest : public HostTest {
 protected:
  // The status starts as failed, so a create call that never wrote it would be noticed. EXPECT is
  // used because gtest's ASSERT macros return without a value and do not compile in a function
  // that returns one.
  Instance* make(const Saved& saved = {}) {
    OfxStatus status = kOfxStatFailed;
    Instance* inst = host_->create_instance(layers(), kOfxImageEffectContextFilter, &status, saved);
    EXPECT_EQ(status, kOfxStatOK);
    return inst;
  }
  double v(Instance* i, const std::string& name) { return host_->value(i, name); }
  // Option index of `value` in a choice control.
  static int option(const qvspec::Control& c, const std::string& value) {
    for (uint64_t o = 0; o < c.optionCount; ++o) {
      if (value == c.options[o].value) return static_cast<int>(o);
    }
    return -1;
  }
};

TEST_F(LayersTest, AFreshInstanceStartsFromThePageDefaults) {
  Instance* q = make();
  ASSERT_NE(q, nullptr);
  // Taking off the menu's "none" entry makes -1 mean no effect. The checks below accept either
  // start, an empty layer or one that already shows an effect.
  const int fx = static_cast<int>(v(q, "L1_fx")) - 1;
  EXPECT_EQ(host_->hidden(q, "L1_group"), false);
  EXPECT_EQ(host_->hidden(q, "L2_group"), true);
  EXPECT_EQ(host_->hidden(q, "L1_look"), fx < 0);
  EXPECT_EQ(host_->hidden(q, "L1_mix"), fx < 0);
  EXPECT_EQ(host_->hidden(q, "L1_remove"), fx < 0);
  EXPECT_EQ(host_->hidden(q, "addLayer"), false);
  EXPECT_EQ(host_->label(q, "L1_group"), fx < 0 ? "Effects" : std::string("Effects: ") + T().effects[fx].label + ", Default look");
  // Nothing the constructor wrote is an undo step.
  EXPECT_TRUE(host_->undo_labels().empty());
  // The expected text stops before the elapsed time, which differs from run to run.
  EXPECT_NE(log_text().find(" instance ready: 4 layers, " + std::to_string(T().effectCount) + " effects, 312 shared "
                            "controls a layer, showing them took "),
            std::string::npos);
  EXPECT_EQ(host_->destroy_instance(q), kOfxStatOK);
}

TEST_F(LayersTest, ChoosingAnEffectPutsItsDefaultLookOnTheLayer) {
  Instance* q = make();
  // One instance goes through all the effects in turn, so a label, value or visible slot left over
  // from the previous effect would fail the checks of the next.
  for (size_t e = 0; e < T().effectCount; ++e) {
    const qvspec::Effect& fx = T().effects[e];
    SCOPED_TRACE(fx.key);
    ASSERT_EQ(host_->user_set(q, "L1_fx", static_cast<double>(e + 1)), kOfxStatOK);
    EXPECT_EQ(host_->label(q, "L1_group"), std::string("Effects: ") + fx.label + ", Default look");
    EXPECT_EQ(host_->undo_labels().back(), "Change effect");
    Param* look = host_->param(q, "L1_look");
    auto options = look->props.strings(kOfxParamPropChoiceOption);
    // The menu lists the effect's looks and then "Custom", which therefore sits at index
    // lookCount.
    ASSERT_EQ(options.size(), fx.lookCount + 1);
    EXPECT_EQ(options[0], fx.looks[0].label);
    EXPECT_EQ(options.back(), "Custom");
    EXPECT_EQ(v(q, "L1_look"), 0);
    // rfind with position 0 matches at the start only, which makes this a prefix test. What
    // follows "custom=0" in the record is left open.
    EXPECT_EQ(host_->text(q, "L1_ids").rfind(std::string("fx=") + fx.key + ";look=house;custom=0", 0), 0u);
    // Slots are shared by all effects. This marks the ones the current effect takes, so that the
    // rest can be checked as hidden further down.
    std::vector<bool> used(T().slotCount, false);
    for (uint64_t i = 0; i < fx.controlCount; ++i) {
      const qvspec::Control& c = fx.controls[i];
      const std::string name = slot(1, fx.slot[i]);
      used[fx.slot[i]] = true;
      EXPECT_EQ(host_->label(q, name), c.label) << c.key;
      if (c.kind == qvspec::kNumber || c.kind == qvspec::kChoice || c.kind == qvspec::kCheck) {
        // The tables hold every value as a double, while a choice holds a whole option index, so a
        // table value of 1.5 would be expected as 1.
        EXPECT_EQ(v(q, name), c.kind == qvspec::kChoice ? std::trunc(fx.looks[0].values[i]) : fx.looks[0].values[i])
            << c.key;
      }
      if (c.kind == qvspec::kNumber) {
        EXPECT_EQ(host_->param(q, name)->props.get_double(kOfxParamPropMax), c.max) << c.key;
        // The parameter's default follows the look as well, so a host's reset to default returns
        // to the look's value, not to a fixed one.
        EXPECT_EQ(host_->param(q, name)->props.get_double(kOfxParamPropDefault), fx.looks[0].values[i]) << c.key;
      }
      // Controls with a condition or gate may rightly be hidden under the default look, so nothing
      // is claimed about them here.
      if (c.conditionCount == 0 && c.gateCount == 0) {
        EXPECT_FALSE(host_->hidden(q, name)) << c.key;
      }
    }
    for (size_t k = 0; k < T().slotCount; ++k) {
      if (!used[k]) {
        EXPECT_TRUE(host_->hidden(q, slot(1, static_cast<int32_t>(k)))) << k;
      }
    }
    // Folds are shared like slots: the container number in the table says which of the layer's
    // group parameters takes this fold's label.
    for (uint64_t f = 0; f < fx.foldCount; ++f) {
      int fold = fx.folds[f].container;
      std::string name = "L1_F" + std::to_string(fold);
      EXPECT_EQ(host_->label(q, name), fx.folds[f].label);
    }
  }
  // None empties the record and hides the layer's controls.
  ASSERT_EQ(host_->user_set(q, "L1_fx", 0), kOfxStatOK);
  EXPECT_EQ(host_->text(q, "L1_ids"), "");
  EXPECT_TRUE(host_->hidden(q, "L1_look"));
  EXPECT_TRUE(host_->hidden(q, "L1_mix"));
  EXPECT_TRUE(host_->hidden(q, "L1_remove"));
  for (size_t k = 0; k < T().slotCount; ++k) EXPECT_TRUE(host_->hidden(q, slot(1, static_cast<int32_t>(k))));
  EXPECT_EQ(host_->label(q, "L1_group"), "Effects");
}

TEST_F(LayersTest, ControlsFollowTheChoicesTheyDependOn) {
  Pick p = pick();
  ASSERT_GE(p.effect, 0) << "no effect with a look, a card set and a conditioned control";
  const qvspec::Effect& fx = T().effects[p.effect];
  const qvspec::Control& c = fx.controls[p.conditioned];
  const qvspec::Control& ref = fx.controls[p.chooser];
  Instance* q = make();
  ASSERT_EQ(host_->user_set(q, "L1_fx", p.effect + 1), kOfxStatOK);
  std::string wanted(c.conditions[0].values[0]);
  // Drops the quote at each end, so that "\"abc\"" becomes abc and can be compared with the plain
  // option values.
  wanted = wanted.substr(1, wanted.size() - 2);
  int in = option(ref, wanted);
  int out = -1;
  // Finds the first option the condition does not list. The option is wrapped in quotes for the
  // comparison, since the listed values still have theirs.
  for (uint64_t o = 0; o < ref.optionCount && out < 0; ++o) {
    bool listed = false;
    for (uint64_t k = 0; k < c.conditions[0].valueCount; ++k) {
      listed |= std::string(c.conditions[0].values[k]) == "\"" + std::string(ref.options[o].value) + "\"";
    }
    if (!listed) out = static_cast<int>(o);
  }
  // in is -1 if the condition names a value the chooser does not offer, and out is -1 if the
  // condition lists every option; either way the test could not switch the control both ways.
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  const std::string target = slot(1, fx.slot[p.conditioned]);
  const std::string chooser = slot(1, fx.slot[p.chooser]);
  // Going out first and in second makes the control both disappear and come back, whatever the
  // default look chose.
  ASSERT_EQ(host_->user_set(q, chooser, out), kOfxStatOK);
  EXPECT_TRUE(host_->hidden(q, target));
  ASSERT_EQ(host_->user_set(q, chooser, in), kOfxStatOK);
  EXPECT_FALSE(host_->hidden(q, target));
  // The record keeps the choice by its value.
  EXPECT_NE(host_->text(q, "L1_ids").find(std::string(";sel.") + ref.key + "=" + wanted), std::string::npos);
  // "Edge softness" shows only while "Appears in" is not "Whole layer".
  EXPECT_TRUE(host_->hidden(q, "L1_softness"));
  ASSERT_EQ(host_->user_set(q, "L1_appears", 2), kOfxStatOK);
  EXPECT_FALSE(host_->hidden(q, "L1_softness"));
}

TEST_F(LayersTest, ALookAppliesAndUndoes) {
  Pick p = pick();
  ASSERT_GE(p.effect, 0);
  const qvspec::Effect& fx = T().effects[p.effect];
  Instance* q = make();
  // A fresh first layer may already show an effect of its own.
  const double start = v(q, "L1_fx");
  // If the layer already showed this effect, the last undo below could not be told from one that
  // did nothing.
  ASSERT_NE(start, p.effect + 1);
  ASSERT_EQ(host_->user_set(q, "L1_fx", p.effect + 1), kOfxStatOK);
  // Look 0 is the default, so index 1 is the first look that can differ from it; pick() makes sure
  // there are at least two.
  ASSERT_EQ(host_->user_set(q, "L1_look", 1), kOfxStatOK);
  EXPECT_EQ(host_->undo_labels().back(), "Apply look");
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    if (fx.controls[i].kind != qvspec::kNumber) continue;
    EXPECT_EQ(v(q, slot(1, fx.slot[i])), fx.looks[1].values[i]) << fx.controls[i].key;
    EXPECT_EQ(host_->param(q, slot(1, fx.slot[i]))->props.get_double(kOfxParamPropDefault), fx.looks[1].values[i]);
  }
  EXPECT_EQ(host_->text(q, "L1_ids").rfind(std::string("fx=") + fx.key + ";look=" + fx.looks[1].id + ";custom=0", 0),
            0u);
  EXPECT_EQ(host_->label(q, "L1_group"), std::string("Effects: ") + fx.label + ", " + fx.looks[1].label);
  // A single undo must take back the menu, all the values, the record and the label together,
  // because the look was applied as one step.
  ASSERT_TRUE(host_->undo(q));
  EXPECT_EQ(v(q, "L1_look"), 0);
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    if (fx.controls[i].kind != qvspec::kNumber) continue;
    EXPECT_EQ(v(q, slot(1, fx.slot[i])), fx.looks[0].values[i]) << fx.controls[i].key;
  }
  EXPECT_EQ(host_->text(q, "L1_ids").rfind(std::string("fx=") + fx.key + ";look=house;custom=0", 0), 0u);
  EXPECT_EQ(host_->label(q, "L1_group"), std::string("Effects: ") + fx.label + ", Default look");
  // Undoing the effect takes the layer back to what it showed.
  ASSERT_TRUE(host_->undo(q));
  EXPECT_EQ(v(q, "L1_fx"), start);
  EXPECT_EQ(host_->hidden(q, "L1_look"), start == 0);
}

TEST_F(LayersTest, AHandChangeTurnsTheLookToCustom) {
  Pick p = pick();
  ASSERT_GE(p.effect, 0);
  const qvspec::Effect& fx = T().effects[p.effect];
  // Takes the first number that carries no condition, so that no chooser setting decides whether
  // it applies.
  int number = -1;
  for (uint64_t i = 0; i < fx.controlCount && number < 0; ++i) {
    if (fx.controls[i].kind == qvspec::kNumber && fx.controls[i].conditionCount == 0) number = static_cast<int>(i);
  }
  ASSERT_GE(number, 0);
  Instance* q = make();
  ASSERT_EQ(host_->user_set(q, "L1_fx", p.effect + 1), kOfxStatOK);
  ASSERT_EQ(host_->user_set(q, "L1_look", 1), kOfxStatOK);
  const std::string name = slot(1, fx.slot[number]);
  const double base = fx.looks[1].values[number];
  // The offsets scale with the larger of 1 and the base's size: a base of 200 moves by 0.00002 and
  // then by 100, a base of 0.2 by 0.0000001 and then by 0.5. The rows share one instance and their
  // order matters, as the last row needs the menu already turned to "Custom" by the second.
  struct Row {
    double value;
    bool custom;
    const char* why;
  } rows[] = {
      {base + 1e-7 * std::max(1.0, std::fabs(base)), false, "within 1e-6 of the look is no departure"},
      {base + 0.5 * std::max(1.0, std::fabs(base)), true, "a real change departs from the look"},
      {base, true, "setting it back does not turn the menu back"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    ASSERT_EQ(host_->user_set(q, name, r.value), kOfxStatOK);
    // Looks take the indexes 0 to lookCount - 1, so lookCount itself is "Custom", and 1 is the
    // look applied above.
    EXPECT_EQ(v(q, "L1_look"), r.custom ? static_cast<double>(fx.lookCount) : 1.0);
    std::string ids = host_->text(q, "L1_ids");
    // Turning to custom changes the flag alone: the record still names the look the values
    // departed from.
    EXPECT_EQ(ids.rfind(std::string("fx=") + fx.key + ";look=" + fx.looks[1].id + ";custom=" + (r.custom ? "1" : "0"), 0),
              0u)
        << ids;
  }
  EXPECT_EQ(host_->label(q, "L1_group"), std::string("Effects: ") + fx.label + ", Custom");
}

TEST_F(LayersTest, AMotionCardAppliesAndTheChooserFollowsTheValues) {
  Pick p = pick();
  ASSERT_GE(p.effect, 0);
  const qvspec::Effect& fx = T().effects[p.effect];
  const qvspec::CardSet& set = fx.cards[0];
  ASSERT_EQ(set.keepsChoice, 0);
  Instance* q = make();
  ASSERT_EQ(host_->user_set(q, "L1_fx", p.effect + 1), kOfxStatOK);
  const std::string chooser = slot(1, fx.slot[set.control]);
  // Cards are options 0 to cardCount - 1 of the chooser, and option cardCount means that no card
  // matches the current values.
  const int card = set.cardCount - 1;
  ASSERT_EQ(host_->user_set(q, chooser, card), kOfxStatOK);
  EXPECT_EQ(host_->undo_labels().back(), "Apply motion preset");
  const qvspec::Card& c = set.cards[card];
  int number_item = -1;
  // Each card item pairs an index into fx.controls with the value the card gives it. The first
  // number among them is remembered for the hand change below.
  for (int32_t it = 0; it < c.itemCount; ++it) {
    const qvspec::Control& ctl = fx.controls[c.controls[it]];
    if (ctl.kind == qvspec::kNumber || ctl.kind == qvspec::kChoice) {
      EXPECT_EQ(v(q, slot(1, fx.slot[c.controls[it]])), c.values[it]) << ctl.key;
      if (ctl.kind == qvspec::kNumber && number_item < 0) number_item = it;
    }
  }
  EXPECT_EQ(v(q, chooser), card);
  // A matched value changed by hand leaves no card matching: "custom".
  ASSERT_GE(number_item, 0);
  const std::string item = slot(1, fx.slot[c.controls[number_item]]);
  // Nothing touches the chooser here, so its move to the "no match" option must come from the
  // plug-in comparing the values again.
  ASSERT_EQ(host_->user_set(q, item, c.values[number_item] + 0.37), kOfxStatOK);
  EXPECT_EQ(v(q, chooser), set.cardCount);
  // Undo twice: the hand change, then the card.
  ASSERT_TRUE(host_->undo(q));
  EXPECT_EQ(v(q, item), c.values[number_item]);
  ASSERT_TRUE(host_->undo(q));
  // The card was chosen while the default look was on, so undoing it brings back that look's
  // option for the chooser.
  EXPECT_EQ(v(q, chooser), fx.looks[0].values[set.control]);
}

TEST_F(LayersTest, LayersAreAddedMovedWithTheirKeyframesAndRemoved) {
  // The menu values 1 and 2 below stand for the table rows 0 and 1, so both rows must exist.
  ASSERT_GE(T().effectCount, 2u);
  Instance* q = make();
  ASSERT_EQ(host_->user_set(q, "L1_fx", 1), kOfxStatOK);
  ASSERT_EQ(host_->user_press(q, "addLayer"), kOfxStatOK);
  EXPECT_EQ(v(q, "layerCount"), 2);
  EXPECT_FALSE(host_->hidden(q, "L2_group"));
  EXPECT_FALSE(host_->hidden(q, "L2_earlier"));
  // The first layer cannot move earlier, so its button hides while layer 2 shows its own.
  EXPECT_TRUE(host_->hidden(q, "L1_earlier"));
  EXPECT_FALSE(host_->hidden(q, "L1_later"));
  EXPECT_EQ(host_->label(q, "L1_remove"), "Remove layer");
  ASSERT_EQ(host_->user_set(q, "L2_fx", 2), kOfxStatOK);
  EXPECT_EQ(host_->label(q, "L1_group"), std::string("Layer 1: ") + T().effects[0].label + ", Default look");
  // Keyframes on layer 1's strength, none on layer 2's.
  Param* s1 = host_->param(q, "L1_strength");
  // Set directly on the host's parameters, not through user_set. Keys map a time to three
  // components, of which a plain number uses the first.
  s1->keys = {{0.0, {20, 0, 0}}, {10.0, {80, 0, 0}}};
  host_->param(q, "L2_strength")->value[0] = 55;
  // Copied before the move, because the two records are expected to trade places.
  const std::string ids1 = host_->text(q, "L1_ids"), ids2 = host_->text(q, "L2_ids");
  ASSERT_EQ(host_->user_press(q, "L2_earlier"), kOfxStatOK);
  EXPECT_EQ(host_->undo_labels().back(), "Move layer");
  EXPECT_EQ(v(q, "L1_fx"), 2);
  EXPECT_EQ(v(q, "L2_fx"), 1);
  EXPECT_EQ(host_->text(q, "L1_ids"), ids2);
  EXPECT_EQ(host_->text(q, "L2_ids"), ids1);
  // Layer 1's old keys must be cleared as well as copied to layer 2; left behind, they would
  // decide the strength instead of the plain 55 that moved in.
  EXPECT_TRUE(host_->param(q, "L1_strength")->keys.empty());
  EXPECT_EQ(v(q, "L1_strength"), 55);
  EXPECT_EQ(host_->param(q, "L2_strength")->keys, (std::map<double, Rgb>{{0.0, {20, 0, 0}}, {10.0, {80, 0, 0}}}));
  // The slots moved with their labels.
  EXPECT_EQ(host_->label(q, slot(1, T().effects[1].slot[0])), T().effects[1].controls[0].label);
  EXPECT_EQ(host_->label(q, slot(2, T().effects[0].slot[0])), T().effects[0].controls[0].label);
  // Removing layer 1 moves layer 2 down and clears the top.
  ASSERT_EQ(host_->user_press(q, "L1_remove"), kOfxStatOK);
  EXPECT_EQ(host_->undo_labels().back(), "Remove layer");
  EXPECT_EQ(v(q, "layerCount"), 1);
  EXPECT_EQ(v(q, "L1_fx"), 1);
  EXPECT_EQ(host_->param(q, "L1_strength")->keys.size(), 2u);
  // The layer freed at the top goes back to its defaults, so adding a layer again would not bring
  // up old settings.
  EXPECT_EQ(v(q, "L2_fx"), 0);
  EXPECT_EQ(v(q, "L2_strength"), 100);
  EXPECT_EQ(v(q, "L2_softness"), 25);
  EXPECT_EQ(v(q, "L2_on"), 1);
  EXPECT_EQ(host_->text(q, "L2_ids"), "");
  EXPECT_TRUE(host_->hidden(q, "L2_group"));
  EXPECT_EQ(host_->label(q, "L1_remove"), "Clear");
  // The only layer is cleared, not removed.
  ASSERT_EQ(host_->user_press(q, "L1_remove"), kOfxStatOK);
  EXPECT_EQ(host_->undo_labels().back(), "Clear layer");
  // The count never falls below 1, so on a single layer the same button resets that layer and its
  // undo label says so.
  EXPECT_EQ(v(q, "layerCount"), 1);
  EXPECT_EQ(v(q, "L1_fx"), 0);
  EXPECT_TRUE(host_->param(q, "L1_strength")->keys.empty());
  EXPECT_EQ(v(q, "L1_strength"), 100);
  // Undo brings the layer back with its keyframes.
  ASSERT_TRUE(host_->undo(q));
  EXPECT_EQ(v(q, "L1_fx"), 1);
  EXPECT_EQ(host_->param(q, "L1_strength")->keys.size(), 2u);
}

TEST_F(LayersTest, ASavedProjectIsRestoredFromTheLayerRecords) {
  Pick p = pick();
  ASSERT_GE(p.effect, 0);
  const qvspec::Effect& fx = T().effects[p.effect];
  const qvspec::Control& ref = fx.controls[p.chooser];
  // The last option is used because it is the one least likely to equal a zero index left by an
  // unread choice.
  const int last = static_cast<int>(ref.optionCount) - 1;
  Saved saved;
  // The saved menu says no effect while the record names one. The record has to win, since it
  // holds the effect's key and the menu holds a position that shifts when the effect list changes.
  saved.values = {{"L1_fx", 0}};
  saved.texts = {{"L1_ids", std::string("fx=") + fx.key + ";look=" + fx.looks[1].id + ";custom=0;sel." + ref.key +
                                "=" + ref.options[last].value},
                 {"L2_ids", "fx=notAnEffect;look=house"}};
  Instance* q = make(saved);
  EXPECT_EQ(v(q, "L1_fx"), p.effect + 1);
  EXPECT_EQ(v(q, "L1_look"), 1);
  EXPECT_EQ(v(q, slot(1, fx.slot[p.chooser])), last);
  const std::string log = log_text();
  EXPECT_NE(log.find(std::string(" layer 1: the effect list changed since this was saved; ") + fx.key + " found again\n"),
            std::string::npos);
  EXPECT_NE(log.find(" layer 2 holds notAnEffect, which this plugin does not have\n"), std::string::npos);
  // A record with an unknown key is logged and the layer stays empty; it does not fall back to
  // some other effect, and the instance is still created.
  EXPECT_EQ(v(q, "L2_fx"), 0);
}

TEST_F(LayersTest, TheLayerCountIsHeldWithinOneToFour) {
  // A saved count is clamped, not rejected: 7 becomes 4, 0 and -3 become 1, and 2 stays as it is.
  struct Row {
    double saved;
    int shown;
  } rows[] = {{7, 4}, {0, 1}, {-3, 1}, {2, 2}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.saved);
    Saved saved;
    saved.values = {{"layerCount", r.saved}};
    Instance* q = make(saved);
    // With a count of 2, groups 1 and 2 show while 3 and 4 are hidden.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(host_->hidden(q, "L" + std::to_string(n) + "_group"), n > r.shown) << n;
    EXPECT_EQ(host_->hidden(q, "addLayer"), r.shown == 4);
    EXPECT_EQ(host_->label(q, "L1_remove"), r.shown == 1 ? "Clear" : "Remove layer");
    host_->destroy_instance(q);
  }
}

TEST_F(LayersTest, OtherBuildsMakeInstancesAndOverlays) {
  // These instances use the general context, while make() uses the filter context.
  for (int p : {single(), spark(), layers()}) {
    // A negative index means the plug-in was not found, so it must not reach create_instance.
    ASSERT_GE(p, 0);
    OfxStatus status = kOfxStatFailed;
    Instance* q = host_->create_instance(p, kOfxImageEffectContextGeneral, &status);
    ASSERT_EQ(status, kOfxStatOK);
    EXPECT_EQ(host_->overlay_create(q), kOfxStatOK);
    // In OpenFX this reply means the action was not taken up, so creating the overlay succeeds
    // although the draw itself is left to the host's default.
    EXPECT_EQ(host_->overlay_draw(q), kOfxStatReplyDefault);
    EXPECT_EQ(host_->destroy_instance(q), kOfxStatOK);
  }
}

}  // namespace
}  // namespace qvhost
