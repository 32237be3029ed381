// The Sound panel through the test host: moves and reactions added, edited
// and removed with the panel's buttons and menus, what the panel shows and
// hides, the layer switch that moves a sound into hold text, and what an
// effect change leaves of a layer's reactions. The stack each time.
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "sound/dials.h"
#include "tables/effect_tables.h"
#include "testhost/fixture.h"

namespace qvhost {
namespace {

// Presses the Sound panel's buttons and sets its menus as a user would, then checks three things
// that have to agree: what the panel shows, the text record in sndIds, and the JSON stack. The
// panel edits one layer at a time, and sndIds says which layer it holds with its counts of moves
// and reactions. The sound of a layer not on show rests in that layer's own hold text, such as
// L1_sndIds, and is moved in and out when the layer menu changes. Reactions are recorded by
// control key and uid, so they can be followed when dials or effects change.
const qvspec::Tables& T() { return qvspec::layer_tables(); }

// Searches the table by key and gives -1 when there is none. The effect menu has "no effect" at 0,
// so tests set the row plus 1.
int effect_row(const char* key) {
  for (size_t e = 0; e < T().effectCount; ++e) {
    if (std::strcmp(T().effects[e].key, key) == 0) return static_cast<int>(e);
  }
  return -1;
}

// Position of the dial on the control `key` of effect `e`.
int dial_of(int e, const char* key) {
  // A dial's position is not its control's position: each dial holds the index of the control it
  // moves, so the key is looked up through it. `e` has to be a valid row.
  const qvsound::Dials dials = qvsound::make_dials(T().effects[e]);
  for (size_t d = 0; d < dials.size(); ++d) {
    if (std::strcmp(T().effects[e].controls[dials[d].control].key, key) == 0) return static_cast<int>(d);
  }
  // Also the answer for a control that exists but has no dial, which the effect change tests use
  // to tell that a reaction has nowhere to go.
  return -1;
}

// Fixture for the panel tests: makes an instance with one effect, reads its stack as JSON, and
// looks at menu entries and undo names.
class SoundTest : public HostTest {
 protected:
  // Parses the text straight away. If QvStackText gives a negative number the text is empty, the
  // parser throws, and the test fails there.
  nlohmann::json stack(Instance* q) {
    using Fn = int32_t (*)(OfxImageEffectHandle, double, double, int32_t, char*, int32_t);
    auto fn = reinterpret_cast<Fn>(host_->symbol("QvStackText"));
    std::vector<char> text(1 << 20);
    const int32_t n = fn(reinterpret_cast<OfxImageEffectHandle>(&q->effect), 0, 1, -1, text.data(),
                         static_cast<int32_t>(text.size()));
    return nlohmann::json::parse(std::string(text.data(), static_cast<size_t>(std::max(n, 0))));
  }
  // Starts each test from the same point: a Layers instance whose first layer has the effect and
  // no sound yet.
  Instance* with_effect(const char* key) {
    Instance* q = host_->create_instance(layers());
    EXPECT_NE(q, nullptr);
    EXPECT_EQ(host_->user_set(q, "L1_fx", effect_row(key) + 1), kOfxStatOK);
    return q;
  }
  // Reads the menu's entries from the parameter's properties, so it sees the texts the plug-in
  // last put there.
  std::vector<std::string> options(Instance* q, const std::string& name) {
    return host_->param(q, name)->props.strings(kOfxParamPropChoiceOption);
  }
  // Looks only at the newest undo entry, so it has to be asked right after the change it names. An
  // empty list gives false instead of reading a last entry that is not there.
  bool undone_as(const std::string& label) {
    const auto labels = host_->undo_labels();
    return !labels.empty() && labels.back() == label;
  }
};

TEST_F(SoundTest, AnEmptyPanelOffersOnlyTheWaysToStart) {
  Instance* q = with_effect("threshold");
  // Each row gives a parameter, whether it should be hidden, and the reason, which is printed when
  // the check fails.
  struct Row {
    const char* name;
    bool hidden;
    const char* why;
  } rows[] = {
      {"sndLayer", true, "one layer shows no layer menu"},
      {"sndNone", true, "the layer has an effect"},
      {"sndSkew", true, "the panel is in step"},
      {"sndStart", false, "no moves yet"},
      {"sndMAdd", false, "room for moves"},
      {"sndRAdd", false, "every dial is free"},
      {"sndM0", true, "no move"},
      {"sndR0", true, "no reaction"},
      {"L1_sndOn", true, "nothing reacts yet"},
  };
  for (const Row& r : rows) EXPECT_EQ(host_->hidden(q, r.name), r.hidden) << r.name << ": " << r.why;
  EXPECT_EQ(host_->label(q, "snd"), "Sound");
  EXPECT_EQ(options(q, "sndR0Dial")[0], qvsound::make_dials(T().effects[effect_row("threshold")])[0].label)
      << "the Dial menus hold the effect's dials";
}

TEST_F(SoundTest, MovesAreAddedRetunedAndRemoved) {
  Instance* q = with_effect("threshold");
  ASSERT_EQ(host_->user_press(q, "sndMAdd"), kOfxStatOK);
  EXPECT_TRUE(undone_as("Add move"));
  ASSERT_EQ(host_->user_press(q, "sndMAdd"), kOfxStatOK);
  // Reads as layer 1, two moves, no reactions. The second press picked another signal and path
  // than the first, Snare and Sweep after Kick and Ripple.
  EXPECT_EQ(host_->text(q, "sndIds"), "of=1;m=2;r=0");
  EXPECT_EQ(host_->label(q, "sndM0"), "Move 1: Kick, Ripple");
  EXPECT_EQ(host_->label(q, "sndM1"), "Move 2: Snare, Sweep");
  EXPECT_TRUE(host_->hidden(q, "sndM2"));
  EXPECT_TRUE(host_->hidden(q, "sndStart"));
  EXPECT_FALSE(host_->hidden(q, "L1_sndOn"));
  EXPECT_EQ(host_->label(q, "snd"), "Sound: 2 moves");

  // Kick to voice: the high strength still at kick's default takes voice's.
  ASSERT_EQ(host_->user_set(q, "sndM0Sig", 2), kOfxStatOK);
  EXPECT_TRUE(undone_as("Change move signal"));
  // The strength was still kick's default of 120, so it was replaced by voice's. A strength set by
  // hand would not be a default to replace.
  EXPECT_EQ(host_->value(q, "sndM0High"), 45);
  EXPECT_EQ(host_->label(q, "sndM0"), "Move 1: Voice, Ripple");

  nlohmann::json step = stack(q)["steps"][0];
  ASSERT_EQ(step["moves"].size(), 2u);
  // The id is built from the move's settings, so it now has voice in it.
  EXPECT_EQ(step["moves"][0]["id"], "mv_0_highlights_voice_ripple_swell");
  // The panel's percent becomes a fraction in the stack: 45 is sent as 0.45.
  EXPECT_EQ(step["moves"][0]["intensity"], 0.45);
  EXPECT_EQ(step["moves"][1]["sig"], "snare");

  ASSERT_EQ(host_->user_press(q, "sndM0Rm"), kOfxStatOK);
  EXPECT_TRUE(undone_as("Remove move"));
  EXPECT_EQ(host_->text(q, "sndIds"), "of=1;m=1;r=0");
  EXPECT_EQ(host_->label(q, "sndM0"), "Move 1: Snare, Sweep") << "the later move moved up";
  EXPECT_TRUE(host_->hidden(q, "sndM1"));

  // "Start from" puts ready-made moves on and rests on "Choose" again.
  ASSERT_EQ(host_->user_set(q, "sndStart", 1), kOfxStatOK);
  EXPECT_TRUE(undone_as("Apply sound starter"));
  // The menu works like a button: it applies its entry and goes back to 0, so the same starter can
  // be picked again.
  EXPECT_EQ(host_->value(q, "sndStart"), 0);
  EXPECT_EQ(stack(q)["steps"][0]["moves"].size(), 3u);
}

TEST_F(SoundTest, ReactionsTakeFreeDialsAndRefuseTakenOnes) {
  Instance* q = with_effect("threshold");
  const int e = effect_row("threshold");
  const qvsound::Dials dials = qvsound::make_dials(T().effects[e]);
  // Guards the two lookups below, which would read past the end with fewer dials.
  ASSERT_GE(dials.size(), 2u);
  const std::string key0 = T().effects[e].controls[dials[0].control].key;
  const std::string key1 = T().effects[e].controls[dials[1].control].key;
  // The checks on modes and sweeps further down rest on these two kinds. If the table puts another
  // dial first, the test stops here with the reason.
  ASSERT_EQ(T().effects[e].controls[dials[0].control].kind, qvspec::kNumber) << "threshold's first dial is a slider";
  ASSERT_EQ(T().effects[e].controls[dials[1].control].kind, qvspec::kCheck) << "and its second a check";
  // Switched off by hand first, so the 1 expected after the press can only come from adding the
  // reaction.
  ASSERT_EQ(host_->user_set(q, "L1_sndOn", 0), kOfxStatOK);
  ASSERT_EQ(host_->user_press(q, "sndRAdd"), kOfxStatOK);
  EXPECT_TRUE(undone_as("Add reaction"));
  EXPECT_EQ(host_->value(q, "L1_sndOn"), 1) << "adding a reaction switches the layer on";
  ASSERT_EQ(host_->user_press(q, "sndRAdd"), kOfxStatOK);
  const std::string record = host_->text(q, "sndIds");
  // Only the start of the record is compared, since the uids later in it are not known beforehand.
  // k0 and k1 are control keys, not dial positions.
  EXPECT_EQ(record.rfind("of=1;m=0;r=2;k0=" + key0 + ";", 0), 0u) << record;
  EXPECT_NE(record.find(";k1=" + key1 + ";"), std::string::npos) << record;
  EXPECT_EQ(host_->label(q, "sndR0"), "Reaction 1: " + dials[0].label + ", Bass");
  // The first reaction holds dial 0, so the second one got the next free dial.
  EXPECT_EQ(host_->value(q, "sndR1Dial"), 1);

  // The stack sends the stored uids and moves the step's own parameter.
  const nlohmann::json bindings = stack(q)["steps"][0]["bindings"];
  ASSERT_EQ(bindings.size(), 2u);
  const std::string uid0 = bindings[0]["uid"];
  EXPECT_EQ(uid0.size(), 14u);
  // The uid in the stack is the one stored in the record, so a reaction keeps its identity from
  // one frame to the next.
  EXPECT_NE(record.find(";u0=" + uid0), std::string::npos);
  EXPECT_EQ(bindings[0]["target"], nlohmann::json::parse(R"({"scope":"fx","path":["params",")" + key0 + R"("]})"));

  // Reaction 1 asks for reaction 2's dial: refused, and the menu goes back.
  ASSERT_EQ(host_->user_set(q, "sndR0Dial", 1), kOfxStatOK);
  // One dial can be moved by one reaction only. The value set by the user is put back to 0 and the
  // reason is shown in the line below the menu.
  EXPECT_EQ(host_->value(q, "sndR0Dial"), 0);
  EXPECT_FALSE(host_->hidden(q, "sndR0Say"));
  EXPECT_EQ(host_->text(q, "sndR0Say"), "Reaction 2 moves " + dials[1].label);
  // The next handled change forgets the refusal.
  ASSERT_EQ(host_->user_set(q, "sndR0Gate", 12), kOfxStatOK);
  EXPECT_TRUE(host_->hidden(q, "sndR0Say"));

  // Bass to kick retunes a reaction still on bass's timing.
  ASSERT_EQ(host_->user_set(q, "sndR0Sig", 0), kOfxStatOK);
  EXPECT_TRUE(undone_as("Change reaction signal"));
  // The reaction had not been retuned by hand, so it takes kick's timing: attack 0 and release
  // 240.
  EXPECT_EQ(host_->value(q, "sndR0Atk"), 0);
  EXPECT_EQ(host_->value(q, "sndR0Rel"), 240);
  EXPECT_EQ(host_->value(q, "sndR0Mode"), 0) << "follow";
  EXPECT_EQ(host_->value(q, "sndR1Mode"), 6) << "a check dial toggles";
  EXPECT_TRUE(host_->hidden(q, "sndR1To")) << "a check dial has no sweep";
  // A preset sets the timing together, and the menu shows it.
  ASSERT_EQ(host_->user_set(q, "sndR0Resp", 4), kOfxStatOK);
  EXPECT_TRUE(undone_as("Apply reaction preset"));
  EXPECT_EQ(host_->value(q, "sndR0Mode"), 3) << "drift";
  EXPECT_EQ(host_->value(q, "sndR0Rel"), 1800);
  EXPECT_EQ(host_->value(q, "sndR0Resp"), 4);
  ASSERT_EQ(host_->user_set(q, "sndR0Rel", 1500), kOfxStatOK);
  // The menu shows a preset only while the values match it. Moving the release from 1800 to 1500
  // breaks the match, and it falls back to entry 0.
  EXPECT_EQ(host_->value(q, "sndR0Resp"), 0) << "Custom once a value differs";

  ASSERT_EQ(host_->user_press(q, "sndR0Rm"), kOfxStatOK);
  EXPECT_TRUE(undone_as("Remove reaction"));
  // The second reaction took the first place, so its key is now stored under k0 and the count is
  // 1.
  EXPECT_EQ(host_->text(q, "sndIds").rfind("of=1;m=0;r=1;k0=" + key1 + ";", 0), 0u) << host_->text(q, "sndIds");
  EXPECT_EQ(host_->label(q, "snd"), "Sound: 1 reaction");
}

TEST_F(SoundTest, SweepToFollowsTheDialUntilSetByHand) {
  Instance* q = with_effect("threshold");
  const int e = effect_row("threshold");
  // The dial's position is looked up by key, so the test holds when the table's order changes.
  const int d = dial_of(e, "threshold");
  ASSERT_GE(d, 0);
  ASSERT_EQ(host_->user_press(q, "sndRAdd"), kOfxStatOK);
  ASSERT_EQ(host_->user_set(q, "sndR0Dial", d), kOfxStatOK);
  EXPECT_TRUE(undone_as("Change reaction dial"));
  Param* to = host_->param(q, "sndR0To");
  const double def = to->props.get_double(kOfxParamPropDefault);
  EXPECT_EQ(host_->value(q, "sndR0To"), def) << "follows the default target";
  // The number of decimals shown follows the step of the control that the reaction moves.
  EXPECT_EQ(to->props.get_int(kOfxParamPropDigits), 2) << "a step of 0.01";
  // Goes 0.1 towards the middle, so the value differs from the default without leaving the range:
  // 0.9 gives 0.8 and 0.2 gives 0.3.
  const double by_hand = def > 0.5 ? def - 0.1 : def + 0.1;
  ASSERT_EQ(host_->user_set(q, "sndR0To", by_hand), kOfxStatOK);
  // to0=1 marks the target as set by hand. The stack then sends the number; with to0=0 it sends
  // null.
  EXPECT_NE(host_->text(q, "sndIds").find(";to0=1;"), std::string::npos) << host_->text(q, "sndIds");
  EXPECT_NEAR(stack(q)["steps"][0]["bindings"][0]["to"].get<double>(), by_hand, 1e-9);
  // Setting exactly the default value is the way back: it clears the mark, and the target follows
  // the dial again.
  ASSERT_EQ(host_->user_set(q, "sndR0To", def), kOfxStatOK);
  EXPECT_NE(host_->text(q, "sndIds").find(";to0=0;"), std::string::npos) << "back on the default";
  EXPECT_TRUE(stack(q)["steps"][0]["bindings"][0]["to"].is_null());
}

TEST_F(SoundTest, EachLayerKeepsItsOwnSound) {
  Instance* q = with_effect("threshold");
  ASSERT_EQ(host_->user_press(q, "addLayer"), kOfxStatOK);
  ASSERT_EQ(host_->user_set(q, "L2_fx", effect_row("asciiGhost") + 1), kOfxStatOK);
  // The panel still shows layer 1 after a layer was added, so the move goes there and not to layer
  // 2.
  ASSERT_EQ(host_->user_press(q, "sndMAdd"), kOfxStatOK);
  EXPECT_FALSE(host_->hidden(q, "sndLayer"));
  const std::string ascii = T().effects[effect_row("asciiGhost")].label;
  const std::string threshold = T().effects[effect_row("threshold")].label;
  EXPECT_EQ(options(q, "sndLayer"), (std::vector<std::string>{"1  " + threshold + ": 1 move", "2  " + ascii}));

  ASSERT_EQ(host_->user_set(q, "sndLayer", 1), kOfxStatOK);
  // The switch wrote layer 1's move out as hold text. Its last number, 1.2e+02, is kick's default
  // strength of 120.
  EXPECT_EQ(host_->text(q, "L1_sndIds"), "v=2;m=1;r=0;M0=0,0,0,1,0,1.2e+02");
  // The menu counts layers from 0 and the record from 1, so menu value 1 is of=2.
  EXPECT_EQ(host_->text(q, "sndIds"), "of=2;m=0;r=0");
  EXPECT_TRUE(host_->hidden(q, "sndM0"));
  EXPECT_FALSE(host_->hidden(q, "sndStart"));
  nlohmann::json s = stack(q);
  EXPECT_EQ(s["steps"][0]["moves"].size(), 1u) << "layer 1 renders from its hold text";
  // A layer without moves has no "moves" member at all, rather than an empty list.
  EXPECT_EQ(s["steps"][1].count("moves"), 0u);

  ASSERT_EQ(host_->user_press(q, "sndMAdd"), kOfxStatOK);
  ASSERT_EQ(host_->user_set(q, "L1_sndOn", 0), kOfxStatOK);
  EXPECT_EQ(options(q, "sndLayer")[0], "1  " + threshold + ": 1 move (off)");
  // The total in the panel's title counts both layers, including the one whose sound is switched
  // off.
  EXPECT_EQ(host_->label(q, "snd"), "Sound: 2 moves");

  // Back on layer 1: its move comes back into the panel, layer 2's goes to hold text.
  ASSERT_EQ(host_->user_set(q, "sndLayer", 0), kOfxStatOK);
  EXPECT_EQ(host_->text(q, "sndIds"), "of=1;m=1;r=0");
  EXPECT_EQ(host_->label(q, "sndM0"), "Move 1: Kick, Ripple");
  // The same text as layer 1 had, because both moves are the untouched first move of a layer.
  EXPECT_EQ(host_->text(q, "L2_sndIds"), "v=2;m=1;r=0;M0=0,0,0,1,0,1.2e+02");

  // Undoing the switch and then the menu alone leaves the panel on
  // another layer than the menu: it says so.
  ASSERT_TRUE(host_->undo(q));
  // Written straight into the parameter, so no layer switch is handled. The user changes after it
  // make the panel compare its record with the menu.
  host_->param(q, "sndLayer")->value[0] = 0;
  ASSERT_EQ(host_->user_set(q, "L2_strength", 50), kOfxStatOK);
  ASSERT_EQ(host_->user_set(q, "L1_sndAmount", 90), kOfxStatOK);
  EXPECT_EQ(host_->label(q, "snd"), "Sound: showing layer 2");
  EXPECT_FALSE(host_->hidden(q, "sndSkew"));
}

TEST_F(SoundTest, AnEffectChangeKeepsOnlyReactionsTheNewEffectCanTake) {
  Instance* q = with_effect("asciiGhost");
  const int ascii = effect_row("asciiGhost"), dither = effect_row("dither");
  // What the test rests on: both effects have a contrast dial, but only asciiGhost has one for
  // exposure. One reaction can therefore stay and one has to go.
  ASSERT_GE(dial_of(ascii, "contrast"), 0);
  ASSERT_GE(dial_of(ascii, "exposure"), 0);
  ASSERT_GE(dial_of(dither, "contrast"), 0);
  ASSERT_EQ(dial_of(dither, "exposure"), -1);
  ASSERT_EQ(host_->user_press(q, "sndRAdd"), kOfxStatOK);
  ASSERT_EQ(host_->user_press(q, "sndRAdd"), kOfxStatOK);
  ASSERT_EQ(host_->user_set(q, "sndR0Dial", dial_of(ascii, "contrast")), kOfxStatOK);
  ASSERT_EQ(host_->user_set(q, "sndR1Dial", dial_of(ascii, "exposure")), kOfxStatOK);
  ASSERT_EQ(host_->user_set(q, "sndR0Sig", 1), kOfxStatOK);
  const std::string before = host_->text(q, "sndIds");
  const size_t u = before.find(";u0=");
  ASSERT_NE(u, std::string::npos) << before;
  // Skips the four characters of ";u0=" and takes the 14 of the uid, to find the same reaction
  // again after the change.
  const std::string uid = before.substr(u + 4, 14);

  ASSERT_EQ(host_->user_set(q, "L1_fx", dither + 1), kOfxStatOK);
  EXPECT_TRUE(undone_as("Change effect"));
  const std::string after = host_->text(q, "sndIds");
  // The contrast reaction is matched to the new effect by its control key, not by its dial
  // position.
  EXPECT_EQ(after.rfind("of=1;m=0;r=1;k0=contrast;", 0), 0u) << after;
  EXPECT_NE(after.find(";u0=" + uid), std::string::npos) << "the kept reaction keeps its uid";
  EXPECT_EQ(host_->value(q, "sndR0Sig"), 1) << "and its signal";
  EXPECT_NE(log_text().find("layer 1: 1 of its reactions moved controls the new effect does not have, so they went"),
            std::string::npos);
}

// The same rule as in the test before, reached by another way in: the effect comes from the
// designer's answer and not from the layer's effect menu.
TEST_F(SoundTest, ADesignerEffectChangeKeepsOnlyReactionsTheNewEffectCanTake) {
  Instance* q = with_effect("asciiGhost");
  const int ascii = effect_row("asciiGhost");
  ASSERT_EQ(host_->user_press(q, "sndRAdd"), kOfxStatOK);
  ASSERT_EQ(host_->user_press(q, "sndRAdd"), kOfxStatOK);
  ASSERT_EQ(host_->user_set(q, "sndR0Dial", dial_of(ascii, "contrast")), kOfxStatOK);
  ASSERT_EQ(host_->user_set(q, "sndR1Dial", dial_of(ascii, "exposure")), kOfxStatOK);
  auto answer = reinterpret_cast<void (*)(const char*)>(host_->symbol("QvDesignerAnswer"));
  ASSERT_NE(answer, nullptr);
  // The designer's answer: one step whose uid "L1" ties it to the first layer, now with dither as
  // its effect. It says nothing about sound, so what happens to the reactions is up to the
  // plug-in.
  const nlohmann::json edit = {
      {"steps",
       {{{"uid", "L1"},
         {"id", "dither"},
         {"look", "house"},
         {"enabled", true},
         {"values", nlohmann::json::object()},
         {"mix", {{"blend", "normal"}, {"appears", "all"}, {"opacity", 1}, {"softness", 0.25}}}}}},
      {"doc", {{"loopSeconds", 8}, {"transfer", 1}}}};
  // The answer has to be in place before the button is pressed.
  answer(edit.dump().c_str());
  ASSERT_EQ(host_->user_press(q, "designer"), kOfxStatOK);
  EXPECT_EQ(host_->value(q, "L1_fx"), effect_row("dither") + 1);
  const std::string after = host_->text(q, "sndIds");
  EXPECT_EQ(after.rfind("of=1;m=0;r=1;k0=contrast;", 0), 0u) << after;
  EXPECT_NE(log_text().find("layer 1: 1 of its reactions moved controls the new effect does not have, so they went"),
            std::string::npos);
}

// A project may hold a layer menu value past the build's layers (written by
// another build or by hand); the change is taken as the last layer.
TEST_F(SoundTest, ALayerMenuPastTheLayersIsTheLastLayer) {
  for (int plugin : {single(), spark()}) {
    ASSERT_GE(plugin, 0);
    OfxStatus status = kOfxStatFailed;
    Instance* q = host_->create_instance(plugin, kOfxImageEffectContextFilter, &status);
    ASSERT_EQ(status, kOfxStatOK);
    // Menu values start at 0, so 3 asks for a fourth layer. The change has to be accepted, not
    // refused.
    EXPECT_EQ(host_->user_set(q, "sndLayer", 3), kOfxStatOK) << "plug-in " << plugin;
    host_->destroy_instance(q);
  }
}

}  // namespace
}  // namespace qvhost
