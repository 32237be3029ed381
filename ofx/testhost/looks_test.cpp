// Saved looks read by the account services from a loopback server, listed
// in "Your looks" and put on the layers.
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

const qvspec::Tables& T() { return qvspec::layer_tables(); }

int effect_row(const char* key) {
  for (size_t e = 0; e < T().effectCount; ++e) {
    if (std::strcmp(T().effects[e].key, key) == 0) return static_cast<int>(e);
  }
  return -1;
}

const qvspec::Control* control(const char* effect, const char* key, std::string* slot) {
  const qvspec::Effect& fx = T().effects[effect_row(effect)];
  for (uint64_t i = 0; i < fx.controlCount; ++i) {
    if (std::strcmp(fx.controls[i].key, key) != 0) continue;
    *slot = std::string("_") + T().slots[fx.slot[i]].id;
    return &fx.controls[i];
  }
  return nullptr;
}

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
    HostTest::TearDown();
    server_.reset();
    unsetenv("QUORVEL_ACCOUNT_TOKEN");
  }
  std::unique_ptr<TestServer> server_;
  std::string url_, state_;
  // Serves `items` as the account's saved looks and starts the services.
  void serve(const json& items) {
    server_ = std::make_unique<TestServer>(
        json{{"answers", json::array({answer("/presets", 200,
                                             json{{"items", items}, {"hasMore", false}, {"nextSince", 0}}.dump(), -1)})},
             {"idle_s", 120}});
    ASSERT_TRUE(server_->ok());
    url_ = server_->url();
    state_ = (home_ / "state").string();
    ASSERT_EQ(start_test_services(url_, state_), 0);
  }
  // A layers instance with the list read.
  Instance* listed() {
    OfxStatus status = kOfxStatFailed;
    Instance* q = host_->create_instance(layers(), kOfxImageEffectContextFilter, &status);
    EXPECT_EQ(status, kOfxStatOK);
    EXPECT_EQ(host_->user_press(q, "updateLooks"), kOfxStatOK);
    wait_idle();
    EXPECT_EQ(host_->user_set(q, "layerCount", 1), kOfxStatOK);  // any full refresh reads the list again
    return q;
  }
  void wait_idle() {
    for (int i = 0; i < 6000 && qv_looks_busy() == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(qv_looks_busy(), 0) << "the read ended within a minute";
  }
};

TEST_F(LooksTest, ASavedLookFromTheAccountGoesOnTheLayersWithItsNumbersInRange) {
  std::string threshold_slot, levels_slot;
  const qvspec::Control* threshold = control("threshold", "threshold", &threshold_slot);
  const qvspec::Control* levels = control("threshold", "levels", &levels_slot);
  ASSERT_TRUE(threshold && levels);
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
  EXPECT_EQ(host_->value(q, "layerCount"), 2);
  EXPECT_EQ(host_->value(q, "L1" + threshold_slot), threshold->max) << "held to the slider's range";
  EXPECT_EQ(host_->value(q, "L1" + levels_slot), levels->min) << "held to the slider's range";
  EXPECT_EQ(host_->value(q, "L1_blend"), 2);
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
  for (size_t e = 0; e < T().effectCount && !text_effect; ++e) {
    const qvspec::Effect& fx = T().effects[e];
    for (uint64_t i = 0; i < fx.controlCount && !text_effect; ++i) {
      if (fx.controls[i].kind != qvspec::kText) continue;
      text_effect = fx.key;
      text_slot = std::string("_") + T().slots[fx.slot[i]].id;
    }
  }
  ASSERT_NE(text_effect, nullptr);
  std::string text_key;
  for (uint64_t i = 0; i < T().effects[effect_row(text_effect)].controlCount; ++i) {
    const auto& c = T().effects[effect_row(text_effect)].controls[i];
    if (c.kind == qvspec::kText) {
      text_key = c.key;
      break;
    }
  }
  const char* six[] = {"threshold", "halftone", "dither", "riso", "edge", "kilim"};
  json many = json::array();
  for (const char* id : six) many.push_back({{"id", id}, {"params", json::object()}});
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

  ASSERT_EQ(host_->user_set(q, "myLooks", 2), kOfxStatOK);
  EXPECT_EQ(host_->value(q, "layerCount"), 2);
  EXPECT_EQ(host_->value(q, "L1_fx"), effect_row(text_effect) + 1);
  EXPECT_EQ(host_->value(q, "L2_fx"), effect_row("halftone") + 1);
  EXPECT_EQ(host_->value(q, "L3_fx"), 0) << "the third layer is emptied";
  EXPECT_EQ(host_->value(q, "L4_fx"), 0) << "and the fourth";
  EXPECT_EQ(host_->text(q, "L1" + text_slot), "a\tb") << "the layers text's backslash and t become a tab again";
  EXPECT_EQ(host_->text(q, "looksLine"), "Put Two on the layers.");
}

}  // namespace
}  // namespace qvhost
