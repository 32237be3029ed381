// Saved looks read by the account services from a loopback server, listed
// in "Your looks" and put on the layers.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "plugin/services/services_api.h"
#include "plugin/services/test_server.h"
#include "tables/effect_tables.h"
#include "testhost/fixture.h"
#include "testhost/services_testing.h"

namespace qvhost {
namespace {

using nlohmann::json;
using qv::services::testing::answer;
using qv::services::testing::TestServer;

// Follows saved looks from the account to the layers: a loopback server answers with JSON, the
// services read it in the background, and the plug-in lists the names in the "myLooks" menu and
// writes a picked look to the layer parameters. A test calls serve() first and then listed(),
// which presses the update button, waits for the read to end and makes the instance refresh its
// menu. Entry 0 of the menu is a prompt, so the first look offered is entry 1. The outcome is
// reported in words in "looksLine", which the tests compare in full.
const qvspec::Tables& T() { return qvspec::layer_tables(); }

// Callers add 1 to get the menu value, so an unknown key would come out as 0, the entry for no
// effect. Where the result is used as an index, the key must be in the tables.
int effect_row(const char* key) {
  for (size_t e = 0; e < T().effectCount; ++e) {
    if (std::strcmp(T().effects[e].key, key) == 0) return static_cast<int>(e);
  }
  return -1;
}

// Also writes the parameter suffix with its leading underscore, so "L1" + suffix names the
// parameter on layer 1. If the effect has no such control, the result is null and *slot is left as
// it was. The effect key itself must exist, because its row is used without a check.
const qvspec::Control* control(const char* effect, const char* key, std::string* slot) {
  const qvspec::Effect& fx = T().effects[effect_row(effect)];
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    if (std::strcmp(fx.controls[i].key, key) != 0) continue;
    *slot = std::string("_") + T().slots[fx.slot[i]].id;
    return &fx.controls[i];
  }
  return nullptr;
}

// Wraps the effects in the nesting a saved look has, state.qv.look.sheet.fx. The effects form an
// array in layer order, each with an id, params and an optional mix.
json look(const std::string& name, int updated, json effects) {
  return {{"name", name}, {"updatedAt", updated}, {"state", {{"qv", {{"v", 2}, {"look", {{"sheet", {{"fx", effects}}}}}}}}}};
}

class LooksTest : public HostTest {
 protected:
  // The environment is set before the host opens and cleared after it closes:
  // a setenv while the plug-in's threads run could move it under a reader.
  void SetUp() override {
    qv::services::testing::no_proxies();
    setenv("QUORVEL_ACCOUNT_TOKEN", "tok-test", 1);
    HostTest::SetUp();
  }
  void TearDown() override {
    // The order matters: the host closes first so that no instance still uses the services, then
    // the services stop, and the server they read from goes last. state_ is empty if serve() never
    // got as far as starting them.
    host_.reset();
    if (!state_.empty()) stop_test_services(state_);
    HostTest::TearDown();
    server_.reset();
    unsetenv("QUORVEL_ACCOUNT_TOKEN");
  }
  std::unique_ptr<TestServer> server_;
  std::string url_, state_;
  // Serves `items` as the account's saved looks and starts the services.
  void serve(const json& items) {
    // A second call within one test builds the new server before the old one is released, then
    // starts the services again with the new address and the same state directory.
    server_ = std::make_unique<TestServer>(
        json{{"answers", json::array({answer("/presets", 200,
                                             json{{"items", items}, {"hasMore", false}, {"nextSince", 0}}.dump(), -1)})},
             {"idle_s", 120}});
    ASSERT_TRUE(server_->ok());
    url_ = server_->url();
    state_ = (home_ / "state").string();
    ASSERT_EQ(start_test_services(url_, state_), 0);
  }
  // An instance of the plug-in (the Layers plug-in unless told) with the list read.
  Instance* listed(int plugin = -1) {
    OfxStatus status = kOfxStatFailed;
    Instance* q = host_->create_instance(plugin < 0 ? layers() : plugin, kOfxImageEffectContextFilter, &status);
    EXPECT_EQ(status, kOfxStatOK);
    EXPECT_EQ(host_->user_press(q, "updateLooks"), kOfxStatOK);
    // An ASSERT failing inside wait_idle() ends that function only. The test is marked as failed,
    // but listed() carries on and still returns the instance.
    wait_idle();
    EXPECT_EQ(host_->user_set(q, "layerCount", 1), kOfxStatOK);  // any full refresh reads the list again
    return q;
  }
  void wait_idle() {
    // 6000 rounds of 10 ms make up the minute named below. Only a result of 1 counts as busy, so
    // any other non-zero answer ends the loop at once and fails the check that follows.
    for (int i = 0; i < 6000 && qv_looks_busy() == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(qv_looks_busy(), 0) << "the read ended within a minute";
  }
};

TEST_F(LooksTest, ASavedLookFromTheAccountGoesOnTheLayersWithItsNumbersInRange) {
  std::string threshold_slot, levels_slot;
  const qvspec::Control* threshold = control("threshold", "threshold", &threshold_slot);
  const qvspec::Control* levels = control("threshold", "levels", &levels_slot);
  ASSERT_TRUE(threshold && levels);
  // The threshold is 5 above its maximum and the levels 3 below their minimum, so both ends of the
  // range get tested. The second effect has neither params nor mix.
  const json items = json::array(
      {look("Night ink", 20,
            json::array({{{"id", "threshold"},
                          {"params", {{"threshold", threshold->max + 5}, {"levels", levels->min - 3}, {"dither", false}}},
                          {"mix", {{"blend", "screen"}, {"opacity", 0.5}}}},
                         {{"id", "halftone"}, {"params", json::object()}}})),
       look("Plain", 10, json::array({{{"id", "dither"}, {"params", json::object()}}}))});
  serve(items);
  Instance* q = listed();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(host_->param(q, "myLooks")->props.strings(kOfxParamPropChoiceOption),
            (std::vector<std::string>{"Pick a saved look", "Night ink", "Plain"}));
  EXPECT_EQ(host_->text(q, "looksLine"), "2 saved looks to pick from.");
  EXPECT_FALSE(host_->hidden(q, "looksLine"));

  ASSERT_EQ(host_->user_set(q, "myLooks", 1), kOfxStatOK);
  EXPECT_EQ(host_->value(q, "L1_fx"), effect_row("threshold") + 1);
  EXPECT_EQ(host_->value(q, "L2_fx"), effect_row("halftone") + 1);
  // listed() left the count at 1, so the second layer was opened by applying the look.
  EXPECT_EQ(host_->value(q, "layerCount"), 2);
  EXPECT_EQ(host_->value(q, "L1" + threshold_slot), threshold->max) << "held to the slider's range";
  EXPECT_EQ(host_->value(q, "L1" + levels_slot), levels->min) << "held to the slider's range";
  EXPECT_EQ(host_->value(q, "L1_blend"), 2);
  // Opacity is saved as a fraction and strength is a percentage, so 0.5 becomes 50.
  EXPECT_EQ(host_->value(q, "L1_strength"), 50);
  EXPECT_EQ(host_->value(q, "myLooks"), 0) << "the menu goes back to its prompt";
  EXPECT_EQ(host_->text(q, "looksLine"), "Put Night ink on the layers.");
  const auto labels = host_->undo_labels();
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Apply saved look"), labels.end());
}

TEST_F(LooksTest, MoreEffectsThanLayersThenFewerLayersThanBefore) {
  // An effect with a text control, to carry a tab through the layers text.
  const char* text_effect = nullptr;
  std::string text_slot;
  // Both loops also stop on text_effect, so the search ends at the first text control of the first
  // effect that has one.
  for (size_t e = 0; e < T().effectCount && !text_effect; ++e) {
    const qvspec::Effect& fx = T().effects[e];
    for (uint64_t i = 0; i < fx.controlCount && !text_effect; ++i) {
      if (fx.controls[i].kind != qvspec::kText) continue;
      text_effect = fx.key;
      text_slot = std::string("_") + T().slots[fx.slot[i]].id;
    }
  }
  ASSERT_NE(text_effect, nullptr);
  // Takes the first text control of the same effect, which is the one text_slot was made from, so
  // key and slot belong together.
  std::string text_key;
  for (uint64_t i = 0; i < T().effects[effect_row(text_effect)].controlCount; ++i) {
    const auto& c = T().effects[effect_row(text_effect)].controls[i];
    if (c.kind == qvspec::kText) {
      text_key = c.key;
      break;
    }
  }
  // Two more than the four layers there are: the first four must land in this order, and the last
  // two must be named in the note.
  const char* six[] = {"threshold", "halftone", "dither", "riso", "edge", "kilim"};
  json many = json::array();
  for (const char* id : six) many.push_back({{"id", id}, {"params", json::object()}});
  // The value holds a real tab. In the layers text it travels as a backslash and a t, and it has
  // to be turned back before it reaches the parameter.
  const json two = json::array({{{"id", text_effect}, {"params", {{text_key, "a\tb"}}}},
                                {{"id", "halftone"}, {"params", json::object()}}});
  serve(json::array({look("Six", 20, many), look("Two", 10, two)}));
  Instance* q = listed();
  ASSERT_NE(q, nullptr);

  ASSERT_EQ(host_->user_set(q, "myLooks", 1), kOfxStatOK);
  EXPECT_EQ(host_->value(q, "layerCount"), 4);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(host_->value(q, "L" + std::to_string(n) + "_fx"), effect_row(six[n - 1]) + 1);
  const std::string fifth = T().effects[effect_row("edge")].label, sixth = T().effects[effect_row("kilim")].label;
  EXPECT_EQ(host_->text(q, "looksLine"),
            "Put Six on the layers. Only 4 layers fit here, so " + fifth + ", " + sixth + " are left out.")
      << "the account services' note, its names joined by commas";

  // Applied over the four layers of the look before it, so the two layers this look does not use
  // must be emptied, not just hidden by a lower count.
  ASSERT_EQ(host_->user_set(q, "myLooks", 2), kOfxStatOK);
  EXPECT_EQ(host_->value(q, "layerCount"), 2);
  EXPECT_EQ(host_->value(q, "L1_fx"), effect_row(text_effect) + 1);
  EXPECT_EQ(host_->value(q, "L2_fx"), effect_row("halftone") + 1);
  EXPECT_EQ(host_->value(q, "L3_fx"), 0) << "the third layer is emptied";
  EXPECT_EQ(host_->value(q, "L4_fx"), 0) << "and the fourth";
  EXPECT_EQ(host_->text(q, "L1" + text_slot), "a\tb") << "the layers text's backslash and t become a tab again";
  EXPECT_EQ(host_->text(q, "looksLine"), "Put Two on the layers.");
}

// Counts the apply steps so that tests can compare before and after: a refused look must not add
// an undo step, even an empty one.
size_t applied_steps(const TestHost& host) {
  const auto labels = host.undo_labels();
  return static_cast<size_t>(std::count(labels.begin(), labels.end(), "Apply saved look"));
}

// Every parameter's value and text but the saved-look menu's and status's.
std::vector<std::string> contents(Instance* q) {
  std::vector<std::string> out;
  for (const auto& p : q->effect.params.list) {
    // Picking a look changes the status line even when the look is refused, so these two would
    // differ in a comparison meant to show that nothing changed. Keyframes are not part of the
    // snapshot, only values and texts.
    if (p->name == "myLooks" || p->name == "looksLine") continue;
    out.push_back(p->name + "=" + std::to_string(p->value[0]) + "," + std::to_string(p->value[1]) + "," +
                  std::to_string(p->value[2]) + "," + p->text);
  }
  return out;
}

// An effect of the Layers tables with a text control: its key and the control's.
std::pair<std::string, std::string> text_control() {
  // Returns the first match in table order, or a pair of empty strings if there is none, which the
  // callers check before using it.
  for (size_t e = 0; e < T().effectCount; ++e) {
    const qvspec::Effect& fx = T().effects[e];
    for (uint64_t i = 0; i < fx.controlCount; ++i) {
      if (fx.controls[i].kind == qvspec::kText) return {fx.key, fx.controls[i].key};
    }
  }
  return {};
}

TEST_F(LooksTest, TheSingleEffectPluginTakesTheFirstEffectOfALook) {
  std::string threshold_slot;
  const qvspec::Control* threshold = control("threshold", "threshold", &threshold_slot);
  ASSERT_NE(threshold, nullptr);
  // The middle of the range cannot be altered by clamping, so the value must arrive exactly as it
  // was saved.
  const double value = (threshold->min + threshold->max) / 2;
  serve(json::array(
      {look("Two", 20,
            json::array({{{"id", "threshold"}, {"params", {{"threshold", value}}}, {"mix", {{"opacity", 0.5}}}},
                         {{"id", "halftone"}, {"params", json::object()}}})),
       look("Sparks", 10, json::array({{{"id", "sparkField"}, {"params", json::object()}}}))}));
  Instance* q = listed(single());
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(host_->user_set(q, "myLooks", 1), kOfxStatOK);
  EXPECT_EQ(host_->value(q, "L1_fx"), effect_row("threshold") + 1);
  EXPECT_EQ(host_->value(q, "L1" + threshold_slot), value);
  EXPECT_EQ(host_->value(q, "L1_strength"), 50);
  // The look has two effects, but this plug-in has a single layer, so the count must not grow.
  EXPECT_EQ(host_->value(q, "layerCount"), 1);
  EXPECT_EQ(host_->text(q, "looksLine"),
            "Put Two here. Applied the first effect. Use Quorvel Layers for the full look.");
  EXPECT_EQ(host_->undo_labels().back(), "Apply saved look");

  // Taken after the first look went on, so a refused second look must leave that result in place
  // and not clear it.
  const auto before = contents(q);
  const size_t steps = applied_steps(*host_);
  ASSERT_EQ(host_->user_set(q, "myLooks", 2), kOfxStatOK);
  EXPECT_EQ(contents(q), before) << "a look of Spark Field alone changes nothing here";
  EXPECT_EQ(applied_steps(*host_), steps);
  EXPECT_EQ(host_->text(q, "looksLine"),
            "Nothing of Sparks fits here. Quorvel Spark Field is an effect of its own here: add Quorvel Spark Field to "
            "the clip for it.");
}

TEST_F(LooksTest, SparkFieldOffersOnlyTheLooksThatHoldIt) {
  serve(json::array(
      {look("Plain", 30, json::array({{{"id", "dither"}, {"params", json::object()}}})),
       look("Sparks", 20,
            json::array({{{"id", "riso"}, {"params", json::object()}},
                         {{"id", "sparkField"}, {"params", {{"exposure", 0.5}}}, {"mix", {{"blend", "screen"}}}},
                         {{"id", "sparkField"}, {"params", json::object()}}}))}));
  // "Plain" holds no Spark Field effect and is filtered out, so "Sparks" is entry 1 here although
  // the server lists it second. Menu positions therefore cannot be taken for positions in the
  // account's list.
  Instance* q = listed(spark());
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(host_->param(q, "myLooks")->props.strings(kOfxParamPropChoiceOption),
            (std::vector<std::string>{"Pick a saved look", "Sparks"}));
  EXPECT_EQ(host_->text(q, "looksLine"), "1 saved look to pick from.");
  // Moves the strength off its default first. The look's mix has no opacity, so the 100 checked
  // below shows that applying it resets the strength and does not leave the 30.
  ASSERT_EQ(host_->user_set(q, "L1_strength", 30), kOfxStatOK);
  ASSERT_EQ(host_->user_set(q, "myLooks", 1), kOfxStatOK);
  // This plug-in has its own tables, in which the effect is row 0, so its menu value is 1 whatever
  // its place in the Layers tables.
  EXPECT_EQ(host_->value(q, "L1_fx"), 1);
  // Here a parameter is named after the control's index, "L1_s<index>", so the index is looked up
  // by key and no slot table is involved.
  int exposure = -1;
  const qvspec::Effect& fx = qvspec::spark_field_tables().effects[0];
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    if (std::strcmp(fx.controls[i].key, "exposure") == 0) exposure = static_cast<int>(i);
  }
  ASSERT_GE(exposure, 0);
  // The look holds Spark Field twice. Exposure 0.5 belongs to the first, which shows that the
  // first is used and the second is the one reported as left out.
  EXPECT_EQ(host_->value(q, "L1_s" + std::to_string(exposure)), 0.5);
  EXPECT_EQ(host_->value(q, "L1_blend"), 2);
  EXPECT_EQ(host_->value(q, "L1_strength"), 100);
  EXPECT_EQ(host_->text(q, "looksLine"),
            "Put Sparks here. " + std::string(T().effects[effect_row("riso")].label) +
                " is a layer of Quorvel: add Quorvel to the clip for it. Only one Spark Field fits here, so the "
                "look's second is left out.");
  EXPECT_EQ(host_->undo_labels().back(), "Apply saved look");
}

TEST_F(LooksTest, SparkFieldWithoutLooksThatHoldIt) {
  serve(json::array({look("Plain", 30, json::array({{{"id", "dither"}, {"params", json::object()}}}))}));
  Instance* q = listed(spark());
  ASSERT_NE(q, nullptr);
  // With nothing to offer, this text takes the place of the usual prompt as the menu's single
  // entry.
  EXPECT_EQ(host_->param(q, "myLooks")->props.strings(kOfxParamPropChoiceOption),
            std::vector<std::string>{"No Spark Field looks yet"});
  EXPECT_EQ(host_->text(q, "looksLine"), "No saved looks with Spark Field yet.");
}

// A look whose layers text is longer than the plug-in reads is refused
// whole, never applied as far as it was read.
TEST_F(LooksTest, ALookLongerThanTheReadIsRefusedWhole) {
  const auto [effect, key] = text_control();
  ASSERT_FALSE(effect.empty());
  // 2 << 20 is 2097152 characters, twice the 1 MiB the plug-in reads, so the text is bound to be
  // cut.
  const std::string long_text(2 << 20, 'a');
  // The order of the effects is the point: threshold stands before the long text and would survive
  // a cut, so applying as far as was read would show on the layers. Spark Field stands after it,
  // where a cut read cannot see it.
  serve(json::array({look("Huge", 20,
                          json::array({{{"id", "threshold"}, {"params", json::object()}},
                                       {{"id", effect}, {"params", {{key, long_text}}}},
                                       {{"id", "sparkField"}, {"params", json::object()}}})),
                     look("Small", 10, json::array({{{"id", "sparkField"}, {"params", json::object()}}}))}));
  for (int plugin : {single(), layers()}) {
    Instance* q = listed(plugin);
    ASSERT_NE(q, nullptr);
    const auto before = contents(q);
    // Taken for each plug-in in turn, because the host goes on from one instance to the next and
    // its undo list may already hold steps.
    const size_t steps = applied_steps(*host_);
    ASSERT_EQ(host_->user_set(q, "myLooks", 1), kOfxStatOK);
    EXPECT_EQ(host_->text(q, "looksLine"), "That look could not be read. Update the list and try again.");
    EXPECT_EQ(contents(q), before) << "not even the threshold layer read before the cut";
    EXPECT_EQ(applied_steps(*host_), steps);
  }
  // Spark Field cannot tell what the look holds, so it does not offer it.
  Instance* s = listed(spark());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(host_->param(s, "myLooks")->props.strings(kOfxParamPropChoiceOption),
            (std::vector<std::string>{"Pick a saved look", "Small"}));
}

// The read takes 1 MiB: a layers text that fills it may have been cut, so
// only one at least a byte shorter is applied.
TEST_F(LooksTest, ALayersTextThatFillsTheReadIsNotApplied) {
  const auto [effect, key] = text_control();
  ASSERT_FALSE(effect.empty());
  // A C++17 lambda cannot capture a structured binding directly, so effect and key are copied into
  // captures of the same names.
  auto one = [&, effect = effect, key = key](const std::string& name, size_t length) {
    return look(name, 10, json::array({{{"id", effect}, {"params", {{key, std::string(length, 'a')}}}}}));
  };
  // What the layers text holds besides the value.
  serve(json::array({one("Probe", 1000)}));
  // A read may already be under way once the services have started. It is waited out first, so
  // that the refresh begins a read of its own and the second wait covers that one.
  wait_idle();
  qv_looks_refresh();
  wait_idle();
  // At 2 MiB the buffer is far larger than the probe's text, so strlen below measures the whole of
  // it.
  std::vector<char> probe(1 << 21);
  ASSERT_EQ(qv_looks_layers(0, probe.data(), probe.size()), 1);
  // If the text came to 1060 characters, 60 of them would be the frame around the 1000 of the
  // value.
  const size_t rest = std::strlen(probe.data()) - 1000;
  const size_t kRead = 1048576;
  // With a frame of 60, "Fills" gets a value of 1048515 characters and a text of 1048575, which
  // with its ending null takes the whole read. "Fits" is one character shorter and leaves a byte
  // unused, which is how the plug-in can tell that nothing was cut.
  serve(json::array({one("Fills", kRead - 1 - rest), one("Fits", kRead - 2 - rest)}));
  Instance* q = listed(single());
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(host_->param(q, "myLooks")->props.strings(kOfxParamPropChoiceOption),
            (std::vector<std::string>{"Pick a saved look", "Fills", "Fits"}));
  const auto before = contents(q);
  ASSERT_EQ(host_->user_set(q, "myLooks", 1), kOfxStatOK);
  EXPECT_EQ(host_->text(q, "looksLine"), "That look could not be read. Update the list and try again.");
  EXPECT_EQ(contents(q), before);
  // Both looks differ by a single character, so this success right after the refusal pins the
  // limit exactly.
  ASSERT_EQ(host_->user_set(q, "myLooks", 2), kOfxStatOK);
  EXPECT_EQ(host_->text(q, "looksLine"), "Put Fits here.");
  EXPECT_EQ(host_->value(q, "L1_fx"), effect_row(effect.c_str()) + 1);
}

}  // namespace
}  // namespace qvhost
