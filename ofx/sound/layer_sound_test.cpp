#include "sound/layer_sound.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qvsound {
namespace {

std::string moves_of(const LayerSound& s) {
  std::string t;
  for (const Move& m : s.moves) {
    t += "{" + std::to_string(m.area) + "," + std::to_string(m.sig) + "," + std::to_string(m.field) + "," +
         std::to_string(m.mark) + "," + std::to_string(static_cast<int>(m.low)) + "," +
         std::to_string(static_cast<int>(m.high)) + "}";
  }
  return t;
}

TEST(HoldText, WritesMovesAndReactions) {
  LayerSound s;
  s.moves.push_back({6, 0, 0, 1, 0, 120});
  Reaction r;
  r.key = "detail";
  r.uid = "rx00000000002a";
  s.reactions.push_back(r);
  EXPECT_EQ(hold_text(s),
            "v=2;m=1;r=1;M0=6,0,0,1,0,1.2e+02;R0=3,2,1,0,2,0,0,1e+02,3e+01,2.6e+02,1e+01,0,4,0.6;k0=detail;lo0=0;hi0=1;"
            "to0=0;u0=rx00000000002a");
  EXPECT_EQ(hold_text(LayerSound{}), "v=2;m=0;r=0");
  LayerSound many;
  many.moves.resize(9);
  many.reactions.resize(5);
  const std::string t = hold_text(many);
  EXPECT_NE(t.find("m=8;r=4"), std::string::npos);
  EXPECT_NE(t.find("M7="), std::string::npos);
  EXPECT_EQ(t.find("M8="), std::string::npos);
  EXPECT_NE(t.find("R3="), std::string::npos);
  EXPECT_EQ(t.find("R4="), std::string::npos);
}

TEST(HoldText, ReadsBackWithFieldDefaults) {
  struct Row {
    const char* text;
    const char* moves;
    size_t reactions;
    const char* why;
  } rows[] = {
      {"v=1;m=1;M0=1,1,1,1,5,50", "", 0, "another version reads as nothing"},
      {"", "", 0, "no text"},
      {"v=2;m=2;M0=1,2", "{1,2,0,1,0,100}{0,0,0,1,0,100}", 0, "missing pieces and entries take defaults"},
      {"v=2;m=1;M0=9,-1,x,7,abc,1e999", "{0,0,0,1,0,100}", 0, "out of range, x reads as 0, bad numbers fall back"},
      {"v=2;m=20", "{0,0,0,1,0,100}{0,0,0,1,0,100}{0,0,0,1,0,100}{0,0,0,1,0,100}{0,0,0,1,0,100}{0,0,0,1,0,100}"
                   "{0,0,0,1,0,100}{0,0,0,1,0,100}", 0, "the count is held to 8"},
      {"v=2;r=3", "", 3, "default reactions"},
      {"v=2;m=1;M0=1,1,1,1,0,10;M0=2,2,2,2,0,20", "{2,2,2,2,0,20}", 0, "a repeated entry replaces"},
  };
  for (const Row& r : rows) {
    LayerSound s = hold_parse(r.text);
    EXPECT_EQ(moves_of(s), r.moves) << r.why;
    EXPECT_EQ(s.reactions.size(), r.reactions) << r.why;
    EXPECT_TRUE(s.on);
    EXPECT_EQ(s.amount, 100);
  }
  LayerSound s = hold_parse("v=2;r=2;k0=detail;to0=true;u0=a=b;lo0=0.5x;hi0=2;to1=1");
  ASSERT_EQ(s.reactions.size(), 2u);
  EXPECT_EQ(s.reactions[0].key, "detail");
  EXPECT_FALSE(s.reactions[0].toSet) << "only 1 sets the sweep flag";
  EXPECT_TRUE(s.reactions[1].toSet);
  EXPECT_EQ(s.reactions[0].uid, "a=b") << "the first = ends the key";
  EXPECT_EQ(s.reactions[0].lo, 0) << "a number with trailing text falls back";
  EXPECT_EQ(s.reactions[0].hi, 2);
  EXPECT_EQ(s.reactions[0].sig, 3);
  EXPECT_EQ(s.reactions[0].rel, 260);
}

TEST(HoldText, RoundTrips) {
  LayerSound s;
  s.moves.push_back({3, 2, 5, 0, 12.5, 175});
  Reaction r;
  r.key = "amount";
  r.uid = "rx0123456789ab";
  r.lo = -0.25;
  r.hi = 3.1;
  r.sig = 1;
  r.mode = 6;
  r.curve = 3;
  r.quant = 2;
  r.rate = 4;
  r.to = 1.7;
  r.toSet = true;
  r.atk = 12;
  r.rel = 900;
  r.gate = 4;
  r.bounce = 0.3;
  r.steps = 6;
  r.trig = 0.45;
  s.reactions.push_back(r);
  EXPECT_EQ(hold_text(hold_parse(hold_text(s))), hold_text(s));
}

TEST(SoundTitle, Table) {
  EXPECT_EQ(sound_title(true, 0, 0), "Sound");
  EXPECT_EQ(sound_title(false, 0, 0), "Sound");
  EXPECT_EQ(sound_title(false, 1, 0), "Sound: 1 move (off)");
  EXPECT_EQ(sound_title(true, 0, 2), "Sound: 2 reactions");
  EXPECT_EQ(sound_title(true, 3, 1), "Sound: 3 moves, 1 reaction");
}

TEST(StepSoundJson, MovesAndSwitch) {
  LayerSound s;
  s.moves.push_back({6, 0, 0, 1, 0, 120});
  EXPECT_EQ(step_sound_json(2, s),
            ",\"uid\":\"L2\",\"moves\":[{\"id\":\"mv_0_whole_kick_ripple_swell\",\"area\":\"whole\",\"sig\":\"kick\","
            "\"field\":\"ripple\",\"mark\":\"swell\",\"lowIntensity\":0,\"intensity\":1.2}],\"sound\":{\"on\":true,"
            "\"amount\":1}");
  EXPECT_EQ(step_sound_json(3, LayerSound{}), ",\"uid\":\"L3\",\"sound\":{\"on\":true,\"amount\":1}");
  LayerSound off;
  off.on = false;
  off.amount = 150;
  off.moves.push_back({0, 0, 0, 1, 50, 250});
  const nlohmann::json j = nlohmann::json::parse("{\"x\":0" + step_sound_json(1, off) + "}");
  EXPECT_EQ(j["sound"]["on"], false);
  EXPECT_DOUBLE_EQ(j["sound"]["amount"].get<double>(), 1.5);
  EXPECT_DOUBLE_EQ(j["moves"][0]["lowIntensity"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(j["moves"][0]["intensity"].get<double>(), 2);
  LayerSound nine;
  nine.moves.resize(9);
  nine.reactions.resize(5);
  const nlohmann::json k = nlohmann::json::parse("{\"x\":0" + step_sound_json(1, nine) + "}");
  EXPECT_EQ(k["moves"].size(), 8u);
  EXPECT_EQ(k["moves"][7]["id"], "mv_7_highlights_kick_ripple_swell");
  EXPECT_EQ(k["bindings"].size(), 4u);
}

TEST(StepSoundJson, DefaultReaction) {
  LayerSound s;
  Reaction r;
  r.key = "detail";
  s.reactions.push_back(r);
  EXPECT_EQ(step_sound_json(1, s),
            ",\"uid\":\"L1\",\"bindings\":[{\"uid\":\"L1r0\",\"target\":{\"scope\":\"fx\",\"path\":[\"params\","
            "\"detail\"]},\"src\":\"bass\",\"mode\":\"spring\",\"curve\":\"linear\",\"low\":0,\"high\":1,\"to\":null,"
            "\"atk\":3e+01,\"rel\":2.6e+02,\"gate\":0.1,\"bounce\":0,\"steps\":4,\"trigLevel\":0.6,\"quantize\":0,"
            "\"rate\":4,\"min\":0,\"max\":1,\"step\":0.01,\"type\":\"slider\",\"label\":\"\",\"pressed\":true,"
            "\"enabled\":true}],\"sound\":{\"on\":true,\"amount\":1}");
}

TEST(StepSoundJson, ReactionValuesAreSnapped) {
  struct Row {
    Reaction r;
    const char* key;
    nlohmann::json value;
    const char* why;
  };
  auto with = [](auto set) {
    Reaction r;
    r.key = "k";
    set(r);
    return r;
  };
  Row rows[] = {
      {with([](Reaction& r) { r.atk = 37.4; }), "atk", 37, ""},
      {with([](Reaction& r) { r.rel = 255; }), "rel", 260, "255 rounds up to 260"},
      {with([](Reaction& r) { r.gate = 4.6; }), "gate", 0.05, ""},
      {with([](Reaction& r) { r.bounce = 0.123; }), "bounce", 0.12, ""},
      {with([](Reaction& r) { r.steps = 9; }), "steps", 8, ""},
      {with([](Reaction& r) { r.trig = 0.25; }), "trigLevel", 0.3, ""},
      {with([](Reaction& r) { r.quant = 3; }), "quantize", 4, ""},
      {with([](Reaction& r) { r.quant = -1; }), "quantize", 0, "clamped"},
      {with([](Reaction& r) { r.rate = 4; }), "rate", 16, ""},
      {with([](Reaction& r) { r.rate = 9; }), "rate", 16, "clamped"},
      {with([](Reaction& r) { r.toSet = true, r.hi = 2, r.step = 0.05, r.to = 1.234; }), "to", 1.25, ""},
      {with([](Reaction& r) { r.toSet = true, r.check = true, r.to = 1; }), "to", nullptr, "a check dial"},
      {with([](Reaction& r) { r.toSet = true, r.lo = 2, r.hi = 0, r.to = 5; }), "to", 2, "a range given backwards"},
      {with([](Reaction& r) { r.lo = 2, r.hi = 0; }), "min", 2, "sent unchanged"},
  };
  for (const Row& row : rows) {
    LayerSound s;
    s.reactions.push_back(row.r);
    const nlohmann::json j = nlohmann::json::parse("{\"x\":0" + step_sound_json(1, s) + "}");
    const nlohmann::json& got = j["bindings"][0][row.key];
    if (row.value.is_null()) {
      EXPECT_TRUE(got.is_null()) << row.key << " " << row.why;
    } else {
      EXPECT_DOUBLE_EQ(got.get<double>(), row.value.get<double>()) << row.key << " " << row.why;
    }
  }
}

}  // namespace
}  // namespace qvsound
